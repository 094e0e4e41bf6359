// An SMTP client session (RFC 5321) with STARTTLS (RFC 3207), AUTH PLAIN
// and LOGIN (RFC 4954), PIPELINING (RFC 2920) and DSN (RFC 3461). One
// session may send several messages, with RSET between them. Refusals are
// classified by smtp_reply.h; AUTH is sent only over a protected channel
// (tls_policy.h).
#pragma once

#include <memory>
#include <string>
#include <unordered_set>

#include "net.h"
#include "smtp_reply.h"

namespace mirte::mail {

class SmtpSession {
 public:
  // Connects, reads the greeting, says EHLO (HELO when refused) and
  // upgrades to TLS: at once on port 465 (and other implicit-TLS ports),
  // else with STARTTLS when offered. Returns null and sets `result` to an
  // NMailResult and `reason` (CP932) on failure.
  static std::unique_ptr<SmtpSession> Connect(const std::string& host, int port,
                                              int* result, std::string* reason);
  ~SmtpSession();

  // Authenticates when the server offers AUTH and the channel is protected
  // (TLS, or this machine). Returns NMAIL_SUCCESS (also when nothing was
  // sent), NMAIL_ERR_AUTH when the server refused the credentials (then
  // and on every later call, without asking again), or a connection
  // failure. Once refused or held back, a later refusal of a message is
  // reported as NMAIL_ERR_AUTH: without the log-in it proves nothing about
  // the recipient.
  int Authenticate(const std::string& user, const std::string& password);
  bool offers_auth() const { return !auth_mechanisms_.empty(); }
  // Whether the server took the log-in, and whether it was held back (AUTH
  // offered on a plain channel).
  bool authenticated() const { return authenticated_; }
  bool auth_held_back() const { return auth_held_back_; }

  // Sends one message: `content` is the message text (CR LF line ends,
  // without dot-stuffing). Returns NMAIL_SUCCESS or an NMailResult.
  int Send(const std::string& from, const std::string& to, const std::string& content);

  // Makes the session ready for another message. False when it is not
  // usable any more.
  bool Reset();

  void Quit();

  bool is_tls() const { return conn_->is_tls(); }
  bool usable() const { return !broken_; }
  // Why the last call that failed did so (CP932).
  const std::string& failure() const { return failure_; }

 private:
  explicit SmtpSession(std::unique_ptr<Connection> conn);
  // Reads one (possibly multi-line) reply; returns its code, or 0 when the
  // connection failed.
  int ReadReply(std::string* text = nullptr);
  int Command(const std::string& line, std::string* text = nullptr);
  bool Hello();
  int FailureOf(int code, SmtpStage stage, const std::string& text, const std::string& from,
                const std::string& to);
  int ConnectionFailure();
  bool ChannelProtected() const;

  std::unique_ptr<Connection> conn_;
  std::string host_;
  int port_ = 0;
  std::string helo_name_;
  bool esmtp_ = false;
  bool broken_ = false;
  bool authenticated_ = false;
  bool auth_refused_ = false;
  bool auth_held_back_ = false;  // offered on a plain channel: not sent
  std::string auth_reply_;       // the refusal of the log-in
  std::string failure_;
  std::unordered_set<std::string> extensions_;
  std::unordered_set<std::string> auth_mechanisms_;
};

}  // namespace mirte::mail
