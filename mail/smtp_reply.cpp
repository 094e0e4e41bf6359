#include "smtp_reply.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "nmail.h"

namespace mirte::mail {

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

struct Enhanced {
  int klass = 0, subject = -1, detail = -1;
};

// "C.S.D" at `pos`: one digit, then one to three, then one to three digits.
bool ParseEnhanced(std::string_view text, size_t pos, Enhanced* e) {
  int parts[3] = {0, 0, 0};
  for (int k = 0; k < 3; ++k) {
    size_t digits = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])) &&
           digits < 3) {
      parts[k] = parts[k] * 10 + (text[pos] - '0');
      ++pos;
      ++digits;
    }
    if (digits == 0 || (k == 0 && digits != 1)) return false;
    if (k < 2) {
      if (pos >= text.size() || text[pos] != '.') return false;
      ++pos;
    }
  }
  if (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) return false;
  *e = {parts[0], parts[1], parts[2]};
  return true;
}

// The enhanced status code of a reply: at the start of its text, or in
// qmail's form "(#5.7.1)" anywhere.
bool FindEnhanced(std::string_view text, Enhanced* e) {
  size_t start = text.find_first_not_of(" \t");
  if (start != std::string_view::npos && ParseEnhanced(text, start, e)) return true;
  for (size_t hash = text.find('#'); hash != std::string_view::npos;
       hash = text.find('#', hash + 1)) {
    if (ParseEnhanced(text, hash + 1, e)) return true;
  }
  return false;
}

bool SaysMailboxUnknown(const std::string& lower) {
  static const char* const kPhrases[] = {
      "user unknown",        "unknown user",         "no such user",
      "no such mailbox",     "no such recipient",    "no mailbox here",
      "unknown recipient",   "recipient unknown",    "recipient not found",
      "user not found",      "mailbox not found",    "mailbox does not exist",
      "user does not exist", "user doesn't exist",   "address does not exist",
      "unrouteable address", "unroutable address",   "invalid mailbox",
      "mailbox name not allowed", "user not local",  "mailbox disabled",
      "mailbox unknown",
  };
  return std::any_of(std::begin(kPhrases), std::end(kPhrases),
                     [&](const char* p) { return lower.find(p) != std::string::npos; });
}

}  // namespace

SmtpRefusal ClassifyRefusal(SmtpStage stage, int code, std::string_view text,
                            std::string_view from, std::string_view to) {
  if (code >= 400 && code < 500) return {NMAIL_ERR_TEMPORARY};
  Enhanced e;
  bool has_enhanced = FindEnhanced(text, &e);
  if (code == 530 || code == 534 || code == 535 || code == 538 ||
      (has_enhanced && e.subject == 7 && (e.detail == 8 || e.detail == 9))) {
    return {NMAIL_ERR_AUTH};
  }
  if (stage != SmtpStage::kRecipient) return {NMAIL_ERR_REJECTED};

  const std::string lower = Lower(text);
  const std::string from_lower = Lower(from), to_lower = Lower(to);
  bool names_sender = lower.find("sender") != std::string::npos ||
                      (!from_lower.empty() && from_lower != to_lower &&
                       lower.find(from_lower) != std::string::npos &&
                       lower.find(to_lower) == std::string::npos);
  if (names_sender) return {NMAIL_ERR_REJECTED, true};
  if (has_enhanced) {
    if (e.klass != 5) return {NMAIL_ERR_REJECTED};
    if (e.subject == 1) {
      switch (e.detail) {
        case 0: case 1: case 2: case 3: case 4: case 6: case 10:
          return {NMAIL_ERR_RECIPIENT};
        case 7: case 8:
          return {NMAIL_ERR_REJECTED, true};
        default:
          return {NMAIL_ERR_REJECTED};
      }
    }
    if (e.subject == 2 && e.detail >= 0 && e.detail <= 2) return {NMAIL_ERR_RECIPIENT};
    return {NMAIL_ERR_REJECTED};
  }
  return {SaysMailboxUnknown(lower) ? NMAIL_ERR_RECIPIENT : NMAIL_ERR_REJECTED};
}

}  // namespace mirte::mail
