// Desktop notifications when a failure ends automatic reply, against a
// stand-in of the notification service on a private session bus of this
// test process (dbus-daemon): what it was told, and that a click on the
// notification brings the window up.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QtCore/QElapsedTimer>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVirtualObject>
#include <QtWidgets/QApplication>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "main_frame.h"
#include "modal_closer.h"
#include "turn_until.h"
#include "nmail.h"
#include "penwick_app.h"
#include "penwick_view.h"
#include "recording_ui_port.h"
#include "scripted_mail_library.h"
#include "temp_dir.h"
#include "text_codec.h"

namespace mirte {
namespace {

using testing::ModalCloser;
using testing::ScriptedMailLibrary;

const char kService[] = "org.freedesktop.Notifications";
const char kPath[] = "/org/freedesktop/Notifications";

// The notification service: it records each Notify and answers with a new
// id, and tells the capabilities it was given.
class FakeNotifications : public QDBusVirtualObject {
 public:
  struct Notification {
    QString app_name, icon, summary, body;
    uint replaces_id = 0;
    QStringList actions;
    QVariantMap hints;
    uint id = 0;
  };

  explicit FakeNotifications(QStringList capabilities)
      : capabilities_(std::move(capabilities)),
        bus_(QDBusConnection::connectToBus(QString::fromLocal8Bit(
                                               qgetenv("DBUS_SESSION_BUS_ADDRESS")),
                                           "fake-notifications")) {
    registered_ = bus_.registerService(kService) && bus_.registerVirtualObject(kPath, this);
  }
  ~FakeNotifications() override {
    bus_.unregisterObject(kPath);
    bus_.unregisterService(kService);
    QDBusConnection::disconnectFromBus("fake-notifications");
  }

  bool registered() const { return registered_; }
  std::vector<Notification> notifications;

  // What the service sends when the person clicks a notification.
  void Click(uint id) {
    QDBusMessage signal =
        QDBusMessage::createSignal(kPath, kService, "ActionInvoked");
    signal << id << QString("default");
    bus_.send(signal);
  }

  QString introspect(const QString&) const override { return QString(); }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() == "GetCapabilities") {
      connection.send(message.createReply(QVariant(capabilities_)));
      return true;
    }
    if (message.member() != "Notify") return false;
    const QList<QVariant> args = message.arguments();
    Notification n;
    n.app_name = args.value(0).toString();
    n.replaces_id = args.value(1).toUInt();
    n.icon = args.value(2).toString();
    n.summary = args.value(3).toString();
    n.body = args.value(4).toString();
    n.actions = args.value(5).toStringList();
    n.hints = qdbus_cast<QVariantMap>(args.value(6));
    n.id = static_cast<uint>(notifications.size()) + 41;
    notifications.push_back(n);
    connection.send(message.createReply(QVariant(n.id)));
    return true;
  }

 private:
  QStringList capabilities_;
  QDBusConnection bus_;
  bool registered_ = false;
};

using testing::TurnUntil;

class NotificationTest : public testing::WorkDirTest {
 protected:
  void SetUp() override {
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(work_dir_.path() + "/config"));
    testing::RecordingUiPort port;
    CPenwickDoc doc(port);
    doc.SetMailAddress("me@example.jp");
    doc.SetPop3Server("127.0.0.1");
    doc.SetSmtpServer("127.0.0.1");
    doc.SaveFile("MyData.dat");
  }

  void Start() {
    app_ = std::make_unique<CPenwickApp>(library_, &runner_);
    ASSERT_TRUE(app_->InitInstance({}));
  }

  // Automatic reply runs, then a tick fails with `reason`.
  void RunThenFail(const char* reason) {
    app_->frame()->action(kCmdRun)->trigger();
    ASSERT_EQ(app_->view()->control().m_bRunning, 1);
    library_.connect_result = -1;
    library_.last_cause = NMAIL_CAUSE_REFUSED;
    library_.last_error = Cp932(reason);
    app_->view()->OnTimer(kPollTimerId);
    ASSERT_EQ(app_->view()->control().m_bRunning, 0);
  }

  ModalCloser closer_;
  ScriptedMailLibrary library_;
  ImmediateCycleRunner runner_;
  std::unique_ptr<CPenwickApp> app_;
};

TEST_F(NotificationTest, AFailureThatEndsAutoReplyIsNotifiedAndAClickBringsTheWindowUp) {
  FakeNotifications service({"actions", "body"});
  ASSERT_TRUE(service.registered());
  Start();
  RunThenFail("POP3サーバー 127.0.0.1:1 に接続できません: 接続を拒否されました");
  ASSERT_TRUE(TurnUntil([&] { return !service.notifications.empty(); }));
  ASSERT_EQ(closer_.boxes.size(), 1u) << "the box as well";
  const FakeNotifications::Notification n = service.notifications[0];
  EXPECT_EQ(n.app_name.toStdString(), "ミルテ");
  EXPECT_EQ(n.summary.toStdString(), "接続失敗");
  EXPECT_EQ(n.body.toStdString(),
            "POP3サーバー 127.0.0.1:1 に接続できません: 接続を拒否されました\n"
            "自動返信を停止しました。");
  EXPECT_TRUE(n.actions.contains("default"));
  EXPECT_EQ(n.hints.value("urgency").toInt(), 2);
  EXPECT_FALSE(n.hints.value("desktop-entry").toString().isEmpty());

  // The window was put away meanwhile; the click brings it up.
  app_->frame()->showMinimized();
  ASSERT_TRUE(TurnUntil([&] { return app_->frame()->isMinimized(); }));
  service.Click(n.id + 1000);
  TurnUntil([] { return false; }, 200);
  EXPECT_TRUE(app_->frame()->isMinimized()) << "a click on another notification";
  service.Click(n.id);
  EXPECT_TRUE(TurnUntil([&] { return !app_->frame()->isMinimized(); }));
  EXPECT_TRUE(app_->frame()->isVisible());

  // A failed check-now did not end automatic reply: the box alone.
  closer_.boxes.clear();
  app_->view()->OnCheckNow();
  TurnUntil([] { return false; }, 200);
  EXPECT_EQ(closer_.boxes.size(), 1u);
  EXPECT_EQ(service.notifications.size(), 1u);
  // A second stop replaces the first notification.
  library_.connect_result = 7;
  RunThenFail("POP3サーバー 127.0.0.1:1 に接続できません: 接続を拒否されました");
  ASSERT_TRUE(TurnUntil([&] { return service.notifications.size() == 2; }));
  EXPECT_EQ(service.notifications[1].replaces_id, n.id);
}

// A server's own words may hold < and &: a service that reads markup gets
// them escaped, one that shows plain text gets them as they are.
TEST_F(NotificationTest, BodyIsEscapedOnlyForAServiceThatReadsMarkup) {
  const char* reason = "SMTP 550 <me@example.jp>: Sender & relay rejected";
  const std::pair<QStringList, const char*> cases[] = {
      {{"body", "body-markup"}, "SMTP 550 &lt;me@example.jp&gt;: Sender &amp; relay rejected"},
      {{"body"}, "SMTP 550 <me@example.jp>: Sender & relay rejected"},
  };
  for (const auto& [capabilities, body] : cases) {
    SCOPED_TRACE(capabilities.join(",").toStdString());
    FakeNotifications service(capabilities);
    ASSERT_TRUE(service.registered());
    library_.connect_result = 7;
    Start();
    RunThenFail(reason);
    ASSERT_TRUE(TurnUntil([&] { return !service.notifications.empty(); }));
    EXPECT_EQ(service.notifications[0].body.toStdString(),
              std::string(body) + "\n自動返信を停止しました。");
    app_.reset();
  }
}

// With a session bus but no notification service, the box alone, at once.
TEST_F(NotificationTest, WithoutANotificationServiceTheBoxAlone) {
  Start();
  QElapsedTimer took;
  took.start();
  RunThenFail("POP3サーバー 127.0.0.1:1 に接続できません: 接続を拒否されました");
  EXPECT_EQ(closer_.boxes.size(), 1u);
  EXPECT_LT(took.elapsed(), 5000);
  TurnUntil([] { return false; }, 200);
}

}  // namespace
}  // namespace mirte

// A session bus of this process's own, named before the toolkit looks for
// one; it ends with the process.
int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int out[2];
  if (pipe(out) != 0) return 1;
  const pid_t bus = fork();
  if (bus == 0) {
    // The bus ends with this process, however it ends.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  char address[512] = {0};
  FILE* from_bus = fdopen(out[0], "r");
  if (from_bus == nullptr || std::fgets(address, sizeof address, from_bus) == nullptr) {
    std::fputs("dbus-daemon did not start (package dbus-daemon)\n", stderr);
    return 1;
  }
  address[std::strcspn(address, "\n")] = '\0';
  setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
  int status;
  {
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    status = RUN_ALL_TESTS();
  }
  kill(bus, SIGTERM);
  waitpid(bus, nullptr, 0);
  return status;
}
