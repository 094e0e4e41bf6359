#include "address.h"

#include <idn2.h>

#include "text_codec.h"

namespace mirte::mail {

namespace {

// RFC 5322 atext.
bool IsAtext(unsigned char c) {
  if (c >= 'a' && c <= 'z') return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= '0' && c <= '9') return true;
  return std::string_view("!#$%&'*+-/=?^_`{|}~").find(static_cast<char>(c)) != std::string_view::npos;
}

// A domain of letters, digits and hyphens in dot-separated labels.
bool IsPlainDomain(std::string_view domain) {
  if (domain.empty() || domain.size() > 255) return false;
  size_t label = 0;
  for (size_t i = 0; i <= domain.size(); ++i) {
    if (i == domain.size() || domain[i] == '.') {
      if (label == 0 || domain[i - 1] == '-' || domain[i - label] == '-') return false;
      label = 0;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(domain[i]);
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok || ++label > 63) return false;
  }
  return true;
}

// atext and dots only, dots anywhere.
bool IsCarrierLocalPart(std::string_view local) {
  if (local.empty() || local.size() > 64) return false;
  for (unsigned char c : local) {
    if (c != '.' && !IsAtext(c)) return false;
  }
  return true;
}

// RFC 5321 Dot-string: atoms of atext joined by single dots; UTF-8 beyond
// ASCII is atext too (RFC 6531 §3.3).
bool IsDotString(std::string_view local) {
  if (local.empty() || local.front() == '.' || local.back() == '.') return false;
  for (size_t i = 0; i < local.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(local[i]);
    if (c == '.') {
      if (local[i + 1] == '.') return false;
    } else if (c < 0x80 && !IsAtext(c)) {
      return false;
    }
  }
  return true;
}

bool IsAscii(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

// Whether an ASCII character may stand in an address that goes into SMTP
// commands and a header.
bool IsSafeAsciiInAddress(unsigned char c) {
  return c > 0x20 && c < 0x7F &&
         std::string_view("<>()[]\\,;:\"").find(static_cast<char>(c)) == std::string_view::npos;
}

// Characters beyond ASCII that no address may hold: C1 controls, blanks
// and invisible characters of any width, private use (CP932's user-defined
// area), and Unicode's specials.
bool IsUnsafeBeyondAscii(char32_t c) {
  return c < 0xA0 || c == 0xAD || c == 0x115F || c == 0x1160 || c == 0x1680 || c == 0x180E ||
         (c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F) ||
         (c >= 0x205F && c <= 0x206F) || c == 0x3000 || c == 0x3164 ||
         (c >= 0xE000 && c <= 0xF8FF) || c == 0xFEFF || c == 0xFFA0 || c >= 0xFFF0;
}

// The next code point of valid UTF-8 `s` at `*pos`, which moves past it.
char32_t NextCodePoint(std::string_view s, size_t* pos) {
  unsigned char lead = static_cast<unsigned char>(s[(*pos)++]);
  if (lead < 0x80) return lead;
  int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
  char32_t c = lead & (0x3F >> more);
  for (; more > 0 && *pos < s.size(); --more) {
    c = (c << 6) | (static_cast<unsigned char>(s[(*pos)++]) & 0x3F);
  }
  return c;
}

// The UTF-8 of CP932 `cp932`, only when every byte is CP932 and every
// character comes back the same.
bool ExactUtf8(std::string_view cp932, std::string* utf8) {
  *utf8 = Cp932ToUtf8(cp932);
  bool lossless = true;
  return Utf8ToCp932(*utf8, &lossless) == cp932 && lossless;
}

std::string_view Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

}  // namespace

bool IsSafeAddress(std::string_view address) {
  const bool ascii = IsAscii(address);
  std::string utf8;
  if (!ascii && !ExactUtf8(address, &utf8)) return false;
  // In UTF-8 no byte of a character can be mistaken for "@" or a special,
  // as a CP932 trail byte can.
  std::string_view text = ascii ? address : std::string_view(utf8);
  size_t at = text.find('@');
  if (at == std::string_view::npos || at == 0 || at + 1 == text.size() ||
      text.find('@', at + 1) != std::string_view::npos) {
    return false;
  }
  if (!ascii && (at > 64 || text.size() > 254)) return false;
  for (size_t pos = 0; pos < text.size();) {
    char32_t c = NextCodePoint(text, &pos);
    if (c < 0x80 ? !IsSafeAsciiInAddress(static_cast<unsigned char>(c)) : IsUnsafeBeyondAscii(c)) {
      return false;
    }
  }
  return true;
}

std::string WireAddress(std::string_view address, bool* needs_smtputf8) {
  *needs_smtputf8 = false;
  if (IsAscii(address)) return std::string(address);
  std::string utf8 = Cp932ToUtf8(address);
  size_t at = utf8.rfind('@');
  std::string local = utf8.substr(0, at);
  std::string domain = at == std::string::npos ? std::string() : utf8.substr(at + 1);
  if (IsAscii(local) && !domain.empty()) {
    char* ace = nullptr;
    if (idn2_to_ascii_8z(domain.c_str(), &ace, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL) ==
        IDN2_OK) {
      std::string labels = ace;
      idn2_free(ace);
      if (IsPlainDomain(labels)) return local + "@" + labels;
    }
  }
  *needs_smtputf8 = true;
  return utf8;
}

std::string_view LocalPart(std::string_view address) {
  return address.substr(0, address.rfind('@'));
}

std::string CarrierAddress(std::string_view address) {
  size_t at = address.rfind('@');
  if (at == std::string_view::npos) return std::string();
  std::string_view local = address.substr(0, at);
  std::string_view domain = address.substr(at + 1);
  if (local.size() >= 2 && local.front() == '"' && local.back() == '"') {
    local = local.substr(1, local.size() - 2);
  }
  if (!IsCarrierLocalPart(local) || !IsPlainDomain(domain)) return std::string();
  return std::string(local) + "@" + std::string(domain);
}

std::string LenientAddress(std::string_view value) {
  // One pass that drops comments and keeps quoted strings whole, noting the
  // first angle-bracketed text.
  std::string plain, bracketed;
  bool in_quotes = false, in_brackets = false, found = false;
  int comment_depth = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (comment_depth > 0) {
      if (c == '\\') ++i;
      else if (c == '(') ++comment_depth;
      else if (c == ')') --comment_depth;
      continue;
    }
    if (in_quotes) {
      (in_brackets ? bracketed : plain) += c;
      if (c == '\\' && i + 1 < value.size()) {
        (in_brackets ? bracketed : plain) += value[++i];
      } else if (c == '"') {
        in_quotes = false;
      }
      continue;
    }
    if (c == '"') {
      in_quotes = true;
      (in_brackets ? bracketed : plain) += c;
    } else if (c == '(') {
      comment_depth = 1;
    } else if (c == '<' && !found && !in_brackets) {
      in_brackets = true;
    } else if (c == '>' && in_brackets) {
      in_brackets = false;
      found = true;
    } else {
      (in_brackets ? bracketed : plain) += c;
    }
  }
  if (found) return CarrierAddress(Trim(bracketed));
  return CarrierAddress(Trim(plain));
}

std::string SmtpPath(std::string_view address) {
  std::string_view local = LocalPart(address);
  if (local.size() == address.size() || IsDotString(local)) return std::string(address);
  return "\"" + std::string(local) + "\"" + std::string(address.substr(local.size()));
}

}  // namespace mirte::mail
