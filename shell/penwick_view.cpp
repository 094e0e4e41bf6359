#include "penwick_view.h"

#include <QtCore/QThread>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>

#include <QtGui/QPainter>
#include <QtGui/QResizeEvent>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>

#include "back_off.h"
#include "failure_advice.h"
#include "gui_thread.h"
#include "message_box.h"
#include "profile_options.h"
#include "qt_text.h"
#include "string_table.h"
#include "thread_cycle_runner.h"

namespace mirte {

namespace {
constexpr QPoint kPictureAt(175, 10);
constexpr int kBlockWidth = 128;
constexpr int kBlockHeight = 110;
constexpr int kRunningColumn = 129;

// The part of the window that an exposure shows again, as the window system
// reported it. Qt's accessor is deprecated in favour of widgets' paint
// events, which do not tell an exposure from a repaint; the member is read
// directly.
struct ExposeRegion : QExposeEvent {
  static const QRegion& Of(const QExposeEvent& event) {
    return event.*(&ExposeRegion::m_region);
  }
};

bool IsPopupWindow(QObject* object) {
  if (!object->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(object);
  return widget->isWindow() &&
         (widget->windowType() == Qt::Popup || widget->windowType() == Qt::ToolTip);
}
}  // namespace

CPenwickView::CPenwickView(CPenwickDoc& doc, MailLibrary& library, CycleRunner* runner,
                           QWidget* parent)
    : QWidget(parent),
      m_doc(doc),
      m_ownRunner(runner != nullptr ? nullptr : std::make_unique<ThreadCycleRunner>()),
      m_control(doc, library, *this, runner != nullptr ? runner : m_ownRunner.get()) {
  m_control.SetKeepRunningAfterPassingFailures(LoadKeepRunningOption());
  m_timer.setTimerType(Qt::CoarseTimer);
  connect(&m_timer, &QTimer::timeout, this, [this] {
    if (m_nDocumentDialogs > 0) {
      m_bTickWaiting = true;
      return;
    }
    OnTimer(kPollTimerId);
  });
  m_autoStartTimer.setSingleShot(true);
  m_autoStartTimer.setInterval(kPaintSettleMs);
  connect(&m_autoStartTimer, &QTimer::timeout, this, [this] {
    if (m_nDocumentDialogs > 0) {
      m_bAutoStartWaiting = true;
      return;
    }
    PaintAutoStart();
    emit stateChanged();
  });
}

void CPenwickView::PaintAutoStart() {
  if (IsAccountSetUp(m_doc)) m_control.OnPaintAutoStart(m_doc.GetAutoStart());
}

bool CPenwickView::AccountSetUpOrSay() {
  if (IsAccountSetUp(m_doc)) return true;
  const bool running = m_control.m_bRunning != 0;
  // Only a tick finds automatic reply running: the document was replaced
  // meanwhile (new, open).
  if (running) m_control.OnStop();
  ShowCycleFailure(AccountMissingOutcome(m_doc), running);
  return false;
}

void CPenwickView::EndDocumentDialog() {
  if (--m_nDocumentDialogs > 0) return;
  if (std::exchange(m_bAutoStartWaiting, false)) PaintAutoStart();
  // A tick that came meanwhile is taken now, unless the run command just
  // given has run a cycle already, or automatic reply was stopped.
  if (std::exchange(m_bTickWaiting, false) && m_timer.isActive()) OnTimer(kPollTimerId);
  emit stateChanged();
}

CPenwickView::~CPenwickView() {
  // The frame around may be half gone: nobody hears of the cycle's end.
  blockSignals(true);
  EndCycleAndWait();
}

void CPenwickView::EndCycleAndWait() {
  if (!m_control.IsCycleRunning()) return;
  m_control.RequestCycleStop();
  // The cycle's end arrives through the event loop, and so may a question
  // or a message box of the cycle's that it waits for.
  while (m_control.IsCycleRunning()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (m_control.IsCycleRunning()) QThread::msleep(10);
  }
}

void CPenwickView::OnInitialUpdate() {
  if (!m_bBackgroundMade) {
    m_bBackgroundMade = true;
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(kBackground));
    setPalette(palette);
    setAutoFillBackground(true);
    m_canvas.fill(kBackground);
  }
  update();
}

void CPenwickView::OnRun() {
  if (AccountSetUpOrSay()) m_control.OnRunCommand();
  emit stateChanged();
}

void CPenwickView::OnStop() {
  m_control.OnStop();
  emit stateChanged();
}

void CPenwickView::OnCheckNow() {
  if (AccountSetUpOrSay()) m_control.OnCheckNow();
  emit stateChanged();
}

void CPenwickView::OnTimer(uint32_t id) {
  if (id != kPollTimerId || m_control.IsCycleRunning() || AccountSetUpOrSay()) {
    m_control.OnTimer(id);
  }
  emit stateChanged();
}

void CPenwickView::ShowMessage(const std::string& text, MessageIcon icon) {
  RunOnThreadOf(this, [&] { ShowMessageBox(window(), text, icon); });
}

void CPenwickView::ShowCycleFailure(const CycleOutcome& outcome, bool ended_auto_reply) {
  // Automatic reply has stopped: the window says so before the box holds
  // the person's attention.
  emit progressChanged();
  emit stateChanged();
  const std::string message = FailureMessageWithAdvice(outcome);
  if (ended_auto_reply) {
    const size_t headline = message.find('\n');
    std::string body = outcome.reason.empty() ? std::string() : outcome.reason + "\n";
    emit autoReplyStoppedByFailure(FromCp932(message.substr(0, headline)),
                                   FromCp932(body + LoadString(IDS_AUTO_REPLY_STOPPED)));
  }
  ShowMessage(message, MessageIcon::kError);
}

void CPenwickView::ReportPassingFailure(const CycleOutcome& outcome) {
  // The log has the failure; the status bar tells when the next try comes:
  // after the back-off, and never sooner than the server's log-in delay.
  const uint32_t period = PollPeriodMs(m_doc.GetInterval());
  const uint64_t wait_ms =
      std::max<uint64_t>(uint64_t(period) * BackOffPeriods(m_control.m_nPassingFailures, period),
                         uint64_t(std::max(outcome.retry_after_seconds, 0)) * 1000);
  m_timer.start(static_cast<int>(std::min<uint64_t>(wait_ms, INT32_MAX)));
  m_bBackedOff = true;
}

void CPenwickView::ShowStatusNotice(const std::string& text) {
  m_notice = FromCp932(text);
  emit progressChanged();
}

QString CPenwickView::RetryText() const {
  if (!m_bBackedOff || m_control.IsCycleRunning() || !m_timer.isActive()) return QString();
  // Rounded: a coarse timer may fire a little after its interval.
  const int minutes = (std::max(m_timer.remainingTime(), 0) + 30000) / 60000;
  std::string text = LoadString(IDS_RETRY_AFTER);
  text.replace(text.find("%d"), 2, std::to_string(std::max(minutes, 1)));
  return FromCp932(FailureText(m_control.m_lastOutcome.result) + " " + text);
}

QString CPenwickView::RetryDetails() const {
  if (RetryText().isEmpty()) return QString();
  return FromCp932(FailureMessageWithAdvice(m_control.m_lastOutcome));
}

bool CPenwickView::ConfirmAnswerExisting(size_t count) {
  std::string text = LoadString(IDS_ANSWER_EXISTING);
  size_t at = text.find("%d");
  if (at != std::string::npos) text.replace(at, 2, std::to_string(count));
  bool yes = false;
  RunOnThreadOf(this, [&] {
    // The busy cursor of the cycle must not hide that a question waits.
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    // A stop or close while it waits withdraws the question: the cycle
    // then ends before it records or answers anything.
    yes = AskYesNo(window(), text, [this] { return m_control.CycleStopRequested(); });
    QApplication::restoreOverrideCursor();
  });
  return yes;
}

void CPenwickView::BeginWaitCursor() {
  if (QThread::currentThread() == thread()) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    return;
  }
  // A cycle on its own thread leaves the window usable: the cursor says
  // that work goes on, not that the window is blocked.
  PostToThreadOf(this, [this] {
    QApplication::setOverrideCursor(Qt::BusyCursor);
    ++m_nThreadCursors;
  });
}

void CPenwickView::EndWaitCursor() {
  if (QThread::currentThread() == thread()) {
    QApplication::restoreOverrideCursor();
    return;
  }
  PostToThreadOf(this, [this] {
    if (m_nThreadCursors == 0) return;
    --m_nThreadCursors;
    QApplication::restoreOverrideCursor();
  });
}

void CPenwickView::ReportProgress(CycleStage stage, size_t done, size_t total) {
  m_progress.done = done;
  m_progress.total = total;
  m_progress.stage = static_cast<int>(stage);
  if (m_progress.waiting.exchange(true)) return;
  PostToThreadOf(this, [this] {
    m_progress.waiting = false;
    emit progressChanged();
  });
}

void CPenwickView::CycleEnded() {
  // A cycle succeeded after failures: the interval applies again.
  if (m_bBackedOff && m_control.m_nPassingFailures == 0) {
    m_bBackedOff = false;
    if (m_control.m_bRunning) m_timer.start(static_cast<int>(PollPeriodMs(m_doc.GetInterval())));
  }
  m_progress.stage = -1;
  emit progressChanged();
  emit stateChanged();
}

QString CPenwickView::ProgressText() const {
  if (!m_control.IsCycleRunning()) return QString();
  if (m_control.CycleStopRequested()) return LoadQString(IDS_STOPPING);
  const int stage = m_progress.stage;
  std::string text = LoadString(stage == static_cast<int>(CycleStage::kReplying)
                                    ? IDS_PROGRESS_REPLYING
                                    : IDS_PROGRESS_FETCHING);
  // Before the mailbox is open: the word alone.
  if (stage < 0) return FromCp932(text.substr(0, text.find(' ')));
  for (size_t count : {m_progress.done.load(), m_progress.total.load()}) {
    size_t at = text.find("%d");
    if (at != std::string::npos) text.replace(at, 2, std::to_string(count));
  }
  return FromCp932(text);
}

uint32_t CPenwickView::SetTimer(uint32_t id, uint32_t period_ms) {
  if (period_ms == 0 || period_ms > static_cast<uint32_t>(INT32_MAX)) return 0;
  m_bBackedOff = false;
  m_timer.start(static_cast<int>(period_ms));
  return m_timer.isActive() ? id : 0;
}

void CPenwickView::KillTimer(uint32_t) {
  m_bBackedOff = false;
  m_timer.stop();
}

void CPenwickView::CopyStatusPicture(int running) {
  // Loaded anew on every call, as cheap as it is small.
  QImage picture(":/images/status.png");
  if (picture.isNull()) return;
  int column = running ? kRunningColumn : 0;
  // The block is clipped to the picture: from column 129 only 127 columns
  // exist, and the window column right of them stays as it was.
  int width = std::min(kBlockWidth, picture.width() - column);
  QPainter painter(&m_canvas);
  painter.drawImage(kPictureAt, picture, QRect(column, 0, width, kBlockHeight));
}

void CPenwickView::DrawStatus(int running) {
  CopyStatusPicture(running);
  // At once, and as a repaint of the picture alone: a paint of the window
  // would apply the auto-start rule again.
  m_bDrawingStatus = true;
  repaint(QRect(kPictureAt, QSize(kBlockWidth, kBlockHeight)));
  m_bDrawingStatus = false;
}

void CPenwickView::OnDraw() {
  CopyStatusPicture(m_control.m_bRunning);
  // The auto-start rule, on every paint. The run command it issues runs a
  // whole cycle with its message boxes, so it follows the paint instead of
  // running inside it; and it follows a burst of paints once, when the
  // window has settled: a window manager that animates a restore, or a
  // window dragged across this one, exposes it many times in a row.
  if (m_doc.GetAutoStart() != 0) m_autoStartTimer.start();
}

void CPenwickView::paintEvent(QPaintEvent* event) {
  if (!m_bDrawingStatus) OnDraw();
  QPainter painter(this);
  painter.drawImage(event->rect(), m_canvas, event->rect());
}

void CPenwickView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The window's exposures and the program's popups, wherever they occur.
  if (!m_bWatchingWindow) qApp->installEventFilter(this);
  m_bWatchingWindow = true;
}

bool CPenwickView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Expose && watched == window()->windowHandle()) {
    OnWindowExposed(ExposeRegion::Of(*static_cast<QExposeEvent*>(event)));
  } else if (event->type() == QEvent::Hide && IsPopupWindow(watched)) {
    QRect area = static_cast<QWidget*>(watched)->frameGeometry();
    if (area.intersects(window()->frameGeometry())) m_popupArea += area;
  }
  return QWidget::eventFilter(watched, event);
}

void CPenwickView::OnWindowExposed(const QRegion& window_region) {
  QRegion exposed = window_region.translated(-mapTo(window(), QPoint(0, 0))) & rect();
  exposed -= m_popupArea.translated(-mapToGlobal(QPoint(0, 0)));
  m_popupArea = QRegion();
  // Marked for painting before the window handles the exposure, so that it
  // paints this part in the same pass (and only once).
  if (!exposed.isEmpty()) update(exposed);
}

void CPenwickView::resizeEvent(QResizeEvent* event) {
  QImage canvas(event->size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
  canvas.fill(m_bBackgroundMade ? kBackground : palette().color(QPalette::Window).rgb());
  if (!m_canvas.isNull()) QPainter(&canvas).drawImage(0, 0, m_canvas);
  m_canvas = canvas;
}

}  // namespace mirte
