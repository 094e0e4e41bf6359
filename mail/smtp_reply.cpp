#include "smtp_reply.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "address.h"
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

// The enhanced status code of a reply: at the start of a line's text (Cyrus
// gives it on the last line only), or in qmail's form "(#5.7.1)" anywhere.
bool FindEnhanced(std::string_view text, Enhanced* e) {
  for (size_t line = 0; line < text.size();) {
    size_t start = text.find_first_not_of(" \t", line);
    if (start != std::string_view::npos && ParseEnhanced(text, start, e)) return true;
    size_t end = text.find('\n', line);
    if (end == std::string_view::npos) break;
    line = end + 1;
  }
  for (size_t hash = text.find('#'); hash != std::string_view::npos;
       hash = text.find('#', hash + 1)) {
    if (ParseEnhanced(text, hash + 1, e)) return true;
  }
  return false;
}

bool SaysAny(const std::string& lower, std::initializer_list<const char*> phrases) {
  return std::any_of(phrases.begin(), phrases.end(),
                     [&](const char* p) { return lower.find(p) != std::string::npos; });
}

bool SaysMailboxUnknown(const std::string& lower) {
  return SaysAny(lower, {
      "user unknown",        "unknown user",         "no such user",
      "no such mailbox",     "no such recipient",    "no mailbox here",
      "unknown recipient",   "recipient unknown",    "recipient not found",
      "user not found",      "mailbox not found",    "mailbox does not exist",
      "user does not exist", "user doesn't exist",   "address does not exist",
      "unrouteable address", "unroutable address",   "invalid mailbox",
      "mailbox name not allowed", "user not local",  "mailbox disabled",
      "mailbox unknown",
  });
}

// "Relay access denied" (Postfix), "Relaying denied" (Sendmail, Courier),
// "relay not permitted" (Exim), "Unable to relay" (Exchange), "not permitted
// to relay" (Gmail), "allowed rcpthosts" (qmail).
bool SaysNoRelaying(const std::string& lower) {
  return SaysAny(lower, {"relay", "rcpthosts"});
}

// Whether `lower` holds `address` as given or as SMTP writes it.
bool Names(const std::string& lower, std::string_view address) {
  if (address.empty()) return false;
  return lower.find(Lower(address)) != std::string::npos ||
         lower.find(Lower(SmtpPath(address))) != std::string::npos;
}

}  // namespace

SmtpRefusal ClassifyRefusal(SmtpStage stage, int code, std::string_view text,
                            std::string_view from, std::string_view to) {
  if (code >= 400 && code < 500) return {NMAIL_ERR_TEMPORARY, NMAIL_CAUSE_SERVER_BUSY};
  if (code < 500 || code >= 600) return {NMAIL_ERR_REJECTED, NMAIL_CAUSE_PROTOCOL};
  Enhanced e;
  const bool has_enhanced = FindEnhanced(text, &e);
  if (code == 530 || code == 534 || code == 535 || code == 538 ||
      (has_enhanced && e.subject == 7 && (e.detail == 8 || e.detail == 9))) {
    return {NMAIL_ERR_AUTH, NMAIL_CAUSE_AUTH_REQUIRED};
  }
  constexpr SmtpRefusal kSender{NMAIL_ERR_REJECTED, NMAIL_CAUSE_SENDER_REFUSED};
  constexpr SmtpRefusal kRelay{NMAIL_ERR_REJECTED, NMAIL_CAUSE_RELAY_REFUSED};
  constexpr SmtpRefusal kMessage{NMAIL_ERR_REJECTED, NMAIL_CAUSE_MESSAGE_REFUSED};
  constexpr SmtpRefusal kRecipient{NMAIL_ERR_RECIPIENT, NMAIL_CAUSE_RECIPIENT_REFUSED};
  constexpr SmtpRefusal kPolicy{NMAIL_ERR_RECIPIENT_POLICY, NMAIL_CAUSE_RECIPIENT_REFUSED};

  const std::string lower = Lower(text);
  const bool same_address = Lower(from) == Lower(to);
  const bool names_from = !same_address && Names(lower, from);
  const bool names_to = Names(lower, to);
  if (stage == SmtpStage::kMail) {
    bool about_sender = lower.find("sender") != std::string::npos || names_from ||
                        (has_enhanced && e.subject == 1);
    if (about_sender) return kSender;
    return SaysNoRelaying(lower) ? kRelay : kMessage;
  }
  if (stage != SmtpStage::kRecipient) return kMessage;

  if (lower.find("sender") != std::string::npos || (names_from && !names_to)) return kSender;
  if (has_enhanced && e.klass == 5 && e.subject == 1 && (e.detail == 7 || e.detail == 8)) {
    return kSender;
  }
  if (has_enhanced && e.klass == 5) {
    if (e.subject == 1) {
      switch (e.detail) {
        case 0: case 1: case 2: case 3: case 4: case 6: case 10:
          return kRecipient;
        default:
          break;
      }
    }
    if (e.subject == 2 && e.detail >= 0 && e.detail <= 2) return kRecipient;
  }
  if (SaysMailboxUnknown(lower)) return kRecipient;
  if (SaysNoRelaying(lower)) return kRelay;
  if (lower.find("invalid recipient") != std::string::npos) return kPolicy;
  if (names_to && !same_address) return kRecipient;
  return kPolicy;
}

}  // namespace mirte::mail
