// What the mail library keeps between its calls: the initialisation count,
// the open POP3 sessions and the log-in kept for SMTP authentication.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "pop3.h"
#include "reason.h"
#include "smtp.h"

namespace mirte::mail {

struct LibraryState {
  std::mutex mutex;  // one call at a time
  int init_count = 0;
  int next_handle = 0;
  std::map<int, std::unique_ptr<Pop3Session>> sessions;
  // The message whose size NMailPop3GetMailSize told last: the only one
  // whose body NMailPop3GetMail may write without being told the area's
  // size.
  int sized_handle = -1;
  int sized_number = 0;
  // The SMTP session of the last send, kept for the next one to the same
  // server while the library is initialised.
  std::unique_ptr<SmtpSession> smtp;
  std::string smtp_host;
  int smtp_port = 0;
  bool has_login = false;
  std::string user;
  std::string password;
  // Why the last failed call failed (CP932); see NMailGetLastErrorText.
  std::string last_error;
  // Its NMailCause; see NMailGetLastErrorCause.
  int last_cause = 0;

  void ForgetLogin();
  void CloseSmtp();
  // Record the outcome of a call: `result` is returned unchanged. Without
  // a `cause`, the one that `result` implies (CauseOfResult).
  int Fail(int result, std::string reason, int cause = -1) {
    last_error = std::move(reason);
    last_cause = cause >= 0 ? cause : CauseOfResult(result);
    return result;
  }
  int Succeed(int result) {
    last_error.clear();
    last_cause = 0;
    return result;
  }
};

LibraryState& State();

}  // namespace mirte::mail
