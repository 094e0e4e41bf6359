// Which messages an automatic reply must never answer: mail that says it
// was sent automatically or in bulk, list mail, delivery and other reports,
// other responders' replies, senders that read no answer, and the user's own
// mail. RFC 3834 §2 and RFC 5230 §4.6, widened to the marks that Exchange,
// Gmail and the common list managers (Mailman, mlmmj, majordomo, LISTSERV,
// ezmlm, Sympa, fml, Google Groups) put on their mail.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mirte::mail {

// One header field: its name and its value, unfolded.
struct HeaderField {
  std::string name;
  std::string value;
};

// What the decision looks at in one message.
struct MessageFacts {
  std::vector<HeaderField> fields;  // every field of the header, in order
  std::string from;                 // the From address a reply would go to
  std::string subject;              // decoded, CP932
  bool report_part = false;         // a delivery, disposition or feedback
                                    // report among its own parts
  bool returned_message = false;    // a message or a message's header
                                    // among its own parts (not inside an
                                    // attached message)
  std::string own_type;             // its own media type, lower case
                                    // ("multipart/report")
  std::string unread;               // what of it could not be read (a
                                    // short line, "parts: more than 499"),
                                    // or empty
};

// Why `message` was made by a machine, a list or a bulk sender, in a short
// line ("list: List-Id <jp.lists.example.jp>"); empty when nothing says so.
// A message of which something could not be read gets its `unread` line
// when nothing else says so: what was not read may hold a mark.
std::string AutomaticMark(const MessageFacts& message);

// What one header field says on its own: its mark ("list: List-Id …"), or
// empty. Sets `*postmaster` when the field names postmaster as the envelope
// sender or Sender, which AutomaticMark weighs with the rest of the message.
std::string FieldMark(const HeaderField& field, bool* postmaster);

// An address that reads no answer: MAILER-DAEMON, LISTSERV, majordomo, the
// list managers' own addresses (owner-*, *-owner, *-request, *-bounces,
// +owner, +bounces…), the addresses that say "do not reply". Postmaster is
// not one: people read it (RFC 5230 §4.6); AutomaticMark takes it only
// when the message returns another or bears an MTA's bounce subject.
bool IsSystemAddress(std::string_view address);

// The decision of the reply cycle over what the mail library gave for one
// message: `fourth_text` is its "Name: value" lines (CR LF; nmail.h), whose
// "Automatic:" line carries the library's verdict and whose other lines
// are header fields to decide on; `sender` the address a reply would go
// to; `own_address` the user's. True when the message must not be answered.
bool MustNotAnswer(std::string_view fourth_text, std::string_view sender,
                   std::string_view own_address);

}  // namespace mirte::mail
