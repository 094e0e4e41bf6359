#include "body_text.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "text_codec.h"

namespace mirte::mail {

namespace {

bool IsAsciiBlank(unsigned char b) { return b == ' ' || b == '\t' || b == '\r' || b == '\n'; }

// Whether no byte of `text` has its high bit set.
bool IsAsciiText(std::string_view text) {
  const char* p = text.data();
  size_t n = text.size();
  uint64_t any = 0;
  for (; n >= 32; p += 32, n -= 32) {
    uint64_t w[4];
    std::memcpy(w, p, 32);
    any |= w[0] | w[1] | w[2] | w[3];
  }
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    any |= w;
  }
  for (; n > 0; ++p, --n) any |= static_cast<unsigned char>(*p);
  return (any & 0x8080808080808080ull) == 0;
}

// Whether any of the eight bytes of `word` is zero, CR or LF.
bool HasLineByte(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  auto has_zero = [](uint64_t w) { return (w - kOnes) & ~w & kHighs; };
  return has_zero(word) || has_zero(word ^ (kOnes * '\r')) || has_zero(word ^ (kOnes * '\n'));
}

// The position of the first zero byte, CR or LF in `text` from `i` on, or
// text.size(). Sixteen or eight bytes at a time: most bytes are none of
// these.
size_t FindLineByte(std::string_view text, size_t i) {
  const size_t n = text.size();
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128(), cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  while (i + 16 <= n) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(v, zero),
                                _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
    int mask = _mm_movemask_epi8(hits);
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    i += 16;
  }
#endif
  while (i + 8 <= n) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if (HasLineByte(word)) break;
    i += 8;
  }
  for (; i < n; ++i) {
    char c = text[i];
    if (c == '\0' || c == '\r' || c == '\n') return i;
  }
  return n;
}

constexpr size_t kPiece = 64u << 10;

// Calls `each` with the transfer-decoded content of `part`, piece by piece,
// as GMime's own write_to_stream decodes it; stops early when `each`
// returns false. False when the content could not be read.
bool ReadPartDecoded(GMimeObject* part, const std::function<bool(std::string_view)>& each) {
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
  std::unique_ptr<char[]> buffer(new char[kPiece]);  // not zero-filled
  while (!g_mime_stream_eos(stream)) {
    ssize_t n = g_mime_stream_read(stream, buffer.get(), kPiece);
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

// The same for content as it stands in the message: the steps of GMime's
// basic filter (g_mime_encoding_step, then _flush), without its streams.
bool ReadContentDecoded(std::string_view content, int encoding,
                        const std::function<bool(std::string_view)>& each) {
  if (encoding != GMIME_CONTENT_ENCODING_BASE64 &&
      encoding != GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE) {
    if (!content.empty()) each(content);
    return true;
  }
  GMimeEncoding state;
  g_mime_encoding_init_decode(&state, static_cast<GMimeContentEncoding>(encoding));
  std::unique_ptr<char[]> buffer(new char[g_mime_encoding_outlen(&state, kPiece)]);
  while (!content.empty()) {
    size_t n = std::min(content.size(), kPiece);
    size_t out = g_mime_encoding_step(&state, content.data(), n, buffer.get());
    content.remove_prefix(n);
    if (out > 0 && !each(std::string_view(buffer.get(), out))) return true;
  }
  size_t out = g_mime_encoding_flush(&state, nullptr, 0, buffer.get());
  if (out > 0) each(std::string_view(buffer.get(), out));
  return true;
}

}  // namespace

void TrailingBlanks::Add(std::string_view cp932) {
  if (!lead_pending_ && IsAsciiText(cp932)) {
    // No lead byte among them: only the last byte that is not blank matters.
    size_t k = cp932.size();
    while (k > 0 && IsAsciiBlank(static_cast<unsigned char>(cp932[k - 1]))) --k;
    if (k > 0) trimmed_ = length_ + k;
    length_ += cp932.size();
    return;
  }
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

void BodyTextBuilder::Add(std::string_view cp932) {
  // Text whose lines end in CR LF already goes on in one span: only zero
  // bytes, lone CRs and lone LFs break it.
  const size_t n = cp932.size();
  size_t start = 0;
  if (after_cr_ && n > 0 && cp932[0] == '\n') start = 1;  // a CR LF cut between pieces
  if (n > 0) after_cr_ = false;
  size_t i = start;
  while ((i = FindLineByte(cp932, i)) < n) {
    const char c = cp932[i];
    if (c == '\r' && i + 1 < n && cp932[i + 1] == '\n') {
      i += 2;
      continue;
    }
    if (i > start) Emit(cp932.substr(start, i - start));
    if (c != '\0') Emit("\r\n");
    after_cr_ = c == '\r';  // matters only at the piece's end
    start = ++i;
  }
  if (start < n) {
    Emit(cp932.substr(start));
    after_cr_ = false;
  }
}

BodySource::BodySource(GMimeObject* part, std::string_view content, int encoding,
                       std::string charset)
    : part_(part), content_(content), encoding_(encoding), charset_(std::move(charset)) {
  if (part_ != nullptr) g_object_ref(part_);
}

BodySource::~BodySource() {
  if (part_ != nullptr) g_object_unref(part_);
}

std::shared_ptr<BodySource> BodySource::Measure(GMimeObject* part, size_t keep,
                                                std::string* prefix, size_t* length) {
  const char* charset =
      part != nullptr ? g_mime_object_get_content_type_parameter(part, "charset") : nullptr;
  std::shared_ptr<BodySource> source(
      new BodySource(part, std::string_view(), GMIME_CONTENT_ENCODING_DEFAULT,
                     charset ? charset : ""));
  source->MeasureInto(keep, prefix, length);
  return source;
}

std::shared_ptr<BodySource> BodySource::Measure(std::string_view content, int encoding,
                                                std::string charset, size_t keep,
                                                std::string* prefix, size_t* length) {
  std::shared_ptr<BodySource> source(
      new BodySource(nullptr, content, encoding, std::move(charset)));
  source->MeasureInto(keep, prefix, length);
  if (*length > prefix->size()) {
    // More than the prefix may be asked for once the message is gone.
    source->content_copy_.assign(content);
    source->content_ = source->content_copy_;
  } else {
    source->content_ = std::string_view();
  }
  return source;
}

void BodySource::MeasureInto(size_t keep, std::string* prefix, size_t* length) {
  if (Cp932Decoder::NeedsScan(charset_)) {
    ReadDecoded([&](std::string_view piece) {
      scan_.Feed(piece);
      return true;
    });
  }
  scan_.Finish();
  std::unique_ptr<char[]> kept(new char[keep]);  // not zero-filled
  BodyTextBuilder builder(kept.get(), keep);
  Convert(&builder, false);
  *length = builder.length();
  prefix->assign(kept.get(), std::min(builder.kept(), *length));
}

bool BodySource::ReadDecoded(const std::function<bool(std::string_view)>& each) const {
  if (part_ != nullptr) return ReadPartDecoded(part_, each);
  return ReadContentDecoded(content_, encoding_, each);
}

void BodySource::Convert(BodyTextBuilder* builder, bool stop_when_full) const {
  Cp932Decoder decoder(charset_, scan_);
  if (decoder.identity()) {
    // Nothing to convert: the pieces are CP932 already.
    ReadDecoded([&](std::string_view piece) {
      builder->Add(piece);
      return !(stop_when_full && builder->full());
    });
    return;
  }
  std::string cp932;
  ReadDecoded([&](std::string_view piece) {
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
