// Running mirte-cli from tests: at once or in the background (to stop or
// kill it at a moment of the test's choosing), in the current directory,
// with an account on the test servers.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace mirte::testing {

struct CliResult {
  int exit_code = -1;  // -1 when it did not exit by itself
  int signal = 0;      // the signal that ended it, if one did
  std::string stderr_text;
};

// Runs mirte-cli with `args` in the current directory and waits for it.
CliResult RunCli(const std::vector<std::string>& args);

class CliProcess {
 public:
  explicit CliProcess(const std::vector<std::string>& args);
  ~CliProcess();
  void Signal(int signal);
  CliResult Wait();

 private:
  pid_t pid_ = -1;
  std::string stderr_path_;
};

// Writes "MyData.dat" for the test servers: `user` logs in to the POP3
// server (USER/PASS over STLS), replies go from `address` through the
// plain SMTP port.
void WriteAccount(const std::string& user, const std::string& address);

// How many replies each recipient got from `address`.
std::map<std::string, int> RepliesPerRecipient(const std::string& address);

// A message from `from` with the given Message-ID, as a mailbox holds it.
std::string MessageFrom(const std::string& from, const std::string& message_id,
                        const std::string& subject = "question");

}  // namespace mirte::testing
