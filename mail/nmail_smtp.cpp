// The library's SMTP functions.
#include <ctime>

#include "address.h"
#include "compose.h"
#include "library_state.h"
#include "nmail.h"
#include "reason.h"
#include "tls_policy.h"

using mirte::mail::State;

namespace {

// An SMTP session to `host`:`port`: the kept one when it is still usable,
// else a new one, authenticated with the POP3 log-in when the server
// offers AUTH. Returns null and sets `result` and `reason` on failure.
mirte::mail::SmtpSession* SessionFor(mirte::mail::LibraryState& s, const char* host,
                                     int port, int* result, std::string* reason) {
  bool reusable = s.smtp && s.smtp_host == host && s.smtp_port == port && s.smtp->Reset();
  if (!reusable) {
    s.CloseSmtp();
    s.smtp = mirte::mail::SmtpSession::Connect(host, port, result, reason);
    if (!s.smtp) return nullptr;
    s.smtp_host = host;
    s.smtp_port = port;
  }
  // A log-in made since the session began is used too. A server that
  // offers AUTH without needing it may refuse the mailbox's log-in: the
  // message is then tried without, and a server that does need it says so
  // at MAIL FROM (530).
  if (s.smtp->offers_auth() && s.has_login) {
    *result = s.smtp->Authenticate(s.user, s.password);
    if (*result != NMAIL_SUCCESS && *result != NMAIL_ERR_AUTH) {
      *reason = s.smtp->failure();
      s.CloseSmtp();
      return nullptr;
    }
  }
  return s.smtp.get();
}

}  // namespace

int NMailSmtpSendMail(const char* server, const char* to, int zero3, int zero4,
                      const char* from, const char* subject, const char* body,
                      int zero8, int zero9, int zero10) {
  return NMailSmtpSendMailPortNo(server, to, zero3, zero4, from, subject, body, zero8,
                                 zero9, zero10, 25);
}

int NMailSmtpSendMailPortNo(const char* server, const char* to, int zero3, int zero4,
                            const char* from, const char* subject, const char* body,
                            int zero8, int zero9, int zero10, int port) {
  return NMailSmtpSendReplyPortNo(server, to, zero3, zero4, from, subject, body, zero8, zero9,
                                  zero10, port, nullptr);
}

int NMailSmtpSendReplyPortNo(const char* server, const char* to, int, int,
                             const char* from, const char* subject, const char* body,
                             int, int, int, int port, const char* in_reply_to) {
  using mirte::mail::Reason;
  auto& s = State();
  std::lock_guard lock(s.mutex);
  if (s.init_count == 0) {
    return s.Fail(NMAIL_ERR_NOT_INITIALISED, Reason("メールライブラリが初期化されていません"));
  }
  // The recipient comes from a stranger's message: nothing unsafe in it
  // may reach the server or the header.
  if (to == nullptr || !mirte::mail::IsSafeAddress(to)) {
    return s.Fail(NMAIL_ERR_BAD_ADDRESS, Reason("宛先「%s」はメールアドレスとして使えません",
                                                {mirte::mail::ServerWords(to ? to : "")}));
  }
  if (from == nullptr || !mirte::mail::IsSafeAddress(from)) {
    return s.Fail(NMAIL_ERR_BAD_ADDRESS, Reason("送信者「%s」はメールアドレスとして使えません",
                                                {mirte::mail::ServerWords(from ? from : "")}));
  }
  if (server == nullptr || *server == '\0') {
    return s.Fail(NMAIL_ERR_CONNECT, Reason("SMTPサーバーが設定されていません"));
  }
  std::string content = mirte::mail::ComposeReply(from, to, subject ? subject : "",
                                                  body ? body : "", std::time(nullptr),
                                                  in_reply_to ? in_reply_to : "");
  int result = NMAIL_ERR_CONNECT;
  std::string reason;
  auto* session = SessionFor(s, server, port, &result, &reason);
  if (session == nullptr) return s.Fail(result, reason);
  result = session->Send(from, to, content);
  reason = session->failure();
  if (!session->usable()) s.CloseSmtp();
  return result == NMAIL_SUCCESS ? s.Succeed(result) : s.Fail(result, reason);
}

int NMailSmtpCheckPortNo(const char* server, int port, int* steps) {
  using mirte::mail::Reason;
  int ignored = 0;
  int& done = steps ? *steps : ignored;
  done = 0;
  auto& s = State();
  std::lock_guard lock(s.mutex);
  if (s.init_count == 0) {
    return s.Fail(NMAIL_ERR_NOT_INITIALISED, Reason("メールライブラリが初期化されていません"));
  }
  if (server == nullptr || *server == '\0') {
    return s.Fail(NMAIL_ERR_CONNECT, Reason("SMTPサーバーが設定されていません"));
  }
  // A kept session would show nothing of how a new one is greeted today.
  s.CloseSmtp();
  int result = NMAIL_ERR_CONNECT;
  std::string reason;
  auto session = mirte::mail::SmtpSession::Connect(server, port, &result, &reason);
  if (!session) return s.Fail(result, reason);
  done |= NMAIL_SMTP_GREETED;
  if (session->is_tls()) {
    done |= NMAIL_SMTP_TLS;
    if (!mirte::mail::IsImplicitTlsPort(port)) done |= NMAIL_SMTP_STARTTLS;
  }
  if (session->offers_auth()) {
    done |= NMAIL_SMTP_AUTH_OFFERED;
    if (!s.has_login) {
      done |= NMAIL_SMTP_NO_LOGIN;
    } else {
      result = session->Authenticate(s.user, s.password);
      if (result != NMAIL_SUCCESS) {
        reason = session->failure();
        session->Quit();
        return s.Fail(result, reason);
      }
      if (session->authenticated()) done |= NMAIL_SMTP_AUTHENTICATED;
      if (session->auth_held_back()) done |= NMAIL_SMTP_AUTH_HELD_BACK;
    }
  }
  session->Quit();
  return s.Succeed(NMAIL_SUCCESS);
}
