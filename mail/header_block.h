// The header block of a message read straight from its bytes, field by
// field as GMime's parser lists them, so that a message of one part needs
// no object tree: building and freeing GMime's tree costs more than all
// the rest the cycle does with such a message. Only header blocks that
// GMime reads the same way are taken; anything out of the ordinary is
// refused and left to GMime.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mirte::mail {

struct RawField {
  std::string_view name;
  // Everything after the colon up to the end of the field's last line,
  // line ends and folding included, as g_mime_header_get_raw_value has it.
  std::string_view raw_value;
};

struct HeaderBlock {
  // The message's own fields, in order. GMime gives the Content-* fields
  // to the message's part instead; they are in `content_fields`.
  std::vector<RawField> fields;
  std::vector<RawField> content_fields;
  // The bytes after the empty line that ends the block.
  std::string_view content;

  // The first field named `name` (any case) among `fields`, or null.
  const RawField* Find(std::string_view name) const;
  // The same among `content_fields`.
  const RawField* FindContent(std::string_view name) const;
};

// A raw header value on one line, as the decision reads it: line ends
// removed, other controls as spaces, surrounding spaces trimmed.
std::string UnfoldedValue(std::string_view raw);

// Reads the header block at the start of `message`. False when GMime might
// read it otherwise: a first line that is no field, a line that is neither
// a field ("Name:" with a name of printable characters) nor a folded
// continuation, a zero byte or a CR that ends no line, or no empty line
// ending the block.
bool ReadHeaderBlock(std::string_view message, HeaderBlock* out);

}  // namespace mirte::mail
