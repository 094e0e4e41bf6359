// mirte-cli end to end, against the real POP3 and SMTP test servers.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "penwick_doc.h"
#include "recording_ui_port.h"
#include "temp_dir.h"
#include "test_servers.h"
#include "text_codec.h"

namespace mirte {
namespace {

using testing::LogLines;
using testing::TestServers;

struct Outcome {
  int exit_code;
  std::string stderr_text;
  std::string stdout_text;
};

// Runs `mirte-cli ARGS` from the current directory (where its output is
// kept), with `environment` ("NAME=value ...") added. Without --dir in
// `args` or XDG_DATA_HOME in `environment`, the current directory is named
// as the working folder.
Outcome RunCliWith(const std::string& environment, const std::string& args) {
  std::string folder = args.find("--dir") == std::string::npos &&
                               environment.find("XDG_DATA_HOME") == std::string::npos
                           ? " --dir " + std::filesystem::current_path().string()
                           : "";
  std::string command = environment + " " + MIRTE_CLI_PATH + folder + " " + args +
                        " >cli-stdout.txt 2>cli-stderr.txt";
  int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, testing::ReadFile("cli-stderr.txt"),
          testing::ReadFile("cli-stdout.txt")};
}

Outcome RunCli(const std::string& args) { return RunCliWith("", args); }

class MirteCliTest : public testing::WorkDirTest {
 protected:
  void SetUp() override {
    const auto& servers = TestServers::Get();
    user_ = servers.NewUser("cli");
    address_ = user_ + "@example.jp";
    testing::RecordingUiPort ui;
    CPenwickDoc doc(ui);
    testing::SetTestAccount(doc, user_, address_);
    doc.SetApop(1);
    ASSERT_EQ(doc.SaveFile("MyData.dat"), 1);
    settings_ = testing::ReadFile("MyData.dat");
  }

  void Deliver(const std::string& from, const std::string& subject) {
    TestServers::Get().Deliver(user_, "From: " + from + "\r\nSubject: " + subject +
                                          "\r\nMessage-ID: <" + subject + "@example.com>\r\n\r\n"
                                          "question\r\n");
  }

  std::vector<std::string> Recipients() const {
    std::vector<std::string> to;
    for (const auto& m : TestServers::Get().CapturedMail(address_)) {
      to.insert(to.end(), m.rcpt_to.begin(), m.rcpt_to.end());
    }
    return to;
  }

  std::string user_;
  std::string address_;
  std::string settings_;
};

TEST_F(MirteCliTest, CheckAnswersEachMessageOnceAcrossRuns) {
  Deliver("one@example.com", "first");
  Deliver("two@example.com", "second");
  Outcome first = RunCli("check --answer-existing");
  EXPECT_EQ(first.exit_code, 0) << first.stderr_text;
  EXPECT_EQ(Recipients(), (std::vector<std::string>{"one@example.com NOTIFY=NEVER",
                                                    "two@example.com NOTIFY=NEVER"}));
  std::vector<std::string> log = LogLines();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].rfind("自動返信実行 ", 0), 0u) << log[0];
  EXPECT_EQ(log[1].rfind("送信アドレス(" + address_ + "one@example.com) ", 0), 0u) << log[1];
  EXPECT_EQ(log[2].rfind("送信アドレス(" + address_ + "two@example.com) ", 0), 0u) << log[2];
  EXPECT_EQ(log[3].rfind("接続OK POPサーバー(2件) ", 0), 0u) << log[3];

  testing::RecordingUiPort ui;
  CPenwickDoc records(ui);
  records.SetSettingsMode(0);
  EXPECT_EQ(records.LoadFile("RvData.dat"), 1);
  EXPECT_TRUE(ui.events.empty());
  EXPECT_EQ(records.m_aFrom, (std::vector<std::string>{"one@example.com", "two@example.com"}));
  EXPECT_EQ(records.m_aFlags, (std::vector<uint8_t>{0x11, 0x11}));

  // A new run reads the records: nothing is answered twice.
  Outcome second = RunCli("check");
  EXPECT_EQ(second.exit_code, 0);
  EXPECT_EQ(Recipients().size(), 2u);
  EXPECT_EQ(LogLines().back().rfind("接続OK POPサーバー(2件) ", 0), 0u);

  Deliver("three@example.com", "third");
  EXPECT_EQ(RunCli("check").exit_code, 0);
  ASSERT_EQ(Recipients().size(), 3u);
  EXPECT_EQ(Recipients().back(), "three@example.com NOTIFY=NEVER");

  EXPECT_EQ(testing::ReadFile("MyData.dat"), settings_) << "never written";
}

TEST_F(MirteCliTest, FailedCheckSaysWhyAndExitsNonZero) {
  testing::RecordingUiPort ui;
  CPenwickDoc doc(ui);
  doc.LoadFile("MyData.dat");
  doc.SetPassword("wrong");
  doc.SaveFile("MyData.dat");
  Outcome outcome = RunCli("check");
  EXPECT_EQ(outcome.exit_code, 4) << "a refused log-in needs the person";
  EXPECT_NE(outcome.stderr_text.find("認証失敗"), std::string::npos) << outcome.stderr_text;
  std::vector<std::string> log = LogLines();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[1].rfind("自動返信停止 ", 0), 0u);
  EXPECT_EQ(log[2].rfind("認証失敗 ", 0), 0u);
  // The server's own words beneath it.
  EXPECT_EQ(log[3].rfind("理由: POP3サーバー ", 0), 0u) << log[3];
  EXPECT_EQ(RunCli("nonsense").exit_code, 2);
}

TEST_F(MirteCliTest, RunUntilTerminated) {
  Deliver("four@example.com", "fourth");
  pid_t pid = ::fork();
  if (pid == 0) {
    ::execl(MIRTE_CLI_PATH, MIRTE_CLI_PATH, "run", "--answer-existing", "--dir",
            work_dir_.path().c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Wait for the first cycle's result line.
  for (int i = 0; i < 200; ++i) {
    auto log = testing::FileExists("log.txt") ? LogLines() : std::vector<std::string>{};
    if (!log.empty() && log.back().rfind("接続OK", 0) == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  testing::ExpectLinesStartWith(LogLines(), {"自動返信実行 ",
                                              "送信アドレス(" + address_ + "four@example.com) ",
                                              "接続OK POPサーバー(1件) ", "自動返信停止 "});
}

TEST_F(MirteCliTest, FirstRunAnswersOnlyWhatArrivesLater) {
  for (const char* who : {"old1@example.com", "old2@example.com", "old3@example.com"}) {
    Deliver(who, std::string("old-") + who);
  }
  Outcome first = RunCli("check");
  EXPECT_EQ(first.exit_code, 0) << first.stderr_text;
  EXPECT_TRUE(Recipients().empty());
  EXPECT_NE(first.stderr_text.find("3 件のメールは、返信せずに記録しました"), std::string::npos)
      << first.stderr_text;
  EXPECT_NE(first.stderr_text.find("--answer-existing"), std::string::npos);

  Deliver("new@example.com", "new");
  Outcome second = RunCli("check --answer-existing");  // no first run any more
  EXPECT_EQ(second.exit_code, 0) << second.stderr_text;
  EXPECT_EQ(Recipients(), std::vector<std::string>{"new@example.com NOTIFY=NEVER"});
  EXPECT_EQ(second.stderr_text.find("記録しました"), std::string::npos);
}

// As a service, `run` outlives a server that is down for a while, and ends
// with a status of its own when only the person can help.
TEST_F(MirteCliTest, RunOutlivesPassingFailuresAndEndsOnARefusedLogIn) {
  testing::RecordingUiPort ui;
  CPenwickDoc doc(ui);
  doc.LoadFile("MyData.dat");
  doc.SetPop3Port(1);  // nothing listens there
  doc.SaveFile("MyData.dat");
  pid_t pid = ::fork();
  if (pid == 0) {
    int err = ::open("run-stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(err, 2);
    ::execl(MIRTE_CLI_PATH, MIRTE_CLI_PATH, "run", "--dir", work_dir_.path().c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  for (int i = 0; i < 400; ++i) {
    auto log = testing::FileExists("log.txt") ? LogLines() : std::vector<std::string>{};
    if (!log.empty() && log.back().rfind("接続失敗", 0) == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "still running";
  ::kill(pid, SIGTERM);
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::string err = testing::ReadFile("run-stderr.txt");
  EXPECT_NE(err.find("warning: 接続失敗"), std::string::npos) << err;
  EXPECT_NE(err.find("127.0.0.1:1"), std::string::npos) << "the reason names the server: " << err;
  std::vector<std::string> texts;
  for (auto& line : LogLines()) texts.push_back(line.substr(0, line.find(' ')));
  EXPECT_EQ(texts, (std::vector<std::string>{"自動返信実行", "接続失敗", "理由:", "自動返信停止"}));

  doc.SetPop3Port(TestServers::Get().pop3_port);
  doc.SetPassword("wrong");
  doc.SaveFile("MyData.dat");
  Outcome refused = RunCli("run");
  EXPECT_EQ(refused.exit_code, 4) << refused.stderr_text;
}

TEST_F(MirteCliTest, MissingSettingsAndUsage) {
  ::unlink("MyData.dat");
  Outcome missing = RunCli("check");
  EXPECT_EQ(missing.exit_code, 3);
  EXPECT_NE(missing.stderr_text.find("MyData.dat"), std::string::npos) << missing.stderr_text;
  EXPECT_FALSE(testing::FileExists("RvData.dat"));
  EXPECT_EQ(RunCli("check --bogus").exit_code, 2);
  EXPECT_EQ(RunCli("").exit_code, 2);
}

TEST_F(MirteCliTest, UsageErrorsExitWithTwo) {
  for (const char* args : {"", "nonsense", "check run", "--dir", "--dir= check",
                           "--dir a --dir b check", "--bogus check", "log --answer-existing"}) {
    Outcome outcome = RunCli(args);
    EXPECT_EQ(outcome.exit_code, 2) << args;
    EXPECT_NE(outcome.stderr_text.find("mirte-cli [--dir DIR] COMMAND"), std::string::npos)
        << args;
  }
  EXPECT_FALSE(testing::FileExists("log.txt"));
}

TEST_F(MirteCliTest, VersionAndHelpNeedNoFolder) {
  Outcome version = RunCliWith("XDG_DATA_HOME=/nonexistent/none HOME=/nonexistent", "--version");
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.stdout_text, std::string("mirte-cli ") + MIRTE_VERSION + "\n");
  Outcome help = RunCliWith("XDG_DATA_HOME=/nonexistent/none", "--help");
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.stdout_text.find("--answer-existing"), std::string::npos);
}

TEST_F(MirteCliTest, DefaultFolderIsTheSameWhereverItStarts) {
  const std::string data = work_dir_.path() + "/data";
  const std::string folder = data + "/mirte";
  ASSERT_TRUE(std::filesystem::create_directories(work_dir_.path() + "/elsewhere"));
  std::filesystem::current_path(work_dir_.path() + "/elsewhere");
  Outcome first = RunCliWith("XDG_DATA_HOME=" + data, "log");
  EXPECT_EQ(first.exit_code, 0) << first.stderr_text;
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  testing::WriteFile(folder + "/MyData.dat", settings_);
  Deliver("five@example.com", "fifth");
  Outcome second = RunCliWith("XDG_DATA_HOME=" + data, "check --answer-existing");
  EXPECT_EQ(second.exit_code, 0) << second.stderr_text;
  EXPECT_EQ(Recipients(), std::vector<std::string>{"five@example.com NOTIFY=NEVER"});
  EXPECT_TRUE(testing::FileExists(folder + "/RvData.dat"));
  EXPECT_TRUE(testing::FileExists(folder + "/log.txt"));
  EXPECT_FALSE(testing::FileExists("log.txt"));
  EXPECT_FALSE(testing::FileExists(work_dir_.path() + "/log.txt"));
}

TEST_F(MirteCliTest, AFolderThatCannotBeUsedExitsWithFive) {
  testing::WriteFile("plain-file", "x");
  Outcome outcome = RunCli("--dir plain-file/mirte check");
  EXPECT_EQ(outcome.exit_code, 5);
  EXPECT_NE(outcome.stderr_text.find("plain-file/mirte"), std::string::npos)
      << outcome.stderr_text;
  EXPECT_EQ(RunCliWith("XDG_DATA_HOME=" + work_dir_.path() + "/plain-file", "log").exit_code, 5);
}

TEST_F(MirteCliTest, LogIsShownAsUtf8WithLineFeeds) {
  Outcome none = RunCli("log");
  EXPECT_EQ(none.exit_code, 0);
  EXPECT_EQ(none.stdout_text, "");
  EXPECT_NE(none.stderr_text.find("log.txt) はまだありません"), std::string::npos);

  testing::WriteFile("log.txt", Cp932("自動返信実行 24 05/01 09:00:00\r\n"
                                      "接続OK POPサーバー(2件) 24 05/01 09:00:01\r\n"
                                      "送信アドレス(me@example.jp①㈱@example.com) 24 05/01 09:00:02\r\n"));
  Outcome shown = RunCli("log");
  EXPECT_EQ(shown.exit_code, 0) << shown.stderr_text;
  EXPECT_EQ(shown.stdout_text,
            "自動返信実行 24 05/01 09:00:00\n"
            "接続OK POPサーバー(2件) 24 05/01 09:00:01\n"
            "送信アドレス(me@example.jp①㈱@example.com) 24 05/01 09:00:02\n");
  EXPECT_EQ(testing::ReadFile("log.txt").find('\n'), testing::ReadFile("log.txt").find("\r\n") + 1)
      << "the log itself is left as it is";
}

TEST_F(MirteCliTest, LogShowsItsLastThousandLinesWhileACycleHasItLonger) {
  std::string log, shown;
  for (int i = 1; i <= 1500; ++i) {
    log += "line " + std::to_string(i) + "\r\n";
    if (i > 500) shown += "line " + std::to_string(i) + "\n";
  }
  testing::WriteFile("log.txt", log);
  Outcome outcome = RunCli("log");
  EXPECT_EQ(outcome.exit_code, 0) << outcome.stderr_text;
  EXPECT_EQ(outcome.stdout_text, shown);
}

}  // namespace
}  // namespace mirte
