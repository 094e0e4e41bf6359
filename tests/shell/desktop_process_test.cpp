// The installed desktop program as a person starts it: its own options, its
// working folder, and a settings file named on the command line, against
// the real test servers.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "penwick_doc.h"
#include "recording_ui_port.h"
#include "script_server.h"
#include "slow_smtp.h"
#include "temp_dir.h"
#include "test_servers.h"
#include "text_codec.h"

namespace mirte {
namespace {

using testing::TestServers;

// Each test gets a fresh test-server user in SetUp and at most one child process in pid_, which
// TearDown kills and reaps if the test left it running.
class DesktopProcessTest : public testing::WorkDirTest {
 protected:
  void SetUp() override {
    const auto& servers = TestServers::Get();
    user_ = servers.NewUser("process");
    address_ = user_ + "@example.jp";
  }

  // pid_ is -1 until Start forks and is set back to -1 once a test has waited for the child
  // itself, so only a child not yet reaped is killed here.
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // Settings that start automatic reply at once against the test servers.
  void WriteSettings(const std::string& path) {
    testing::RecordingUiPort ui;
    CPenwickDoc doc(ui);
    testing::SetTestAccount(doc, user_, address_);
    doc.SetApop(1);
    doc.SetAutoStart(1);
    // The ASSERT returns only from this helper, so a failed save does not stop the calling test,
    // whose later checks fail instead.
    ASSERT_EQ(doc.SaveFile(path), 1);
  }

  // Starts the program from the current directory with `args`, offscreen,
  // with `xdg_data_home` as the data folder.
  void Start(std::vector<std::string> args, const std::string& xdg_data_home) {
    // The program path goes first as argv[0], as execv expects; args is taken by value, so the
    // caller's vector is untouched.
    args.insert(args.begin(), MIRTE_PATH);
    pid_ = ::fork();
    // Only the child sees pid_ == 0, so the environment changes stay out of the test process;
    // _exit(127) runs only if execv fails, without running the copied test's destructors or exit
    // handlers.
    if (pid_ == 0) {
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      ::setenv("XDG_CONFIG_HOME", (work_dir_.path() + "/config").c_str(), 1);
      ::setenv("XDG_DATA_HOME", xdg_data_home.c_str(), 1);
      // argv points into the strings of args, which stay alive until execv replaces the process.
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(MIRTE_PATH, argv.data());
      ::_exit(127);
    }
  }

  // The lines of the log in `folder` once a cycle has ended there.
  std::vector<std::string> WaitForCycle(const std::string& folder) {
    std::vector<std::string> lines;
    // Up to 400 tries 50 ms apart, about 20 seconds; on time-out the last lines read are returned,
    // and the callers' size checks fail.
    for (int i = 0; i < 400; ++i) {
      lines.clear();
      std::string text = Cp932ToUtf8(testing::ReadFile(folder + "/log.txt"));
      // Only text ended by "\r\n" becomes a line, so a half-written last line is left out.
      for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos;
           start = end + 2) {
        lines.push_back(text.substr(start, end - start));
      }
      // A cycle counts as ended once the last line begins with "接続OK", e.g. after "自動返信実行 …" then
      // "接続OK POPサーバー(0件) …".
      if (!lines.empty() && lines.back().rfind("接続OK", 0) == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return lines;
  }

  // The lines of the log in `folder`.
  static std::vector<std::string> LogOf(const std::string& folder) {
    std::vector<std::string> lines;
    std::string text = Cp932ToUtf8(testing::ReadFile(folder + "/log.txt"));
    for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos;
         start = end + 2) {
      lines.push_back(text.substr(start, end - start));
    }
    return lines;
  }

  // Keeps only the permission bits, e.g. a directory mode of 040700 gives 0700; a failed stat
  // gives 0, which matches no expected mode.
  static unsigned ModeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
  }

  std::string user_;
  std::string address_;
  pid_t pid_ = -1;
};

TEST_F(DesktopProcessTest, KeepsItsFilesInTheDataFolderWhereverItStarts) {
  // The folder is first made 0755, so the 0700 expected below shows the program narrowed it.
  const std::string folder = work_dir_.path() + "/data/mirte";
  std::filesystem::create_directories(folder);
  ::chmod(folder.c_str(), 0755);
  WriteSettings(folder + "/MyData.dat");
  std::filesystem::create_directories(work_dir_.path() + "/elsewhere");
  // The program starts from an empty folder; the last check proves it wrote nothing there.
  std::filesystem::current_path(work_dir_.path() + "/elsewhere");
  // With XDG_DATA_HOME at work/data, the program's folder is data/mirte, where the settings were
  // written.
  Start({}, work_dir_.path() + "/data");
  std::vector<std::string> log = WaitForCycle(folder);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].rfind("自動返信実行 ", 0), 0u);
  EXPECT_EQ(log[1].rfind("接続OK POPサーバー(0件) ", 0), 0u);
  EXPECT_EQ(ModeOf(folder), 0700u) << "the settings hold the password";
  EXPECT_TRUE(std::filesystem::is_empty(work_dir_.path() + "/elsewhere"));
}

TEST_F(DesktopProcessTest, DirOptionAndAFileNamedFromWhereItStarted) {
  WriteSettings("account.dat");
  // The file name is relative to the starting directory while --dir sends all files to new/place;
  // the data folder given is never created, so its absence below shows it went unused.
  Start({"--dir", "new/place", "account.dat"}, work_dir_.path() + "/unused");
  const std::string folder = work_dir_.path() + "/new/place";
  // Only the account of the file reaches the test server.
  std::vector<std::string> log = WaitForCycle(folder);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].rfind("接続OK POPサーバー(0件) ", 0), 0u);
  EXPECT_EQ(ModeOf(folder), 0700u);
  EXPECT_FALSE(testing::FileExists("log.txt"));
  EXPECT_FALSE(testing::FileExists(work_dir_.path() + "/unused"));
}

// Ended by a signal (a logout, kill, Ctrl+C) while the first of three
// replies is in flight: that reply is finished, logged and marked, the stop
// logged, and the program ends of itself.
TEST_F(DesktopProcessTest, StopSignalFinishesTheReplyInFlightThenEnds) {
  const auto& servers = TestServers::Get();
  for (const char* who : {"a", "b", "c"}) {
    servers.Deliver(user_, std::string("From: ") + who + "@example.com\r\nSubject: hi\r\n"
                               "Message-ID: <" + who + "@example.com>\r\n\r\nHi\r\n");
  }
  // Each signal gets its own folder and SMTP server, so each run has its own records and sees the
  // same three messages.
  for (int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    testing::SlowSmtp slow;
    testing::ScriptServer smtp(std::ref(slow));
    const std::string folder = work_dir_.path() + "/folder" + std::to_string(signal);
    std::filesystem::create_directories(folder);
    WriteSettings(folder + "/MyData.dat");
    {
      // Answered before: no first run's question.
      testing::RecordingUiPort ui;
      CPenwickDoc doc(ui);
      ASSERT_EQ(doc.LoadFile(folder + "/MyData.dat"), 1);
      doc.SetSmtpPort(smtp.port());
      ASSERT_EQ(doc.SaveFile(folder + "/MyData.dat"), 1);
      // SaveRecords writes into the current directory, so it is switched to the folder and back.
      std::filesystem::current_path(folder);
      std::string reason;
      ASSERT_TRUE(doc.SaveRecords(&reason)) << reason;
      std::filesystem::current_path(work_dir_.path());
    }
    Start({"--dir", folder}, work_dir_.path() + "/unused");
    // The signal is sent only once the slow server has begun the first message, after at most
    // about 20 seconds.
    for (int i = 0; i < 400 && slow.messages_begun == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(slow.messages_begun, 1);
    ::kill(pid_, signal);
    int status = 0;
    // status stays 0 until waitpid reaps the child.
    for (int i = 0; i < 400 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    pid_ = -1;
    // A process killed by the signal would fail WIFEXITED; an exit of its own passes with its
    // code.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(slow.messages_taken, 1);
    testing::ExpectLinesStartWith(LogOf(folder), {"自動返信実行 ",
                                                  "送信アドレス(" + address_ + "a@example.com) ",
                                                  "接続OK POPサーバー(3件) ", "自動返信停止 "});
  }
}

TEST_F(DesktopProcessTest, VersionNeedsNoDisplay) {
  // env -u removes every display variable, so the program finds no display; its output goes to a
  // file that is read back.
  std::string command = std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ") +
                        MIRTE_PATH + " --version >version.txt 2>&1";
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(testing::ReadFile("version.txt"), std::string("mirte ") + MIRTE_VERSION + "\n");
}

TEST_F(DesktopProcessTest, WithoutADisplayItSaysWhatToUseInstead) {
  std::string command = std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ") +
                        MIRTE_PATH + " >out.txt 2>&1";
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << "no abort";
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string out = testing::ReadFile("out.txt");
  // All it prints is a single line.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  EXPECT_NE(out.find("mirte-cli"), std::string::npos) << out;
}

}  // namespace
}  // namespace mirte
