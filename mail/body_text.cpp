#include "body_text.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>

#include "text_codec.h"

namespace mirte::mail {

namespace {

bool IsAsciiBlank(unsigned char b) { return b == ' ' || b == '\t' || b == '\r' || b == '\n'; }

// Calls `each` with the transfer-decoded content of `part`, piece by piece,
// as GMime's own write_to_stream decodes it; stops early when `each`
// returns false. False when the content could not be read.
bool ReadDecoded(GMimeObject* part, const std::function<bool(std::string_view)>& each) {
  if (!GMIME_IS_PART(part)) return true;
  GMimeDataWrapper* wrapper = g_mime_part_get_content(GMIME_PART(part));
  if (wrapper == nullptr) return true;
  GMimeStream* source = g_mime_data_wrapper_get_stream(wrapper);
  if (source == nullptr) return true;
  g_mime_stream_reset(source);
  GMimeStream* stream = g_mime_stream_filter_new(source);
  switch (g_mime_data_wrapper_get_encoding(wrapper)) {
    case GMIME_CONTENT_ENCODING_BASE64:
    case GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE:
    case GMIME_CONTENT_ENCODING_UUENCODE: {
      GMimeFilter* filter =
          g_mime_filter_basic_new(g_mime_data_wrapper_get_encoding(wrapper), FALSE);
      g_mime_stream_filter_add(GMIME_STREAM_FILTER(stream), filter);
      g_object_unref(filter);
      break;
    }
    default:
      break;
  }
  bool ok = true;
  std::unique_ptr<char[]> buffer(new char[64u << 10]);  // not zero-filled
  while (!g_mime_stream_eos(stream)) {
    ssize_t n = g_mime_stream_read(stream, buffer.get(), 64u << 10);
    if (n < 0) {
      ok = false;
      break;
    }
    if (n > 0 && !each(std::string_view(buffer.get(), static_cast<size_t>(n)))) break;
  }
  g_object_unref(stream);
  g_mime_stream_reset(source);
  return ok;
}

}  // namespace

void TrailingBlanks::Add(std::string_view cp932) {
  size_t pos = length_;
  size_t i = 0;
  const size_t n = cp932.size();
  while (i < n) {
    // Eight ASCII bytes at a time: no lead byte among them, so only the
    // last byte that is not blank matters.
    if (!lead_pending_ && i + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, cp932.data() + i, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        for (size_t k = 8; k-- > 0;) {
          if (!IsAsciiBlank(static_cast<unsigned char>(cp932[i + k]))) {
            trimmed_ = pos + k + 1;
            break;
          }
        }
        i += 8;
        pos += 8;
        continue;
      }
    }
    unsigned char b = static_cast<unsigned char>(cp932[i]);
    if (!lead_pending_ && IsCp932LeadByte(b) && i + 1 < n &&
        static_cast<unsigned char>(cp932[i + 1]) >= 0x40) {
      // A whole two-byte character: text unless a full-width space.
      if (b != 0x81 || cp932[i + 1] != 0x40) trimmed_ = pos + 2;
      i += 2;
      pos += 2;
      continue;
    }
    if (lead_pending_) {
      lead_pending_ = false;
      if (b >= 0x40) {
        if (lead_ != 0x81 || b != 0x40) trimmed_ = pos + 1;  // not a full-width space
        ++i;
        ++pos;
        continue;
      }
      trimmed_ = pos;  // the lead byte stood alone: text
    }
    if (b < 0x40) {
      if (!IsAsciiBlank(b)) trimmed_ = pos + 1;
    } else if (IsCp932LeadByte(b)) {
      lead_pending_ = true;
      lead_ = b;
    } else {
      trimmed_ = pos + 1;
    }
    ++i;
    ++pos;
  }
  length_ = pos;
}

void BodyTextBuilder::Emit(std::string_view text) {
  blanks_.Add(text);
  size_t n = std::min(text.size(), capacity_ - kept_);
  if (n > 0) {
    std::memcpy(keep_ + kept_, text.data(), n);
    kept_ += n;
  }
}

namespace {
// Whether any of the eight bytes of `word` is zero, CR or LF.
bool HasLineByte(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  auto has_zero = [](uint64_t w) { return (w - kOnes) & ~w & kHighs; };
  return has_zero(word) || has_zero(word ^ (kOnes * '\r')) || has_zero(word ^ (kOnes * '\n'));
}
}  // namespace

void BodyTextBuilder::Add(std::string_view cp932) {
  size_t start = 0;
  for (size_t i = 0; i < cp932.size(); ++i) {
    // Most bytes are neither zero nor line ends: eight at a time.
    while (i + 8 <= cp932.size()) {
      uint64_t word;
      std::memcpy(&word, cp932.data() + i, 8);
      if (HasLineByte(word)) break;
      i += 8;
    }
    if (i >= cp932.size()) break;
    char c = cp932[i];
    if (c != '\0' && c != '\r' && c != '\n') continue;
    // Ordinary bytes go on as they are, in spans.
    if (i > start) {
      Emit(cp932.substr(start, i - start));
      after_cr_ = false;
    }
    start = i + 1;
    if (c == '\0') {
      after_cr_ = false;
    } else if (c == '\r') {
      Emit("\r\n");
      after_cr_ = true;
    } else {
      if (!after_cr_) Emit("\r\n");
      after_cr_ = false;
    }
  }
  if (start < cp932.size()) {
    Emit(cp932.substr(start));
    after_cr_ = false;
  }
}

BodySource::BodySource(GMimeObject* part, std::string charset)
    : part_(part), charset_(std::move(charset)) {
  if (part_ != nullptr) g_object_ref(part_);
}

BodySource::~BodySource() {
  if (part_ != nullptr) g_object_unref(part_);
}

std::shared_ptr<BodySource> BodySource::Measure(GMimeObject* part, size_t keep,
                                                std::string* prefix, size_t* length) {
  const char* charset =
      part != nullptr ? g_mime_object_get_content_type_parameter(part, "charset") : nullptr;
  std::shared_ptr<BodySource> source(new BodySource(part, charset ? charset : ""));
  if (part != nullptr && Cp932Decoder::NeedsScan(source->charset_)) {
    ReadDecoded(part, [&](std::string_view piece) {
      source->scan_.Feed(piece);
      return true;
    });
  }
  source->scan_.Finish();
  std::unique_ptr<char[]> kept(new char[keep]);  // not zero-filled
  BodyTextBuilder builder(kept.get(), keep);
  source->Convert(&builder, false);
  *length = builder.length();
  prefix->assign(kept.get(), std::min(builder.kept(), *length));
  return source;
}

void BodySource::Convert(BodyTextBuilder* builder, bool stop_when_full) const {
  if (part_ == nullptr) return;
  Cp932Decoder decoder(charset_, scan_);
  std::string cp932;
  ReadDecoded(part_, [&](std::string_view piece) {
    cp932.clear();
    decoder.Feed(piece, &cp932);
    builder->Add(cp932);
    return !(stop_when_full && builder->full());
  });
  cp932.clear();
  decoder.Finish(&cp932);
  builder->Add(cp932);
}

size_t BodySource::Write(char* area, size_t n) const {
  BodyTextBuilder builder(area, n);
  Convert(&builder, true);
  return builder.kept();
}

}  // namespace mirte::mail
