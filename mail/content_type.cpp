#include "content_type.h"

#include <gmime/gmime.h>

#include <array>

#include "message.h"

namespace mirte::mail {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// RFC 2045 §5.1: any printable ASCII character but the tspecials.
constexpr std::array<bool, 256> kTokenChars = [] {
  std::array<bool, 256> table{};
  for (int c = '!'; c <= '~'; ++c) table[c] = true;
  for (char special : std::string_view("()<>@,;:\\\"/[]?=")) {
    table[static_cast<unsigned char>(special)] = false;
  }
  return table;
}();

bool IsTokenChar(char c) { return kTokenChars[static_cast<unsigned char>(c)]; }

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return out;
}

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}
  void SkipBlanks() {
    while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
  }
  bool Token(std::string_view* out) {
    size_t start = pos_;
    while (pos_ < text_.size() && IsTokenChar(text_[pos_])) ++pos_;
    *out = text_.substr(start, pos_ - start);
    return pos_ > start;
  }
  // A quoted string without quoted pairs.
  bool Quoted(std::string_view* out) {
    if (!Take('"')) return false;
    size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] != '"') {
      char c = text_[pos_];
      if (c == '\\' || ((c < ' ' || c > '~') && c != '\t')) return false;
      ++pos_;
    }
    *out = text_.substr(start, pos_ - start);
    return Take('"');
  }
  bool Take(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool AtEnd() const { return pos_ == text_.size(); }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

bool ReadCommonContentType(std::string_view value, ContentType* out) {
  Reader r(value);
  std::string_view media, subtype;
  r.SkipBlanks();
  if (!r.Token(&media) || !r.Take('/') || !r.Token(&subtype)) return false;
  ContentType type;
  type.media = Lower(media);
  type.subtype = Lower(subtype);
  bool charset = false, boundary = false;
  r.SkipBlanks();
  while (r.Take(';')) {
    r.SkipBlanks();
    if (r.AtEnd()) break;  // a last ";" with nothing after it
    std::string_view name, text;
    if (!r.Token(&name) || name.find('*') != std::string_view::npos) return false;
    r.SkipBlanks();
    if (!r.Take('=')) return false;
    r.SkipBlanks();
    if (!r.Token(&text) && !r.Quoted(&text)) return false;
    r.SkipBlanks();
    std::string lower = Lower(name);
    for (const char* seen : {"charset", "boundary"}) {
      if (lower != seen) continue;
      bool& first = lower == "charset" ? charset : boundary;
      if (first) return false;  // which one counts is GMime's to say
      first = true;
      (lower == "charset" ? type.charset : type.boundary).assign(text);
    }
  }
  if (!r.AtEnd()) return false;
  *out = std::move(type);
  return true;
}

ContentType ReadContentTypeWithGMime(std::string_view value) {
  InitMessageParsing();
  ContentType type;
  // GMime's parser reads the field's value after turning bytes beyond
  // ASCII into UTF-8, which g_mime_content_type_parse alone does not: a
  // header of its own, parsed as a part, is read as any part's.
  std::string header = "Content-Type:" + std::string(value);
  if (header.back() != '\n') header += "\r\n";
  header += "\r\n";
  GMimeStream* stream = g_mime_stream_mem_new_with_buffer(header.data(), header.size());
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  g_object_unref(stream);
  GMimeObject* part = g_mime_parser_construct_part(parser, nullptr);
  g_object_unref(parser);
  GMimeContentType* parsed = part ? g_mime_object_get_content_type(part) : nullptr;
  if (parsed == nullptr) {
    if (part != nullptr) g_object_unref(part);
    return type;
  }
  const char* media = g_mime_content_type_get_media_type(parsed);
  const char* subtype = g_mime_content_type_get_media_subtype(parsed);
  const char* charset = g_mime_content_type_get_parameter(parsed, "charset");
  const char* boundary = g_mime_content_type_get_parameter(parsed, "boundary");
  if (media != nullptr) type.media = Lower(media);
  if (subtype != nullptr) type.subtype = Lower(subtype);
  if (charset != nullptr) type.charset = charset;
  if (boundary != nullptr) type.boundary = boundary;
  g_object_unref(part);
  return type;
}

ContentType ReadContentType(std::string_view value) {
  ContentType type;
  if (ReadCommonContentType(value, &type)) return type;
  return ReadContentTypeWithGMime(value);
}

}  // namespace mirte::mail
