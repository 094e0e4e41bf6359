// Conversion of the texts of fetched messages, in whatever charset they
// declare, to CP932. Japanese mail needs leniency: phones and Outlook put
// CP932-only characters (① ㈱, IBM extensions) into text declared as
// ISO-2022-JP, which strict converters turn into garbage.
#pragma once

#include <iconv.h>

#include <memory>
#include <string>
#include <string_view>

namespace mirte::mail {

// Decodes ISO-2022-JP (and its common misuse) into CP932 by undoing the
// escape sequences and mapping each JIS X 0208 pair to Shift_JIS
// arithmetically, so NEC and IBM extension rows come out as CP932 has them.
// Half-width katakana (ESC ( I, SO/SI) is kept; characters of other sets
// become "?".
std::string Iso2022JpToCp932(std::string_view bytes);

// The same decoding piece by piece: the pieces may be cut anywhere, and
// together give what Iso2022JpToCp932 gives for the whole.
class Iso2022JpDecoder {
 public:
  // Appends the CP932 of `in` to `out`; `last` marks the final piece. Bytes
  // that need their successors to be read are kept for the next piece.
  void Feed(std::string_view in, std::string* out, bool last);

 private:
  enum class Mode { kAscii, kJis0208, kKana, kOther };
  Mode mode_ = Mode::kAscii;
  Mode before_so_ = Mode::kAscii;
  std::string carry_;
};

// Converts `bytes` declared as `charset` (any case, may be empty) to CP932.
// Characters CP932 lacks become "?". An unknown or missing charset is taken
// as UTF-8 when the bytes are valid UTF-8, else as CP932.
std::string CharsetToCp932(std::string_view bytes, std::string_view charset);

// Bytes without a declared charset: ISO-2022-JP when they hold its escape
// sequences (old mailers and phones send it raw), else UTF-8 when valid,
// else CP932 as they are.
std::string UndeclaredToCp932(std::string_view bytes);

bool IsValidUtf8(std::string_view bytes);

// What CharsetToCp932 looks at in a whole text to choose its conversion
// (only ASCII? escape or shift bytes? valid UTF-8?), gathered piece by
// piece.
class ContentScan {
 public:
  void Feed(std::string_view piece);
  // After the last piece.
  void Finish();

  bool ascii() const { return ascii_; }
  bool shift_bytes() const { return shift_bytes_; }
  bool valid_utf8() const { return valid_utf8_; }
  // An escape into JIS X 0208 or half-width katakana: raw ISO-2022-JP.
  bool jis_escape() const { return jis_escape_; }

 private:
  bool ascii_ = true;
  bool shift_bytes_ = false;
  bool valid_utf8_ = true;
  bool jis_escape_ = false;
  std::string tail_;   // the last two bytes, for an escape cut by a piece's end
  std::string carry_;  // a UTF-8 sequence cut by the end of a piece
};

// CharsetToCp932 piece by piece, for texts too large to hold at once: the
// pieces may be cut anywhere, and the output together is what
// CharsetToCp932 gives for the whole text.
class Cp932Decoder {
 public:
  // Whether the conversion of `charset` depends on the text, so that the
  // whole text must be scanned before decoding starts.
  static bool NeedsScan(std::string_view charset);

  // `scan` describes the whole text; it is read only when NeedsScan.
  Cp932Decoder(std::string_view charset, const ContentScan& scan);
  ~Cp932Decoder();
  Cp932Decoder(const Cp932Decoder&) = delete;
  Cp932Decoder& operator=(const Cp932Decoder&) = delete;

  // Whether the pieces are CP932 as they stand (Feed only copies them).
  bool identity() const { return route_ == Route::kIdentity; }

  // Appends the CP932 of the next piece to `out`.
  void Feed(std::string_view piece, std::string* out);
  // Appends what the last pieces left pending.
  void Finish(std::string* out);

 private:
  enum class Route { kIdentity, kIso2022Jp, kUtf8, kIconv };
  void FeedUtf8(std::string_view piece, std::string* out, bool last);
  void FeedIconv(std::string_view piece, std::string* out, bool last);

  Route route_ = Route::kIdentity;
  Iso2022JpDecoder jis_;
  iconv_t iconv_ = reinterpret_cast<iconv_t>(-1);
  std::string carry_;
  std::string utf8_;  // iconv's output before it becomes CP932
};

}  // namespace mirte::mail
