// The parts of a fetched message that the program uses, parsed with GMime
// and converted to CP932.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace mirte::mail {

class BodySource;
class Spool;

// Of the body text, this many bytes are held with the message; the rest is
// made again from the message when asked for.
constexpr size_t kBodyKept = 64u << 10;

struct FetchedMessage {
  std::string subject;       // decoded; empty when there is none
  std::string message_id;    // the Message-ID field as it stands
  std::string date;          // the Date field as it stands
  std::string from;          // the first From mailbox, bare; empty when
                             // there is none or the first From field
                             // does not parse whole
  std::string automatic;     // why it was made by a machine, a list or a
                             // bulk sender (AutomaticMark); empty for a
                             // person's message
  // The body text: the first plain-text part, CR LF line ends, no zero
  // bytes, trailing blank lines and white space removed (body_text.h).
  std::string body;          // its first kBodyKept bytes (all when shorter)
  size_t body_length = 0;    // its whole length
  std::shared_ptr<const BodySource> body_source;  // for more than `body`
};

// Makes GMime ready; safe to call more than once.
void InitMessageParsing();

// Parses the message `raw` (as RETR delivered it, dot-stuffing undone),
// deciding on all of its header fields and its own MIME parts whether it
// is automatic. Courier's stand-in for a message it would not show (see
// message.cpp) is read as the message inside it. Returns false when the
// bytes are not a message at all; the fields are then empty.
bool ParseMessage(std::string_view raw, FetchedMessage* out);
// The same for a message that RawMessageWriter put into `raw` (finished).
// The message may keep the spool's file open for its body_source.
bool ParseMessage(Spool& raw, FetchedMessage* out);

// The same as ParseMessage for the header of a message alone (as TOP n 0
// delivers it): the subject, identifying fields, sender and the verdict
// on the header's fields; no body. `parts_unseen` tells that the message's
// body may hold what changes the verdict or the sender (MIME parts, an
// attached message), so that only the whole message can tell.
bool ParseHeader(Spool& raw, FetchedMessage* out, bool* parts_unseen);

// The same as ParseMessage for `raw`, every message through GMime's whole
// parser, also those of one part that ParseMessage reads without it: the
// two must agree.
bool ParseMessageWholly(std::string_view raw, FetchedMessage* out);

// Writes the first min(body_length, size - 1) bytes of the message's body
// text into `area`, cut at a character boundary, and a terminating zero.
// Returns the number of text bytes written. `size` must be at least 1.
size_t CopyBody(const FetchedMessage& message, char* area, size_t size);

// Removes trailing CR, LF, space, tab and full-width spaces from CP932 text.
void TrimTrailingBlanks(std::string* cp932);

}  // namespace mirte::mail
