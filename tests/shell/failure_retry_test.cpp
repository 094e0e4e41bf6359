// Failures of the desktop program against the real test servers: the
// advice each box gives where the library names the cause, and automatic
// reply that goes on after a POP3 server that is away for a while, when the
// person chose so.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtWidgets/QApplication>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "main_frame.h"
#include "modal_closer.h"
#include "turn_until.h"
#include "nmail_library.h"
#include "penwick_app.h"
#include "penwick_view.h"
#include "profile_options.h"
#include "recording_ui_port.h"
#include "temp_dir.h"
#include "test_servers.h"

namespace mirte {
namespace {

using testing::LogLines;
using testing::ModalCloser;
using testing::TestServers;
using testing::TurnUntil;

// A port on 127.0.0.1 that refuses connections until it is opened; then
// it passes each connection through to `target`. Bound all along, so that
// nobody else takes it meanwhile.
class Gate {
 public:
  Gate() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~Gate() {
    stop_ = true;
    if (accepting_.joinable()) accepting_.join();
    for (std::thread& t : pipes_) t.join();
    ::close(fd_);
  }
  int port() const { return port_; }

  void Open(int target) {
    ::listen(fd_, 8);
    accepting_ = std::thread([this, target] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) pipes_.emplace_back([this, client, target] { Pass(client, target); });
      }
    });
  }

 private:
  void Pass(int client, int target) {
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(target));
    if (::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      pollfd both[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      char buffer[16384];
      while (!stop_) {
        if (::poll(both, 2, 50) <= 0) continue;
        const int from = (both[0].revents != 0) ? 0 : 1;
        const ssize_t n = ::recv(both[from].fd, buffer, sizeof buffer, 0);
        if (n <= 0 || ::send(both[1 - from].fd, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n) {
          break;
        }
      }
    }
    ::close(server);
    ::close(client);
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread accepting_;
  std::vector<std::thread> pipes_;
};

class DesktopFailureTest : public testing::WorkDirTest {
 protected:
  void SetUp() override {
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(work_dir_.path() + "/config"));
    user_ = TestServers::Get().NewUser("retry");
    address_ = user_ + "@example.jp";
  }

  void WriteSettings(const std::function<void(CPenwickDoc&)>& change) {
    testing::RecordingUiPort port;
    CPenwickDoc doc(port);
    testing::SetTestAccount(doc, user_, address_);
    change(doc);
    doc.SaveFile(kSettingsFileName);
  }

  void Start() {
    app_ = std::make_unique<CPenwickApp>(library_);
    ASSERT_TRUE(app_->InitInstance({}));
  }

  // Lets the running cycle end.
  void Finish() { ASSERT_TRUE(TurnUntil([&] { return !view()->IsCycleRunning(); })); }
  CMainFrame* frame() { return app_->frame(); }
  CPenwickView* view() { return app_->view(); }
  std::string Status() { return frame()->IdleMessage().toStdString(); }

  std::string user_, address_;
  ModalCloser closer_;
  NMailLibrary library_;
  std::unique_ptr<CPenwickApp> app_;
};

// Where the library names the cause, the box says what to do about it.
TEST_F(DesktopFailureTest, AdviceByTheCauseTheServersGave) {
  const auto& servers = TestServers::Get();
  struct Case {
    const char* name;
    std::function<void(CPenwickDoc&)> change;
    const char* sender;  // of a message in the mailbox, or none
    const char* starts;
    const char* advice;
  };
  Gate closed;
  const Case cases[] = {
      {"nothing listens on the port", [&](CPenwickDoc& doc) { doc.SetPop3Port(closed.port()); },
       nullptr, "接続失敗\n", "「設定」→「オプション設定」で受信(POP3)のポート番号を確かめ"},
      {"nobody trusts the certificate",
       [&](CPenwickDoc&) {
         qputenv("SSL_CERT_FILE", QByteArray::fromStdString(servers.other_ca_file));
       },
       nullptr, "接続失敗\n", "自己署名の証明書なら、プロバイダーの認証局(CA)の証明書を"},
      {"the password is wrong", [](CPenwickDoc& doc) { doc.SetPassword("wrong"); }, nullptr,
       "認証失敗\n", "ユーザー名かパスワードが違います。"},
      {"the SMTP server refuses for now", [](CPenwickDoc&) {}, "tempfail-1@example.com",
       "送信時の接続エラー\n", "サーバーが一時的に受け付けていません。"},
  };
  closer_.answer_yes = true;  // the first run's question, where mail waits
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    closer_.boxes.clear();
    std::remove(kRecordsFileName);
    servers.ClearMailbox(user_);
    if (c.sender != nullptr) {
      servers.Deliver(user_, std::string("From: ") + c.sender +
                                 "\r\nSubject: hello\r\nMessage-ID: <advice@example.com>\r\n"
                                 "\r\nHi\r\n");
    }
    WriteSettings(c.change);
    Start();
    frame()->action(kCmdCheckNow)->trigger();
    Finish();
    ASSERT_FALSE(closer_.boxes.empty());
    const std::string& text = closer_.boxes.back().text;
    EXPECT_EQ(text.rfind(c.starts, 0), 0u) << text;
    const size_t advice = text.find("\n\n");
    ASSERT_NE(advice, std::string::npos) << text;
    EXPECT_NE(text.find(c.advice, advice), std::string::npos) << text;
    app_.reset();
    qputenv("SSL_CERT_FILE", QByteArray::fromStdString(servers.ca_file));
  }
}

// With the choice to go on after failures that can pass: the POP3 server
// is away, then back. The window keeps running and tells when it tries
// again, backing off as mirte-cli does; once the server is back the reply
// goes out, once.
TEST_F(DesktopFailureTest, GoesOnWhileThePop3ServerIsAwayThenRepliesOnce) {
  const auto& servers = TestServers::Get();
  servers.Deliver(user_, "From: customer@example.com\r\nSubject: question\r\n"
                         "Message-ID: <away@example.com>\r\n\r\nHello?\r\n");
  Gate gate;
  WriteSettings([&](CPenwickDoc& doc) {
    doc.SetPop3Port(gate.port());
    doc.SetInterval(0);
  });
  SaveKeepRunningOption(true);
  closer_.answer_yes = true;  // the first run's question, once the mailbox opens
  Start();

  frame()->action(kCmdRun)->trigger();
  Finish();
  EXPECT_EQ(view()->control().m_bRunning, 1);
  EXPECT_TRUE(closer_.boxes.empty()) << closer_.boxes.front().text;
  EXPECT_EQ(Status(), "接続失敗 再試行: 1 分後");
  EXPECT_EQ(view()->poll_timer().interval(), 60000);
  EXPECT_TRUE(frame()->action(kCmdStop)->isEnabled());

  view()->OnTimer(kPollTimerId);
  Finish();
  EXPECT_EQ(Status(), "接続失敗 再試行: 2 分後");
  EXPECT_EQ(view()->poll_timer().interval(), 120000);
  EXPECT_TRUE(closer_.boxes.empty());

  gate.Open(servers.pop3_port);
  view()->OnTimer(kPollTimerId);
  Finish();
  EXPECT_EQ(Status(), "レディ");
  EXPECT_EQ(view()->poll_timer().interval(), 60000) << "the interval again";
  view()->OnTimer(kPollTimerId);
  Finish();
  EXPECT_EQ(view()->control().m_bRunning, 1);
  ASSERT_EQ(closer_.Texts().size(), 1u) << "only the first run's question";
  EXPECT_EQ(servers.CapturedMail(address_).size(), 1u);
  const std::string refused = "理由: POP3サーバー 127.0.0.1:" + std::to_string(gate.port());
  testing::ExpectLinesStartWith(
      LogLines(), {"自動返信実行 ", "接続失敗 ", refused, "接続失敗 ", refused,
                   "送信アドレス(" + address_ + "customer@example.com) ",
                   "接続OK POPサーバー(1件) ", "接続OK POPサーバー(1件) "});

  // A failure that needs the person still stops, with its box.
  servers.ClearMailbox(user_);
  app_->document().SetPassword("wrong");
  view()->OnTimer(kPollTimerId);
  Finish();
  EXPECT_EQ(view()->control().m_bRunning, 0);
  ASSERT_EQ(closer_.Texts().size(), 2u);
  EXPECT_EQ(closer_.Texts()[1].rfind("認証失敗\n", 0), 0u);
}

}  // namespace
}  // namespace mirte
