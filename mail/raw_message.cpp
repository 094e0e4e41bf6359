#include "raw_message.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <cstring>

#include "content_type.h"
#include "header_block.h"
#include "loop_protection.h"
#include "message.h"

namespace mirte::mail {

namespace {

// Lines this long or longer are never boundary lines here (a boundary is at
// most 70 characters, RFC 2046 §5.1.1).
constexpr size_t kHeadMax = 256;
// Of the fields that shape the structure, this much is kept for parsing.
constexpr size_t kCaptureMax = 8192;
// The interpreted fields inside the message: only their structure matters.
constexpr size_t kNestedInterpretedMax = 512;

// The fields GMime 3.2 interprets as it parses (gmime-message.c,
// gmime-object.c, gmime-part.c), with what the message's own header keeps
// of each: enough for every real message, small enough that the parser's
// time stays short.
struct Interpreted {
  const char* name;
  size_t top_level_cap;
};
constexpr Interpreted kInterpreted[] = {
    {"From", 2048},        {"Sender", 2048},
    {"Reply-To", 2048},    {"To", 2048},
    {"Cc", 2048},          {"Bcc", 2048},
    {"Subject", 16384},    {"Date", 1024},
    {"Message-Id", 65536}, {"MIME-Version", 256},
    {"Content-Type", 4096}, {"Content-Disposition", 4096},
    {"Content-Id", 1024},  {"Content-Transfer-Encoding", 256},
    {"Content-Description", 256}, {"Content-Location", 1024},
    {"Content-Md5", 256},
};

bool IsLwsp(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool OnlyLwsp(std::string_view s) {
  return std::all_of(s.begin(), s.end(), IsLwsp);
}

// The field name of a header line ("Name:" with optional blanks before the
// colon), or empty.
std::string_view FieldName(std::string_view line) {
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return {};
  std::string_view name = line.substr(0, colon);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
  return name;
}

// ASCII letters only, whatever the locale: field names are ASCII.
bool IEquals(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [&](char x, char y) { return lower(x) == lower(y); });
}

// The value of a kept field: after the colon, line ends removed.
std::string FieldValue(const std::string& field) {
  size_t colon = field.find(':');
  std::string value;
  if (colon == std::string::npos) return value;
  for (size_t i = colon + 1; i < field.size(); ++i) {
    if (field[i] != '\r' && field[i] != '\n') value.push_back(field[i]);
  }
  return value;
}

std::string TooManyParts() {
  return "parts: more than " + std::to_string(RawMessageWriter::kMaxParts - 1);
}

bool IsMessageSubtype(std::string_view subtype) {
  for (const char* s : {"rfc822", "rfc2822", "global", "news"}) {
    if (subtype == s) return true;
  }
  return false;
}

}  // namespace

size_t RawMessageWriter::FieldCap(std::string_view name, bool top_level, unsigned* seen,
                                  bool* interpreted) {
  for (size_t i = 0; i < std::size(kInterpreted); ++i) {
    if (!IEquals(name, kInterpreted[i].name)) continue;
    *interpreted = true;
    unsigned bit = 1u << i;
    if (*seen & bit) return 0;
    *seen |= bit;
    return top_level ? kInterpreted[i].top_level_cap : kNestedInterpretedMax;
  }
  *interpreted = false;
  return top_level ? kFieldMax : kNestedFieldMax;
}

RawMessageWriter::RawMessageWriter(Spool* out, size_t max_bytes, Contents contents)
    : out_(out), max_bytes_(max_bytes), keep_unread_(contents == Contents::kAll) {
  InitMessageParsing();  // the structure's fields are read with GMime
}

void RawMessageWriter::EmitContent(std::string_view bytes) {
  if (!dropping_) Emit(bytes);
}

void RawMessageWriter::LeaveUnread(std::string why) {
  cut_ = true;
  if (out_->unread().empty()) out_->set_unread(std::move(why));
}

void RawMessageWriter::Emit(std::string_view bytes) {
  if (bytes.empty()) return;
  if (bytes.size() > max_bytes_ - std::min(total_, max_bytes_)) {
    bytes = bytes.substr(0, max_bytes_ - std::min(total_, max_bytes_));
    LeaveUnread("message: larger than " + std::to_string(max_bytes_) + " bytes");
    if (bytes.empty()) return;
  }
  total_ += bytes.size();
  out_->Append(bytes);
}

void RawMessageWriter::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    if (!in_header_ && levels_.empty()) {
      // No boundary is awaited and no header block can start: the rest of
      // the message is body text as it stands, whatever its lines hold.
      if (kind_ == Kind::kUnknown && !head_.empty()) DecideKind();
      EmitContent(bytes);
      kind_ = bytes.back() == '\n' ? Kind::kUnknown : Kind::kBody;
      return;
    }
    const void* lf = std::memchr(bytes.data(), '\n', bytes.size());
    size_t take = lf ? static_cast<const char*>(lf) - bytes.data() + 1 : bytes.size();
    TakeLineBytes(bytes.substr(0, take));
    if (lf) EndLine();
    bytes.remove_prefix(take);
  }
}

void RawMessageWriter::Finish() {
  if (kind_ == Kind::kUnknown && !head_.empty()) DecideKind();
  if (fate_ == Fate::kWeighed) WeighField();
  out_->Flush();
}

// Bytes of the current line; its line end, when among them, comes last.
void RawMessageWriter::TakeLineBytes(std::string_view bytes) {
  if (kind_ == Kind::kUnknown) {
    if (!in_header_ && head_.empty() && bytes[0] != '-') {
      kind_ = Kind::kBody;  // cannot be a boundary line
    } else {
      // The line waits until its kind is known, since that decides what of
      // it is kept.
      size_t n = std::min(kHeadMax - head_.size(), bytes.size());
      head_.append(bytes.data(), n);
      bytes.remove_prefix(n);
      if (head_.size() < kHeadMax) return;
      DecideKind();
    }
  }
  if (kind_ == Kind::kBody) {
    EmitContent(bytes);
  } else {
    KeepFieldBytes(bytes);
  }
}

// Bytes of a header field line, kept within the field's share.
void RawMessageWriter::KeepFieldBytes(std::string_view bytes) {
  if (bytes.empty()) return;
  if (fate_ == Fate::kWeighed) {
    weighed_.append(bytes.substr(0, kFieldMax - std::min(kFieldMax, weighed_.size())));
    cut_ = true;
    return;
  }
  size_t allowed = 0;
  if (!line_cut_ && fate_ == Fate::kKept) {
    allowed = std::min(field_cap_ - std::min(field_cap_, field_bytes_), bytes.size());
  }
  std::string_view kept = bytes.substr(0, allowed);
  if (!kept.empty()) {
    Emit(kept);
    field_bytes_ += kept.size();
    block_bytes_ += kept.size();
    line_kept_ += kept.size();
    if (capture_ != nullptr && capture_->size() < kCaptureMax) {
      capture_->append(kept.substr(0, kCaptureMax - capture_->size()));
    }
    last_kept_cr_ = kept.back() == '\r';
  }
  if (allowed < bytes.size()) {
    line_cut_ = true;
    cut_ = true;
  }
}

void RawMessageWriter::BeginField(std::string_view line) {
  std::string_view name = FieldName(line);
  field_bytes_ = 0;
  bool interpreted = false;
  field_cap_ = FieldCap(name, top_level_, &seen_fields_, &interpreted);
  const size_t block_max = top_level_ ? kBlockMax : kNestedBlockMax;
  if (field_cap_ == 0) {
    fate_ = Fate::kDropped;
  } else if (interpreted || block_bytes_ < block_max) {
    fate_ = Fate::kKept;
  } else {
    // Fields inside the message are read only for the structure, which the
    // interpreted ones give.
    fate_ = top_level_ ? Fate::kWeighed : Fate::kDropped;
  }
  capture_ = nullptr;
  if (fate_ != Fate::kKept) return;
  if (IEquals(name, "Content-Type") && content_type_.empty()) {
    capture_ = &content_type_;
  } else if (IEquals(name, "Content-Transfer-Encoding") && transfer_encoding_.empty()) {
    capture_ = &transfer_encoding_;
  }
}

void RawMessageWriter::WeighField() {
  fate_ = Fate::kDropped;
  std::string field = std::move(weighed_);
  weighed_.clear();
  const size_t colon = field.find(':');
  if (colon == std::string::npos) return;
  bool postmaster = false;
  const bool marks =
      !FieldMark({std::string(FieldName(field)), UnfoldedValue(std::string_view(field).substr(colon + 1))},
                 &postmaster)
           .empty();
  if (!(marks && !kept_mark_) && !(postmaster && !kept_postmaster_)) return;
  kept_mark_ = kept_mark_ || marks;
  kept_postmaster_ = kept_postmaster_ || postmaster;
  Emit(field);
  if (field.back() != '\n') Emit(field.back() == '\r' ? "\n" : "\r\n");
}

void RawMessageWriter::DecideKind() {
  std::string_view line = head_;
  bool complete = !line.empty() && line.back() == '\n';
  bool close = false;
  size_t level = 0;
  if (complete && in_header_ && (line == "\n" || line == "\r\n")) {
    kind_ = Kind::kBlank;
  } else if (complete && line.rfind("--", 0) == 0 && MatchesBoundary(&close, &level)) {
    kind_ = close ? Kind::kCloseBoundary : Kind::kBoundary;
  } else if (!in_header_) {
    kind_ = Kind::kBody;
  } else if (line[0] == ' ' || line[0] == '\t') {
    kind_ = Kind::kFolded;
  } else {
    kind_ = Kind::kField;
  }
  // A line that is no continuation ends the field before it.
  if (kind_ != Kind::kFolded && fate_ == Fate::kWeighed) WeighField();
  if (kind_ == Kind::kField) BeginField(line);
  std::string head = std::move(head_);
  head_.clear();
  switch (kind_) {
    case Kind::kField:
    case Kind::kFolded:
      KeepFieldBytes(head);
      break;
    case Kind::kBlank:
      Emit(head);
      EndHeaderBlock();
      break;
    case Kind::kBoundary:
      if (StartHeaderBlock(levels_[level].digest)) {
        levels_.resize(level + 1);
        after_boundary_ = true;
        Emit(head);
      } else {
        // One part too many: the line becomes text of the part before (a
        // header block in progress is ended first, by an empty line).
        if (in_header_) Emit("\r\n");
        EmitContent(" ");
        EmitContent(head);
        in_header_ = false;
        LeaveUnread(TooManyParts());
      }
      break;
    case Kind::kCloseBoundary:
      // A boundary also ends a header block that has no blank line.
      Emit(head);
      levels_.resize(level);
      in_header_ = false;
      dropping_ = false;
      break;
    default:
      EmitContent(head);
      break;
  }
}

bool RawMessageWriter::MatchesBoundary(bool* close, size_t* level) const {
  std::string_view line = head_;
  // Innermost first, the closing form before the opening one, as GMime.
  for (size_t i = levels_.size(); i-- > 0;) {
    const std::string& d = levels_[i].delimiter;
    if (line.size() < d.size() || line.compare(0, d.size(), d) != 0) continue;
    std::string_view rest = line.substr(d.size());
    if (rest.rfind("--", 0) == 0 && OnlyLwsp(rest.substr(2))) {
      *close = true;
      *level = i;
      return true;
    }
    if (OnlyLwsp(rest)) {
      *close = false;
      *level = i;
      return true;
    }
  }
  return false;
}

void RawMessageWriter::EndLine() {
  if (kind_ == Kind::kUnknown) DecideKind();
  // A header line cut short still ends as a line; one dropped whole is gone.
  if (line_cut_ && line_kept_ > 0) Emit(last_kept_cr_ ? "\n" : "\r\n");
  kind_ = Kind::kUnknown;
  line_cut_ = false;
  line_kept_ = 0;
  last_kept_cr_ = false;
}

bool RawMessageWriter::StartHeaderBlock(bool digest_parent) {
  if (blocks_ >= kMaxParts) return false;
  ++blocks_;
  in_header_ = true;
  after_boundary_ = false;
  dropping_ = false;
  top_level_ = false;
  block_bytes_ = 0;
  field_bytes_ = 0;
  field_cap_ = kNestedFieldMax;
  fate_ = Fate::kKept;
  seen_fields_ = 0;
  digest_parent_ = digest_parent;
  capture_ = nullptr;
  content_type_.clear();
  transfer_encoding_.clear();
  return true;
}

void RawMessageWriter::EndHeaderBlock() {
  in_header_ = false;
  capture_ = nullptr;
  std::string type_text = FieldValue(content_type_);
  if (type_text.empty()) type_text = digest_parent_ ? "message/rfc822" : "text/plain";
  const ContentType type = ReadContentType(type_text);
  // A part of a multipart that is no text, message or multipart is read
  // by nobody (the body text is a text part's, the decision needs the
  // parts' types only): its content is not kept, so that GMime is not spent
  // on it.
  dropping_ = !keep_unread_ && after_boundary_ && type.media != "text" &&
              type.media != "message" && type.media != "multipart" && !type.media.empty();
  if (type.media == "multipart") {
    if (!type.boundary.empty()) {
      levels_.push_back({"--" + type.boundary, type.subtype == "digest"});
    }
  } else if (type.media == "message" && IsMessageSubtype(type.subtype)) {
    // An attached message starts with a header block of its own, unless
    // it is transfer-encoded (GMime then keeps it as opaque data).
    GMimeContentEncoding encoding = g_mime_content_encoding_from_string(
        FieldValue(transfer_encoding_).c_str());
    if (encoding != GMIME_CONTENT_ENCODING_BASE64 &&
        encoding != GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE &&
        encoding != GMIME_CONTENT_ENCODING_UUENCODE && !StartHeaderBlock(false)) {
      // One block too many: an empty header makes the rest its text.
      Emit("\r\n");
      LeaveUnread(TooManyParts());
    }
  }
}

}  // namespace mirte::mail
