#include "smtp.h"

#include <arpa/inet.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "address.h"
#include "nmail.h"
#include "reason.h"
#include "rfc2047.h"
#include "text_codec.h"
#include "tls_policy.h"

namespace mirte::mail {

namespace {

constexpr const char* kServer = "SMTPサーバー";

std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

// A reply as the server sent it, for people: its code and its text.
std::string ReplyWords(int code, const std::string& text) {
  return ServerWords(std::to_string(code) + " " + text);
}

// The RFC 2195 response to `challenge`: the user, a blank, and the keyed
// MD5 digest of the challenge in lower-case hex.
std::string CramMd5Response(const std::string& user, const std::string& password,
                            const std::string& challenge) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (HMAC(EVP_md5(), password.data(), static_cast<int>(password.size()),
           reinterpret_cast<const unsigned char*>(challenge.data()), challenge.size(), digest,
           &length) == nullptr) {
    return std::string();
  }
  std::string response = user + " ";
  for (unsigned int i = 0; i < length; ++i) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", digest[i]);
    response += hex;
  }
  return response;
}

}  // namespace

SmtpSession::SmtpSession(std::unique_ptr<Connection> conn) : conn_(std::move(conn)) {}

SmtpSession::~SmtpSession() = default;

int SmtpSession::Fail(int result, int cause, std::string reason) {
  failure_ = {result, cause, std::move(reason)};
  return result;
}

int SmtpSession::ConnectionFailure() {
  const NetError error = conn_->error();
  if (error == NetError::kNone) {
    // The connection stands; what came was no SMTP reply.
    return Fail(NMAIL_ERR_PROTOCOL, NMAIL_CAUSE_PROTOCOL,
                Reason("%s %s の応答が SMTP の形をしていません",
                       {Cp932(kServer), Endpoint(host_, port_)}));
  }
  return Fail(error == NetError::kTimeout ? NMAIL_ERR_TIMEOUT : NMAIL_ERR_PROTOCOL,
              CauseOf(error, conn_->error_text()),
              ConnectionReason(kServer, host_, port_, error, conn_->error_text()));
}

// The message went out whole, so the server may have taken it even though
// its answer never came (RFC 1047): saying it failed would invite sending
// it twice.
int SmtpSession::Unconfirmed() {
  const std::string server = Cp932(kServer);
  const std::string endpoint = Endpoint(host_, port_);
  const NetError error = conn_->error();
  const char* what =
      error == NetError::kTimeout
          ? "%s %s へメッセージを最後まで送りましたが、受け取りの応答が時間内に届きませんでした。"
            "配信された可能性があります"
      : error == NetError::kNone
          ? "%s %s へメッセージを最後まで送りましたが、受け取りの応答が読めませんでした。"
            "配信された可能性があります"
          : "%s %s へメッセージを最後まで送りましたが、受け取りの応答の前に接続が切れました。"
            "配信された可能性があります";
  int cause = error == NetError::kNone ? NMAIL_CAUSE_PROTOCOL : CauseOf(error, conn_->error_text());
  return Fail(NMAIL_ERR_UNCONFIRMED, cause, Reason(what, {server, endpoint}));
}

bool SmtpSession::ChannelProtected() const {
  return conn_->is_tls() || (LoopbackIsProtected() && conn_->PeerIsLoopback());
}

int SmtpSession::FailureOf(int code, SmtpStage stage, const std::string& text,
                           const std::string& from, const std::string& to) {
  if (code == 0) return ConnectionFailure();
  const std::string server = Cp932(kServer);
  const std::string endpoint = Endpoint(host_, port_);
  const std::string words = ReplyWords(code, text);
  // Without the log-in a refusal says nothing about the recipient: the
  // server may only refuse to relay for a stranger.
  if (code >= 500 && stage != SmtpStage::kContent && (auth_refused_ || auth_held_back_)) {
    if (auth_held_back_) {
      return Fail(NMAIL_ERR_AUTH, NMAIL_CAUSE_TLS,
                  Reason("%s %s は暗号化されていない接続で認証を求めています。パスワードを平文で"
                         "送らないため送信できません: %s",
                         {server, endpoint, words}));
    }
    return Fail(NMAIL_ERR_AUTH, auth_cause_,
                Reason("%s %s が認証を拒否しました(%s)。認証なしの送信も断られました: %s",
                       {server, endpoint, auth_reply_, words}));
  }
  const SmtpRefusal refusal = ClassifyRefusal(stage, code, text, from, to);
  const std::string sender = ServerWords(from), recipient = ServerWords(to);
  std::string reason;
  switch (refusal.result) {
    case NMAIL_ERR_TEMPORARY:
      reason = Reason("%s %s が一時的に送信を受け付けません: %s", {server, endpoint, words});
      break;
    case NMAIL_ERR_AUTH:
      reason = Reason("%s %s が認証を求めています: %s", {server, endpoint, words});
      break;
    case NMAIL_ERR_RECIPIENT:
      reason = Reason("%s %s が宛先 %s を受け付けませんでした: %s",
                      {server, endpoint, recipient, words});
      break;
    case NMAIL_ERR_RECIPIENT_POLICY:
      reason = Reason("%s %s が宛先 %s への送信を断りました: %s",
                      {server, endpoint, recipient, words});
      break;
    default:
      if (refusal.cause == NMAIL_CAUSE_SENDER_REFUSED) {
        reason = Reason("%s %s が送信者 %s を受け付けませんでした: %s",
                        {server, endpoint, sender, words});
      } else if (refusal.cause == NMAIL_CAUSE_RELAY_REFUSED) {
        reason = Reason("%s %s が宛先 %s への中継を断りました: %s",
                        {server, endpoint, recipient, words});
      } else {
        reason = Reason("%s %s が送信を断りました: %s", {server, endpoint, words});
      }
      break;
  }
  return Fail(refusal.result, refusal.cause, std::move(reason));
}

int SmtpSession::ReadReply(std::string* text) {
  if (broken_) return 0;
  if (text) text->clear();
  for (int lines = 0; lines < 1000; ++lines) {
    std::string line;
    if (!conn_->ReadLine(&line, 4096) || line.size() < 3 ||
        !std::isdigit(static_cast<unsigned char>(line[0])) ||
        !std::isdigit(static_cast<unsigned char>(line[1])) ||
        !std::isdigit(static_cast<unsigned char>(line[2]))) {
      broken_ = true;
      return 0;
    }
    if (text) *text += line.substr(std::min<size_t>(4, line.size())) + "\n";
    if (line.size() == 3 || line[3] != '-') return std::atoi(line.substr(0, 3).c_str());
  }
  broken_ = true;
  return 0;
}

int SmtpSession::Command(const std::string& line, std::string* text) {
  if (broken_) return 0;
  conn_->BeginExchange();
  if (!conn_->Write(line + "\r\n")) {
    broken_ = true;
    return 0;
  }
  return ReadReply(text);
}

bool SmtpSession::Hello() {
  extensions_.clear();
  auth_mechanisms_.clear();
  std::string text;
  int code = Command("EHLO " + helo_name_, &text);
  if (code == 250) {
    esmtp_ = true;
    size_t pos = text.find('\n');  // the first line is the greeting
    while (pos != std::string::npos && pos + 1 < text.size()) {
      size_t end = text.find('\n', pos + 1);
      std::string line = Upper(text.substr(pos + 1, end - pos - 1));
      std::string keyword = line.substr(0, line.find(' '));
      extensions_.insert(keyword);
      if (keyword == "AUTH") {
        size_t p = line.find(' ');
        while (p != std::string::npos) {
          size_t q = line.find(' ', p + 1);
          auth_mechanisms_.insert(line.substr(p + 1, q - p - 1));
          p = q;
        }
      }
      pos = end;
    }
    return true;
  }
  if (code == 0) return false;
  esmtp_ = false;
  return Command("HELO " + helo_name_) == 250;
}

std::unique_ptr<SmtpSession> SmtpSession::Connect(const std::string& host, int port,
                                                  SmtpFailure* failure) {
  NetError error;
  std::string detail;
  auto conn = Connection::Open(host, port, IsImplicitTlsPort(port), &error, &detail);
  if (!conn) {
    failure->result = error == NetError::kTls || error == NetError::kCertificate ? NMAIL_ERR_TLS
                      : error == NetError::kTimeout ? NMAIL_ERR_TIMEOUT
                                                    : NMAIL_ERR_CONNECT;
    failure->cause = CauseOf(error, detail);
    failure->reason = ConnectionReason(kServer, host, port, error, detail);
    return nullptr;
  }
  std::unique_ptr<SmtpSession> s(new SmtpSession(std::move(conn)));
  s->host_ = host;
  s->port_ = port;
  const std::string server = Cp932(kServer);
  const std::string endpoint = Endpoint(host, port);
  auto fail = [&](int result, int cause, std::string reason) {
    *failure = {result, cause, std::move(reason)};
    return nullptr;
  };
  auto connection_failure = [&] {
    s->ConnectionFailure();
    *failure = s->failure_;
    return nullptr;
  };
  // Without a name of our own, the address literal of our end (RFC 5321
  // §4.1.4).
  s->helo_name_ = "[127.0.0.1]";
  sockaddr_storage local{};
  socklen_t len = sizeof local;
  if (s->conn_->LocalAddress(reinterpret_cast<sockaddr*>(&local), &len)) {
    char text[INET6_ADDRSTRLEN] = {};
    if (local.ss_family == AF_INET) {
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&local)->sin_addr, text, sizeof text);
      s->helo_name_ = std::string("[") + text + "]";
    } else if (local.ss_family == AF_INET6) {
      inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&local)->sin6_addr, text, sizeof text);
      s->helo_name_ = std::string("[IPv6:") + text + "]";
    }
  }
  std::string greeting;
  s->conn_->BeginExchange();
  int code = s->ReadReply(&greeting);
  if (code != 220) {
    if (code == 0) return connection_failure();
    return fail(NMAIL_ERR_CONNECT,
                code >= 400 && code < 500 ? NMAIL_CAUSE_SERVER_BUSY : NMAIL_CAUSE_REFUSED,
                Reason("%s %s が接続を断りました: %s",
                       {server, endpoint, ReplyWords(code, greeting)}));
  }
  auto hello_refused = [&] {
    return fail(NMAIL_ERR_PROTOCOL, NMAIL_CAUSE_PROTOCOL,
                Reason("%s %s が挨拶(EHLO/HELO)を断りました", {server, endpoint}));
  };
  if (!s->Hello()) return s->broken_ ? connection_failure() : hello_refused();
  if (!s->conn_->is_tls() && s->extensions_.count("STARTTLS")) {
    std::string reply;
    code = s->Command("STARTTLS", &reply);
    if (code != 220) {
      if (code == 0) return connection_failure();
      return fail(NMAIL_ERR_TLS, NMAIL_CAUSE_TLS,
                  Reason("%s %s が暗号化(STARTTLS)を断りました: %s",
                         {server, endpoint, ReplyWords(code, reply)}));
    }
    if (!s->conn_->StartTls()) {
      connection_failure();
      if (failure->result != NMAIL_ERR_TIMEOUT) failure->result = NMAIL_ERR_TLS;
      return nullptr;
    }
    // What was said before TLS is forgotten (RFC 3207 §4.2).
    if (!s->Hello()) return s->broken_ ? connection_failure() : hello_refused();
  }
  *failure = {NMAIL_SUCCESS, NMAIL_CAUSE_NONE, std::string()};
  return s;
}

bool SmtpSession::WouldAuthenticate() const {
  return !authenticated_ && !auth_refused_ && !auth_mechanisms_.empty() && ChannelProtected();
}

int SmtpSession::CramMd5(const std::string& user, const std::string& password,
                         std::string* text) {
  int code = Command("AUTH CRAM-MD5", text);
  if (code != 334) return code;
  std::string challenge = DecodeBase64(text->substr(0, text->find('\n')));
  std::string response = CramMd5Response(user, password, challenge);
  // Without a digest there is nothing to answer: "*" cancels (RFC 4954 §4).
  return Command(response.empty() ? "*" : EncodeBase64(response), text);
}

int SmtpSession::Authenticate(const std::string& user, const std::string& password) {
  if (authenticated_ || auth_mechanisms_.empty()) return NMAIL_SUCCESS;
  if (auth_refused_) return NMAIL_ERR_AUTH;
  if (!ChannelProtected()) {
    auth_held_back_ = true;  // the password would cross the network in clear
    return NMAIL_SUCCESS;
  }
  const std::string server = Cp932(kServer);
  const std::string endpoint = Endpoint(host_, port_);
  int code;
  std::string text;
  if (auth_mechanisms_.count("PLAIN")) {
    code = Command("AUTH PLAIN " + EncodeBase64(std::string(1, '\0') + user + '\0' + password),
                   &text);
  } else if (auth_mechanisms_.count("LOGIN")) {
    code = Command("AUTH LOGIN", &text);
    if (code == 334) code = Command(EncodeBase64(user), &text);
    if (code == 334) code = Command(EncodeBase64(password), &text);
  } else if (auth_mechanisms_.count("CRAM-MD5")) {
    code = CramMd5(user, password, &text);
  } else {
    auth_refused_ = true;
    auth_cause_ = NMAIL_CAUSE_AUTH_REQUIRED;
    auth_reply_ = Reason("使える認証方式がありません");
    return Fail(NMAIL_ERR_AUTH, auth_cause_,
                Reason("%s %s の認証方式(AUTH)には対応していません", {server, endpoint}));
  }
  if (code == 235) {
    authenticated_ = true;
    return NMAIL_SUCCESS;
  }
  if (code == 0) return ConnectionFailure();
  if (code >= 400 && code < 500) {
    return Fail(NMAIL_ERR_TEMPORARY, NMAIL_CAUSE_SERVER_BUSY,
                Reason("%s %s が一時的に認証を受け付けません: %s",
                       {server, endpoint, ReplyWords(code, text)}));
  }
  auth_refused_ = true;
  auth_cause_ = NMAIL_CAUSE_LOGIN_REFUSED;
  auth_reply_ = ReplyWords(code, text);
  return Fail(NMAIL_ERR_AUTH, auth_cause_,
              Reason("%s %s が認証を拒否しました: %s", {server, endpoint, auth_reply_}));
}

int SmtpSession::Send(const std::string& from, const std::string& to,
                      const std::string& content, bool smtputf8) {
  failed_at_reset_ = false;
  const bool reset = needs_reset_;
  needs_reset_ = true;
  std::string mail = "MAIL FROM:<" + SmtpPath(from) + ">";
  if (smtputf8) {
    // The header carries the address in UTF-8 (RFC 6532): 8-bit content.
    mail += " SMTPUTF8";
    if (extensions_.count("8BITMIME")) mail += " BODY=8BITMIME";
  }
  std::string rcpt = "RCPT TO:<" + SmtpPath(to) + ">";
  // No delivery reports about an automatic reply (RFC 3834 §3.3).
  if (extensions_.count("DSN")) rcpt += " NOTIFY=NEVER";

  // The kept session may have died since its last message (a server's idle
  // time-out): the caller may then try a fresh one, since nothing of this
  // message was taken yet.
  auto reset_failed = [&](int code, const std::string& text) {
    failed_at_reset_ = true;
    if (code == 0) return ConnectionFailure();
    return Fail(NMAIL_ERR_PROTOCOL, NMAIL_CAUSE_PROTOCOL,
                Reason("%s %s が取り消し(RSET)を断りました: %s",
                       {Cp932(kServer), Endpoint(host_, port_), ReplyWords(code, text)}));
  };
  // With PIPELINING the RSET, the envelope and DATA go in one write.
  int mail_code, rcpt_code, data_code;
  std::string reset_text, mail_text, rcpt_text, data_text;
  if (esmtp_ && extensions_.count("PIPELINING")) {
    conn_->BeginExchange();
    if (!conn_->Write((reset ? "RSET\r\n" : "") + mail + "\r\n" + rcpt + "\r\nDATA\r\n")) {
      broken_ = true;
      if (reset) return reset_failed(0, "");
      return ConnectionFailure();
    }
    if (reset) {
      int code = ReadReply(&reset_text);
      if (code != 250) return reset_failed(code, reset_text);
    }
    mail_code = ReadReply(&mail_text);
    rcpt_code = mail_code ? ReadReply(&rcpt_text) : 0;
    data_code = rcpt_code ? ReadReply(&data_text) : 0;
    if (data_code == 354 && (mail_code != 250 || rcpt_code / 100 != 2)) {
      // DATA was accepted although the envelope failed: end it empty.
      Command(".");
    }
  } else {
    if (reset) {
      int code = Command("RSET", &reset_text);
      if (code != 250) return reset_failed(code, reset_text);
    }
    mail_code = Command(mail, &mail_text);
    rcpt_code = mail_code == 250 ? Command(rcpt, &rcpt_text) : -1;
    data_code = rcpt_code / 100 == 2 ? Command("DATA", &data_text) : -1;
  }
  if (mail_code != 250) return FailureOf(mail_code, SmtpStage::kMail, mail_text, from, to);
  if (rcpt_code / 100 != 2) {
    return FailureOf(rcpt_code, SmtpStage::kRecipient, rcpt_text, from, to);
  }
  if (data_code != 354) return FailureOf(data_code, SmtpStage::kData, data_text, from, to);

  std::string stuffed;
  stuffed.reserve(content.size() + 64);
  size_t pos = 0;
  while (pos < content.size()) {
    size_t end = content.find("\r\n", pos);
    end = end == std::string::npos ? content.size() : end + 2;
    if (content[pos] == '.') stuffed += '.';
    stuffed.append(content, pos, end - pos);
    pos = end;
  }
  if (!stuffed.ends_with("\r\n")) stuffed += "\r\n";
  stuffed += ".\r\n";
  conn_->BeginExchange();
  if (!conn_->Write(stuffed)) {
    broken_ = true;
    return ConnectionFailure();
  }
  std::string text;
  int code = ReadReply(&text);
  if (code == 0) return Unconfirmed();
  if (code == 250) {
    failure_ = SmtpFailure{};
    return NMAIL_SUCCESS;
  }
  return FailureOf(code, SmtpStage::kContent, text, from, to);
}

bool SmtpSession::Reset() {
  if (broken_ || Command("RSET") != 250) return false;
  needs_reset_ = false;
  return true;
}

void SmtpSession::Quit() {
  if (!broken_) {
    conn_->BeginExchange();
    conn_->Write("QUIT\r\n");
  }
  broken_ = true;
}

}  // namespace mirte::mail
