// What an SMTP server's refusal means (RFC 5321 §4.2, enhanced status codes
// RFC 3463). A refusal at RCPT is the recipient's own only when it names
// the recipient's mailbox: the program then never tries that message
// again. A refusal to relay or of our sender would refuse every recipient
// alike and stops the sending. Any other permanent refusal at RCPT (a
// policy that does not say whom it is about) may concern this recipient
// alone or every one: the caller tells by whether the same server takes
// another recipient.
#pragma once

#include <string_view>

namespace mirte::mail {

enum class SmtpStage { kMail, kRecipient, kData, kContent };

struct SmtpRefusal {
  int result;  // an NMailResult
  int cause;   // an NMailCause
};

// Classifies the reply `code` with `text` (the reply's lines without their
// codes, joined by "\n") given at `stage` of sending from `from` to `to`.
//  - 4xx: NMAIL_ERR_TEMPORARY (server busy);
//  - 530, 534, 535, 538 and the enhanced codes X.7.8, X.7.9: NMAIL_ERR_AUTH
//    (a log-in required);
//  - at MAIL, a text about the sender ("sender", `from`, X.1.x):
//    NMAIL_ERR_REJECTED, sender refused;
//  - at RCPT, in this order:
//    - a text about the sender ("Sender address rejected", or naming
//      `from` but not `to`), the enhanced codes 5.1.7, 5.1.8:
//      NMAIL_ERR_REJECTED, sender refused;
//    - the enhanced codes (at the start of a line, or qmail's "(#5.x.y)")
//      5.1.0-5.1.4, 5.1.6, 5.1.10 (the address) and 5.2.0-5.2.2 (the
//      mailbox), or a text that says the user or mailbox is unknown ("User
//      unknown", "No such user", "Unrouteable address", ...):
//      NMAIL_ERR_RECIPIENT;
//    - a refusal to relay ("Relay access denied", "Relaying denied",
//      "relay not permitted", qmail's "rcpthosts"): NMAIL_ERR_REJECTED,
//      relay refused;
//    - OpenSMTPD's "Invalid recipient", with or without the address: it
//      says so for relaying too, so NMAIL_ERR_RECIPIENT_POLICY;
//    - a text naming `to` (and not `from`, see above): NMAIL_ERR_RECIPIENT;
//    - any other: NMAIL_ERR_RECIPIENT_POLICY;
//  - anything else: NMAIL_ERR_REJECTED (message refused; a code outside
//    4xx and 5xx: nonsense).
SmtpRefusal ClassifyRefusal(SmtpStage stage, int code, std::string_view text,
                            std::string_view from, std::string_view to);

}  // namespace mirte::mail
