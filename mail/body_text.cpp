#include "body_text.h"

#include <gmime/gmime.h>

#include <algorithm>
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
  auto buffer = std::make_unique<char[]>(64u << 10);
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
  for (char ch : cp932) {
    unsigned char b = static_cast<unsigned char>(ch);
    if (lead_pending_) {
      lead_pending_ = false;
      if (b >= 0x40) {
        if (lead_ != 0x81 || b != 0x40) trimmed_ = pos + 1;  // not a full-width space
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
    ++pos;
  }
  length_ = pos;
}

void BodyTextBuilder::Add(std::string_view cp932) {
  out_.clear();
  out_.reserve(cp932.size() + cp932.size() / 16 + 2);
  for (char c : cp932) {
    if (c == '\0') {
      after_cr_ = false;
    } else if (c == '\r') {
      out_.append("\r\n");
      after_cr_ = true;
    } else if (c == '\n') {
      if (!after_cr_) out_.append("\r\n");
      after_cr_ = false;
    } else {
      out_.push_back(c);
      after_cr_ = false;
    }
  }
  blanks_.Add(out_);
  size_t n = std::min(out_.size(), capacity_ - kept_);
  if (n > 0) {
    std::memcpy(keep_ + kept_, out_.data(), n);
    kept_ += n;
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
  prefix->assign(keep, '\0');
  BodyTextBuilder builder(prefix->data(), keep);
  source->Convert(&builder, false);
  *length = builder.length();
  prefix->resize(std::min(builder.kept(), *length));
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
