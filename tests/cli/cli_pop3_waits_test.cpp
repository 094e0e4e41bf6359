// mirte-cli while a POP3 server keeps it waiting: a server that never
// answers or never ends its reply, and a mailbox that another program
// holds. A stop signal must end the wait at once, and a mailbox in use is a
// failure that passes.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "cli_runner.h"
#include "mailbox_holder.h"
#include "penwick_doc.h"
#include "recording_ui_port.h"
#include "script_server.h"
#include "temp_dir.h"
#include "test_servers.h"

namespace mirte {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::CliProcess;
using testing::CliResult;
using testing::ScriptServer;
using testing::TestServers;

// Waits until `done` or `limit` has passed; true when done.
template <typename Done>
bool WaitUntil(Done done, seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return true;
}

// The first word of each log line.
std::vector<std::string> LogTexts() {
  std::vector<std::string> texts;
  if (!testing::FileExists("log.txt")) return texts;
  for (const std::string& line : testing::LogLines()) texts.push_back(line.substr(0, line.find(' ')));
  return texts;
}

class CliPop3WaitTest : public testing::WorkDirTest {
 protected:
  // The account of the test servers, with its POP3 server on `pop3_port`.
  static void WriteAccount(const std::string& user, int pop3_port) {
    testing::RecordingUiPort ui;
    CPenwickDoc doc(ui);
    testing::SetTestAccount(doc, user, user + "@example.jp");
    doc.SetPop3Port(pop3_port);
    doc.SaveFile(kSettingsFileName);
  }
};

// A POP3 server with one message that keeps the client waiting once it
// asks `hold_at`: silent, or, at RETR, sending the message a line every
// fifth of a second, too slowly for it ever to end and too fast for a
// time-out. It lets go when the client does, or after 30 s.
void HoldingPop3(int fd, const std::string& hold_at, std::atomic<bool>* holding) {
  ScriptServer::Send(fd, "+OK ready\r\n");
  for (;;) {
    std::string line = ScriptServer::ReadLine(fd);
    if (line.empty() || line == "QUIT") return;
    const std::string verb = line.substr(0, line.find(' '));
    if (verb != hold_at) {
      ScriptServer::Send(fd, verb == "USER" || verb == "PASS" ? "+OK\r\n"
                             : verb == "STAT"                 ? "+OK 1 100\r\n"
                                                              : "-ERR no\r\n");
      continue;
    }
    *holding = true;
    if (verb == "RETR") ScriptServer::Send(fd, "+OK\r\nSubject: slow\r\n");
    for (int i = 0; i < 150; ++i) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 200) != 0) return;  // the client sent more, or left
      if (verb == "RETR" && ::send(fd, "X-Slow: more\r\n", 14, MSG_NOSIGNAL) != 14) return;
    }
    return;
  }
}

// SIGTERM while mirte-cli waits for the server: it ends within moments, not
// at the network's time-out of a minute, logs its stop, and records
// nothing of a cycle it did not finish.
TEST_F(CliPop3WaitTest, AStopSignalEndsAWaitForTheServer) {
  struct Case {
    const char* name;
    const char* command;
    const char* hold_at;
  };
  const Case cases[] = {
      {"check, a message that never ends", "check", "RETR"},
      {"run, silence after the log-in", "run", "STAT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScopedWorkDir folder;
    std::atomic<bool> holding{false};
    ScriptServer server([&](int fd) { HoldingPop3(fd, c.hold_at, &holding); });
    WriteAccount(TestServers::Get().NewUser("wait"), server.port());
    CliProcess cli({c.command, "--answer-existing"});
    ASSERT_TRUE(WaitUntil([&] { return holding.load(); }, seconds(20)));
    std::this_thread::sleep_for(milliseconds(300));  // well inside the wait
    const auto signalled = std::chrono::steady_clock::now();
    cli.Signal(SIGTERM);
    CliResult result = cli.Wait();
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, seconds(20));
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
    EXPECT_EQ(LogTexts(), (std::vector<std::string>{"自動返信実行", "自動返信停止"}));
    EXPECT_FALSE(testing::FileExists("RvData.dat"));
  }
}

// Dovecot refuses the log-in with [IN-USE] while another program holds the
// mailbox: `check` ends with the status of a failure that passes, and
// `run` goes on until it is stopped.
TEST_F(CliPop3WaitTest, AMailboxHeldByAnotherProgramIsAFailureThatPasses) {
  const auto& servers = TestServers::Get();
  const std::string user = servers.NewUser("locked-cli");
  WriteAccount(user, servers.pop3_port);
  testing::MailboxHolder holder(user);
  ASSERT_TRUE(holder.holding());

  CliResult checked = testing::RunCli({"check"});
  EXPECT_EQ(checked.exit_code, 1) << checked.stderr_text;
  EXPECT_NE(checked.stderr_text.find("ほかのメールソフトが使用中です"), std::string::npos)
      << checked.stderr_text;

  const size_t lines_before = LogTexts().size();
  CliProcess run({"run"});
  // Its start and the result of its first cycle; Dovecot waits about ten
  // seconds for the lock before it refuses.
  ASSERT_TRUE(WaitUntil([&] { return LogTexts().size() >= lines_before + 2; }, seconds(60)));
  run.Signal(SIGTERM);
  CliResult ran = run.Wait();
  EXPECT_EQ(ran.exit_code, 0) << "still running when stopped\n" << ran.stderr_text;
  EXPECT_NE(ran.stderr_text.find("warning: "), std::string::npos) << ran.stderr_text;
  EXPECT_NE(ran.stderr_text.find("ほかのメールソフトが使用中です"), std::string::npos)
      << ran.stderr_text;
  EXPECT_EQ(LogTexts().back(), "自動返信停止");
}

}  // namespace
}  // namespace mirte
