// The desktop application, offscreen: menus, commands, the status view and
// the auto-start rule, over the scripted mail library.
#include <sys/stat.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QSettings>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QToolBar>
#include <gtest/gtest.h>

#include "about_dlg.h"
#include "account_dlg.h"
#include "activity_log.h"
#include "auto_set_dlg.h"
#include "folder_lock.h"
#include "option_set_dlg.h"
#include "snd_condition_dlg.h"
#include "main_frame.h"
#include "modal_closer.h"
#include "nmail.h"
#include "profile_options.h"
#include "penwick_app.h"
#include "penwick_view.h"
#include "recording_ui_port.h"
#include "scripted_mail_library.h"
#include "temp_dir.h"
#include "text_codec.h"
#include "thread_cycle_runner.h"

namespace mirte {
namespace {

using testing::LogLines;
using testing::ModalCloser;
using testing::ScriptedMailLibrary;
using testing::ScriptedMessage;

// Pumps the Qt event loop for at least `ms` milliseconds, in slices of up to 10 ms. Queued timers,
// paints and single-shot callbacks run before the caller checks state. It returns once the time
// has passed, even if events are still arriving, so a steady stream of events cannot keep it
// looping.
void Settle(int ms = 50) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Counts the "Init" entries in the scripted library's call record. The tests read this count as
// the number of cycles that reached the library, so "stays at 1" means that no further cycle
// started.
int Inits(const ScriptedMailLibrary& library) {
  return static_cast<int>(std::count(library.calls.begin(), library.calls.end(), "Init"));
}

// Every test here uses the scripted library and, except one, the immediate runner, so a triggered
// command runs its whole cycle before the trigger returns. State can then be asserted right after
// the trigger with no waiting.
class ShellTest : public testing::WorkDirTest {
 protected:
  // Points the desktop's config folder into the work directory, so the profile, the recent-file
  // list and the autostart entry are written there. ProfilePath is later checked against "<work
  // dir>/config/mirte/profile.ini".
  void SetUp() override {
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(work_dir_.path() + "/config"));
  }

  // Writes "MyData.dat" with the given interval and auto-start.
  void WriteSettings(int interval, int auto_start, const std::string& file = "MyData.dat",
                     const std::string& server = "pop.example.jp") {
    // A separate document bound to a recording port writes the settings file before the app
    // exists. The app under test then reads it at start as if a past session had saved it. No
    // password is set here.
    testing::RecordingUiPort port;
    CPenwickDoc doc(port);
    doc.SetMailAddress("me@example.jp");
    doc.SetPop3Server(server);
    doc.SetSmtpServer("smtp.example.jp");
    doc.SetInterval(interval);
    doc.SetAutoStart(auto_start);
    doc.SaveFile(file);
  }

  void Start(const QStringList& arguments = {}) {
    // Each Start replaces app_. Tests that loop over cases reset app_ first, so the previous app
    // is destroyed and writes out its state before the next one reads the same files.
    app_ = std::make_unique<CPenwickApp>(library_, &runner_);
    ASSERT_TRUE(app_->InitInstance(arguments));
    // Settling right after InitInstance lets an auto-start run that waits for the first paint
    // happen inside Start. The first assertions of the auto-start tests depend on this.
    SettleAutoStart();
  }

  // Lets the run command of the paints so far, if one waits for the window
  // to settle, run with all that follows it.
  void SettleAutoStart() {
    // Runs at least one 50 ms Settle, then repeats while the view reports an auto-start still
    // pending. The wait is capped at 10 s, so a pending flag that never clears ends in failed
    // assertions rather than a hang.
    QElapsedTimer waited;
    waited.start();
    do {
      Settle();
    } while (view()->auto_start_pending() && waited.elapsed() < 10000);
  }

  // The window system shows `area` (window coordinates) of the main window
  // again, as it does when the window is restored or uncovered.
  void Expose(const QRect& area, bool settle = true) {
    // Sends the expose event straight to the frame's native window, the path the window system
    // uses on restore or uncover. `area` is in frame coordinates, so a region can be put inside or
    // outside the view's rectangle. With settle=false, several exposures can be queued before the
    // debounced run fires.
    QExposeEvent event{QRegion(area)};
    QCoreApplication::sendEvent(frame()->windowHandle(), &event);
    if (settle) SettleAutoStart();
  }

  CMainFrame* frame() { return app_->frame(); }
  CPenwickView* view() { return app_->view(); }
  // The frame's title as UTF-8, compared against literal titles in the tests.
  std::string Title() { return frame()->windowTitle().toStdString(); }

  ModalCloser closer_;
  ScriptedMailLibrary library_;
  // The commands' logic, a cycle at a time on this thread; the cycles on a
  // thread of their own are tested against the servers.
  ImmediateCycleRunner runner_;
  // Used only where the failure box must open while a cycle runs off the UI thread, so the
  // window's state can be sampled with the box up.
  ThreadCycleRunner thread_runner_;
  std::unique_ptr<CPenwickApp> app_;
};

// Flattens each top-level menu into "title: item item ...". One vector comparison then checks the
// order and the text of every menu and item at once.
TEST_F(ShellTest, MenuTextsAndCommandNumbers) {
  WriteSettings(0, 0);
  Start();
  std::vector<std::string> menus;
  for (QAction* popup : frame()->menuBar()->actions()) {
    std::string line = popup->text().toStdString() + ":";
    for (QAction* item : popup->menu()->actions()) line += " " + item->text().toStdString();
    menus.push_back(line);
  }
  EXPECT_EQ(menus, (std::vector<std::string>{
                       "ファイル(&F): アプリケーションの終了(&X)",
                       "自動返信: 自動返信実行(&X) 自動返信停止(&S) 受信問い合わせ(&I)",
                       "表示(&V): ツール バー(&T) ステータス バー(&S)",
                       "設定(&S): アカウント設定(&A) 自動返信設定(&M) 送信条件設定(&S) オプション設定(&O)",
                       "ヘルプ(&H): バージョン情報 ミルテ(&A)..."}));
  // Pairs each command number with the menu text it must carry. Other tests trigger commands
  // through these numbers, for example 136 to run, 139 to stop, 137 to check now, and 130, 134,
  // 138 and 148 for the four settings dialogs.
  const std::pair<int, const char*> ids[] = {
      {57665, "アプリケーションの終了(&X)"}, {136, "自動返信実行(&X)"}, {139, "自動返信停止(&S)"},
      {137, "受信問い合わせ(&I)"}, {59392, "ツール バー(&T)"}, {59393, "ステータス バー(&S)"},
      {130, "アカウント設定(&A)"}, {134, "自動返信設定(&M)"}, {138, "送信条件設定(&S)"},
      {148, "オプション設定(&O)"}, {57664, "バージョン情報 ミルテ(&A)..."}};
  for (auto [id, text] : ids) {
    // ASSERT stops here if a number has no action, since the next line would dereference a null
    // pointer.
    ASSERT_NE(frame()->action(id), nullptr) << id;
    EXPECT_EQ(frame()->action(id)->text().toStdString(), text);
  }
  // Status tips are the texts the status bar shows when an item is hovered or reached by the keys.
  // The menu-keyboard test reads them back the same way.
  EXPECT_EQ(frame()->action(136)->statusTip().toStdString(), "自動返信を実行します。");
  EXPECT_EQ(frame()->action(57664)->statusTip().toStdString(),
            "プログラム情報、バージョン、著作権を表示します。");
}

TEST_F(ShellTest, CommandsEnabledByTheRunningState) {
  WriteSettings(0, 0);
  Start();
  auto enabled = [&](int id) { return frame()->action(id)->isEnabled(); };
  // Idle state: run and check-now are enabled, stop is disabled, and exit plus the two bar toggles
  // are always enabled.
  EXPECT_TRUE(enabled(136) && enabled(137));
  EXPECT_FALSE(enabled(139));
  EXPECT_TRUE(enabled(57665) && enabled(59392) && enabled(59393));

  // Triggering the QAction rather than calling OnRun checks the menu wiring as well as the state
  // it switches.
  frame()->action(136)->trigger();
  EXPECT_EQ(view()->control().m_bRunning, 1);
  EXPECT_TRUE(enabled(139));
  // While running, run and check-now are disabled, and so are all four settings commands.
  for (int id : {136, 137, 130, 134, 138, 148}) EXPECT_FALSE(enabled(id)) << id;

  frame()->action(139)->trigger();
  EXPECT_EQ(view()->control().m_bRunning, 0);
  EXPECT_FALSE(enabled(139));
  EXPECT_TRUE(enabled(136));
}

TEST_F(ShellTest, AcceleratorsWithoutHandlersDoNothing) {
  WriteSettings(0, 0);
  Start();
  frame()->activateWindow();
  std::string settings_before = testing::ReadFile("MyData.dat");
  // Sends the usual edit and pane-switching shortcuts. Their commands exist as actions but must
  // stay disabled. None of them may open a box, call the library, rewrite the settings file or
  // change the title.
  const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {
      {Qt::Key_Z, Qt::ControlModifier},   {Qt::Key_X, Qt::ControlModifier},
      {Qt::Key_C, Qt::ControlModifier},   {Qt::Key_V, Qt::ControlModifier},
      {Qt::Key_Backspace, Qt::AltModifier}, {Qt::Key_Delete, Qt::ShiftModifier},
      {Qt::Key_Insert, Qt::ControlModifier}, {Qt::Key_Insert, Qt::ShiftModifier},
      {Qt::Key_F6, Qt::NoModifier},       {Qt::Key_F6, Qt::ShiftModifier}};
  for (auto [key, modifiers] : keys) QTest::keyClick(frame(), key, modifiers);
  Settle();
  for (int id : {57643, 57635, 57634, 57637, 57680, 57681}) {
    EXPECT_FALSE(frame()->action(id)->isEnabled()) << id;
  }
  EXPECT_TRUE(closer_.boxes.empty());
  EXPECT_TRUE(library_.calls.empty());
  EXPECT_EQ(testing::ReadFile("MyData.dat"), settings_before);
  EXPECT_EQ(Title(), "ミルテ");
}

TEST_F(ShellTest, RunStartsTimerOneWithTheIntervalsPeriod) {
  // Interval index to poll period in milliseconds: 0 is 1 min, 1 is 3 min, 2 is 5 min, 3 is 10
  // min, 4 is 60 min and 5 is 90 min. Index 9, outside that range, gets the 1-minute period.
  const std::pair<int, int> periods[] = {{0, 60000},   {1, 180000},  {2, 300000},
                                         {3, 600000},  {4, 3600000}, {5, 5400000}, {9, 60000}};
  WriteSettings(0, 0);
  Start();
  for (auto [interval, period] : periods) {
    app_->document().SetInterval(interval);
    // Each round stops after running, so the next OnRun reads the freshly set interval. OnStop
    // must also deactivate the timer.
    view()->OnRun();
    EXPECT_TRUE(view()->poll_timer().isActive());
    EXPECT_EQ(view()->poll_timer().interval(), period) << interval;
    view()->OnStop();
    EXPECT_FALSE(view()->poll_timer().isActive());
  }
}

TEST_F(ShellTest, FailedTickStopsAndLogsThenShowsTheBox) {
  WriteSettings(2, 0);
  Start();
  view()->OnRun();
  // The first cycle, run by OnRun, succeeded with the default result; only the tick that follows
  // fails to connect.
  library_.connect_result = -1;
  size_t lines_at_box = 0;
  // on_box runs while the modal box is up, so it samples the log at the moment the box starts
  // waiting.
  closer_.on_box = [&](const ModalCloser::Box&) { lines_at_box = LogLines().size(); };
  view()->OnTimer(1);
  ASSERT_EQ(closer_.boxes.size(), 1u);
  EXPECT_EQ(closer_.boxes[0].text.rfind("接続失敗\n", 0), 0u) << "the failure, then its advice";
  EXPECT_EQ(closer_.boxes[0].caption, "ミルテ");
  EXPECT_EQ(closer_.boxes[0].icon, QMessageBox::Critical);
  std::vector<std::string> log = LogLines();
  // Four lines in this order: the run, the successful first check with 0 messages, the stop, then
  // the connection failure. The stop line comes before the failure line.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].rfind("自動返信実行 ", 0), 0u);
  EXPECT_EQ(log[1].rfind("接続OK POPサーバー(0件) ", 0), 0u);
  EXPECT_EQ(log[2].rfind("自動返信停止 ", 0), 0u);
  EXPECT_EQ(log[3].rfind("接続失敗 ", 0), 0u);
  EXPECT_EQ(lines_at_box, 4u) << "every line is in before the box waits";
  EXPECT_FALSE(view()->poll_timer().isActive());
  // The run command is checked only after the event loop has turned once more.
  Settle();
  EXPECT_TRUE(frame()->action(136)->isEnabled());
}

TEST_F(ShellTest, AutoStartAtTheFirstPaintAndOnEveryRepaint) {
  // Interval 1 with auto-start on: the settle inside Start performs the first run, with the
  // 3-minute period.
  WriteSettings(1, 1);
  Start();
  EXPECT_EQ(view()->control().m_bRunning, 1);
  EXPECT_EQ(view()->poll_timer().interval(), 180000);
  EXPECT_EQ(Inits(library_), 1);
  // A repaint of the view counts as a paint and starts a second run, logged a second time.
  view()->repaint();
  SettleAutoStart();
  EXPECT_EQ(Inits(library_), 2);
  std::vector<std::string> log = LogLines();
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& l) { return l.rfind("自動返信実行", 0) == 0; }),
            2);
  // The run and stop commands' own drawing never causes a further run.
  view()->OnStop();
  // The stop command redraws the view, but Inits stays at 2: that drawing starts no run.
  SettleAutoStart();
  EXPECT_EQ(Inits(library_), 2);
}

TEST_F(ShellTest, PersistentFailureDoesNotRepeatAtEachRepaint) {
  WriteSettings(0, 1);
  // Every connect fails, and auto-start is on.
  library_.connect_result = -1;
  // Each box that closes repaints the view, as a real desktop does.
  closer_.on_box = [&](const ModalCloser::Box&) {
    // The repaint is queued with a zero-delay single shot, so it runs after the box has returned,
    // not while the box still blocks.
    QTimer::singleShot(0, [this] { view()->repaint(); });
  };
  Start();
  SettleAutoStart();
  view()->repaint();
  SettleAutoStart();
  // Neither the queued repaint nor an explicit one starts a second cycle. There is one box, and
  // automatic reply is stopped.
  EXPECT_EQ(Inits(library_), 1);
  EXPECT_EQ(closer_.boxes.size(), 1u);
  EXPECT_EQ(view()->control().m_bRunning, 0);

  // Once the server answers, the user's run command starts it again, and
  // so does the next paint after that.
  library_.connect_result = 7;
  // 7 stands for a connect that succeeds, as in the other tests. The user's own run command is not
  // blocked by the suspended auto-start.
  frame()->action(136)->trigger();
  EXPECT_EQ(view()->control().m_bRunning, 1);
  EXPECT_EQ(Inits(library_), 2);
}

// A tick while the open-file dialog is up starts no cycle: the file chosen
// would replace the document that the cycle reads. It is taken when the
// dialog closes.
TEST_F(ShellTest, TickWhileAFileDialogIsOpenWaitsUntilItCloses) {
  WriteSettings(0, 1);
  Start();
  ASSERT_EQ(view()->control().m_bRunning, 1);
  ASSERT_EQ(Inits(library_), 1);
  int inits_inside = -1;
  // on_dialog runs while the file dialog is modal. Inside it, the poll timer is forced to 5 ms and
  // events are pumped for 100 ms, giving about twenty ticks. poll_timer() returns a const
  // reference, hence the const_cast.
  closer_.on_dialog = [&](QWidget* dialog) {
    const_cast<QTimer&>(view()->poll_timer()).start(5);
    Settle(100);
    inits_inside = Inits(library_);
    static_cast<QDialog*>(dialog)->reject();
  };
  frame()->action(ID_FILE_OPEN)->trigger();
  // No cycle ran while the dialog was up; after it closed, the waiting ticks led to exactly one
  // cycle, not twenty.
  EXPECT_EQ(inits_inside, 1);
  EXPECT_EQ(Inits(library_), 2) << "the tick that waited";
}

TEST_F(ShellTest, DrawStatusCopiesTheRightColumns) {
  WriteSettings(0, 0);
  Start();
  QImage picture(":/images/status.png");
  ASSERT_FALSE(picture.isNull());
  // The status picture is 256 by 110 and holds the idle image in its left columns and the running
  // image to the right.
  ASSERT_EQ(picture.size(), QSize(256, 110));
  view()->DrawStatus(0);
  const QImage& idle = view()->canvas();
  for (int y : {0, 50, 109}) {
    for (int x : {0, 64, 127}) {
      // Idle: canvas pixel (175+x, 10+y) equals picture (x, y) for x up to 127, so 128 columns are
      // copied. For example, x=127 lands at canvas column 302.
      EXPECT_EQ(idle.pixel(175 + x, 10 + y), picture.pixel(x, y)) << x << "," << y;
    }
  }
  QRgb column_302 = idle.pixel(302, 40);
  view()->DrawStatus(1);
  const QImage& running = view()->canvas();
  for (int y : {0, 50, 109}) {
    for (int x : {0, 64, 126}) {
      // Running: canvas (175+x) equals picture (129+x) for x up to 126. That is 127 columns,
      // ending at picture column 255, so canvas column 302 keeps what the idle drawing put there.
      EXPECT_EQ(running.pixel(175 + x, 10 + y), picture.pixel(129 + x, y)) << x << "," << y;
    }
  }
  EXPECT_EQ(running.pixel(302, 40), column_302) << "column 302 is left alone";
  // Pixels left of the picture and above its top edge stay the view's background colour.
  EXPECT_EQ(running.pixel(10, 10), CPenwickView::kBackground);
  EXPECT_EQ(running.pixel(174, 60), CPenwickView::kBackground);
}

TEST_F(ShellTest, TitlesAfterStartNewAndOpen) {
  WriteSettings(0, 0);
  WriteSettings(0, 0, "other.dat", "other.example.jp");
  Start();
  EXPECT_EQ(Title(), "ミルテ");
  app_->OnFileNew();
  // After New, the title gains the prefix and the placeholder name. After opening a file, the
  // title shows that file's name.
  EXPECT_EQ(Title(), "Penwick - ミルテ");
  ASSERT_TRUE(app_->OpenDocumentFile("other.dat"));
  EXPECT_EQ(Title(), "Penwick - other.dat");
  EXPECT_EQ(app_->document().GetPop3Server(), "other.example.jp");
  EXPECT_TRUE(closer_.boxes.empty());
  // A failed open shows one box with this text and keeps both the title and the loaded document.
  EXPECT_FALSE(app_->OpenDocumentFile("missing.dat"));
  EXPECT_EQ(closer_.Texts(), std::vector<std::string>{"ドキュメントを開けませんでした。"});
  EXPECT_EQ(Title(), "Penwick - other.dat");
  // The file joined the recent-file list, written when the program ends.
  app_.reset();
  QSettings profile(RecentFiles::ProfilePath(), QSettings::IniFormat);
  EXPECT_TRUE(profile.value("Recent File List/File1").toString().endsWith("/other.dat"));
  EXPECT_EQ(RecentFiles::ProfilePath(),
            QString::fromStdString(work_dir_.path() + "/config/mirte/profile.ini"));
}

// After a cycle the document holds records: a file opened then (the
// settings file, say) is read as records. The next cycle goes by
// "RvData.dat", never by what the document holds, and answers nobody again.
TEST_F(ShellTest, AFileOpenedAfterACycleMakesNoMessageNewAgain) {
  WriteSettings(0, 0);
  Start();
  // Two messages from different senders are waiting.
  library_.mailbox = {ScriptedMessage{"s", "1", "a@example.com", "", "b"},
                      ScriptedMessage{"s", "2", "b@example.com", "", "b"}};
  // Answers the first-run question yes, so both messages get replies on this check.
  closer_.answer_yes = true;
  view()->OnCheckNow();
  ASSERT_EQ(library_.sent.size(), 2u);
  // The settings file is opened while the document holds records. The next check sends nothing
  // new: sent stays at 2.
  app_->OpenDocumentFile("MyData.dat");
  view()->OnCheckNow();
  EXPECT_EQ(library_.sent.size(), 2u);
  EXPECT_EQ(app_->document().m_aFrom,
            (std::vector<std::string>{"a@example.com", "b@example.com"}));
}

// Settings saved by the command-line program while the desktop runs: a
// dialog shows them, and its OK keeps what it does not show.
TEST_F(ShellTest, SettingsDialogsNeverUndoAChangeMadeElsewhere) {
  WriteSettings(0, 0);
  Start();
  testing::RecordingUiPort port;
  // A second document, standing in for the command-line program, changes the keyword and reply
  // subject in the file after the app has started.
  CPenwickDoc other(port);
  other.LoadFile("MyData.dat");
  other.SetKeywordCheck(1);
  other.SetKeyword("order");
  other.SetReplySubject("changed elsewhere");
  other.SaveFile("MyData.dat");
  std::string subject_shown;
  closer_.on_dialog = [&](QWidget* dialog) {
    if (auto* reply = qobject_cast<CAutoSetDlg*>(dialog)) {
      // The reply dialog must show the subject from the file, not the app's older copy.
      subject_shown = reply->m_editSubject->text().toStdString();
    }
    // OnOK accepts each dialog with whatever it shows.
    static_cast<DialogBase*>(dialog)->OnOK();
  };
  view()->OnAutoReplySettings();
  EXPECT_EQ(subject_shown, "changed elsewhere");
  // The account dialog's OK rewrites the file. The keyword fields it does not show must survive
  // that save.
  view()->OnAccountSettings();
  CPenwickDoc saved(port);
  saved.LoadFile("MyData.dat");
  EXPECT_EQ(saved.GetKeyword(), "order");
  EXPECT_EQ(saved.GetKeywordCheck(), 1);
  EXPECT_EQ(saved.GetReplySubject(), "changed elsewhere");
}

TEST_F(ShellTest, RecentFilesOfTheEarlierProfileFolderAreKept) {
  {
    QSettings legacy(RecentFiles::LegacyProfilePath(), QSettings::IniFormat);
    legacy.setValue("Recent File List/File1", "/home/hanako/old.dat");
  }
  RecentFiles recent;
  recent.Load();
  // With no new profile yet, Load takes the list from the legacy path.
  EXPECT_EQ(recent.entries(), QStringList{"/home/hanako/old.dat"});
  recent.Add("/home/hanako/new.dat");
  // Add puts the new path first. Save writes both entries to the new profile, new one as File1 and
  // old one as File2.
  recent.Save();
  QSettings profile(RecentFiles::ProfilePath(), QSettings::IniFormat);
  EXPECT_EQ(profile.value("Recent File List/File1").toString(), "/home/hanako/new.dat");
  EXPECT_EQ(profile.value("Recent File List/File2").toString(), "/home/hanako/old.dat");
  // Once the new profile exists, it alone counts.
  RecentFiles again;
  again.Load();
  // Two entries, not three: the legacy list is not merged again once the new profile exists.
  EXPECT_EQ(again.entries().size(), 2);
}

TEST_F(ShellTest, FileOnTheCommandLineIsReadInsteadOfTheSettings) {
  // Only other.dat exists, with interval 3.
  WriteSettings(3, 0, "other.dat", "other.example.jp");
  // No "MyData.dat": reading it would show a message.
  Start({"other.dat"});
  EXPECT_TRUE(closer_.boxes.empty());
  EXPECT_EQ(app_->document().GetPop3Server(), "other.example.jp");
  EXPECT_EQ(app_->document().GetInterval(), 3);
  // A file named at start leaves the plain title, unlike OpenDocumentFile, which names the file in
  // the title.
  EXPECT_EQ(Title(), "ミルテ");
}

TEST_F(ShellTest, FixedFrameWithToolbarAndStatusBar) {
  WriteSettings(0, 0);
  Start();
  // Minimum equal to maximum fixes the size, and the outer size, frame included, is the constant
  // the frame declares.
  EXPECT_EQ(frame()->minimumSize(), frame()->maximumSize());
  EXPECT_EQ(frame()->frameGeometry().size(), CMainFrame::kOuterSize);
  EXPECT_FALSE(frame()->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(frame()->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(frame()->statusBar()->isSizeGripEnabled());

  std::vector<QAction*> buttons;
  // A separator is recorded as nullptr. Every other action, the icon-less first slot included, is
  // recorded as itself. The result is compared slot by slot: first slot, run, stop, separator,
  // about.
  for (QAction* a : frame()->toolbar()->actions()) {
    if (a->isSeparator() || a->icon().isNull()) {
      buttons.push_back(a->isSeparator() ? nullptr : a);
      continue;
    }
    buttons.push_back(a);
  }
  ASSERT_EQ(buttons.size(), 5u);  // gripper, run, stop, separator, about
  EXPECT_EQ(buttons[1], frame()->action(136));
  EXPECT_EQ(buttons[2], frame()->action(139));
  EXPECT_EQ(buttons[3], nullptr);
  EXPECT_EQ(buttons[4], frame()->action(57664));
  // The about button's tooltip is shorter than its menu text.
  EXPECT_EQ(frame()->toolbar()->widgetForAction(frame()->action(57664))->toolTip().toStdString(),
            "バージョン情報");
  EXPECT_FALSE(frame()->toolbar()->isMovable());

  // Both bars hide and show again, with the check mark following.
  frame()->action(59392)->trigger();
  EXPECT_TRUE(frame()->toolbar()->isHidden());
  EXPECT_FALSE(frame()->action(59392)->isChecked());
  frame()->action(59392)->trigger();
  EXPECT_FALSE(frame()->toolbar()->isHidden());
  EXPECT_TRUE(frame()->action(59392)->isChecked());
  EXPECT_EQ(frame()->toolBarArea(frame()->toolbar()), Qt::TopToolBarArea);
  frame()->action(59393)->trigger();
  EXPECT_TRUE(frame()->statusBar()->isHidden());
  EXPECT_FALSE(frame()->action(59393)->isChecked());
}

TEST_F(ShellTest, SettingsCommandsStoreAndSaveOnOkOnly) {
  WriteSettings(0, 0);
  Start();
  const std::string before = testing::ReadFile("MyData.dat");
  // Cancel: nothing changes.
  for (int id : {130, 134, 138, 148}) frame()->action(id)->trigger();
  Settle();
  EXPECT_EQ(testing::ReadFile("MyData.dat"), before);

  closer_.on_dialog = [](QWidget* dialog) {
    if (auto* account = qobject_cast<CAccountDlg*>(dialog)) {
      // Field 1004 carries the POP3 server and 1007 the password, as the assertions below read
      // back.
      account->field(1004)->setText("pop.changed.jp");
      account->field(1007)->setText("new-secret");
    } else if (auto* reply = qobject_cast<CAutoSetDlg*>(dialog)) {
      // Row 3 of the interval list stores interval 3.
      reply->m_listInterval->setCurrentRow(3);
      // The dialog text is UTF-8, while the document keeps the subject as Cp932 bytes, which is
      // what the check below compares with.
      reply->m_editSubject->setText(QString::fromUtf8("新しい件名"));
    } else if (auto* conditions = qobject_cast<CSndConDitionDlg*>(dialog)) {
      conditions->keyword_check->setChecked(true);
      conditions->keyword_edit->setText("KW");
    } else if (auto* options = qobject_cast<COptionSetDlg*>(dialog)) {
      options->pop3_edit->setText("995");
      options->apop_check->setChecked(false);
    }
    static_cast<DialogBase*>(dialog)->OnOK();
  };
  for (int id : {130, 134, 138, 148}) frame()->action(id)->trigger();
  Settle();
  testing::RecordingUiPort port;
  CPenwickDoc saved(port);
  ASSERT_EQ(saved.LoadFile("MyData.dat"), 1);
  EXPECT_EQ(saved.GetPop3Server(), "pop.changed.jp");
  EXPECT_EQ(saved.GetPassword(), "new-secret");
  // The mail address, not touched by any dialog, is kept.
  EXPECT_EQ(saved.GetMailAddress(), "me@example.jp");
  EXPECT_EQ(saved.GetInterval(), 3);
  EXPECT_EQ(saved.GetReplySubject(), Cp932("新しい件名"));
  EXPECT_EQ(saved.GetKeywordCheck(), 1);
  EXPECT_EQ(saved.GetKeyword(), "KW");
  EXPECT_EQ(saved.GetPop3Port(), 995);
  EXPECT_EQ(saved.GetApop(), 0);
  // The running document takes the new port too, not only the file.
  EXPECT_EQ(app_->document().GetPop3Port(), 995);
}

TEST_F(ShellTest, AboutBoxWhileRunningDoesNotStopIt) {
  WriteSettings(0, 0);
  Start();
  frame()->action(136)->trigger();
  ASSERT_EQ(view()->control().m_bRunning, 1);
  bool shown = false;
  closer_.on_dialog = [&](QWidget* dialog) {
    shown = qobject_cast<CAboutDlg*>(dialog) != nullptr;
    static_cast<DialogBase*>(dialog)->OnCancel();
  };
  // The about command stays enabled while running. Cancelling it leaves the run and its timer
  // alone.
  EXPECT_TRUE(frame()->action(57664)->isEnabled());
  frame()->action(57664)->trigger();
  EXPECT_TRUE(shown);
  EXPECT_EQ(view()->control().m_bRunning, 1);
  EXPECT_TRUE(view()->poll_timer().isActive());
}

TEST_F(ShellTest, OptionsReachableAfterAPersistentFailureWithAutoStart) {
  // Auto-start on, every connect failing, and each closed box repaints, as in the
  // persistent-failure test.
  WriteSettings(0, 1);
  library_.connect_result = -1;
  closer_.on_box = [&](const ModalCloser::Box&) {
    QTimer::singleShot(0, [this] { view()->repaint(); });
  };
  Start();
  SettleAutoStart();
  // After the failure, the options command is enabled again, so auto-start can be switched off.
  ASSERT_TRUE(frame()->action(148)->isEnabled());
  closer_.on_dialog = [](QWidget* dialog) {
    auto* options = qobject_cast<COptionSetDlg*>(dialog);
    ASSERT_NE(options, nullptr);
    options->auto_start_check->setChecked(false);
    options->OnOK();
  };
  frame()->action(148)->trigger();
  view()->repaint();
  SettleAutoStart();
  EXPECT_EQ(app_->document().GetAutoStart(), 0);
  // The repaint after clearing auto-start starts nothing, so the only cycle is the first one at
  // start.
  EXPECT_EQ(Inits(library_), 1) << "no cycle after the option was cleared";
}

TEST_F(ShellTest, OuterSizeStaysAfterMinimiseAndRestore) {
  WriteSettings(0, 0);
  Start();
  ASSERT_EQ(frame()->frameGeometry().size(), CMainFrame::kOuterSize);
  // Two rounds of minimising and restoring, each followed by settling, must keep the fixed outer
  // size and the equal minimum and maximum.
  for (int i = 0; i < 2; ++i) {
    frame()->showMinimized();
    Settle();
    frame()->showNormal();
    Settle();
    EXPECT_EQ(frame()->frameGeometry().size(), CMainFrame::kOuterSize) << i;
    EXPECT_EQ(frame()->minimumSize(), frame()->maximumSize());
  }
}

TEST_F(ShellTest, AutoStartOnEveryExposureOfTheView) {
  WriteSettings(0, 1);
  Start();
  ASSERT_EQ(Inits(library_), 1);
  // The view's rectangle in frame coordinates. The exposures below are placed inside it or wholly
  // outside it.
  const QRect view_area(view()->mapTo(frame(), QPoint(0, 0)), view()->size());
  // Restored from minimised, or uncovered in part: each a paint, each a run.
  Expose(frame()->rect());
  // A full-window exposure includes the view and counts as a paint, so a run starts. A small patch
  // inside the view counts too.
  EXPECT_EQ(Inits(library_), 2);
  Expose(QRect(view_area.topLeft() + QPoint(5, 5), QSize(30, 20)));
  EXPECT_EQ(Inits(library_), 3);
  // A part of the window that is not the view is not its paint.
  Expose(QRect(0, 0, frame()->width(), view_area.top()));
  // A strip from the top of the frame down to the view's top edge misses the view, so it starts
  // nothing.
  EXPECT_EQ(Inits(library_), 3);
  std::vector<std::string> log = LogLines();
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& l) { return l.rfind("自動返信実行", 0) == 0; }),
            3);

  // The program's own menus restore what they covered: closing one over
  // the view is no paint.
  QMenu* menu = frame()->menuBar()->actions()[1]->menu();
  // The menu is opened over the view so that hiding it uncovers part of the view.
  menu->popup(view()->mapToGlobal(QPoint(10, 10)));
  Settle();
  // The area the menu covered, mapped from screen to frame coordinates.
  const QRect covered(frame()->mapFromGlobal(menu->geometry().topLeft()), menu->size());
  menu->hide();
  // The first exposure of that area, caused by the program's own menu closing, starts no run. A
  // second exposure of the same area does.
  Expose(covered);
  EXPECT_EQ(Inits(library_), 3);
  // The next uncovering is a paint again.
  Expose(covered);
  EXPECT_EQ(Inits(library_), 4);

  // A burst of paints, as while a window is dragged across this one or a
  // restore is animated: one run, once the window has settled.
  for (int i = 0; i < 5; ++i) {
    // Five exposures and repaints without settling. The view marks a run as pending but starts
    // none until events settle, and then it starts exactly one.
    Expose(frame()->rect(), false);
    view()->repaint();
  }
  EXPECT_TRUE(view()->auto_start_pending());
  EXPECT_EQ(Inits(library_), 4);
  SettleAutoStart();
  EXPECT_EQ(Inits(library_), 5);
}

TEST_F(ShellTest, ExposuresAfterAFailureKeepAutoStartSuspended) {
  WriteSettings(0, 1);
  library_.connect_result = -1;
  Start();
  // The failure at start showed one box and stopped automatic reply.
  ASSERT_EQ(closer_.boxes.size(), 1u);
  ASSERT_EQ(view()->control().m_bRunning, 0);
  // The box closing, then restore and uncovering: no new run.
  for (int i = 0; i < 3; ++i) Expose(frame()->rect());
  EXPECT_EQ(Inits(library_), 1);
  EXPECT_EQ(closer_.boxes.size(), 1u);
  // Until the settings change: then the exposure of the dialog closing
  // starts it again.
  library_.connect_result = 7;
  // Accepting the reply settings dialog, even without changes, lifts the suspension. The next
  // exposure then runs and succeeds.
  closer_.on_dialog = [](QWidget* dialog) { static_cast<DialogBase*>(dialog)->OnOK(); };
  frame()->action(134)->trigger();
  Expose(frame()->rect());
  EXPECT_EQ(Inits(library_), 2);
  EXPECT_EQ(view()->control().m_bRunning, 1);
}

TEST_F(ShellTest, MenusShowNoIconsAndArrowKeysReachDisabledItems) {
  WriteSettings(0, 0);
  Start();
  for (QAction* popup : frame()->menuBar()->actions()) {
    for (QAction* item : popup->menu()->actions()) {
      // Menu items may carry an icon only if it is hidden in menus. The toolbar still shows the
      // run command's picture.
      EXPECT_FALSE(item->isIconVisibleInMenu() && !item->icon().isNull())
          << item->text().toStdString();
    }
  }
  EXPECT_FALSE(frame()->action(136)->icon().isNull()) << "the toolbar keeps its pictures";

  // 自動返信: run (enabled), stop (disabled), check-now (enabled).
  frame()->activateWindow();
  QMenu* menu = frame()->menuBar()->actions()[1]->menu();
  // Activating the second top-level action opens that menu, in the same way as the keyboard.
  frame()->menuBar()->setActiveAction(frame()->menuBar()->actions()[1]);
  Settle();
  ASSERT_TRUE(menu->isVisible());
  ASSERT_FALSE(frame()->action(139)->isEnabled());
  std::vector<std::string> prompts;
  for (int i = 0; i < 3; ++i) {
    // If the menu opened with nothing active, the first Down reaches run. After that, each Down
    // moves one item. The status tip of each item reached is recorded, including disabled stop's.
    if (menu->activeAction() == nullptr || i > 0) QTest::keyClick(menu, Qt::Key_Down);
    Settle(20);
    prompts.push_back(frame()->statusBar()->currentMessage().toStdString());
  }
  EXPECT_EQ(prompts, (std::vector<std::string>{"自動返信を実行します。", "自動返信を停止します。",
                                               "受信メールを問い合わせる。"}));
  // A disabled item reached by the keys does nothing when chosen.
  QTest::keyClick(menu, Qt::Key_Up);
  // Up from check-now lands on the disabled stop item, so the keys do reach it.
  ASSERT_EQ(menu->activeAction(), frame()->action(139));
  QTest::keyClick(menu, Qt::Key_Return);
  Settle();
  // Return on a disabled item changes nothing: still not running, and no log line.
  EXPECT_EQ(view()->control().m_bRunning, 0);
  EXPECT_TRUE(LogLines().empty());
  menu->hide();
}

TEST_F(ShellTest, DialogsBelongToTheMainWindowAndOpenCentredOverIt) {
  WriteSettings(0, 0);
  Start();
  // Moving the frame away from the screen's corner means a dialog centred on the screen instead
  // would fail the offset check.
  frame()->move(200, 150);
  Settle();
  std::vector<std::string> seen;
  closer_.on_dialog = [&](QWidget* dialog) {
    seen.push_back(dialog->windowTitle().toStdString());
    EXPECT_EQ(dialog->parentWidget(), frame());
    EXPECT_FALSE(dialog->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(dialog->windowFlags() & Qt::WindowMaximizeButtonHint);
    // A Manhattan distance of at most 1 px between the two centres allows for rounding in odd
    // sizes.
    const QPoint offset = dialog->frameGeometry().center() - frame()->frameGeometry().center();
    EXPECT_LE(offset.manhattanLength(), 1) << seen.back() << " off by " << offset.x() << ","
                                           << offset.y();
    static_cast<DialogBase*>(dialog)->OnCancel();
  };
  // Each of the four settings commands and about opens one dialog, so five titles are seen.
  for (int id : {130, 134, 138, 148, 57664}) frame()->action(id)->trigger();
  Settle();
  EXPECT_EQ(seen.size(), 5u);

  // Message boxes too.
  bool box_checked = false;
  closer_.on_box = [&](const ModalCloser::Box&) {
    // While on_box runs, the active modal widget is the message box itself.
    QWidget* box = QApplication::activeModalWidget();
    EXPECT_EQ(box->parentWidget(), frame());
    EXPECT_FALSE(box->windowFlags() & Qt::WindowMinimizeButtonHint);
    const QPoint offset = box->frameGeometry().center() - frame()->frameGeometry().center();
    EXPECT_LE(offset.manhattanLength(), 1) << offset.x() << "," << offset.y();
    box_checked = true;
  };
  library_.connect_result = -1;
  // A failed check-now gives the box whose parent and placement are checked.
  frame()->action(137)->trigger();
  Settle();
  EXPECT_TRUE(box_checked);
}

TEST_F(ShellTest, FirstStartInvitesToSetUpTheMailboxWithoutAnErrorBox) {
  // No "MyData.dat" at all.
  Start();
  // Without a settings file, the first start shows no error box, only the invitation in the status
  // bar.
  EXPECT_TRUE(closer_.boxes.empty());
  EXPECT_EQ(frame()->IdleMessage().toStdString(), "まず設定(S)でアカウントを登録");
  QLabel* idle = nullptr;
  // The invitation label is found by its text among the status bar's labels.
  for (QLabel* label : frame()->statusBar()->findChildren<QLabel*>()) {
    if (label->text() == frame()->IdleMessage()) idle = label;
  }
  ASSERT_NE(idle, nullptr);
  EXPECT_TRUE(idle->isVisible());
  // A width at least the size hint means the text is not cut.
  EXPECT_GE(idle->width(), idle->sizeHint().width()) << "the whole invitation shows";
  EXPECT_NE(idle->toolTip().indexOf(QString::fromUtf8("アカウント設定")), -1);

  closer_.on_dialog = [](QWidget* dialog) {
    auto* account = qobject_cast<CAccountDlg*>(dialog);
    ASSERT_NE(account, nullptr);
    // Fields 1003, 1004 and 1005 receive the mail address and the two servers, the minimum the
    // program needs. Once the dialog is accepted, the status returns to ready and the settings
    // file exists.
    account->field(1003)->setText("me@example.jp");
    account->field(1004)->setText("pop.example.jp");
    account->field(1005)->setText("smtp.example.jp");
    account->OnOK();
  };
  frame()->action(130)->trigger();
  Settle();
  EXPECT_EQ(frame()->IdleMessage().toStdString(), "レディ");
  EXPECT_TRUE(testing::FileExists("MyData.dat"));
}

TEST_F(ShellTest, SettingsFileThatCannotBeReadIsStillReported) {
  // A directory under the settings file's name exists but cannot be read as a file. The start must
  // report this with exactly one box.
  ASSERT_EQ(::mkdir("MyData.dat", 0700), 0);
  Start();
  EXPECT_EQ(closer_.Texts(), std::vector<std::string>{"ファイル読取りオープン失敗"});
}

// The toolkit's own texts speak Japanese, as the rest of the program does,
// whatever the session's locale: the first run's question talks of
// 「いいえ」, and its buttons say so.
TEST_F(ShellTest, ToolkitsOwnButtonsAndFileChooserSpeakJapanese) {
  WriteSettings(0, 0);
  // One waiting message makes the check ask the first-run question.
  library_.mailbox = {ScriptedMessage{"s", "1", "a@example.com", "", "b"}};
  Start();
  std::vector<std::string> buttons;
  closer_.on_box = [&](const ModalCloser::Box&) {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // Both buttons are read from the live box while it is up.
    for (auto id : {QMessageBox::Yes, QMessageBox::No}) {
      if (QAbstractButton* button = box->button(id)) buttons.push_back(button->text().toStdString());
    }
  };
  view()->OnCheckNow();
  ASSERT_EQ(closer_.boxes.size(), 1u);
  EXPECT_NE(closer_.boxes[0].text.find("「いいえ」を選ぶと"), std::string::npos);
  EXPECT_EQ(buttons, (std::vector<std::string>{"はい(&Y)", "いいえ(&N)"}));

  std::string title, filter, cancel;
  closer_.on_dialog = [&](QWidget* dialog) {
    auto* chooser = qobject_cast<QFileDialog*>(dialog);
    ASSERT_NE(chooser, nullptr);
    title = chooser->windowTitle().toStdString();
    filter = chooser->nameFilters().join("|").toStdString();
    // The cancel button is found by its Japanese text among all of the chooser's buttons.
    for (QAbstractButton* button : chooser->findChildren<QAbstractButton*>()) {
      if (button->text() == QString::fromUtf8("キャンセル")) cancel = "found";
    }
    chooser->reject();
  };
  frame()->action(ID_FILE_OPEN)->trigger();
  EXPECT_EQ(title, "開く");
  EXPECT_EQ(filter, "すべてのファイル (*)");
  EXPECT_EQ(cancel, "found");
}

// A failure's box: the fixed text, the library's reason, and what to do
// about it, chosen by the failure's cause.
TEST_F(ShellTest, FailureBoxesSayWhatToDoByTheirCause) {
  struct Case {
    const char* name;
    // A connect_result of -1 fails the connection. 7 with auth_result -3 connects and then fails
    // the log-in.
    int connect_result, auth_result, cause;
    const char* reason;
    const char* headline;
    const char* advice_names;  // where the advice sends the person
  };
  const Case cases[] = {
      {"name not found", -1, 0, NMAIL_CAUSE_HOST_NOT_FOUND,
       "POP3サーバー「pop.example.jp」が見つかりません(Name or service not known)", "接続失敗",
       "「アカウント設定」"},
      {"refused", -1, 0, NMAIL_CAUSE_REFUSED,
       "POP3サーバー 127.0.0.1:1 に接続できません: 接続を拒否されました", "接続失敗",
       "「オプション設定」で受信(POP3)のポート番号"},
      {"certificate", -1, 0, NMAIL_CAUSE_CERTIFICATE,
       "POP3サーバー 127.0.0.1:995 の証明書を信頼できません(self-signed certificate)", "接続失敗",
       "認証局(CA)"},
      {"log-in refused", 7, -3, NMAIL_CAUSE_LOGIN_REFUSED, "-ERR [AUTH] Authentication failed.",
       "認証失敗", "「APOP使用」"},
  };
  WriteSettings(0, 0);
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    closer_.boxes.clear();
    library_.connect_result = c.connect_result;
    library_.auth_result = c.auth_result;
    library_.last_cause = c.cause;
    // The reason goes to the library through Cp932 and must come out in the box as the UTF-8
    // literal, so the conversion back is covered too.
    library_.last_error = Cp932(c.reason);
    view()->OnCheckNow();
    ASSERT_EQ(closer_.boxes.size(), 1u);
    const std::string& text = closer_.boxes[0].text;
    // The head is the headline, a newline, the reason and a blank line.
    const std::string head = std::string(c.headline) + "\n" + c.reason + "\n\n";
    EXPECT_EQ(text.substr(0, head.size()), head);
    // The advice is searched only after the head, so a match inside the reason text cannot pass
    // for advice.
    EXPECT_NE(text.find(c.advice_names, head.size()), std::string::npos) << text;
  }
}

// Without an account the program does not try the servers at all: the box
// says what is missing and where to set it.
TEST_F(ShellTest, RunOrCheckWithoutAnAccountSaysWhatIsMissingAndTriesNothing) {
  {
    // The address and the POP3 server are set but no SMTP server, so that is the one the box names
    // as missing.
    testing::RecordingUiPort port;
    CPenwickDoc doc(port);
    doc.SetMailAddress("me@example.jp");
    doc.SetPop3Server("pop.example.jp");
    doc.SaveFile("MyData.dat");
  }
  Start();
  // Run and check-now must give the same box, with nothing tried and nothing logged.
  for (int id : {kCmdRun, kCmdCheckNow}) {
    SCOPED_TRACE(id);
    closer_.boxes.clear();
    frame()->action(id)->trigger();
    ASSERT_EQ(closer_.boxes.size(), 1u);
    EXPECT_EQ(closer_.boxes[0].text,
              "アカウント未設定\n送信(SMTP)サーバーが登録されていません。\n\n"
              "「設定」→「アカウント設定」で、メールアドレス、受信(POP3)サーバー、"
              "送信(SMTP)サーバーを登録してください。");
    EXPECT_EQ(closer_.boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(view()->control().m_bRunning, 0);
  }
  EXPECT_TRUE(library_.calls.empty());
  EXPECT_TRUE(LogLines().empty());

  // With auto-start on, paints do not ask again and again: the status bar
  // invites to set the account up.
  app_->document().SetAutoStart(1);
  closer_.boxes.clear();
  view()->repaint();
  SettleAutoStart();
  EXPECT_TRUE(closer_.boxes.empty());
  EXPECT_TRUE(library_.calls.empty());
}

// While the failure's box is open, the window already shows what the log
// says: automatic reply has stopped.
TEST_F(ShellTest, WhileTheFailureBoxIsOpenTheWindowShowsStopped) {
  WriteSettings(0, 0);
  // Here the cycle runs on the thread runner, so the failure box opens while the cycle's thread is
  // still finishing.
  app_ = std::make_unique<CPenwickApp>(library_, &thread_runner_);
  ASSERT_TRUE(app_->InitInstance({}));
  library_.mailbox = {ScriptedMessage{"s", "1", "a@example.com", "", "b"}};
  // The one reply's send fails, after the first-run question has been answered yes.
  library_.send_results = {-1};
  library_.last_cause = NMAIL_CAUSE_REFUSED;
  closer_.answer_yes = true;
  // The idle half of the status picture, the left 128 columns, converted to Format_RGB32, the form
  // it is compared in against a copy of the canvas.
  QImage idle_picture = QImage(":/images/status.png").copy(0, 0, 128, 110).convertToFormat(
      QImage::Format_RGB32);
  struct Seen {
    int running = -1;
    bool run_enabled = false, stop_enabled = true;
    std::string status;
    bool idle_picture = false;
  } seen;
  closer_.on_box = [&](const ModalCloser::Box& box) {
    // The first-run question also passes through on_box; only the box starting with the send
    // failure's headline is sampled.
    if (box.text.rfind("送信時の接続エラー", 0) != 0) return;
    // Pumping 20 ms while the box waits lets queued updates reach the window before it is read.
    Settle(20);
    seen.running = view()->control().m_bRunning;
    seen.run_enabled = frame()->action(kCmdRun)->isEnabled();
    seen.stop_enabled = frame()->action(kCmdStop)->isEnabled();
    seen.status = frame()->IdleMessage().toStdString();
    seen.idle_picture = view()->canvas().copy(175, 10, 128, 110) == idle_picture;
  };
  frame()->action(kCmdRun)->trigger();
  QElapsedTimer waited;
  waited.start();
  // Waits up to 10 s for the cycle to end and both boxes to have shown.
  while ((view()->IsCycleRunning() || closer_.boxes.size() < 2) && waited.elapsed() < 10000) {
    Settle(10);
  }
  ASSERT_EQ(closer_.boxes.size(), 2u) << "the first run's question, then the failure";
  EXPECT_EQ(seen.running, 0);
  EXPECT_TRUE(seen.run_enabled);
  EXPECT_FALSE(seen.stop_enabled);
  EXPECT_EQ(seen.status, "レディ");
  EXPECT_TRUE(seen.idle_picture);
}

// The desktop's own choices of the options dialog live outside the
// settings file: going on after failures in the profile, starting with the
// session in an XDG autostart entry.
TEST_F(ShellTest, OptionsKeepRunningAndStartAtLoginOutsideTheSettingsFile) {
  WriteSettings(0, 0);
  Start();
  const std::string settings = testing::ReadFile("MyData.dat");
  // The autostart entry's expected path under the redirected config folder.
  const QString entry = QString::fromStdString(work_dir_.path() + "/config/autostart/mirte.desktop");
  auto options = [&](std::function<void(COptionSetDlg*)> change) {
    // The inner lambda captures `change` by reference. That works only because trigger runs the
    // dialog to its end before options() returns.
    closer_.on_dialog = [&](QWidget* dialog) {
      auto* dlg = qobject_cast<COptionSetDlg*>(dialog);
      ASSERT_NE(dlg, nullptr);
      change(dlg);
      dlg->OnOK();
    };
    frame()->action(kCmdOptionSettings)->trigger();
  };
  bool shown_keep = true, shown_login = true;
  options([&](COptionSetDlg* dlg) {
    shown_keep = dlg->keep_running_check->isChecked();
    shown_login = dlg->start_at_login_check->isChecked();
    dlg->keep_running_check->setChecked(true);
    dlg->start_at_login_check->setChecked(true);
  });
  EXPECT_FALSE(shown_keep);
  EXPECT_FALSE(shown_login);
  // Same size before and after: nothing was added to the settings file by these options.
  EXPECT_EQ(testing::ReadFile("MyData.dat").size(), settings.size()) << "its format stays";
  QSettings profile(RecentFiles::ProfilePath(), QSettings::IniFormat);
  // Going on after failures is stored under Options in the profile.
  EXPECT_TRUE(profile.value("Options/KeepRunningAfterFailures").toBool());
  ASSERT_TRUE(QFileInfo::exists(entry));
  const std::string text = testing::ReadFile(entry.toStdString());
  EXPECT_NE(text.find("[Desktop Entry]\nType=Application\n"), std::string::npos);
  // The entry starts this executable with a directory argument.
  const std::string exec = "Exec=" + QCoreApplication::applicationFilePath().toStdString() + " --dir ";
  EXPECT_NE(text.find(exec), std::string::npos) << text;
  EXPECT_NE(text.find("X-GNOME-Autostart-enabled=true"), std::string::npos);

  options([&](COptionSetDlg* dlg) {
    shown_keep = dlg->keep_running_check->isChecked();
    shown_login = dlg->start_at_login_check->isChecked();
    dlg->start_at_login_check->setChecked(false);
  });
  EXPECT_TRUE(shown_keep);
  EXPECT_TRUE(shown_login);
  // Unchecking start-at-login removes the entry file.
  EXPECT_FALSE(QFileInfo::exists(entry));

  // An entry the desktop switched off shows unchecked.
  testing::WriteFile(entry.toStdString(),
                     "[Desktop Entry]\nExec=mirte\nX-GNOME-Autostart-enabled=false\n");
  options([&](COptionSetDlg* dlg) { shown_login = dlg->start_at_login_check->isChecked(); });
  EXPECT_FALSE(shown_login);
}


// Another copy of the program checking the same folder is no failure: the
// status bar says that this check was let pass, until one runs again.
TEST_F(ShellTest, ACheckLetPassForAnotherCopyIsToldInTheStatusBar) {
  WriteSettings(0, 0);
  Start();
  bool busy = false;
  int error = 0;
  // A zero-wait cycle lock taken here stands in for another copy of the program holding the
  // folder.
  auto other_copy = FolderLock::Acquire(FolderLockKind::kCycle, std::chrono::milliseconds(0),
                                        &busy, &error);
  ASSERT_NE(other_copy, nullptr);
  view()->OnCheckNow();
  // The check is let pass without a box, and the status bar says so. After the lock is released,
  // the next check brings back the ready status.
  EXPECT_TRUE(closer_.boxes.empty());
  EXPECT_NE(frame()->IdleMessage().indexOf(QString::fromUtf8("見送りました")), -1)
      << frame()->IdleMessage().toStdString();
  other_copy.reset();
  view()->OnCheckNow();
  EXPECT_EQ(frame()->IdleMessage().toStdString(), "レディ");
}

}  // namespace
}  // namespace mirte

namespace mirte {
namespace {

// Going on after failures that pass: a server that says the log-in came
// too soon is asked again no sooner than it said, whatever the back-off.
TEST_F(ShellTest, ARetryWaitsAtLeastTheServersLogInDelay) {
  // Going on after failures is saved before the app starts.
  SaveKeepRunningOption(true);
  WriteSettings(0, 0);
  Start();
  // The log-in fails with the in-use result, and the cause names a server delay of 900 s.
  library_.auth_result = NMAIL_ERR_IN_USE;
  library_.last_cause = NMAIL_CAUSE_LOGIN_DELAY;
  library_.login_delay = 900;
  view()->OnRun();
  EXPECT_EQ(view()->control().m_bRunning, 1) << "a failure that passes";
  EXPECT_TRUE(closer_.boxes.empty());
  // The retry waits 900000 ms, the server's 900 s, longer than the 1-minute first back-off step.
  EXPECT_EQ(view()->poll_timer().interval(), 900000);
  library_.login_delay = 0;
  view()->OnTimer(kPollTimerId);
  // With no delay given, the second failure waits the back-off's second step, 2 minutes, as in the
  // POP3-away sequence of 1 then 2 minutes.
  EXPECT_EQ(view()->poll_timer().interval(), 2 * 60000) << "the back-off alone";
}

}  // namespace
}  // namespace mirte
