#include "header_block.h"

#include <cstring>

namespace mirte::mail {

namespace {

bool IEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// RFC 5322 §2.2: printable US-ASCII except the colon.
bool IsNameChar(char c) { return c >= '!' && c <= '~' && c != ':'; }

bool IsContentField(std::string_view name) {
  return name.size() >= 8 && IEquals(name.substr(0, 8), "Content-");
}

const RawField* FindIn(const std::vector<RawField>& fields, std::string_view name) {
  for (const RawField& f : fields) {
    if (IEquals(f.name, name)) return &f;
  }
  return nullptr;
}

}  // namespace

std::string UnfoldedValue(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (char ch : raw) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == '\r' || c == '\n') continue;
    out.push_back(c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c));
  }
  size_t b = out.find_first_not_of(' ');
  if (b == std::string::npos) return std::string();
  size_t e = out.find_last_not_of(' ');
  return out.substr(b, e - b + 1);
}

const RawField* HeaderBlock::Find(std::string_view name) const { return FindIn(fields, name); }

const RawField* HeaderBlock::FindContent(std::string_view name) const {
  return FindIn(content_fields, name);
}

bool ReadHeaderBlock(std::string_view message, HeaderBlock* out) {
  out->fields.clear();
  out->content_fields.clear();
  out->content = std::string_view();
  RawField* field = nullptr;  // the field the next folded line continues
  size_t value_start = 0;
  size_t pos = 0;
  while (pos < message.size()) {
    const char* lf = static_cast<const char*>(
        std::memchr(message.data() + pos, '\n', message.size() - pos));
    if (lf == nullptr) return false;  // no empty line ends the block
    const size_t end = static_cast<size_t>(lf - message.data()) + 1;
    std::string_view line = message.substr(pos, end - pos);
    if (line == "\n" || line == "\r\n") {
      out->content = message.substr(end);
      return true;
    }
    // A zero byte cuts GMime's values short; a CR that ends no line is
    // read by it as a line end of its own.
    std::string_view text = line.substr(0, line.size() - 1);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (std::memchr(text.data(), '\0', text.size()) != nullptr ||
        std::memchr(text.data(), '\r', text.size()) != nullptr) {
      return false;
    }
    if (line[0] == ' ' || line[0] == '\t') {
      if (field == nullptr) return false;
      field->raw_value = message.substr(value_start, end - value_start);
    } else {
      size_t colon = 0;
      while (colon < text.size() && IsNameChar(text[colon])) ++colon;
      if (colon == 0 || colon >= text.size() || text[colon] != ':') return false;
      std::string_view name = line.substr(0, colon);
      auto& list = IsContentField(name) ? out->content_fields : out->fields;
      value_start = pos + colon + 1;
      list.push_back({name, message.substr(value_start, end - value_start)});
      field = &list.back();
    }
    pos = end;
  }
  return false;
}

}  // namespace mirte::mail
