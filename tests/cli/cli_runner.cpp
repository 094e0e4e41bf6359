#include "cli_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "penwick_doc.h"
#include "recording_ui_port.h"
#include "temp_dir.h"
#include "test_servers.h"
#include "text_codec.h"

namespace mirte::testing {

CliProcess::CliProcess(const std::vector<std::string>& args) {
  // Outside the working directory, which a test may have filled up.
  std::string pattern = (std::filesystem::temp_directory_path() / "mirte-cli-stderr-XXXXXX").string();
  int fd = ::mkstemp(pattern.data());
  if (fd >= 0) ::close(fd);
  stderr_path_ = pattern;
  std::vector<std::string> argv_strings = {MIRTE_CLI_PATH};
  // The program's files are the test's: its working directory is the folder.
  if (std::find(args.begin(), args.end(), "--dir") == args.end()) {
    argv_strings.push_back("--dir");
    argv_strings.push_back(std::filesystem::current_path().string());
  }
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  pid_ = ::fork();
  if (pid_ == 0) {
    int err = ::open(stderr_path_.c_str(), O_WRONLY | O_TRUNC);
    if (err >= 0) ::dup2(err, 2);
    int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, 1);
    std::vector<char*> argv;
    for (auto& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    ::execv(MIRTE_CLI_PATH, argv.data());
    ::_exit(127);
  }
}

CliProcess::~CliProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  ::unlink(stderr_path_.c_str());
}

void CliProcess::Signal(int signal) {
  if (pid_ > 0) ::kill(pid_, signal);
}

CliResult CliProcess::Wait() {
  CliResult result;
  int status = 0;
  if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_) {
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  }
  pid_ = -1;
  result.stderr_text = ReadFile(stderr_path_);
  ::unlink(stderr_path_.c_str());
  return result;
}

CliResult RunCli(const std::vector<std::string>& args) { return CliProcess(args).Wait(); }

void WriteAccount(const std::string& user, const std::string& address) {
  RecordingUiPort ui;
  CPenwickDoc doc(ui);
  SetTestAccount(doc, user, address);
  doc.SaveFile(kSettingsFileName);
}

std::map<std::string, int> RepliesPerRecipient(const std::string& address) {
  std::map<std::string, int> count;
  for (const auto& m : TestServers::Get().CapturedMail(address)) {
    for (const auto& to : m.rcpt_to) ++count[to.substr(0, to.find(' '))];
  }
  return count;
}

std::string MessageFrom(const std::string& from, const std::string& message_id,
                        const std::string& subject) {
  return "From: " + from + "\r\nSubject: " + subject + "\r\nMessage-ID: <" + message_id +
         ">\r\n\r\nplease answer\r\n";
}

}  // namespace mirte::testing
