// CPenwickView: the window inside the main frame that shows whether
// automatic reply runs, owns the polling timer, and receives the program's
// commands. It is the desktop's side of the engine's UI port. Cycles run on
// a thread of their own: the port's calls from there (progress, the first
// run's question, message boxes) reach the window through its event loop.
#pragma once

#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtGui/QRegion>
#include <QtWidgets/QWidget>

#include <atomic>
#include <memory>

#include "auto_reply_control.h"
#include "mail_library.h"
#include "penwick_doc.h"
#include "ui_port.h"

namespace mirte {

class CPenwickView : public QWidget, public UiPort {
  Q_OBJECT

 public:
  static constexpr QRgb kBackground = qRgb(255, 255, 245);
  // How long the window must have gone without a paint before the paints'
  // run command is issued.
  static constexpr int kPaintSettleMs = 250;

  // Without `runner`, each cycle runs on a thread of its own; a runner given
  // (tests) must outlive the view.
  CPenwickView(CPenwickDoc& doc, MailLibrary& library, CycleRunner* runner = nullptr,
               QWidget* parent = nullptr);
  // A cycle still running is asked to stop and is waited for.
  ~CPenwickView() override;
  // Asks a running cycle to end after the reply in flight and waits for it,
  // answering the window meanwhile.
  void EndCycleAndWait();

  CPenwickDoc* GetDocument() { return &m_doc; }
  CAutoReplyControl& control() { return m_control; }

  // After the document was initialised or opened: the background (made
  // once), then a repaint.
  void OnInitialUpdate();

  // Commands.
  void OnRun();
  void OnStop();
  void OnCheckNow();
  // The settings commands: each copies its fields into its dialog and, on
  // OK, back into the document, which is then saved to "MyData.dat".
  void OnAccountSettings();
  void OnAutoReplySettings();
  void OnSendConditionSettings();
  void OnOptionSettings();
  // A tick of the polling timer.
  void OnTimer(uint32_t id);
  // While a dialog that may change the document is open, no cycle starts:
  // a tick or a paint's run command that comes meanwhile waits until the
  // last such dialog has closed.
  void BeginDocumentDialog() { ++m_nDocumentDialogs; }
  void EndDocumentDialog();
  // A settings dialog was confirmed: paints may start automatic reply again.
  void SettingsChanged() { m_control.ResumeAutoStart(); }
  bool IsCommandEnabled(int id) const { return m_control.IsCommandEnabled(id); }
  bool IsCycleRunning() const { return m_control.IsCycleRunning(); }

  // How far the running cycle has come, in words for the status bar
  // ("受信中 120/10000", "返信中 3/5", or the stop's notice once one was
  // asked); empty while no cycle runs.
  QString ProgressText() const;
  // After a failure that automatic reply went on after, until a cycle
  // succeeds: the failure and when the next try comes ("接続失敗 再試行:
  // 2 分後"), and the failure's whole message with its advice; empty
  // otherwise.
  QString RetryText() const;
  QString RetryDetails() const;
  // What the last cycle let pass without a failure (another copy of the
  // program was checking the folder); empty once a cycle ran again.
  QString StatusNotice() const { return m_notice; }

  // The picture as it stands, the polling timer, and whether a paint's run
  // command waits for the window to settle, for tests.
  const QImage& canvas() const { return m_canvas; }
  const QTimer& poll_timer() const { return m_timer; }
  bool auto_start_pending() const { return m_autoStartTimer.isActive(); }

  // UiPort.
  void ShowMessage(const std::string& text, MessageIcon icon) override;
  void BeginWaitCursor() override;
  void EndWaitCursor() override;
  uint32_t SetTimer(uint32_t id, uint32_t period_ms) override;
  void KillTimer(uint32_t id) override;
  void DrawStatus(int running) override;
  bool ConfirmAnswerExisting(size_t count) override;
  bool StopRequested() override { return m_control.CycleStopRequested(); }
  void ReportProgress(CycleStage stage, size_t done, size_t total) override;
  void ShowCycleFailure(const CycleOutcome& outcome, bool ended_auto_reply) override;
  void ReportPassingFailure(const CycleOutcome& outcome) override;
  void ShowStatusNotice(const std::string& text) override;
  void CycleEnded() override;

 signals:
  // The running state may have changed: command states need a look.
  void stateChanged();
  // The running cycle came further (see ProgressText).
  void progressChanged();
  // A failure has ended automatic reply: `summary` is the failure's text,
  // `body` its reason. Emitted before the failure's box opens.
  void autoReplyStoppedByFailure(const QString& summary, const QString& body);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnDraw();
  // The paints' run command, unless the account is not set up: the status
  // bar invites to set it up, and a box at each paint would never end.
  void PaintAutoStart();
  // No cycle can reach the servers without an account: the run and
  // check-now commands, and ticks, say so instead of trying.
  bool AccountSetUpOrSay();
  void CopyStatusPicture(int running);
  // The window system showed part of the main window again (restored,
  // uncovered, a dialog or box closed over it): the part of it that is
  // this view is painted, as on any other paint.
  void OnWindowExposed(const QRegion& window_region);

  // The progress the cycle's thread reported last, and whether the window
  // has yet to show it: one update waits in the event loop at most.
  struct Progress {
    std::atomic<int> stage{-1};  // a CycleStage, -1 before the first report
    std::atomic<size_t> done{0};
    std::atomic<size_t> total{0};
    std::atomic<bool> waiting{false};
  };

  CPenwickDoc& m_doc;
  std::unique_ptr<CycleRunner> m_ownRunner;
  CAutoReplyControl m_control;
  Progress m_progress;
  int m_nDocumentDialogs = 0;
  bool m_bTickWaiting = false;
  bool m_bAutoStartWaiting = false;
  // The busy cursors set for the cycle's thread.
  int m_nThreadCursors = 0;
  QTimer m_timer;
  // The polling timer waits longer than the interval after failures that
  // automatic reply went on after.
  bool m_bBackedOff = false;
  QString m_notice;
  QImage m_canvas;  // what the window shows; the picture is copied into it
  bool m_bBackgroundMade = false;
  bool m_bDrawingStatus = false;  // a repaint of DrawStatus, not a paint
  QTimer m_autoStartTimer;  // the paints' run command, once they settle
  bool m_bWatchingWindow = false;
  // Where the program's own menus and tooltips stood (global coordinates)
  // since the last exposure. They restore what they covered, as menus do
  // on the desktop the program comes from, so closing one is no paint.
  QRegion m_popupArea;
};

// Holds the view's cycles for as long as it lives (see BeginDocumentDialog).
class DocumentDialogScope {
 public:
  explicit DocumentDialogScope(CPenwickView* view) : m_view(view) { m_view->BeginDocumentDialog(); }
  ~DocumentDialogScope() { m_view->EndDocumentDialog(); }
  DocumentDialogScope(const DocumentDialogScope&) = delete;
  DocumentDialogScope& operator=(const DocumentDialogScope&) = delete;

 private:
  CPenwickView* m_view;
};

}  // namespace mirte
