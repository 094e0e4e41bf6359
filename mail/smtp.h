// An SMTP client session (RFC 5321) with STARTTLS (RFC 3207), AUTH PLAIN,
// LOGIN (RFC 4954) and CRAM-MD5 (RFC 2195), PIPELINING (RFC 2920), DSN (RFC
// 3461) and SMTPUTF8 (RFC 6531). One session may send several messages,
// each after the first beginning with RSET. Refusals are classified by
// smtp_reply.h; AUTH is sent only over a protected channel (tls_policy.h).
#pragma once

#include <memory>
#include <string>
#include <unordered_set>

#include "net.h"
#include "smtp_reply.h"

namespace mirte::mail {

// Why a call of a session failed.
struct SmtpFailure {
  int result = 0;     // an NMailResult
  int cause = 0;      // an NMailCause
  std::string reason; // for people (CP932)
};

class SmtpSession {
 public:
  // Connects, reads the greeting, says EHLO (HELO when refused) and
  // upgrades to TLS: at once on port 465 (and other implicit-TLS ports),
  // else with STARTTLS when offered. Returns null and fills `failure` when
  // that fails.
  static std::unique_ptr<SmtpSession> Connect(const std::string& host, int port,
                                              SmtpFailure* failure);
  ~SmtpSession();

  // Authenticates when the server offers AUTH and the channel is protected
  // (TLS, or this machine): PLAIN, else LOGIN, else CRAM-MD5. Returns
  // NMAIL_SUCCESS (also when nothing was sent), NMAIL_ERR_AUTH when the
  // server refused the credentials or offers no mechanism of these (then
  // and on every later call, without asking again), or another failure.
  // Once refused or held back, a later refusal of a message is reported as
  // NMAIL_ERR_AUTH: without the log-in it proves nothing about the
  // recipient.
  int Authenticate(const std::string& user, const std::string& password);
  bool offers_auth() const { return !auth_mechanisms_.empty(); }
  // Whether Authenticate would send a log-in now.
  bool WouldAuthenticate() const;
  // Whether the server takes internationalised addresses (SMTPUTF8).
  bool offers_smtputf8() const { return esmtp_ && extensions_.count("SMTPUTF8") > 0; }

  // Sends one message: `content` is the message text (CR LF line ends,
  // without dot-stuffing), `from` and `to` the addresses as they go on the
  // wire (WireAddress, address.h); with `smtputf8` one of them is not
  // ASCII and the server must offer SMTPUTF8. A message after the first
  // begins with RSET, in the same write as the envelope when the server
  // offers PIPELINING. Returns NMAIL_SUCCESS or an NMailResult:
  // NMAIL_ERR_UNCONFIRMED when the whole message with its final dot went
  // out and no answer came (a time-out or a broken connection).
  int Send(const std::string& from, const std::string& to, const std::string& content,
           bool smtputf8 = false);
  // Whether the last Send failed at the RSET that began it: the server took
  // nothing of that message, and the session is of no further use.
  bool failed_at_reset() const { return failed_at_reset_; }

  // Ends the current mail transaction (RSET) so that AUTH or another
  // message may follow. False when the session is not usable any more.
  bool Reset();

  void Quit();

  bool is_tls() const { return conn_->is_tls(); }
  bool usable() const { return !broken_ && !failed_at_reset_; }
  // Why the last call that failed did so.
  const SmtpFailure& failure() const { return failure_; }

 private:
  explicit SmtpSession(std::unique_ptr<Connection> conn);
  // Reads one (possibly multi-line) reply; returns its code, or 0 when the
  // connection failed.
  int ReadReply(std::string* text = nullptr);
  int Command(const std::string& line, std::string* text = nullptr);
  bool Hello();
  int Fail(int result, int cause, std::string reason);
  int FailureOf(int code, SmtpStage stage, const std::string& text, const std::string& from,
                const std::string& to);
  int ConnectionFailure();
  int Unconfirmed();
  bool ChannelProtected() const;
  int CramMd5(const std::string& user, const std::string& password, std::string* text);

  std::unique_ptr<Connection> conn_;
  std::string host_;
  int port_ = 0;
  std::string helo_name_;
  bool esmtp_ = false;
  bool broken_ = false;
  bool authenticated_ = false;
  bool auth_refused_ = false;
  bool auth_held_back_ = false;  // offered on a plain channel: not sent
  int auth_cause_ = 0;           // the NMailCause of the refused log-in
  std::string auth_reply_;       // the refusal of the log-in
  bool needs_reset_ = false;     // a message was begun since the last RSET
  bool failed_at_reset_ = false;
  SmtpFailure failure_;
  std::unordered_set<std::string> extensions_;
  std::unordered_set<std::string> auth_mechanisms_;
};

}  // namespace mirte::mail
