#include "charset.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>

#include "iconv_converter.h"
#include "text_codec.h"

namespace mirte::mail {

namespace {

// The bytes that waited from the last piece followed by `piece`: `piece`
// itself when none waited, else their join, kept in `joined`. The carry is
// emptied.
std::string_view AfterCarry(std::string* carry, std::string_view piece, std::string* joined) {
  if (carry->empty()) return piece;
  *joined = std::move(*carry) + std::string(piece);
  carry->clear();
  return *joined;
}

// ASCII letters only, whatever the locale: these are protocol words.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return out;
}

bool IsIso2022Jp(const std::string& cs) {
  return cs.rfind("iso-2022-jp", 0) == 0 || cs == "csiso2022jp" ||
         cs == "jis" || cs == "iso2022jp";
}

bool IsShiftJis(const std::string& cs) {
  return cs == "shift_jis" || cs == "shift-jis" || cs == "sjis" ||
         cs == "x-sjis" || cs == "windows-31j" || cs == "cp932" ||
         cs == "ms932" || cs == "ms_kanji" || cs == "csshiftjis" ||
         cs == "x-ms-cp932" || cs == "cswindows31j";
}

bool IsUtf8Name(const std::string& cs) { return cs == "utf-8" || cs == "utf8"; }

bool IsAsciiName(const std::string& cs) {
  return cs.empty() || cs == "us-ascii" || cs == "ascii" || cs == "ansi_x3.4-1968";
}

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

// Whether iconv's converters from `charset` carry something of one text
// into the next, although each text starts with a reset: glibc's UTF-16,
// UTF-32 and UNICODE read a byte-order mark only in the first text they
// convert and keep its order for good, whatever name reaches them ("utf16",
// "utf 16", "utf-16//"). Found by trying, as the name cannot tell.
bool KeepsStateBetweenTexts(const std::string& charset) {
  using namespace std::string_view_literals;
  constexpr std::string_view kSample = "\0\0\x30\x42\0\0\x30\x44"sv;
  constexpr std::string_view kMarks[] = {"\xFE\xFF"sv, "\xFF\xFE"sv, "\0\0\xFE\xFF"sv,
                                         "\xFF\xFE\0\0"sv};
  const auto unit = IconvConverter::SourceUnit::kSingleByte;
  IconvConverter fresh("UTF-8", charset.c_str(), unit);
  const std::string alone = fresh.Convert(kSample, kReplacementUtf8);
  for (std::string_view mark : kMarks) {
    IconvConverter used("UTF-8", charset.c_str(), unit);
    used.Convert(std::string(mark) + std::string(kSample), kReplacementUtf8);
    if (used.Convert(kSample, kReplacementUtf8) != alone) return true;
  }
  return false;
}

// What iconv does with one charset name, found once by trying: the names
// glibc accepts are too many and too loosely spelt ("utf16", "UTF-16//",
// "csUnicode") to be told by a list.
struct IconvCharset {
  std::unique_ptr<IconvConverter> converter;  // to UTF-8, kept for reuse
  // Printable ASCII, tabs and line ends convert to themselves (not so in
  // UTF-7, UTF-16, UTF-32 or EBCDIC).
  bool ascii_is_itself = false;
  bool fresh_per_text = false;  // KeepsStateBetweenTexts
};

// The charset `charset` as iconv knows it, or null when iconv does not.
// Kept per name, since opening a converter costs more than most
// conversions.
const IconvCharset* FindIconvCharset(const std::string& charset) {
  thread_local std::map<std::string, IconvCharset> cache;
  auto it = cache.find(charset);
  if (it == cache.end()) {
    if (cache.size() > 64) cache.clear();
    IconvCharset entry;
    entry.converter = std::make_unique<IconvConverter>(
        "UTF-8", charset.c_str(), IconvConverter::SourceUnit::kSingleByte);
    if (entry.converter->ok()) {
      std::string ascii = "\t\r\n";
      for (char c = ' '; c <= '~'; ++c) ascii.push_back(c);
      IconvConverter probe("UTF-8", charset.c_str(), IconvConverter::SourceUnit::kSingleByte);
      entry.ascii_is_itself = probe.Convert(ascii, kReplacementUtf8) == ascii;
      entry.fresh_per_text = KeepsStateBetweenTexts(charset);
    }
    it = cache.emplace(charset, std::move(entry)).first;
  }
  return it->second.converter->ok() ? &it->second : nullptr;
}

// `bytes` in `charset` (known to iconv) converted to UTF-8, as a converter
// opened for this text alone converts them.
std::string ToUtf8(const IconvCharset& charset, const std::string& name, std::string_view bytes) {
  if (charset.fresh_per_text) {
    IconvConverter fresh("UTF-8", name.c_str(), IconvConverter::SourceUnit::kSingleByte);
    return fresh.Convert(bytes, kReplacementUtf8);
  }
  return charset.converter->Convert(bytes, kReplacementUtf8);
}

void AppendJisPair(std::string& out, unsigned char j1, unsigned char j2) {
  unsigned char s1 = static_cast<unsigned char>(((j1 + 1) >> 1) + (j1 <= 0x5E ? 0x70 : 0xB0));
  unsigned char s2;
  if (j1 & 1) {
    s2 = static_cast<unsigned char>(j2 + (j2 >= 0x60 ? 0x20 : 0x1F));
  } else {
    s2 = static_cast<unsigned char>(j2 + 0x7E);
  }
  out.push_back(static_cast<char>(s1));
  out.push_back(static_cast<char>(s2));
}

bool IsAscii(std::string_view bytes) {
  // Eight bytes at a time: most mail text is plain ASCII.
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    if (word & 0x8080808080808080ull) return false;
  }
  for (; i < bytes.size(); ++i) {
    if (static_cast<unsigned char>(bytes[i]) >= 0x80) return false;
  }
  return true;
}

// Charsets in which ASCII bytes stand for themselves (ISO-2022-JP too, as
// long as no escape or shift byte occurs). A charset nobody knows is read
// as undeclared text, in which they do too.
bool AsciiStandsForItself(const std::string& cs, std::string_view bytes) {
  for (char c : bytes) {
    if (c == 0x1B || c == 0x0E || c == 0x0F) return false;
  }
  if (IsIso2022Jp(cs) || IsShiftJis(cs) || IsUtf8Name(cs) || IsAsciiName(cs)) return true;
  const IconvCharset* known = FindIconvCharset(cs);
  return known == nullptr || known->ascii_is_itself;
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    size_t n;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      n = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + n >= bytes.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
      unsigned char d = static_cast<unsigned char>(bytes[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += n + 1;
  }
  return true;
}

std::string Iso2022JpToCp932(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  Iso2022JpDecoder().Feed(in, &out, true);
  return out;
}

void Iso2022JpDecoder::Feed(std::string_view piece, std::string* out, bool last) {
  std::string joined;
  const std::string_view in = AfterCarry(&carry_, piece, &joined);
  size_t i = 0;
  auto at = [&](size_t k) -> unsigned char {
    return k < in.size() ? static_cast<unsigned char>(in[k]) : 0;
  };
  // Bytes from `i` on wait for the next piece when the unit they start
  // needs `n` bytes and fewer are there.
  auto wait = [&](size_t n) {
    if (last || i + n <= in.size()) return false;
    carry_.assign(in.substr(i));
    return true;
  };
  while (i < in.size()) {
    unsigned char c = at(i);
    if (c == 0x1B) {
      if (wait(3)) return;
      unsigned char a = at(i + 1), b = at(i + 2);
      if (a == '(' && (b == 'B' || b == 'J' || b == 'H')) {
        mode_ = Mode::kAscii;
        i += 3;
      } else if (a == '(' && b == 'I') {
        mode_ = Mode::kKana;
        i += 3;
      } else if (a == '$' && (b == 'B' || b == '@')) {
        mode_ = Mode::kJis0208;
        i += 3;
      } else if (a == '&' && b == '@') {
        i += 3;  // announces a JIS X 0208 revision; ESC $ B follows
      } else if (a == '$' && b == '(') {
        if (wait(4)) return;
        mode_ = at(i + 3) == 'Q' || at(i + 3) == 'O' ? Mode::kJis0208 : Mode::kOther;
        i += 4;
      } else if (a == '$' && b == 'A') {
        mode_ = Mode::kOther;  // GB 2312 of ISO-2022-JP-2
        i += 3;
      } else if (a == '.' || a == 'N') {
        i += 3;  // G2 designations and single shifts: dropped
      } else {
        ++i;  // a lone ESC
      }
      continue;
    }
    if (c == 0x0E) {
      before_so_ = mode_;
      mode_ = Mode::kKana;
      ++i;
      continue;
    }
    if (c == 0x0F) {
      mode_ = before_so_ == Mode::kKana ? Mode::kAscii : before_so_;
      ++i;
      continue;
    }
    if (c < 0x21 || c == 0x7F || c >= 0x80) {
      // Controls and line ends are themselves in any mode; 8-bit bytes are
      // taken as the CP932 that the sender really wrote.
      if (c >= 0x80 && IsCp932LeadByte(c) && wait(2)) return;
      out->push_back(static_cast<char>(c));
      if (c >= 0x80 && IsCp932LeadByte(c) && i + 1 < in.size()) {
        out->push_back(in[i + 1]);
        ++i;
      }
      ++i;
      continue;
    }
    switch (mode_) {
      case Mode::kAscii:
        out->push_back(static_cast<char>(c));
        ++i;
        break;
      case Mode::kKana:
        out->push_back(c <= 0x5F ? static_cast<char>(c + 0x80) : '?');
        ++i;
        break;
      case Mode::kJis0208:
      case Mode::kOther: {
        if (wait(2)) return;
        unsigned char d = at(i + 1);
        if (d < 0x21 || d > 0x7E) {
          out->push_back('?');
          ++i;
          break;
        }
        if (mode_ == Mode::kJis0208) {
          AppendJisPair(*out, c, d);
        } else {
          out->push_back('?');
        }
        i += 2;
        break;
      }
    }
  }
}

namespace {

// ISO-2022-JP's escapes into JIS X 0208 or half-width katakana: old
// mailers and phones put such text into headers and bodies undeclared.
bool HasJisEscape(std::string_view bytes) {
  for (size_t esc = bytes.find('\x1b'); esc != std::string_view::npos && esc + 2 < bytes.size();
       esc = bytes.find('\x1b', esc + 1)) {
    char a = bytes[esc + 1], b = bytes[esc + 2];
    if ((a == '$' && (b == 'B' || b == '@')) || (a == '(' && b == 'I')) return true;
  }
  return false;
}

}  // namespace

std::string UndeclaredToCp932(std::string_view bytes) {
  if (HasJisEscape(bytes)) return Iso2022JpToCp932(bytes);
  if (IsAscii(bytes)) return std::string(bytes);
  if (IsValidUtf8(bytes)) return Utf8ToCp932(bytes);
  return std::string(bytes);
}

std::string CharsetToCp932(std::string_view bytes, std::string_view charset_name) {
  std::string cs = Lower(charset_name);
  size_t star = cs.find('*');  // RFC 2231 language suffix
  if (star != std::string::npos) cs.resize(star);
  if (IsAscii(bytes) && AsciiStandsForItself(cs, bytes)) return std::string(bytes);
  if (IsIso2022Jp(cs)) return Iso2022JpToCp932(bytes);
  if (IsShiftJis(cs)) return std::string(bytes);
  if (IsUtf8Name(cs)) return Utf8ToCp932(bytes);
  if (IsAsciiName(cs)) {
    // 8-bit bytes under us-ascii were never ASCII: guess as undeclared.
    return UndeclaredToCp932(bytes);
  }
  if (cs == "euc-jp" || cs == "x-euc-jp" || cs == "eucjp") cs = "EUCJP-MS";
  const IconvCharset* known = FindIconvCharset(cs);
  if (known == nullptr) return UndeclaredToCp932(bytes);
  return Utf8ToCp932(ToUtf8(*known, cs, bytes));
}

namespace {

// The length of the UTF-8 sequence that `lead` opens, as the converters
// count it when they skip a broken one.
size_t Utf8UnitLength(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF7) return 4;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xC0 && lead <= 0xDF) return 2;
  return 1;
}

// Where an unfinished UTF-8 sequence at the end of `bytes` begins, or
// bytes.size() when the end is not inside one.
size_t Utf8CutPoint(std::string_view bytes) {
  size_t n = bytes.size();
  for (size_t back = 1; back <= 3 && back <= n; ++back) {
    unsigned char c = static_cast<unsigned char>(bytes[n - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte
    return Utf8UnitLength(c) > back ? n - back : n;
  }
  return n;
}

}  // namespace

void ContentScan::Feed(std::string_view piece) {
  if (!jis_escape_) {
    std::string edge = tail_;
    edge.append(piece.substr(0, std::min<size_t>(piece.size(), 2)));
    jis_escape_ = HasJisEscape(edge) || HasJisEscape(piece);
    tail_.append(piece.substr(piece.size() > 2 ? piece.size() - 2 : 0));
    if (tail_.size() > 2) tail_.erase(0, tail_.size() - 2);
  }
  bool ascii = IsAscii(piece);
  ascii_ = ascii_ && ascii;
  if (!shift_bytes_) {
    shift_bytes_ = std::memchr(piece.data(), 0x1B, piece.size()) != nullptr ||
                   std::memchr(piece.data(), 0x0E, piece.size()) != nullptr ||
                   std::memchr(piece.data(), 0x0F, piece.size()) != nullptr;
  }
  if (!valid_utf8_ || (ascii && carry_.empty())) return;
  std::string joined;
  const std::string_view in = AfterCarry(&carry_, piece, &joined);
  size_t cut = Utf8CutPoint(in);
  carry_.assign(in.substr(cut));
  valid_utf8_ = IsValidUtf8(in.substr(0, cut));
}

void ContentScan::Finish() {
  if (!carry_.empty()) valid_utf8_ = false;  // cut short at the end
  carry_.clear();
}

bool Cp932Decoder::NeedsScan(std::string_view charset) {
  std::string cs = Lower(charset);
  size_t star = cs.find('*');
  if (star != std::string::npos) cs.resize(star);
  // For these the whole-text choices give the same result as decoding.
  return !(IsIso2022Jp(cs) || IsShiftJis(cs) || IsUtf8Name(cs));
}

Cp932Decoder::Cp932Decoder(std::string_view charset, const ContentScan& scan) {
  // The choices of CharsetToCp932, in its order.
  std::string cs = Lower(charset);
  size_t star = cs.find('*');
  if (star != std::string::npos) cs.resize(star);
  bool scanned = NeedsScan(cs);
  auto undeclared = [&] {
    if (scan.jis_escape()) return Route::kIso2022Jp;
    return scan.ascii() || !scan.valid_utf8() ? Route::kIdentity : Route::kUtf8;
  };
  if (IsIso2022Jp(cs)) {
    route_ = Route::kIso2022Jp;
  } else if (IsShiftJis(cs)) {
    route_ = Route::kIdentity;
  } else if (IsUtf8Name(cs)) {
    route_ = Route::kUtf8;
  } else if (scanned && scan.ascii() && !scan.shift_bytes() &&
             AsciiStandsForItself(cs, std::string_view())) {
    route_ = Route::kIdentity;
  } else if (IsAsciiName(cs)) {
    route_ = undeclared();
  } else {
    if (cs == "euc-jp" || cs == "x-euc-jp" || cs == "eucjp") cs = "EUCJP-MS";
    iconv_ = iconv_open("UTF-8", cs.c_str());
    route_ = iconv_ != reinterpret_cast<iconv_t>(-1) ? Route::kIconv : undeclared();
  }
}

Cp932Decoder::~Cp932Decoder() {
  if (iconv_ != reinterpret_cast<iconv_t>(-1)) iconv_close(iconv_);
}

void Cp932Decoder::Feed(std::string_view piece, std::string* out) {
  switch (route_) {
    case Route::kIdentity:
      out->append(piece);
      break;
    case Route::kIso2022Jp:
      jis_.Feed(piece, out, false);
      break;
    case Route::kUtf8:
      FeedUtf8(piece, out, false);
      break;
    case Route::kIconv:
      FeedIconv(piece, out, false);
      break;
  }
}

void Cp932Decoder::Finish(std::string* out) {
  switch (route_) {
    case Route::kIdentity:
      break;
    case Route::kIso2022Jp:
      jis_.Feed(std::string_view(), out, true);
      break;
    case Route::kUtf8:
      FeedUtf8(std::string_view(), out, true);
      break;
    case Route::kIconv:
      FeedIconv(std::string_view(), out, true);
      break;
  }
}

void Cp932Decoder::FeedUtf8(std::string_view piece, std::string* out, bool last) {
  std::string joined;
  const std::string_view in = AfterCarry(&carry_, piece, &joined);
  size_t cut = last ? in.size() : Utf8CutPoint(in);
  carry_.assign(in.substr(cut));
  std::string_view whole = in.substr(0, cut);
  if (IsAscii(whole)) {
    out->append(whole);
  } else {
    out->append(Utf8ToCp932(whole));
  }
}

// As IconvConverter::Convert with "U+FFFD for what cannot be converted", but
// keeping the converter's state and an unfinished character between pieces.
void Cp932Decoder::FeedIconv(std::string_view piece, std::string* out, bool last) {
  std::string joined;
  const std::string_view in = AfterCarry(&carry_, piece, &joined);
  utf8_.clear();
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  char buffer[16384];
  while (src_left > 0) {
    char* dst = buffer;
    size_t dst_left = sizeof buffer;
    size_t rc = iconv(iconv_, &src, &src_left, &dst, &dst_left);
    utf8_.append(buffer, sizeof buffer - dst_left);
    if (rc != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    if (errno == EINVAL && !last) {
      carry_.assign(src, src_left);  // a character cut by the piece's end
      break;
    }
    // Not convertible, or cut short at the very end: the replacement, from
    // the initial shift state, and the next byte.
    dst = buffer;
    dst_left = sizeof buffer;
    iconv(iconv_, nullptr, nullptr, &dst, &dst_left);
    utf8_.append(buffer, sizeof buffer - dst_left);
    utf8_.append(kReplacementUtf8);
    ++src;
    --src_left;
  }
  if (last) {
    char* dst = buffer;
    size_t dst_left = sizeof buffer;
    iconv(iconv_, nullptr, nullptr, &dst, &dst_left);
    utf8_.append(buffer, sizeof buffer - dst_left);
  }
  if (IsAscii(utf8_)) {
    out->append(utf8_);
  } else {
    out->append(Utf8ToCp932(utf8_));
  }
}

}  // namespace mirte::mail
