#include "reason.h"

#include "charset.h"
#include "nmail.h"
#include "text_codec.h"

namespace mirte::mail {

std::string ServerWords(std::string_view reply) {
  constexpr size_t kMax = 300;
  std::string line;
  for (char c : reply.substr(0, kMax * 2)) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u == '\r') continue;
    if (u == '\n') {
      if (!line.empty() && line.back() != ' ') line.push_back(' ');
      continue;
    }
    line.push_back(u < 0x20 || u == 0x7F ? ' ' : c);
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return std::string(Cp932Prefix(UndeclaredToCp932(line), kMax));
}

std::string Endpoint(const std::string& host, int port) {
  bool ipv6 = host.find(':') != std::string::npos;
  return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string Reason(const char* utf8, std::initializer_list<std::string_view> args) {
  std::string text = Cp932(utf8);
  std::string out;
  auto arg = args.begin();
  for (size_t i = 0; i < text.size(); ++i) {
    // "%s" cannot be the second half of a CP932 character: '%' is below 0x40.
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 's' && arg != args.end()) {
      out.append(*arg++);
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string ConnectionReason(const char* what, const std::string& host, int port,
                             NetError error, const std::string& detail) {
  std::string server = Cp932(what);
  std::string endpoint = Endpoint(UndeclaredToCp932(host), port);
  std::string words = ServerWords(detail);
  switch (error) {
    case NetError::kResolve:
      return Reason("%s「%s」が見つかりません(%s)", {server, UndeclaredToCp932(host), words});
    case NetError::kConnect:
      if (detail == "Connection refused") {
        return Reason("%s %s に接続できません: 接続を拒否されました", {server, endpoint});
      }
      return Reason("%s %s に接続できません(%s)", {server, endpoint, words});
    case NetError::kTimeout:
      return Reason("%s %s が時間内に応答しませんでした", {server, endpoint});
    case NetError::kCertificate:
      return Reason("%s %s の証明書を信頼できません(%s)", {server, endpoint, words});
    case NetError::kTls:
      return Reason("%s %s との暗号化通信(TLS)を確立できません(%s)", {server, endpoint, words});
    case NetError::kClosed:
      return Reason("%s %s が接続を切りました", {server, endpoint});
    case NetError::kTooLong:
      return Reason("%s %s の応答が長すぎます", {server, endpoint});
    case NetError::kInterrupted:
      return Reason("%s %s との通信を中断しました", {server, endpoint});
    case NetError::kIo:
    case NetError::kNone:
      break;
  }
  return Reason("%s %s との通信に失敗しました(%s)", {server, endpoint, words});
}

}  // namespace mirte::mail

namespace mirte::mail {

int CauseOf(NetError error, const std::string& detail) {
  switch (error) {
    case NetError::kResolve: return NMAIL_CAUSE_HOST_NOT_FOUND;
    case NetError::kConnect:
      return detail == "Connection refused" ? NMAIL_CAUSE_REFUSED : NMAIL_CAUSE_UNREACHABLE;
    case NetError::kTimeout: return NMAIL_CAUSE_TIMEOUT;
    case NetError::kCertificate: return NMAIL_CAUSE_CERTIFICATE;
    case NetError::kTls: return NMAIL_CAUSE_TLS;
    case NetError::kClosed:
    case NetError::kIo: return NMAIL_CAUSE_CLOSED;
    case NetError::kTooLong: return NMAIL_CAUSE_PROTOCOL;
    case NetError::kInterrupted:
    case NetError::kNone: break;
  }
  return NMAIL_CAUSE_NONE;
}

int CauseOfResult(int result) {
  switch (result) {
    case NMAIL_ERR_PROTOCOL: return NMAIL_CAUSE_PROTOCOL;
    case NMAIL_ERR_AUTH: return NMAIL_CAUSE_LOGIN_REFUSED;
    case NMAIL_ERR_TIMEOUT: return NMAIL_CAUSE_TIMEOUT;
    case NMAIL_ERR_RECIPIENT:
    case NMAIL_ERR_RECIPIENT_POLICY: return NMAIL_CAUSE_RECIPIENT_REFUSED;
    case NMAIL_ERR_TEMPORARY: return NMAIL_CAUSE_SERVER_BUSY;
    case NMAIL_ERR_BAD_ADDRESS: return NMAIL_CAUSE_RECIPIENT_REFUSED;
    case NMAIL_ERR_NO_APOP: return NMAIL_CAUSE_NO_APOP;
    case NMAIL_ERR_TLS: return NMAIL_CAUSE_TLS;
    case NMAIL_ERR_REJECTED: return NMAIL_CAUSE_MESSAGE_REFUSED;
    case NMAIL_ERR_IN_USE: return NMAIL_CAUSE_IN_USE;
    case NMAIL_ERR_UNCONFIRMED: return NMAIL_CAUSE_CLOSED;
    case NMAIL_ERR_NOT_INITIALISED: return NMAIL_CAUSE_LOCAL;
    default: return NMAIL_CAUSE_NONE;
  }
}

}  // namespace mirte::mail
