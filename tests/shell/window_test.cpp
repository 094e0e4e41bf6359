// Message boxes and the main frame as the window system shows them. CTest
// runs these offscreen at device pixel ratio 1 and 2, and on a private X
// server with and without a window manager: every kind of box holds its
// whole text, and the frame asks for no maximise button.
#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtGui/QFont>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QStatusBar>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "folder_lock.h"
#include "main_frame.h"
#include "nmail.h"
#include "option_set_dlg.h"
#include "penwick_app.h"
#include "penwick_view.h"
#include "recording_ui_port.h"
#include "scripted_mail_library.h"
#include "temp_dir.h"
#include "text_codec.h"

// After Qt's headers: Xlib's macros (Bool, Status, None) would clash with
// them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace mirte {
namespace {

using testing::ScriptedMailLibrary;
using testing::ScriptedMessage;

void Settle(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Turns the event loop until `window` is shown and has held its place and
// size for a while (a window manager frames and places it after it is
// exposed).
bool TurnUntilExposed(QWidget* window) {
  QElapsedTimer waited;
  waited.start();
  QRect last;
  int still = 0;
  while (waited.elapsed() < 10000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QWindow* handle = window->windowHandle();
    if (handle == nullptr || !handle->isExposed()) continue;
    const QRect now = window->frameGeometry();
    still = now == last ? still + 1 : 0;
    last = now;
    if (still >= 10) return true;
  }
  return false;
}

// How a message box laid out its text.
struct BoxLayout {
  bool seen = false;
  std::string text;
  bool wraps = false;
  QRect label;          // in the box
  QSize label_hint;     // the text on one line per line break
  int height_for_width = 0;
  QSize box;
  QRect frame;          // the box with the window manager's frame, if any
  QRect screen;
};

// Where pictures of the boxes go, when MIRTE_SCREENSHOT_DIR names a folder
// (the README's, under Xvfb and openbox):
//   MIRTE_SCREENSHOT_DIR=docs tests/support/under_xvfb.sh --wm \
//       build/tests/window_tests --gtest_filter='*WholeText'
// Each shows the box with its frame over the main window.
void Photograph(QMessageBox* box, const char* name) {
  const QByteArray folder = qgetenv("MIRTE_SCREENSHOT_DIR");
  if (folder.isEmpty() || name == nullptr) return;
  QWidget* owner = box->parentWidget()->window();
  const QRect area = box->frameGeometry().united(owner->frameGeometry()).adjusted(-8, -8, 8, 8);
  box->screen()
      ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
      .save(QString::fromLocal8Bit(folder) + "/" + name + ".png");
}

// Runs `open`, which opens one message box, and measures the box once the
// window system shows it (photographed as `picture`, see Photograph); then
// closes it.
BoxLayout MeasureBox(const std::function<void()>& open, const char* picture = nullptr) {
  BoxLayout layout;
  int ticks = 0;
  int still = 0;
  QRect last_label, last_frame;
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    // A window manager frames, places and sizes the box after it is
    // exposed, later still on a busy machine: it is measured once it has
    // held still for a while, or as it is after ten seconds, so that the
    // test fails instead of waiting for ever.
    auto* label = box->findChild<QLabel*>("qt_msgbox_label");
    const QRect now = label != nullptr ? label->geometry() : QRect();
    const QRect frame = box->frameGeometry();
    const bool shown = box->windowHandle() != nullptr && box->windowHandle()->isExposed() &&
                       label != nullptr && !now.isEmpty();
    const bool held = shown && now == last_label && frame == last_frame;
    last_label = now;
    last_frame = frame;
    still = held ? still + 1 : 0;
    if (still < 5 && ++ticks < 500) return;
    layout.seen = label != nullptr;
    if (label != nullptr) {
      layout.text = label->text().toStdString();
      layout.wraps = label->wordWrap();
      layout.label = label->geometry();
      layout.label_hint = label->sizeHint();
      layout.height_for_width = label->heightForWidth(label->width());
    }
    layout.box = box->size();
    layout.frame = box->frameGeometry();
    layout.screen = box->screen()->availableGeometry();
    Photograph(box, picture);
    box->done(QMessageBox::No);
  });
  look.start(20);
  open();
  return layout;
}

class WindowTest : public testing::WorkDirTest {
 protected:
  void SetUp() override {
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(work_dir_.path() + "/config"));
    // The program's own face, as it sets it at start.
    QFont font("IPAGothic");
    font.setPointSize(9);
    QApplication::setFont(font);
    testing::RecordingUiPort port;
    CPenwickDoc doc(port);
    doc.SetMailAddress("me@example.jp");
    doc.SetPop3Server("pop.example.jp");
    doc.SetSmtpServer("smtp.example.jp");
    doc.SaveFile("MyData.dat");
    app_ = std::make_unique<CPenwickApp>(library_, &runner_);
    ASSERT_TRUE(app_->InitInstance({}));
    Settle(100);
  }

  ScriptedMailLibrary library_;
  ImmediateCycleRunner runner_;
  std::unique_ptr<CPenwickApp> app_;
};

TEST_F(WindowTest, EveryKindOfBoxShowsItsWholeText) {
  const char* reason =
      "POP3サーバー mail.example-provider.co.jp:995 の証明書を信頼できません(certificate "
      "verify failed: self-signed certificate in certificate chain)";
  struct Kind {
    const char* name;
    const char* picture;
    const char* starts;  // how its text begins
    std::function<void()> open;
  };
  const Kind kinds[] = {
      {"the first run's question", "box-first-run", "受信箱にはすでに 3 件のメールがあります。",
       [&] {
         library_.mailbox.assign(3, ScriptedMessage{"s", "1", "a@example.com", "", "b"});
         app_->view()->OnCheckNow();
       }},
      {"a failure with a long reason and its advice", "box-failure", "接続失敗\nPOP3サーバー",
       [&] {
         library_.mailbox.clear();
         library_.connect_result = -1;
         library_.last_cause = NMAIL_CAUSE_CERTIFICATE;
         library_.last_error = Cp932(reason);
         app_->view()->OnCheckNow();
       }},
      {"a field check", "box-field-check", "0 から 65535 までの整数を入力してください。",
       [&] {
         COptionSetDlg dialog(app_->frame());
         dialog.show();
         dialog.pop3_edit->setText("70000");
         dialog.OnOK();
       }},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    std::remove("RvData.dat");
    const BoxLayout box = MeasureBox(kind.open, kind.picture);
    ASSERT_TRUE(box.seen);
    EXPECT_EQ(box.text.rfind(kind.starts, 0), 0u) << box.text;
    if (box.wraps) {
      EXPECT_LE(box.height_for_width, box.label.height()) << "every line of the wrapped text";
    } else {
      EXPECT_LE(box.label_hint.width(), box.label.width()) << "the longest line";
      EXPECT_LE(box.label_hint.height(), box.label.height()) << "every line";
    }
    EXPECT_LE(box.label.right(), box.box.width());
    EXPECT_LE(box.label.bottom(), box.box.height());
    EXPECT_LE(box.frame.width(), box.screen.width()) << "within the screen";
  }
}

// The X11 window's properties named `property`, as atom names.
std::vector<std::string> AtomNames(Display* display, Window window, const char* property) {
  std::vector<std::string> names;
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 64, False,
                         XA_ATOM, &type, &format, &count, &after, &data) == Success &&
      data != nullptr) {
    for (unsigned long i = 0; i < count; ++i) {
      char* name = XGetAtomName(display, reinterpret_cast<Atom*>(data)[i]);
      names.push_back(name);
      XFree(name);
    }
    XFree(data);
  }
  return names;
}

// The frame cannot change its size: it asks the window manager for a
// minimise and a close button, and no maximise button.
TEST_F(WindowTest, FrameAsksForNoMaximiseButton) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  Display* display = x11 != nullptr ? x11->display() : nullptr;
  if (QGuiApplication::platformName() != "xcb" || display == nullptr) GTEST_SKIP() << "not on X11";
  const Window window = app_->frame()->winId();

  // Motif hints: functions, then decorations.
  constexpr unsigned long kFunctionsMaximise = 1ul << 4, kFunctionsMinimise = 1ul << 3;
  constexpr unsigned long kDecorMaximise = 1ul << 6;
  const Atom motif = XInternAtom(display, "_MOTIF_WM_HINTS", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  ASSERT_EQ(XGetWindowProperty(display, window, motif, 0, 5, False, motif, &type, &format, &count,
                               &after, &data),
            Success);
  ASSERT_NE(data, nullptr);
  ASSERT_GE(count, 3u);
  const auto* hints = reinterpret_cast<unsigned long*>(data);
  EXPECT_FALSE(hints[1] & kFunctionsMaximise);
  EXPECT_TRUE(hints[1] & kFunctionsMinimise);
  EXPECT_FALSE(hints[2] & kDecorMaximise);
  XFree(data);

  if (AtomNames(display, DefaultRootWindow(display), "_NET_SUPPORTED").empty()) {
    GTEST_SKIP() << "no window manager";
  }
  std::vector<std::string> actions;
  QElapsedTimer waited;
  waited.start();
  do {
    Settle(50);
    actions = AtomNames(display, window, "_NET_WM_ALLOWED_ACTIONS");
  } while (actions.empty() && waited.elapsed() < 5000);
  auto allowed = [&](const char* action) {
    return std::find(actions.begin(), actions.end(), action) != actions.end();
  };
  EXPECT_TRUE(allowed("_NET_WM_ACTION_MINIMIZE"));
  EXPECT_TRUE(allowed("_NET_WM_ACTION_CLOSE"));
  EXPECT_FALSE(allowed("_NET_WM_ACTION_MAXIMIZE_HORZ"));
  EXPECT_FALSE(allowed("_NET_WM_ACTION_MAXIMIZE_VERT"));
  EXPECT_FALSE(allowed("_NET_WM_ACTION_RESIZE"));
}

}  // namespace
}  // namespace mirte

namespace mirte {
namespace {

// The Options dialog with its two choices beside the settings: every text
// in it is whole, in whatever face and scale the window system gives.
TEST_F(WindowTest, OptionsDialogShowsEveryTextWhole) {
  COptionSetDlg dialog(app_->frame());
  dialog.show();
  ASSERT_TRUE(TurnUntilExposed(&dialog));
  for (QCheckBox* check : {dialog.apop_check, dialog.auto_start_check,
                           dialog.start_at_login_check, dialog.keep_running_check}) {
    SCOPED_TRACE(check->text().toStdString());
    EXPECT_LE(check->sizeHint().width(), check->width());
    EXPECT_LE(check->geometry().right(), dialog.width());
  }
  for (QLabel* label : dialog.findChildren<QLabel*>()) {
    SCOPED_TRACE(label->text().toStdString());
    EXPECT_LE(label->sizeHint().width(), label->width());
  }
  const QByteArray folder = qgetenv("MIRTE_SCREENSHOT_DIR");
  if (!folder.isEmpty()) {
    const QRect area = dialog.frameGeometry().adjusted(-8, -8, 8, 8);
    dialog.screen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .save(QString::fromLocal8Bit(folder) + "/options-dialog.png");
  }
}

}  // namespace
}  // namespace mirte

namespace mirte {
namespace {

// What the status bar tells while automatic reply goes on after a failure
// that passes, and while another copy holds the folder: whole, beside the
// key panes.
TEST_F(WindowTest, StatusBarTellsTheRetryAndTheTickLetPassWhole) {
  CMainFrame* frame = app_->frame();
  ASSERT_TRUE(TurnUntilExposed(frame));
  auto* idle = frame->findChild<QLabel*>();
  app_->view()->control().SetKeepRunningAfterPassingFailures(true);
  library_.connect_result = -1;
  library_.last_cause = NMAIL_CAUSE_REFUSED;
  library_.last_error = Cp932("POP3サーバー 127.0.0.1:110 に接続できません: 接続を拒否されました");
  app_->view()->OnRun();
  Settle(100);
  EXPECT_EQ(frame->IdleMessage().toStdString(), "接続失敗 再試行: 1 分後");
  for (QLabel* label : frame->statusBar()->findChildren<QLabel*>()) {
    if (label->text() != frame->IdleMessage()) continue;
    EXPECT_LE(label->sizeHint().width(), label->width()) << "the whole text";
    idle = label;
  }
  ASSERT_NE(idle, nullptr);
  const QByteArray folder = qgetenv("MIRTE_SCREENSHOT_DIR");
  if (!folder.isEmpty()) {
    const QRect area = frame->frameGeometry().adjusted(-8, -8, 8, 8);
    frame->screen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .save(QString::fromLocal8Bit(folder) + "/status-retry.png");
  }
  app_->view()->OnStop();

  // Another copy of the program held the folder at this tick.
  bool busy = false;
  int error = 0;
  auto other_copy = FolderLock::Acquire(FolderLockKind::kCycle, std::chrono::milliseconds(0),
                                        &busy, &error);
  ASSERT_NE(other_copy, nullptr);
  app_->view()->OnCheckNow();
  Settle(100);
  bool shown = false;
  for (QLabel* label : frame->statusBar()->findChildren<QLabel*>()) {
    if (label->text() != frame->IdleMessage() || !label->text().contains(QString::fromUtf8("ほかのミルテ"))) continue;
    shown = true;
    EXPECT_LE(label->sizeHint().width(), label->width()) << "the whole text";
  }
  EXPECT_TRUE(shown);
  if (!folder.isEmpty()) {
    const QRect area = frame->frameGeometry().adjusted(-8, -8, 8, 8);
    frame->screen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .save(QString::fromLocal8Bit(folder) + "/status-busy.png");
  }
}

}  // namespace
}  // namespace mirte
