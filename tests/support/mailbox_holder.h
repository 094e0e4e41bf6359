// Another mail program on the test servers' mailbox: a bare POP3 session
// that logs in and stays, holding the mailbox of a user that Dovecot locks
// (TestServers::NewUser("locked…")) until it ends.
#pragma once

#include <string>

namespace mirte::testing {

class MailboxHolder {
 public:
  // Logs `user` in over plain POP3 on 127.0.0.1 with the common password.
  explicit MailboxHolder(const std::string& user);
  // Quits, which frees the mailbox.
  ~MailboxHolder();
  MailboxHolder(const MailboxHolder&) = delete;
  MailboxHolder& operator=(const MailboxHolder&) = delete;

  // Whether the log-in succeeded: the mailbox is held.
  bool holding() const { return holding_; }

 private:
  int fd_ = -1;
  bool holding_ = false;
};

}  // namespace mirte::testing
