#include "address.h"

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

// RFC 5321 Dot-string: atoms of atext joined by single dots.
bool IsDotString(std::string_view local) {
  if (local.empty() || local.front() == '.' || local.back() == '.') return false;
  for (size_t i = 0; i < local.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(local[i]);
    if (c == '.') {
      if (local[i + 1] == '.') return false;
    } else if (!IsAtext(c)) {
      return false;
    }
  }
  return true;
}

std::string_view Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

}  // namespace

bool IsSafeAddress(std::string_view address) {
  size_t at = address.find('@');
  if (at == std::string_view::npos || at == 0 || at + 1 == address.size() ||
      address.find('@', at + 1) != std::string_view::npos) {
    return false;
  }
  for (unsigned char c : address) {
    if (c <= 0x20 || c >= 0x7F) return false;
    if (std::string_view("<>()[]\\,;:\"").find(static_cast<char>(c)) != std::string_view::npos) {
      return false;
    }
  }
  return true;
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
