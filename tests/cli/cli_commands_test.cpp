// mirte-cli's commands for a server without a desktop: config, test, one
// run per folder, the journal's priorities and the help in two languages.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cli_runner.h"
#include "penwick_doc.h"
#include "recording_ui_port.h"
#include "temp_dir.h"
#include "test_servers.h"
#include "text_codec.h"

namespace mirte {
namespace {

using testing::ReadFile;
using testing::TestServers;

struct Outcome {
  int exit_code;
  std::string stdout_text;
  std::string stderr_text;
};

// Runs `mirte-cli --dir . ARGS` through the shell, with `environment`
// ("NAME=value ...") and `input` on standard input.
Outcome Cli(const std::string& args, const std::string& input = "",
            const std::string& environment = "") {
  const std::string folder = std::filesystem::current_path().string();
  testing::WriteFile(folder + "/../cli-stdin.txt", input);
  std::string command = "cd " + folder + " && " + environment + " " + MIRTE_CLI_PATH +
                        " --dir " + folder + " " + args + " <../cli-stdin.txt" +
                        " >../cli-stdout.txt 2>../cli-stderr.txt";
  int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(folder + "/../cli-stdout.txt"),
          ReadFile(folder + "/../cli-stderr.txt")};
}

// The test's folder is a subfolder of its work directory, so that the
// command's output files stay outside it.
class CliCommandsTest : public testing::WorkDirTest {
 protected:
  void SetUp() override {
    std::filesystem::create_directory("folder");
    ::chmod("folder", 0700);
    std::filesystem::current_path("folder");
  }

  // A document saved as a settings dialog saves it, after `change`.
  std::string DialogSaved(const std::function<void(CPenwickDoc&)>& change) {
    testing::RecordingUiPort ui;
    CPenwickDoc doc(ui);
    change(doc);
    doc.SetSettingsMode(1);
    EXPECT_EQ(doc.SaveFile("../expected.dat"), 1);
    return ReadFile("../expected.dat");
  }
};

TEST_F(CliCommandsTest, ConfigSetWritesWhatTheDialogsSave) {
  // One setting after another, each through the command line and through
  // the document as the dialogs set it; the files must agree byte for byte.
  struct Case {
    std::string args;
    std::string input;
    std::function<void(CPenwickDoc&)> set;
  };
  const std::string subject(2000, 's');  // the subject has no limit
  const std::vector<Case> cases = {
      {"config set address 'テスト①@example.jp'", "",
       [](CPenwickDoc& d) { d.SetMailAddress(Cp932("テスト①@example.jp")); }},
      {"config set pop3-server pop.example.jp", "",
       [](CPenwickDoc& d) { d.SetPop3Server("pop.example.jp"); }},
      // Read as the port field reads it: blanks, then the digits.
      {"config set pop3-port '  995abc'", "", [](CPenwickDoc& d) { d.SetPop3Port(995); }},
      {"config set smtp-server smtp.example.jp", "",
       [](CPenwickDoc& d) { d.SetSmtpServer("smtp.example.jp"); }},
      {"config set smtp-port 0", "", [](CPenwickDoc& d) { d.SetSmtpPort(0); }},
      {"config set smtp-port +65535", "", [](CPenwickDoc& d) { d.SetSmtpPort(65535); }},
      {"config set user 'ﾀﾛｳ'", "", [](CPenwickDoc& d) { d.SetUserName(Cp932("ﾀﾛｳ")); }},
      {"config set password", "秘密-pass\n",
       [](CPenwickDoc& d) { d.SetPassword(Cp932("秘密-pass")); }},
      {"config set apop off", "", [](CPenwickDoc& d) { d.SetApop(0); }},
      {"config set interval 10", "", [](CPenwickDoc& d) { d.SetInterval(3); }},
      {"config set interval 90", "", [](CPenwickDoc& d) { d.SetInterval(5); }},
      {"config set reply-subject " + subject, "",
       [&](CPenwickDoc& d) { d.SetReplySubject(subject); }},
      // The body from standard input, its line breaks as the dialog stores them.
      {"config set reply-body", "ありがとうございます。\n担当より返信します。\r\n",
       [](CPenwickDoc& d) {
         d.SetReplyBody(Cp932("ありがとうございます。\r\n担当より返信します。\r\n"));
       }},
      {"config set keyword 'お問い合わせ'", "",
       [](CPenwickDoc& d) { d.SetKeyword(Cp932("お問い合わせ")); }},
      {"config set keyword-check on", "", [](CPenwickDoc& d) { d.SetKeywordCheck(1); }},
      {"config set empty-body-check on", "", [](CPenwickDoc& d) { d.SetEmptyBodyCheck(1); }},
      {"config set auto-start on", "", [](CPenwickDoc& d) { d.SetAutoStart(1); }},
      {"config set -- reply-subject -x-", "",
       [](CPenwickDoc& d) { d.SetReplySubject("-x-"); }},
  };
  // A settings file copied in open to others is made private by the first
  // save, whatever the umask.
  testing::WriteFile("MyData.dat", DialogSaved([](CPenwickDoc&) {}));
  ASSERT_EQ(::chmod("MyData.dat", 0644), 0);
  Outcome shown = Cli("config show");
  EXPECT_NE(shown.stderr_text.find("MyData.dat can be read by other users (mode 0644)"),
            std::string::npos)
      << shown.stderr_text;

  std::vector<std::function<void(CPenwickDoc&)>> so_far;
  for (const Case& c : cases) {
    Outcome outcome = Cli(c.args, c.input, "umask 000;");
    EXPECT_EQ(outcome.exit_code, 0) << c.args << ": " << outcome.stderr_text;
    so_far.push_back(c.set);
    EXPECT_EQ(ReadFile("MyData.dat"), DialogSaved([&](CPenwickDoc& d) {
                for (const auto& set : so_far) set(d);
              }))
        << c.args;
    struct stat st {};
    ASSERT_EQ(::stat("MyData.dat", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << c.args;
  }
}

TEST_F(CliCommandsTest, BadValuesAreRefusedAndLeaveTheFileAlone) {
  struct Case {
    std::string args;
    std::string input;
    std::string says;  // in the message
  };
  // 341 lines of one character take 1023 bytes with CR LF; 342 are too many.
  std::string body_too_long;
  for (int i = 0; i < 342; ++i) body_too_long += "a\n";
  // A password whose scrambled form has a zero byte (0x9C + 'd') comes back
  // from the file cut short.
  const std::string unstorable_password = Cp932ToUtf8("\x9C\x40");
  std::string full_width;  // 129 full-width characters: 258 bytes
  for (int i = 0; i < 129; ++i) full_width += "あ";
  const std::vector<Case> cases = {
      {"config set pop3-port ''", "", "pop3-port: enter a whole number"},
      {"config set pop3-port abc", "", "pop3-port: enter a whole number"},
      {"config set pop3-port 65536", "", "from 0 to 65535"},
      {"config set smtp-port -1", "", "from 0 to 65535"},
      {"config set smtp-port 99999999999", "", "from 0 to 65535"},
      {"config set interval 2", "", "one of 1, 3, 5, 10, 60 or 90"},
      {"config set interval 0", "", "one of 1, 3, 5, 10, 60 or 90"},
      {"config set apop yes", "", "apop: on or off"},
      {"config set address " + std::string(257, 'a'), "",
       "at most 256 half-width or 128 full-width"},
      {"config set keyword " + full_width, "", "keyword: at most 256"},
      {"config set user 'é'", "", "Shift_JIS (CP932)"},
      {"config set pop3-server \"$(printf 'a\\nb')\"", "", "must be one line"},
      {"config set reply-body", body_too_long, "a line break counts as two"},
      {"config set password", unstorable_password + "\n", "cannot be stored as a password"},
      {"config set password", "", "no password on standard input"},
      {"config set password s3cret", "", "never given on the command line"},
      {"config set colour blue", "", "there is no setting \"colour\""},
      {"config set address", "", "needs a value"},
      {"config frobnicate", "", "config does not know"},
  };
  const std::string before = DialogSaved([](CPenwickDoc& d) { d.SetMailAddress("me@example.jp"); });
  testing::WriteFile("MyData.dat", before);
  ASSERT_EQ(::chmod("MyData.dat", 0600), 0);
  for (const Case& c : cases) {
    Outcome outcome = Cli(c.args, c.input);
    EXPECT_EQ(outcome.exit_code, 2) << c.args;
    EXPECT_NE(outcome.stderr_text.find(c.says), std::string::npos)
        << c.args << ": " << outcome.stderr_text;
    EXPECT_EQ(ReadFile("MyData.dat"), before) << c.args;
  }
  // A body of 1023 bytes with its line breaks passes.
  body_too_long.resize(body_too_long.size() - 2);
  EXPECT_EQ(Cli("config set reply-body", body_too_long).exit_code, 0);
}

TEST_F(CliCommandsTest, ConfigShowNeverPrintsThePassword) {
  testing::WriteFile("MyData.dat", DialogSaved([](CPenwickDoc& d) {
                       d.SetPassword("topsecret42");
                       d.SetReplyBody(Cp932("一行目\r\n二行目"));
                       d.SetInterval(4);
                     }));
  ::chmod("MyData.dat", 0600);
  for (const char* environment : {"LC_ALL=C", "LC_ALL=C.UTF-8 LANGUAGE=ja"}) {
    Outcome shown = Cli("config show", "", environment);
    EXPECT_EQ(shown.exit_code, 0) << shown.stderr_text;
    EXPECT_EQ(shown.stdout_text.find("topsecret42"), std::string::npos) << environment;
    EXPECT_NE(shown.stdout_text.find("reply-body: 一行目\\n二行目\n"), std::string::npos)
        << shown.stdout_text;
    EXPECT_NE(shown.stdout_text.find("interval: 60\n"), std::string::npos);
  }
  EXPECT_NE(Cli("config show", "", "LC_ALL=C").stdout_text.find("password: set\n"),
            std::string::npos);
  EXPECT_NE(Cli("config show", "", "LC_ALL=C.UTF-8 LANGUAGE=ja").stdout_text.find(
                "password: 設定済み\n"),
            std::string::npos);
}

TEST_F(CliCommandsTest, SetupAsksForEachSettingAndKeepsWhatIsNotAnswered) {
  // One answer a line, in the order setup asks; an empty one keeps the value.
  const std::string answers =
      "me@example.jp\n"      // address
      "\n"                   // pop3-server
      "70000\n995\n"        // pop3-port: refused, asked again
      "\n\n\n"             // smtp-server, smtp-port, user
      "pw\n"                 // password
      "off\n"                // apop
      "\n"                   // interval
      "件名\n"               // reply-subject
      "一行目\n二行目\n.\n"  // reply-body, up to the line with the dot
      "\n\n\n\n"          // keyword, keyword-check, empty-body-check, auto-start
      "n\n";                 // no test now
  Outcome outcome = Cli("setup", answers);
  EXPECT_EQ(outcome.exit_code, 0) << outcome.stderr_text;
  EXPECT_NE(outcome.stdout_text.find("pop3-port: enter a whole number from 0 to 65535"),
            std::string::npos)
      << outcome.stdout_text;
  EXPECT_EQ(ReadFile("MyData.dat"), DialogSaved([](CPenwickDoc& d) {
              d.SetMailAddress("me@example.jp");
              d.SetPop3Port(995);
              d.SetPassword("pw");
              d.SetApop(0);
              d.SetReplySubject(Cp932("件名"));
              d.SetReplyBody(Cp932("一行目\r\n二行目\r\n"));
            }));
  // Input that ends early saves nothing.
  const std::string before = ReadFile("MyData.dat");
  EXPECT_EQ(Cli("setup", "other@example.jp\n").exit_code, 2);
  EXPECT_EQ(ReadFile("MyData.dat"), before);
}

class CliTestCommandTest : public CliCommandsTest {
 protected:
  void SetUp() override {
    CliCommandsTest::SetUp();
    const auto& servers = TestServers::Get();
    user_ = servers.NewUser("test-cmd");
    address_ = user_ + "@example.jp";
    servers.Deliver(user_, testing::MessageFrom("one@example.com", "one@example.com"));
    servers.Deliver(user_, testing::MessageFrom("two@example.com", "two@example.com"));
  }

  // Settings for the test servers, with `change` applied.
  void Settings(const std::function<void(CPenwickDoc&)>& change) {
    testing::WriteFile("MyData.dat", DialogSaved([&](CPenwickDoc& d) {
                         testing::SetTestAccount(d, user_, address_);
                         change(d);
                       }));
    ::chmod("MyData.dat", 0600);
  }

  // Nothing was sent, recorded or logged.
  void ExpectNothingDone() {
    EXPECT_TRUE(TestServers::Get().CapturedMail(address_).empty());
    EXPECT_FALSE(testing::FileExists("RvData.dat"));
    EXPECT_FALSE(testing::FileExists("log.txt"));
  }

  std::string user_;
  std::string address_;
};

TEST_F(CliTestCommandTest, LogsInToBothServersAndSendsNothing) {
  // The submission port wants STARTTLS and then the mailbox's log-in.
  Settings([](CPenwickDoc& d) { d.SetSmtpPort(TestServers::Get().submission_port); });
  Outcome outcome = Cli("test");
  EXPECT_EQ(outcome.exit_code, 0) << outcome.stderr_text;
  EXPECT_NE(outcome.stdout_text.find("logged in (USER/PASS); 2 messages in the mailbox"),
            std::string::npos)
      << outcome.stdout_text;
  EXPECT_NE(outcome.stdout_text.find("encrypted with STARTTLS; logged in (AUTH)"),
            std::string::npos)
      << outcome.stdout_text;
  ExpectNothingDone();
}

TEST_F(CliTestCommandTest, SaysWhyALogInFailsAndWhatToDo) {
  struct Case {
    const char* what;
    std::function<void(CPenwickDoc&)> change;
    int exit_code;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"wrong password", [](CPenwickDoc& d) { d.SetPassword("wrong"); }, 4,
       "check the user name and the password"},
      {"nothing listens on the POP3 port", [](CPenwickDoc& d) { d.SetPop3Port(1); }, 1,
       "127.0.0.1:1"},
      {"nothing listens on the SMTP port", [](CPenwickDoc& d) { d.SetSmtpPort(1); }, 1,
       "SMTP server 127.0.0.1:1: "},
  };
  for (const Case& c : cases) {
    Settings(c.change);
    Outcome outcome = Cli("test");
    EXPECT_EQ(outcome.exit_code, c.exit_code) << c.what << ": " << outcome.stderr_text;
    EXPECT_NE(outcome.stderr_text.find(c.says), std::string::npos)
        << c.what << ": " << outcome.stderr_text;
    EXPECT_NE(outcome.stderr_text.find("what to do: "), std::string::npos) << c.what;
    ExpectNothingDone();
  }
  ::unlink("MyData.dat");
  EXPECT_EQ(Cli("test").exit_code, 3);
}

// Waits until a line of the log begins with `start`.
bool WaitForLogLine(const std::string& start) {
  for (int i = 0; i < 400; ++i) {
    auto log = testing::FileExists("log.txt") ? testing::LogLines() : std::vector<std::string>{};
    for (const std::string& line : log) {
      if (line.rfind(start, 0) == 0) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

TEST_F(CliTestCommandTest, ASecondRunInTheFolderIsRefused) {
  Settings([](CPenwickDoc&) {});
  testing::CliProcess first({"--dir", std::filesystem::current_path().string(), "run"});
  ASSERT_TRUE(WaitForLogLine("接続OK"));
  Outcome second = Cli("run");
  EXPECT_EQ(second.exit_code, 7) << second.stderr_text;
  EXPECT_NE(second.stderr_text.find("already served by process"), std::string::npos)
      << second.stderr_text;
  EXPECT_NE(second.stderr_text.find(std::string("(") + MIRTE_CLI_PATH + " --dir"), std::string::npos)
      << "names the other run's command: " << second.stderr_text;
  // A single check waits for the cycle's lock as before.
  EXPECT_EQ(Cli("check").exit_code, 0);
  first.Signal(SIGTERM);
  EXPECT_EQ(first.Wait().exit_code, 0);
}

TEST_F(CliTestCommandTest, JournalLinesCarryTheirPriority) {
  // systemd names the stream it gave as standard error in JOURNAL_STREAM;
  // the same variable beside another stream is not the journal.
  struct Case {
    bool journal;
    std::function<void(CPenwickDoc&)> change;
    const char* log_line;  // the cycle's result in the log
    std::string says;      // at the start of a line of standard error
  };
  const std::vector<Case> cases = {
      {true, [](CPenwickDoc&) {}, "接続OK",
       "<6>mirte-cli: answered 2 messages: one@example.com, two@example.com\n"},
      {true, [](CPenwickDoc& d) { d.SetPop3Port(1); }, "接続失敗",
       "<4>mirte-cli: warning: 接続失敗: "},
      {false, [](CPenwickDoc& d) { d.SetPop3Port(1); }, "接続失敗",
       "mirte-cli: warning: 接続失敗: "},
  };
  for (const Case& c : cases) {
    Settings(c.change);
    ::unlink("log.txt");
    ::unlink("RvData.dat");
    const std::string err = "../stderr.txt";
    testing::WriteFile(err, "");
    struct stat st {};
    ASSERT_EQ(::stat(err.c_str(), &st), 0);
    const std::string stream =
        std::to_string(st.st_dev) + ":" + std::to_string(c.journal ? st.st_ino : st.st_ino + 1);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("JOURNAL_STREAM", stream.c_str(), 1);
      if (std::freopen(err.c_str(), "w", stderr) == nullptr) ::_exit(126);
      ::execl(MIRTE_CLI_PATH, MIRTE_CLI_PATH, "run", "--answer-existing", "--dir", ".",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    EXPECT_TRUE(WaitForLogLine(c.log_line));
    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const std::string text = ReadFile(err);
    EXPECT_TRUE(text.rfind(c.says, 0) == 0 || text.find("\n" + c.says) != std::string::npos)
        << text;
    for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
      EXPECT_EQ(text[at] == '<', c.journal) << "every line, or none, has a priority:\n" << text;
    }
  }
}

TEST(CliHelpTest, HelpInTheUsersLanguage) {
  struct Case {
    const char* environment;
    const char* begins;
    const char* status_7;
  };
  const Case cases[] = {
      {"LC_ALL=C", "Usage: mirte-cli [--dir DIR] COMMAND", "7 another run serves the folder"},
      {"LC_ALL=C.UTF-8 LANGUAGE=en", "Usage: mirte-cli", "7 another run"},
      {"LC_ALL=ja_JP.UTF-8", "使い方: mirte-cli [--dir DIR] COMMAND", "7 ほかの run が"},
      {"LC_ALL= LANG=ja_JP.UTF-8", "使い方: mirte-cli", "7 ほかの run が"},
      {"LC_ALL=C.UTF-8 LANGUAGE=ja", "使い方: mirte-cli", "7 ほかの run が"},
  };
  for (const Case& c : cases) {
    std::string command = std::string("env -u LANGUAGE -u LC_MESSAGES ") + c.environment + " " +
                          MIRTE_CLI_PATH + " --help";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0) << c.environment;
    EXPECT_EQ(out.rfind(c.begins, 0), 0u) << c.environment << ":\n" << out;
    EXPECT_NE(out.find(c.status_7), std::string::npos) << c.environment << ":\n" << out;
  }
}

}  // namespace
}  // namespace mirte
