// What an SMTP server's refusal means (RFC 5321 §4.2, enhanced status codes
// RFC 3463). Only a refusal of the recipient's mailbox itself is the
// recipient's: the program then never tries that message again. Relay and
// policy refusals, a refused sender, and anything unclear stop the sending
// instead, since they would refuse every recipient alike.
#pragma once

#include <string_view>

namespace mirte::mail {

enum class SmtpStage { kMail, kRecipient, kData, kContent };

struct SmtpRefusal {
  int result;          // an NMailResult
  bool sender = false; // the server named the sender as the cause
};

// Classifies the reply `code` with `text` (the reply's lines without their
// codes, joined by "\n") given at `stage` of sending from `from` to `to`.
//  - 4xx: NMAIL_ERR_TEMPORARY;
//  - 530, 534, 535, 538 and the enhanced codes X.7.8, X.7.9: NMAIL_ERR_AUTH;
//  - at RCPT, a text about the sender ("Sender address rejected", or
//    naming `from` but not `to`): NMAIL_ERR_REJECTED, sender;
//  - at RCPT with an enhanced code (at the start, or qmail's "(#5.x.y)"):
//    5.1.0-5.1.4, 5.1.6, 5.1.10 (the address) and 5.2.0-5.2.2 (the mailbox)
//    are NMAIL_ERR_RECIPIENT; 5.1.7, 5.1.8 name the sender; the rest
//    (relaying and policy 5.7.x, ...) NMAIL_ERR_REJECTED;
//  - at RCPT without one: NMAIL_ERR_RECIPIENT when the text says the user
//    or mailbox is unknown ("User unknown", "Unknown user", "No such user",
//    "Unrouteable address", ...), else NMAIL_ERR_REJECTED. "Invalid
//    recipient" is not enough: OpenSMTPD says it for relaying too;
//  - anything else: NMAIL_ERR_REJECTED.
SmtpRefusal ClassifyRefusal(SmtpStage stage, int code, std::string_view text,
                            std::string_view from, std::string_view to);

}  // namespace mirte::mail
