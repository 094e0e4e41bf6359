#include "message.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "address.h"
#include "body_text.h"
#include "charset.h"
#include "content_type.h"
#include "header_block.h"
#include "loop_protection.h"
#include "raw_message.h"
#include "rfc2047.h"
#include "spool.h"
#include "text_codec.h"

namespace mirte::mail {

namespace {

// The raw value of the first field `name`; empty when there is none.
std::string_view RawHeader(GMimeObject* object, const char* name) {
  GMimeHeaderList* list = g_mime_object_get_header_list(object);
  GMimeHeader* h = list ? g_mime_header_list_get_header(list, name) : nullptr;
  const char* raw = h ? g_mime_header_get_raw_value(h) : nullptr;
  return raw ? std::string_view(raw) : std::string_view();
}

std::string_view RawValue(const RawField* field) {
  return field ? field->raw_value : std::string_view();
}

// Every field of the header, unfolded, in order: the decision must see
// them all, whatever their number, length or order.
std::vector<HeaderField> AllFields(GMimeObject* object) {
  std::vector<HeaderField> fields;
  GMimeHeaderList* list = g_mime_object_get_header_list(object);
  if (list == nullptr) return fields;
  int count = g_mime_header_list_get_count(list);
  fields.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    GMimeHeader* h = g_mime_header_list_get_header_at(list, i);
    const char* name = g_mime_header_get_name(h);
    if (name == nullptr) continue;
    const char* raw = g_mime_header_get_raw_value(h);
    fields.push_back({name, UnfoldedValue(raw ? raw : "")});
  }
  return fields;
}

bool IsType(GMimeObject* part, const char* type, const char* subtype) {
  GMimeContentType* t = g_mime_object_get_content_type(part);
  return t != nullptr && g_mime_content_type_is_type(t, type, subtype);
}

// Notes what a part of the message's own of type `type` tells.
void NoteOwnPart(const ContentType& type, MessageFacts* facts) {
  auto is = [&type](const char* media, const char* subtype) { return type.Is(media, subtype); };
  // RFC 3464, RFC 6533, RFC 8098, RFC 5965.
  for (const char* report : {"delivery-status", "global-delivery-status", "disposition-notification",
                             "global-disposition-notification", "feedback-report"}) {
    if (is("message", report)) facts->report_part = true;
  }
  if (is("message", "rfc822") || is("message", "global") || is("text", "rfc822-headers") ||
      is("message", "global-headers")) {
    facts->returned_message = true;
  }
}

// The media type of `object`, lower case ("multipart/report"); empty when
// it has none.
std::string MediaType(GMimeObject* object) {
  GMimeContentType* type = object ? g_mime_object_get_content_type(object) : nullptr;
  const char* media = type ? g_mime_content_type_get_media_type(type) : nullptr;
  const char* subtype = type ? g_mime_content_type_get_media_subtype(type) : nullptr;
  if (media == nullptr) return std::string();
  std::string text = std::string(media) + "/" + (subtype ? subtype : "");
  for (char& c : text) c = g_ascii_tolower(c);
  return text;
}

// Notes the report parts and returned messages among the message's own
// parts. An attached message is not entered: its parts are another
// message's. RawMessageWriter lets no message through with more parts than
// kMaxParts, however they nest.
void NoteOwnParts(GMimeObject* object, int depth, MessageFacts* facts) {
  if (object == nullptr) return;
  if (depth > RawMessageWriter::kMaxParts) {
    facts->unread = "parts: nested too deep";
    return;
  }
  if (GMIME_IS_MULTIPART(object)) {
    GMimeMultipart* mp = GMIME_MULTIPART(object);
    int n = g_mime_multipart_get_count(mp);
    for (int i = 0; i < n; ++i) NoteOwnParts(g_mime_multipart_get_part(mp, i), depth + 1, facts);
    return;
  }
  const std::string media_type = MediaType(object);
  if (media_type.empty()) return;
  const size_t slash = media_type.find('/');
  NoteOwnPart({media_type.substr(0, slash), media_type.substr(slash + 1), "", ""}, facts);
}

// The first mailbox of the first From field, bare. Only a field that
// GMime's strict parser reads whole names a sender: of a field it reads
// only in part ("taro@example.jp, (x": an unclosed comment) nothing is
// taken, since what the rest would have said is not known, and the paths
// that read messages must take the same. Japanese phones' addresses with
// dots that RFC 5322 forbids, and From fields whose name holds raw escape
// sequences, defeat the strict parser; they are read leniently (address.h).
std::string Sender(std::string_view raw_from) {
  InternetAddressList* list =
      raw_from.empty() ? nullptr : internet_address_list_parse(nullptr, std::string(raw_from).c_str());
  int n = list == nullptr ? 0 : internet_address_list_length(list);
  for (int i = 0; i < n; ++i) {
    InternetAddress* a = internet_address_list_get_address(list, i);
    if (!INTERNET_ADDRESS_IS_MAILBOX(a)) continue;
    const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a));
    std::string sender;
    if (addr != nullptr && *addr != '\0') {
      // A quoted local part of nothing but dots and atext is the carriers'
      // form written correctly: keep the bare form they show.
      sender = *addr == '"' ? CarrierAddress(addr) : std::string();
      bool lossless = true;
      if (sender.empty()) sender = Utf8ToCp932(addr, &lossless);
      // An address that CP932 cannot hold is not one a reply can go to.
      if (!lossless) sender.clear();
    }
    g_object_unref(list);
    return sender;
  }
  if (list != nullptr) g_object_unref(list);
  // Raw ISO-2022-JP in the name is read first: its escapes hold "(".
  std::string raw(raw_from);
  raw.erase(std::remove_if(raw.begin(), raw.end(), [](char c) { return c == '\r' || c == '\n'; }),
            raw.end());
  return LenientAddress(UndeclaredToCp932(raw));
}

bool IsAttachment(GMimeObject* part) {
  return GMIME_IS_PART(part) && g_mime_part_is_attachment(GMIME_PART(part));
}

bool IsTextType(GMimeObject* part, const char* subtype) {
  GMimeContentType* type = g_mime_object_get_content_type(part);
  return type != nullptr && g_mime_content_type_is_type(type, "text", subtype);
}

// The first leaf part that is text of `subtype` and not an attachment.
GMimeObject* FindTextPart(GMimeObject* object, const char* subtype, int depth) {
  if (object == nullptr || depth > 32) return nullptr;
  if (GMIME_IS_MULTIPART(object)) {
    GMimeMultipart* mp = GMIME_MULTIPART(object);
    int n = g_mime_multipart_get_count(mp);
    for (int i = 0; i < n; ++i) {
      GMimeObject* found =
          FindTextPart(g_mime_multipart_get_part(mp, i), subtype, depth + 1);
      if (found != nullptr) return found;
    }
    return nullptr;
  }
  if (GMIME_IS_PART(object) && IsTextType(object, subtype) && !IsAttachment(object)) {
    return object;
  }
  return nullptr;
}

// The part that holds the body text: a single part whatever its type, else
// the first plain-text part, else the first text part.
GMimeObject* BodyPart(GMimeMessage* message) {
  GMimeObject* top = g_mime_message_get_mime_part(message);
  if (top == nullptr || !GMIME_IS_MULTIPART(top)) return top;
  GMimeObject* part = FindTextPart(top, "plain", 0);
  return part != nullptr ? part : FindTextPart(top, "*", 0);
}

}  // namespace

void InitMessageParsing() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

void TrimTrailingBlanks(std::string* text) {
  TrailingBlanks blanks;
  blanks.Add(*text);
  text->resize(blanks.trimmed_length());
}

namespace {

// The message in `raw` (finished), parsed by GMime; null when the bytes are
// no message at all.
GMimeMessage* ConstructMessage(Spool& raw) {
  if (!raw.Flush()) return nullptr;
  GMimeStream* stream = nullptr;
  if (const std::string* memory = raw.memory()) {
    stream = g_mime_stream_mem_new_with_buffer(memory->data(), memory->size());
  } else {
    int fd = raw.DuplicateFile();
    if (fd < 0) return nullptr;
    // Seekable: the parts refer to the file instead of copies in memory.
    stream = g_mime_stream_fs_new_with_bounds(fd, 0, -1);
  }
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  g_object_unref(stream);
  GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
  g_object_unref(parser);
  return message;
}

// Courier's POP3 server, asked by a client that did not send UTF8 (RFC
// 6856) for a message whose header holds raw 8-bit bytes, sends instead a
// notice "From: Mail Delivery Subsystem <postmaster>" (no domain), "Subject:
// Cannot display Unicode content", with the message attached as
// message/global. Returns that part, or null when `message` is no such
// notice.
GMimeObject* CourierOriginal(GMimeMessage* message) {
  InternetAddressList* from = g_mime_message_get_from(message);
  if (from == nullptr || internet_address_list_length(from) != 1) return nullptr;
  InternetAddress* a = internet_address_list_get_address(from, 0);
  if (!INTERNET_ADDRESS_IS_MAILBOX(a)) return nullptr;
  const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a));
  if (addr == nullptr || std::strcmp(addr, "postmaster") != 0) return nullptr;
  if (UnfoldedValue(RawHeader(GMIME_OBJECT(message), "Subject")) != "Cannot display Unicode content") {
    return nullptr;
  }
  GMimeObject* top = g_mime_message_get_mime_part(message);
  if (top == nullptr || !GMIME_IS_MULTIPART(top)) return nullptr;
  GMimeMultipart* mp = GMIME_MULTIPART(top);
  for (int i = 0; i < g_mime_multipart_get_count(mp); ++i) {
    GMimeObject* part = g_mime_multipart_get_part(mp, i);
    if (IsType(part, "message", "global")) return part;
  }
  return nullptr;
}

// The decoded content of a part GMime keeps as data; empty when there is
// none.
std::string ContentBytes(GMimeObject* part) {
  if (!GMIME_IS_PART(part) || g_mime_part_get_content(GMIME_PART(part)) == nullptr) {
    return std::string();
  }
  GMimeStream* stream = g_mime_stream_mem_new();
  g_mime_data_wrapper_write_to_stream(g_mime_part_get_content(GMIME_PART(part)), stream);
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
  std::string content(reinterpret_cast<const char*>(bytes->data), bytes->len);
  g_object_unref(stream);
  return content;
}

// The texts that tell which message this is, from their fields' raw values.
void SetIdentifyingFields(std::string_view subject, std::string_view message_id,
                          std::string_view date, FetchedMessage* out) {
  size_t blanks = subject.find_first_not_of(" \t");  // after the colon
  if (blanks != std::string_view::npos) subject.remove_prefix(blanks);
  if (!subject.empty()) out->subject = DecodeHeaderText(subject);
  out->message_id = UndeclaredToCp932(UnfoldedValue(message_id));
  out->date = UndeclaredToCp932(UnfoldedValue(date));
}

// A message of one part that is no attached message, read without GMime's
// object tree: its header straight from the bytes (header_block.h), its
// content type, transfer encoding and sender parsed by GMime from their
// fields alone, its content decoded as GMime's filters do. Gives what the
// whole parser gives for such a message. False when the message needs the
// whole parser: several parts, an attached message, uuencoded content, or
// a header that GMime might read otherwise; `out` is then left as it was.
bool ParseOnePart(std::string_view raw, std::string_view unread, FetchedMessage* out) {
  HeaderBlock block;
  if (!ReadHeaderBlock(raw, &block)) return false;
  const RawField* type_field = block.FindContent("Content-Type");
  const ContentType type =
      type_field ? ReadContentType(type_field->raw_value) : ContentType{"text", "plain", "", ""};
  if (type.media.empty() || type.media == "multipart" || type.media == "message") return false;
  GMimeContentEncoding encoding = GMIME_CONTENT_ENCODING_DEFAULT;
  if (const RawField* cte = block.FindContent("Content-Transfer-Encoding")) {
    encoding = g_mime_content_encoding_from_string(UnfoldedValue(cte->raw_value).c_str());
  }
  if (encoding == GMIME_CONTENT_ENCODING_UUENCODE) return false;

  SetIdentifyingFields(RawValue(block.Find("Subject")), RawValue(block.Find("Message-ID")),
                       RawValue(block.Find("Date")), out);
  out->from = Sender(RawValue(block.Find("From")));

  MessageFacts facts;
  facts.fields.reserve(block.fields.size());
  for (const RawField& f : block.fields) facts.fields.push_back({std::string(f.name), UnfoldedValue(f.raw_value)});
  facts.from = out->from;
  facts.subject = out->subject;
  facts.own_type = type.media + "/" + type.subtype;
  facts.unread = unread;
  NoteOwnPart(type, &facts);
  out->automatic = AutomaticMark(facts);

  out->body_source = BodySource::Measure(block.content, encoding, type.charset, kBodyKept,
                                         &out->body, &out->body_length);
  return true;
}

// Reads `message` from GMime's whole tree; `unread` is what its writer
// could not keep (Spool::unread).
void ReadWholly(GMimeMessage* message, std::string_view unread, FetchedMessage* out) {
  GMimeObject* object = GMIME_OBJECT(message);
  SetIdentifyingFields(RawHeader(object, "Subject"), RawHeader(object, "Message-ID"),
                       RawHeader(object, "Date"), out);
  out->from = Sender(RawHeader(object, "From"));

  MessageFacts facts;
  facts.fields = AllFields(object);
  facts.from = out->from;
  facts.subject = out->subject;
  facts.own_type = MediaType(g_mime_message_get_mime_part(message));
  facts.unread = unread;
  NoteOwnParts(g_mime_message_get_mime_part(message), 0, &facts);
  out->automatic = AutomaticMark(facts);

  out->body_source = BodySource::Measure(BodyPart(message), kBodyKept, &out->body,
                                         &out->body_length);
}

bool Parse(Spool& raw, FetchedMessage* out, bool outermost, bool one_part_read_alone) {
  *out = FetchedMessage();
  if (const std::string* memory = raw.memory();
      memory != nullptr && one_part_read_alone && ParseOnePart(*memory, raw.unread(), out)) {
    return true;
  }
  GMimeMessage* message = ConstructMessage(raw);
  if (message == nullptr) return false;
  GMimeObject* original = outermost ? CourierOriginal(message) : nullptr;
  GMimeMessage* inner = original != nullptr && GMIME_IS_MESSAGE_PART(original)
                            ? g_mime_message_part_get_message(GMIME_MESSAGE_PART(original))
                            : nullptr;
  if (inner != nullptr) {
    // Read where it stands: written out and parsed again, a header that
    // GMime cannot write back as it read it (a zero byte in a field) would
    // give the message another structure.
    ReadWholly(inner, raw.unread(), out);
    g_object_unref(message);
    return true;
  }
  if (original != nullptr) {
    // Kept by GMime as transfer-encoded data: parsed from its bytes.
    std::string bytes = ContentBytes(original);
    if (!bytes.empty()) {
      Spool spool;
      RawMessageWriter writer(&spool, SIZE_MAX, RawMessageWriter::Contents::kRead);
      writer.Write(bytes);
      writer.Finish();
      if (spool.unread().empty()) spool.set_unread(raw.unread());
      if (Parse(spool, out, false, one_part_read_alone)) {
        g_object_unref(message);
        return true;
      }
    }
  }
  ReadWholly(message, raw.unread(), out);
  g_object_unref(message);
  return true;
}

}  // namespace

bool ParseMessage(std::string_view raw, FetchedMessage* out) {
  Spool spool;
  RawMessageWriter writer(&spool, SIZE_MAX, RawMessageWriter::Contents::kRead);
  writer.Write(raw);
  writer.Finish();
  return ParseMessage(spool, out);
}

bool ParseMessage(Spool& raw, FetchedMessage* out) {
  InitMessageParsing();
  return Parse(raw, out, true, true);
}

bool ParseHeader(Spool& raw, FetchedMessage* out, bool* parts_unseen) {
  InitMessageParsing();
  // What only the body could show: the parts of a multipart (a report
  // among them), or the message that an attached message or a server's
  // stand-in holds.
  *parts_unseen = true;
  if (const std::string* memory = raw.memory()) {
    HeaderBlock block;
    if (ReadHeaderBlock(*memory, &block)) {
      const RawField* type_field = block.FindContent("Content-Type");
      const ContentType type = type_field ? ReadContentType(type_field->raw_value)
                                          : ContentType{"text", "plain", "", ""};
      *parts_unseen = type.media.empty() || type.media == "multipart" || type.media == "message";
    }
  }
  bool parsed = Parse(raw, out, false, true);
  out->body.clear();
  out->body_length = 0;
  out->body_source.reset();
  return parsed;
}

bool ParseMessageWholly(std::string_view raw, FetchedMessage* out) {
  InitMessageParsing();
  Spool spool;
  RawMessageWriter writer(&spool, SIZE_MAX);
  writer.Write(raw);
  writer.Finish();
  return Parse(spool, out, true, false);
}

size_t CopyBody(const FetchedMessage& message, char* area, size_t size) {
  size_t n = std::min(message.body_length, size - 1);
  if (n <= message.body.size()) {
    std::memcpy(area, message.body.data(), n);
  } else if (message.body_source != nullptr) {
    n = message.body_source->Write(area, n);
  } else {
    n = 0;
  }
  if (n < message.body_length) {
    // Cut short: not inside a two-byte character.
    size_t i = 0;
    while (i < n) {
      size_t step = IsCp932LeadByte(static_cast<unsigned char>(area[i])) ? 2 : 1;
      if (i + step > n) break;
      i += step;
    }
    n = i;
  }
  area[n] = '\0';
  return n;
}

}  // namespace mirte::mail
