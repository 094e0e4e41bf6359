// The library's SMTP functions.
#include <ctime>

#include "address.h"
#include "compose.h"
#include "library_state.h"
#include "nmail.h"
#include "reason.h"
#include "text_codec.h"

using mirte::mail::SmtpFailure;
using mirte::mail::SmtpSession;
using mirte::mail::State;

namespace {

// An SMTP session to `host`:`port`: the kept one when it is still usable,
// else a new one (then `fresh` is set), authenticated with the POP3 log-in
// when the server offers AUTH. Returns null and fills `failure` on
// failure.
SmtpSession* SessionFor(mirte::mail::LibraryState& s, const char* host, int port,
                        SmtpFailure* failure, bool* fresh) {
  bool reusable = s.smtp && s.smtp_host == host && s.smtp_port == port && s.smtp->usable();
  // AUTH may not come inside a mail transaction (RFC 4954 §4): a kept
  // session that is to log in now ends the last one first.
  if (reusable && s.has_login && s.smtp->WouldAuthenticate() && !s.smtp->Reset()) {
    reusable = false;
  }
  *fresh = !reusable;
  if (!reusable) {
    s.CloseSmtp();
    s.smtp = SmtpSession::Connect(host, port, failure);
    if (!s.smtp) return nullptr;
    s.smtp_host = host;
    s.smtp_port = port;
  }
  // A log-in made since the session began is used too. A server that
  // offers AUTH without needing it may refuse the mailbox's log-in: the
  // message is then tried without, and a server that does need it says so
  // at MAIL FROM (530).
  if (s.smtp->offers_auth() && s.has_login) {
    int result = s.smtp->Authenticate(s.user, s.password);
    if (result != NMAIL_SUCCESS && result != NMAIL_ERR_AUTH) {
      *failure = s.smtp->failure();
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
  using mirte::Cp932;
  using mirte::mail::Endpoint;
  using mirte::mail::Reason;
  using mirte::mail::ServerWords;
  auto& s = State();
  std::lock_guard lock(s.mutex);
  if (s.init_count == 0) {
    return s.Fail(NMAIL_ERR_NOT_INITIALISED, Reason("メールライブラリが初期化されていません"));
  }
  // The recipient comes from a stranger's message: nothing unsafe in it
  // may reach the server or the header.
  if (to == nullptr || !mirte::mail::IsSafeAddress(to)) {
    return s.Fail(NMAIL_ERR_BAD_ADDRESS, Reason("宛先「%s」はメールアドレスとして使えません",
                                                {ServerWords(to ? to : "")}),
                  NMAIL_CAUSE_RECIPIENT_REFUSED);
  }
  if (from == nullptr || *from == '\0') {
    return s.Fail(NMAIL_ERR_BAD_ADDRESS, Reason("送信者のメールアドレスが設定されていません"),
                  NMAIL_CAUSE_NOT_SET_UP);
  }
  if (!mirte::mail::IsSafeAddress(from)) {
    return s.Fail(NMAIL_ERR_BAD_ADDRESS, Reason("送信者「%s」はメールアドレスとして使えません",
                                                {ServerWords(from)}),
                  NMAIL_CAUSE_SENDER_REFUSED);
  }
  if (server == nullptr || *server == '\0') {
    return s.Fail(NMAIL_ERR_CONNECT, Reason("SMTPサーバーが設定されていません"),
                  NMAIL_CAUSE_NOT_SET_UP);
  }
  bool to_utf8 = false, from_utf8 = false;
  const std::string to_wire = mirte::mail::WireAddress(to, &to_utf8);
  const std::string from_wire = mirte::mail::WireAddress(from, &from_utf8);
  std::string content = mirte::mail::ComposeReply(from_wire, to_wire, subject ? subject : "",
                                                  body ? body : "", std::time(nullptr),
                                                  in_reply_to ? in_reply_to : "");
  // A kept session found dead before the server took anything of the
  // message gets one fresh successor; nothing is sent twice.
  SmtpFailure failure;
  int result = NMAIL_ERR_CONNECT;
  for (int attempt = 0; attempt < 2; ++attempt) {
    bool fresh = false;
    SmtpSession* session = SessionFor(s, server, port, &failure, &fresh);
    if (session == nullptr) return s.Fail(failure.result, failure.reason, failure.cause);
    if ((to_utf8 || from_utf8) && !session->offers_smtputf8()) {
      const std::string endpoint = Endpoint(server, port);
      if (from_utf8) {
        return s.Fail(NMAIL_ERR_REJECTED,
                      Reason("%s %s は国際化メールアドレス(SMTPUTF8)に対応していないため、"
                             "送信者 %s では送信できません",
                             {Cp932("SMTPサーバー"), endpoint, ServerWords(from)}),
                      NMAIL_CAUSE_SENDER_REFUSED);
      }
      return s.Fail(NMAIL_ERR_RECIPIENT,
                    Reason("%s %s は国際化メールアドレス(SMTPUTF8)に対応していないため、"
                           "宛先 %s には送信できません",
                           {Cp932("SMTPサーバー"), endpoint, ServerWords(to)}),
                    NMAIL_CAUSE_RECIPIENT_REFUSED);
    }
    result = session->Send(from_wire, to_wire, content, to_utf8 || from_utf8);
    failure = session->failure();
    const bool retry = session->failed_at_reset() && !fresh;
    if (!session->usable()) s.CloseSmtp();
    if (!retry) break;
  }
  return result == NMAIL_SUCCESS ? s.Succeed(result)
                                 : s.Fail(result, failure.reason, failure.cause);
}
