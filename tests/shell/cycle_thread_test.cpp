// The desktop program while a cycle runs on its own thread, against the
// test servers and against servers that stall: the window answers, shows
// the progress, keeps the document away from the cycle, and a stop or a
// close ends the cycle at once while it fetches, after the reply in flight
// while it replies.
#include <poll.h>
#include <sys/socket.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <gtest/gtest.h>

#include <functional>

#include "main_frame.h"
#include "modal_closer.h"
#include "turn_until.h"
#include "nmail_library.h"
#include "penwick_app.h"
#include "penwick_view.h"
#include "poll_and_reply.h"
#include "recording_ui_port.h"
#include "script_server.h"
#include "slow_smtp.h"
#include "temp_dir.h"
#include "test_servers.h"

namespace mirte {
namespace {

using testing::LogLines;
using testing::ModalCloser;
using testing::ScriptServer;
using testing::SlowSmtp;
using testing::TestServers;
using testing::TurnUntil;

// A server that accepts and never says a word, until the client goes.
void Silent(int fd) {
  pollfd p{fd, POLLIN, 0};
  char c;
  for (int waited = 0; waited < 120000; waited += 100) {
    if (::poll(&p, 1, 100) > 0 && ::recv(fd, &c, 1, 0) <= 0) return;
  }
}

class CycleThreadTest : public testing::WorkDirTest {
 protected:
  void SetUp() override {
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(work_dir_.path() + "/config"));
  }

  // Settings for the test servers' mailbox of `user`, with the POP3 and
  // SMTP ports given (0: the test servers' own).
  void WriteSettings(const std::string& user, int pop3_port, int smtp_port) {
    testing::RecordingUiPort port;
    CPenwickDoc doc(port);
    testing::SetTestAccount(doc, user, user + "@example.jp");
    if (pop3_port != 0) doc.SetPop3Port(pop3_port);
    if (smtp_port != 0) doc.SetSmtpPort(smtp_port);
    doc.SaveFile(kSettingsFileName);
  }

  void Start() {
    app_ = std::make_unique<CPenwickApp>(library_);
    ASSERT_TRUE(app_->InitInstance({}));
  }

  CMainFrame* frame() { return app_->frame(); }
  CPenwickView* view() { return app_->view(); }
  std::string Status() { return frame()->IdleMessage().toStdString(); }
  bool Enabled(int id) { return frame()->action(id)->isEnabled(); }

  ModalCloser closer_;
  NMailLibrary library_;
  std::unique_ptr<CPenwickApp> app_;
};

// A stop and a close while the cycle waits for a POP3 server that never
// answers: the window answered at once, and the cycle ends without waiting
// for the network's minute.
TEST_F(CycleThreadTest, StopOrCloseWhileASilentServerIsFetchedFromEndsTheCycleAtOnce) {
  const auto& servers = TestServers::Get();
  for (bool close : {false, true}) {
    SCOPED_TRACE(close ? "close" : "stop");
    std::remove("log.txt");
    ScriptServer silent(Silent);
    WriteSettings(servers.NewUser("silent"), silent.port(), 0);
    Start();
    frame()->action(kCmdRun)->trigger();
    // The command returned while the cycle waits.
    ASSERT_TRUE(view()->IsCycleRunning());
    TurnUntil([&] { return Status() == "受信中"; }, 2000);
    EXPECT_EQ(Status(), "受信中");
    for (int id : std::initializer_list<int>{kCmdRun, kCmdCheckNow, kCmdAccountSettings,
                                             kCmdOptionSettings, ID_FILE_NEW,
                   ID_FILE_OPEN, ID_FILE_SAVE}) {
      EXPECT_FALSE(Enabled(id)) << id;
    }
    EXPECT_TRUE(Enabled(kCmdStop));
    EXPECT_TRUE(Enabled(ID_APP_ABOUT));
    const QImage running = view()->canvas();

    QElapsedTimer ended;
    ended.start();
    if (close) {
      EXPECT_FALSE(frame()->close()) << "the close waits for the cycle";
      EXPECT_TRUE(frame()->close_pending());
      ASSERT_TRUE(TurnUntil([&] { return !frame()->isVisible(); }));
    } else {
      frame()->action(kCmdStop)->trigger();
      ASSERT_TRUE(TurnUntil([&] { return !view()->IsCycleRunning(); }));
      TurnUntil([&] { return Status() == "レディ"; }, 2000);
      EXPECT_EQ(Status(), "レディ");
      EXPECT_TRUE(Enabled(kCmdRun));
      EXPECT_FALSE(Enabled(kCmdStop));
      EXPECT_NE(view()->canvas(), running) << "the idle picture again";
    }
    EXPECT_LT(ended.elapsed(), 10000) << "not the network's time-out";
    EXPECT_TRUE(closer_.Texts().empty()) << closer_.Texts().front();
    testing::ExpectLinesStartWith(LogLines(), {"自動返信実行 ", "自動返信停止 "});
    app_.reset();
  }
}

// Closed while the first of three replies is in flight to a slow SMTP
// server: that reply is finished, logged and marked, automatic reply stops,
// the window closes; the next cycle answers the two others, once each.
TEST_F(CycleThreadTest, CloseWhileReplyingFinishesTheReplyInFlightThenCloses) {
  const auto& servers = TestServers::Get();
  const std::string user = servers.NewUser("slow");
  const std::string address = user + "@example.jp";
  for (const char* who : {"a", "b", "c"}) {
    servers.Deliver(user, std::string("From: ") + who + "@example.com\r\nSubject: hello\r\n"
                              "Message-ID: <" + who + "@example.com>\r\n\r\nHi\r\n");
  }
  SlowSmtp slow;
  ScriptServer smtp(std::ref(slow));
  WriteSettings(user, 0, smtp.port());
  closer_.answer_yes = true;  // the first run's question: answer them too
  Start();

  frame()->action(kCmdRun)->trigger();
  ASSERT_TRUE(TurnUntil([&] { return slow.messages_begun > 0; }));
  EXPECT_TRUE(view()->IsCycleRunning());
  TurnUntil([&] { return Status().rfind("返信中", 0) == 0; }, 2000);
  EXPECT_EQ(Status(), "返信中 0/3");
  frame()->close();
  EXPECT_TRUE(frame()->isVisible());
  EXPECT_EQ(Status(), "停止中…");
  ASSERT_TRUE(TurnUntil([&] { return !frame()->isVisible(); }));
  EXPECT_EQ(slow.messages_taken, 1);
  ASSERT_EQ(closer_.Texts().size(), 1u) << "only the first run's question";

  testing::ExpectLinesStartWith(LogLines(), {"自動返信実行 ",
                                              "送信アドレス(" + address + "a@example.com) ",
                                              "接続OK POPサーバー(3件) ", "自動返信停止 "});
  app_.reset();

  // The next cycle, through the capturing server: the two others only.
  testing::RecordingUiPort port;
  CPenwickDoc doc(port);
  ASSERT_EQ(doc.LoadFile(kSettingsFileName), 1);
  doc.SetSmtpPort(servers.smtp_port);
  EXPECT_EQ(PollAndReply(doc, library_, port), 3);
  auto mail = servers.CapturedMail(address);
  ASSERT_EQ(mail.size(), 2u);
  EXPECT_EQ(mail[0].rcpt_to.at(0).rfind("b@example.com", 0), 0u);
  EXPECT_EQ(mail[1].rcpt_to.at(0).rfind("c@example.com", 0), 0u);
}

// Closed while the first run's question waits for its answer: the question
// is withdrawn, nothing is recorded or answered, and the window closes; the
// next start asks again.
TEST_F(CycleThreadTest, CloseWithdrawsTheFirstRunsQuestion) {
  const auto& servers = TestServers::Get();
  const std::string user = servers.NewUser("question");
  servers.Deliver(user, "From: a@example.com\r\nSubject: hello\r\nMessage-ID: <q@example.com>\r\n"
                        "\r\nHi\r\n");
  WriteSettings(user, 0, 0);
  closer_.keep_open = [](const ModalCloser::Box&) { return true; };
  closer_.on_box = [this](const ModalCloser::Box&) {
    QTimer::singleShot(0, frame(), [this] { frame()->close(); });
  };
  Start();
  frame()->action(kCmdCheckNow)->trigger();
  ASSERT_TRUE(TurnUntil([&] { return !frame()->isVisible(); }));
  ASSERT_EQ(closer_.boxes.size(), 1u);
  EXPECT_EQ(closer_.boxes[0].text.rfind("受信箱にはすでに 1 件", 0), 0u);
  EXPECT_FALSE(testing::FileExists(kRecordsFileName));
  testing::ExpectLinesStartWith(LogLines(), {"自動返信実行 "});
  EXPECT_TRUE(servers.CapturedMail(user + "@example.jp").empty());
}

// A certificate that no trusted authority signed: the box keeps its text
// and says why beneath it.
TEST_F(CycleThreadTest, UntrustedCertificateIsNamedBeneathTheFailure) {
  const auto& servers = TestServers::Get();
  // Only the other authority is trusted; it did not sign the server's.
  qputenv("SSL_CERT_FILE", QByteArray::fromStdString(servers.other_ca_file));
  WriteSettings(servers.NewUser("untrusted"), 0, 0);
  Start();
  frame()->action(kCmdCheckNow)->trigger();
  ASSERT_TRUE(TurnUntil([&] { return !closer_.boxes.empty(); }));
  TurnUntil([&] { return !view()->IsCycleRunning(); });
  const std::string text = closer_.boxes[0].text;
  EXPECT_EQ(text.rfind("接続失敗\n", 0), 0u) << text;
  EXPECT_NE(text.find(std::to_string(servers.pop3_port)), std::string::npos) << text;
  EXPECT_NE(text.find("証明書を信頼できません"), std::string::npos) << text;
  EXPECT_NE(text.find("certificate"), std::string::npos) << "OpenSSL's words: " << text;
  qputenv("SSL_CERT_FILE", QByteArray::fromStdString(servers.ca_file));
}

}  // namespace
}  // namespace mirte
