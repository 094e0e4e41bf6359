#include "smtp.h"

#include <arpa/inet.h>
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

}  // namespace

SmtpSession::SmtpSession(std::unique_ptr<Connection> conn) : conn_(std::move(conn)) {}

SmtpSession::~SmtpSession() = default;

int SmtpSession::ConnectionFailure() {
  failure_ = ConnectionReason(kServer, host_, port_, conn_->error(), conn_->error_text());
  return conn_->error() == NetError::kTimeout ? NMAIL_ERR_TIMEOUT : NMAIL_ERR_PROTOCOL;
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
  SmtpRefusal refusal = ClassifyRefusal(stage, code, text, from, to);
  // Without the log-in a refusal says nothing about the recipient: the
  // server may only refuse to relay for a stranger.
  if (code >= 500 && stage != SmtpStage::kContent && (auth_refused_ || auth_held_back_)) {
    if (auth_held_back_) {
      failure_ = Reason(
          "%s %s は暗号化されていない接続で認証を求めています。パスワードを平文で送らないため"
          "送信できません: %s",
          {server, endpoint, words});
    } else {
      failure_ = Reason("%s %s が認証を拒否しました(%s)。認証なしの送信も断られました: %s",
                        {server, endpoint, auth_reply_, words});
    }
    return NMAIL_ERR_AUTH;
  }
  switch (refusal.result) {
    case NMAIL_ERR_TEMPORARY:
      failure_ = Reason("%s %s が一時的に送信を受け付けません: %s", {server, endpoint, words});
      break;
    case NMAIL_ERR_AUTH:
      failure_ = Reason("%s %s が認証を求めています: %s", {server, endpoint, words});
      break;
    case NMAIL_ERR_RECIPIENT:
      failure_ = Reason("%s %s が宛先 %s を受け付けませんでした: %s",
                        {server, endpoint, ServerWords(to), words});
      break;
    default:
      failure_ = refusal.sender
                     ? Reason("%s %s が送信者 %s を受け付けませんでした: %s",
                              {server, endpoint, ServerWords(from), words})
                     : Reason("%s %s が送信を断りました: %s", {server, endpoint, words});
      break;
  }
  return refusal.result;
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
                                                  int* result, std::string* reason) {
  NetError error;
  std::string detail;
  auto conn = Connection::Open(host, port, IsImplicitTlsPort(port), &error, &detail);
  if (!conn) {
    *result = error == NetError::kTls || error == NetError::kCertificate ? NMAIL_ERR_TLS
              : error == NetError::kTimeout                               ? NMAIL_ERR_TIMEOUT
                                                                          : NMAIL_ERR_CONNECT;
    *reason = ConnectionReason(kServer, host, port, error, detail);
    return nullptr;
  }
  std::unique_ptr<SmtpSession> s(new SmtpSession(std::move(conn)));
  s->host_ = host;
  s->port_ = port;
  const std::string server = Cp932(kServer);
  const std::string endpoint = Endpoint(host, port);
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
    if (code == 0) {
      *result = s->ConnectionFailure();
      *reason = s->failure_;
    } else {
      *result = NMAIL_ERR_CONNECT;
      *reason = Reason("%s %s が接続を断りました: %s",
                       {server, endpoint, ReplyWords(code, greeting)});
    }
    return nullptr;
  }
  if (!s->Hello()) {
    if (s->broken_) {
      *result = s->ConnectionFailure();
      *reason = s->failure_;
    } else {
      *result = NMAIL_ERR_PROTOCOL;
      *reason = Reason("%s %s が挨拶(EHLO/HELO)を断りました", {server, endpoint});
    }
    return nullptr;
  }
  if (!s->conn_->is_tls() && s->extensions_.count("STARTTLS")) {
    std::string reply;
    code = s->Command("STARTTLS", &reply);
    if (code != 220) {
      if (code == 0) {
        *result = s->ConnectionFailure();
        *reason = s->failure_;
      } else {
        *result = NMAIL_ERR_TLS;
        *reason = Reason("%s %s が暗号化(STARTTLS)を断りました: %s",
                         {server, endpoint, ReplyWords(code, reply)});
      }
      return nullptr;
    }
    if (!s->conn_->StartTls()) {
      *result = s->conn_->error() == NetError::kTimeout ? NMAIL_ERR_TIMEOUT : NMAIL_ERR_TLS;
      s->ConnectionFailure();
      *reason = s->failure_;
      return nullptr;
    }
    // What was said before TLS is forgotten (RFC 3207 §4.2).
    if (!s->Hello()) {
      *result = s->ConnectionFailure();
      *reason = s->failure_;
      return nullptr;
    }
  }
  *result = NMAIL_SUCCESS;
  return s;
}

int SmtpSession::Authenticate(const std::string& user, const std::string& password) {
  if (authenticated_ || auth_mechanisms_.empty()) return NMAIL_SUCCESS;
  if (auth_refused_) return NMAIL_ERR_AUTH;
  if (!ChannelProtected()) {
    auth_held_back_ = true;  // the password would cross the network in clear
    return NMAIL_SUCCESS;
  }
  int code;
  std::string text;
  if (auth_mechanisms_.count("PLAIN")) {
    code = Command("AUTH PLAIN " + EncodeBase64(std::string(1, '\0') + user + '\0' + password),
                   &text);
  } else if (auth_mechanisms_.count("LOGIN")) {
    code = Command("AUTH LOGIN", &text);
    if (code == 334) code = Command(EncodeBase64(user), &text);
    if (code == 334) code = Command(EncodeBase64(password), &text);
  } else {
    auth_refused_ = true;
    auth_reply_ = Reason("使える認証方式がありません");
    failure_ = Reason("%s %s の認証方式(AUTH)には対応していません",
                      {Cp932(kServer), Endpoint(host_, port_)});
    return NMAIL_ERR_AUTH;
  }
  if (code == 235) {
    authenticated_ = true;
    return NMAIL_SUCCESS;
  }
  if (code == 0) return ConnectionFailure();
  if (code >= 400 && code < 500) {
    failure_ = Reason("%s %s が一時的に認証を受け付けません: %s",
                      {Cp932(kServer), Endpoint(host_, port_), ReplyWords(code, text)});
    return NMAIL_ERR_TEMPORARY;
  }
  auth_refused_ = true;
  auth_reply_ = ReplyWords(code, text);
  failure_ = Reason("%s %s が認証を拒否しました: %s",
                    {Cp932(kServer), Endpoint(host_, port_), auth_reply_});
  return NMAIL_ERR_AUTH;
}

int SmtpSession::Send(const std::string& from, const std::string& to,
                      const std::string& content) {
  std::string mail = "MAIL FROM:<" + SmtpPath(from) + ">";
  std::string rcpt = "RCPT TO:<" + SmtpPath(to) + ">";
  // No delivery reports about an automatic reply (RFC 3834 §3.3).
  if (extensions_.count("DSN")) rcpt += " NOTIFY=NEVER";

  // With PIPELINING the envelope and DATA go in one write.
  int mail_code, rcpt_code, data_code;
  std::string mail_text, rcpt_text, data_text;
  if (esmtp_ && extensions_.count("PIPELINING")) {
    conn_->BeginExchange();
    if (!conn_->Write(mail + "\r\n" + rcpt + "\r\nDATA\r\n")) {
      broken_ = true;
      return ConnectionFailure();
    }
    mail_code = ReadReply(&mail_text);
    rcpt_code = mail_code ? ReadReply(&rcpt_text) : 0;
    data_code = rcpt_code ? ReadReply(&data_text) : 0;
    if (data_code == 354 && (mail_code != 250 || rcpt_code / 100 != 2)) {
      // DATA was accepted although the envelope failed: end it empty.
      Command(".");
    }
  } else {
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
  if (code == 250) {
    failure_.clear();
    return NMAIL_SUCCESS;
  }
  return FailureOf(code, SmtpStage::kContent, text, from, to);
}

bool SmtpSession::Reset() {
  return !broken_ && Command("RSET") == 250;
}

void SmtpSession::Quit() {
  if (!broken_) {
    conn_->BeginExchange();
    conn_->Write("QUIT\r\n");
  }
  broken_ = true;
}

}  // namespace mirte::mail
