/*
 * Reads what a POP3 status line says beyond "+OK" or "-ERR": the bracketed response code, the kind
 * of refusal that code implies, and the size a RETR reply announces. Each function reads the reply
 * in place and gives empty or false when the expected shape is missing.
 */
#include "pop3_response.h"

#include <cctype>
#include <charconv>

#include "nmail.h"

namespace mirte::mail {

std::string ResponseCode(std::string_view reply) {
  // "-ERR [CODE] text": the code follows the status and a space.
  size_t space = reply.find(' ');
  if (space == std::string_view::npos) return std::string();
  // Blanks after the status are skipped, so "-ERR [sys/temp] busy" gives "SYS/TEMP".
  size_t open = reply.find_first_not_of(' ', space);
  if (open == std::string_view::npos || reply[open] != '[') return std::string();
  size_t close = reply.find(']', open);
  if (close == std::string_view::npos) return std::string();
  std::string code;
  for (char c : reply.substr(open + 1, close - open - 1)) {
    code.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  return code;
}

bool ClassifyRefusal(std::string_view reply, Pop3Refusal* refusal) {
  struct Known {
    std::string_view code;
    Pop3Refusal refusal;
  };
  static constexpr Known kKnown[] = {
      {"IN-USE", {NMAIL_ERR_IN_USE, NMAIL_CAUSE_IN_USE}},
      {"LOGIN-DELAY", {NMAIL_ERR_IN_USE, NMAIL_CAUSE_LOGIN_DELAY}},
      {"SYS/TEMP", {NMAIL_ERR_IN_USE, NMAIL_CAUSE_SERVER_BUSY}},
      {"SYS/PERM", {NMAIL_ERR_AUTH, NMAIL_CAUSE_SERVER_FAULT}},
      {"AUTH", {NMAIL_ERR_AUTH, NMAIL_CAUSE_LOGIN_REFUSED}},
  };
  // Each table code is non-empty, so a reply with no code matches none of them.
  const std::string code = ResponseCode(reply);
  for (const Known& k : kKnown) {
    // Codes are hierarchical (RFC 2449 §8): "SYS/TEMP/X" is a kind of
    // SYS/TEMP.
    if (code.compare(0, k.code.size(), k.code) == 0 &&
        (code.size() == k.code.size() || code[k.code.size()] == '/')) {
      *refusal = k.refusal;
      return true;
    }
  }
  return false;
}

bool AnnouncedOctets(std::string_view reply, uint64_t* octets) {
  if (reply.substr(0, 3) != "+OK") return false;
  size_t start = reply.find_first_not_of(' ', 3);
  if (start == std::string_view::npos) return false;
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(reply.data() + start, reply.data() + reply.size(), value);
  // A value too large for 64 bits makes from_chars fail, and the reply then names no size.
  if (ec != std::errc() || end == reply.data() + start) return false;
  std::string_view rest = reply.substr(static_cast<size_t>(end - reply.data()));
  size_t word = rest.find_first_not_of(' ');
  // word 0 means no blank after the number, so "+OK 12octets" is refused.
  if (word == 0 || word == std::string_view::npos) return false;
  std::string unit;
  // Only six characters are compared: "+OK 1234 octets" gives 1234.
  for (char c : rest.substr(word, 6)) {
    unit.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  if (unit != "octets") return false;
  *octets = value;
  return true;
}

}  // namespace mirte::mail
