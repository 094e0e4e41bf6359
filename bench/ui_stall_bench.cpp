// How long the desktop window stops answering while a cycle runs: the
// program's own application and view, with the cycle on its own thread
// ("thread") or on the window's thread as it ran before ("inline"), against
// a POP3 server that accepts and stays silent, or a mailbox of three
// messages answered through an SMTP server that takes 3 s over each.
//
//   ui_stall_bench thread|inline silent|slow-smtp POP3_PORT USER PASSWORD [PNG]
//
// A timer asks the event loop for a turn every 5 ms; the longest gap between
// two turns while the cycle runs is the longest stall. In "silent", the stop
// command is given 3 s after the cycle started (in "inline" it can only be
// taken once the cycle has ended), and the network time-out is 15 s instead
// of a minute to keep the run short. Run it under a real X server and window
// manager (bench/run_ui_stall_benchmark.sh). With PNG, the window with its
// frame is photographed 4.5 s into the cycle (the README's picture).
#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "cycle_runner.h"
#include "main_frame.h"
#include "modal_closer.h"
#include "net.h"
#include "nmail_library.h"
#include "penwick_app.h"
#include "penwick_view.h"
#include "recording_ui_port.h"
#include "script_server.h"
#include "slow_smtp.h"

namespace {

void Silent(int fd) {
  char c;
  timeval wait{0, 100000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  for (int i = 0; i < 1200; ++i) {
    ssize_t n = ::recv(fd, &c, 1, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6 && argc != 7) {
    std::fprintf(stderr,
                 "usage: %s thread|inline silent|slow-smtp POP3_PORT USER PASSWORD [PNG]\n",
                 argv[0]);
    return 2;
  }
  const bool threaded = std::string(argv[1]) == "thread";
  const bool silent = std::string(argv[2]) == "silent";
  QApplication application(argc, argv);
  mirte::mail::SetNetworkTimeout(std::chrono::seconds(15));

  mirte::testing::ScriptServer silent_pop3(Silent);
  mirte::testing::SlowSmtp slow;
  slow.delay_ms = 3000;
  mirte::testing::ScriptServer slow_smtp(std::ref(slow));

  auto folder = std::filesystem::temp_directory_path() /
                ("mirte-stall-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::filesystem::current_path(folder);
  {
    mirte::testing::RecordingUiPort ui;
    mirte::CPenwickDoc doc(ui);
    doc.SetMailAddress(std::string(argv[4]) + "@example.jp");
    doc.SetPop3Server("127.0.0.1");
    doc.SetPop3Port(silent ? silent_pop3.port() : std::atoi(argv[3]));
    doc.SetSmtpServer("127.0.0.1");
    doc.SetSmtpPort(slow_smtp.port());
    doc.SetUserName(argv[4]);
    doc.SetPassword(argv[5]);
    doc.SetReplySubject("auto");
    doc.SetReplyBody("Thank you.");
    doc.SaveFile(mirte::kSettingsFileName);
    std::string reason;
    doc.SaveRecords(&reason);  // answered before: no first run's question
  }

  // A failure's message box (inline, after the silent server's time-out)
  // is closed at once.
  mirte::testing::ModalCloser closer;
  mirte::NMailLibrary library;
  mirte::ImmediateCycleRunner inline_runner;
  mirte::CPenwickApp app(library, threaded ? nullptr : &inline_runner);
  if (!app.InitInstance({})) return 1;
  mirte::CPenwickView* view = app.view();

  QElapsedTimer clock;
  qint64 last_turn = -1, longest = 0, started = -1, ended = -1, stop_asked = -1;
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    if (last_turn >= 0 && started >= 0 && ended < 0) longest = std::max(longest, now - last_turn);
    last_turn = now;
    if (started >= 0 && ended < 0 && !view->IsCycleRunning()) ended = now;
    if (silent && started >= 0 && stop_asked < 0 && now - started >= 3000) {
      stop_asked = now;
      app.frame()->action(mirte::kCmdStop)->trigger();
    }
    if (ended >= 0 && now - ended > 200) application.quit();
  });
  if (argc == 7) {
    QTimer::singleShot(5000, [&] {
      QWidget* frame = app.frame();
      frame->screen()->grabWindow(0, frame->frameGeometry().x(), frame->frameGeometry().y(),
                                  frame->frameGeometry().width(),
                                  frame->frameGeometry().height())
          .save(QString::fromLocal8Bit(argv[6]));
    });
  }
  QTimer::singleShot(500, [&] {
    clock.start();
    probe.start(5);
    started = 0;
    last_turn = 0;
    app.frame()->action(mirte::kCmdRun)->trigger();
    // Inline, the whole cycle ran inside the command.
    if (!view->IsCycleRunning()) {
      ended = clock.elapsed();
      longest = std::max(longest, ended);
    }
  });
  application.exec();
  std::printf("mode=%s scenario=%s cycle_ms=%lld longest_stall_ms=%lld stop_to_end_ms=%lld "
              "replies=%d\n",
              argv[1], argv[2], static_cast<long long>(ended - started),
              static_cast<long long>(longest),
              static_cast<long long>(stop_asked >= 0 ? ended - stop_asked : -1),
              slow.messages_taken.load());
  std::filesystem::current_path("/");
  std::filesystem::remove_all(folder);
  return 0;
}
