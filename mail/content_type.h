// What the program reads of a Content-Type field (RFC 2045 §5.1): the media
// type and the charset and boundary parameters. The common form
// ("type/subtype; name=value; name="value"") is read here, as GMime reads
// it; anything else (comments, quoted pairs, RFC 2231 parameters, repeated
// or empty parameters, bytes beyond ASCII) is read by GMime. Parsing with
// GMime makes and frees an object each time, which costs more than the
// rest of a header block.
#pragma once

#include <string>
#include <string_view>

namespace mirte::mail {

struct ContentType {
  std::string media;    // lower case; empty when GMime found none
  std::string subtype;  // lower case
  std::string charset;  // the parameters' values, unquoted; empty when absent
  std::string boundary;

  // Whether the type is `media`/`subtype` (lower case; "*" for any subtype).
  bool Is(std::string_view media_type, std::string_view sub) const {
    return media == media_type && (sub == "*" || subtype == sub);
  }
};

// Reads the value of a Content-Type field (raw, folding included).
ContentType ReadContentType(std::string_view value);

// The common form alone: false when `value` is not of it.
bool ReadCommonContentType(std::string_view value, ContentType* out);

// GMime's reading alone, for comparison.
ContentType ReadContentTypeWithGMime(std::string_view value);

}  // namespace mirte::mail
