// The body text of a fetched message, as the program sees it: CP932, CR LF
// line ends, no zero bytes, trailing blanks removed. It is built piece by
// piece from the decoded content, so that its length is known exactly
// without the text ever being held whole: only its first bytes are kept,
// and the rest is made again from the message when someone asks for it.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "charset.h"

typedef struct _GMimeObject GMimeObject;

namespace mirte::mail {

// Where the trailing blanks of CP932 text begin: spaces, tabs, CR, LF and
// full-width spaces (81 40) at its end. Fed piece by piece; a byte below
// 0x40 is never the second half of a two-byte character, so the walk needs
// no look-back.
class TrailingBlanks {
 public:
  void Add(std::string_view cp932);
  size_t length() const { return length_; }
  // The length without the trailing blanks.
  size_t trimmed_length() const { return lead_pending_ ? length_ : trimmed_; }

 private:
  size_t length_ = 0;
  size_t trimmed_ = 0;
  bool lead_pending_ = false;
  unsigned char lead_ = 0;
};

// Turns CP932 pieces into the body text: CR, LF and CR LF become CR LF,
// zero bytes go. Keeps the first `capacity` bytes of the text in `keep`
// (which may be null when capacity is 0) and counts the rest.
class BodyTextBuilder {
 public:
  BodyTextBuilder(char* keep, size_t capacity) : keep_(keep), capacity_(capacity) {}

  void Add(std::string_view cp932);
  // The text's length so far, trailing blanks not counted.
  size_t length() const { return blanks_.trimmed_length(); }
  size_t kept() const { return kept_; }
  bool full() const { return kept_ == capacity_; }

 private:
  void Emit(std::string_view text);

  char* keep_;
  size_t capacity_;
  size_t kept_ = 0;
  bool after_cr_ = false;
  TrailingBlanks blanks_;
};

// The body text of one MIME part, measured once and made again on demand.
class BodySource {
 public:
  // Reads the part's content through (twice where the charset's conversion
  // depends on the whole text), keeping the first `keep` bytes of the body
  // text in `prefix` and its length in `length`. A null part has an empty
  // body.
  static std::shared_ptr<BodySource> Measure(GMimeObject* part, size_t keep,
                                             std::string* prefix, size_t* length);
  // The same for a part's content as it stands in the message, with its
  // transfer encoding (a GMimeContentEncoding other than uuencode) and the
  // charset it declares. The content is copied only when the body text is
  // longer than `keep`.
  static std::shared_ptr<BodySource> Measure(std::string_view content, int encoding,
                                             std::string charset, size_t keep,
                                             std::string* prefix, size_t* length);
  ~BodySource();
  BodySource(const BodySource&) = delete;
  BodySource& operator=(const BodySource&) = delete;

  // Writes the first `n` bytes of the body text into `area`; returns how
  // many were written (fewer only when the content can no longer be read).
  size_t Write(char* area, size_t n) const;

 private:
  BodySource(GMimeObject* part, std::string_view content, int encoding, std::string charset);
  void MeasureInto(size_t keep, std::string* prefix, size_t* length);
  // Calls `each` with the transfer-decoded content piece by piece; stops
  // early when `each` returns false. False when it could not be read.
  bool ReadDecoded(const std::function<bool(std::string_view)>& each) const;
  void Convert(BodyTextBuilder* builder, bool stop_when_full) const;

  GMimeObject* part_;  // a reference of our own, or null
  // Without a part: the content as it stands, and its transfer encoding.
  std::string_view content_;
  std::string content_copy_;
  int encoding_;
  std::string charset_;
  ContentScan scan_;
};

}  // namespace mirte::mail
