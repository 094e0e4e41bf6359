// Receives a message as it arrives (dot-stuffing undone, line ends as sent)
// and keeps it in a Spool for parsing, so that neither memory nor parsing
// time grows faster than the message:
//  - the message itself goes to the spool (memory, then a temporary file);
//  - header blocks are cut, because GMime holds a header block in memory
//    and takes time growing with the square of a field's length for the
//    fields it interprets (the address fields, Subject, Date, Content-*):
//    those keep their first occurrence only, cut to a few kilobytes
//    (FieldCap), wherever it stands in the block; other fields their first
//    kFieldMax bytes (kNestedFieldMax inside the message), as long as the
//    block holds less than kBlockMax bytes (kNestedBlockMax) when they
//    start. The lines that end blocks are always kept;
//  - fields of the message's own header beyond its share are still read
//    one by one (loop_protection.h): the first that marks the message as
//    made by a machine, a list or a bulk sender, and the first that names
//    postmaster as its sender, are kept, so that the decision on the
//    message is the one its whole header gives;
//  - at most kMaxParts header blocks are made: further boundary lines are
//    indented, which turns them into text of the part before, because GMime
//    keeps every part it finds in memory. The parts not made may hold a
//    report, so the spool's unread() then says so, as it does when the
//    message's end is dropped;
//  - body lines pass whatever their length.
// Header blocks are found as GMime finds them: the message's own, each part's
// after a boundary line of an enclosing multipart, and an attached message's
// (message/rfc822 not transfer-encoded).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "spool.h"

namespace mirte::mail {

class RawMessageWriter {
 public:
  static constexpr size_t kFieldMax = 64u << 10;
  static constexpr size_t kBlockMax = 1u << 20;
  static constexpr size_t kNestedFieldMax = 1024;
  static constexpr size_t kNestedBlockMax = 16u << 10;
  static constexpr int kMaxParts = 500;

  // What is kept of the contents of the message's parts.
  enum class Contents {
    kAll,
    // Not the contents of parts of a multipart that are no text, message
    // or multipart (attachments, pictures): nothing reads them.
    kRead,
  };

  // Bytes of the message beyond `max_bytes` are dropped.
  RawMessageWriter(Spool* out, size_t max_bytes, Contents contents = Contents::kAll);

  // Takes the next bytes of the message, cut anywhere.
  void Write(std::string_view bytes);
  // Takes the end of the message (a last line without a line end) and
  // flushes the spool.
  void Finish();

  // Whether anything was cut (a header, a part, or the message's end).
  bool cut() const { return cut_; }

 private:
  // What becomes of a header field.
  enum class Fate {
    kKept,     // up to its cap
    kWeighed,  // beyond the block's share: read for its mark (WeighField)
    kDropped,
  };

  // How much of a field is kept: the fields GMime interprets have a cap of
  // their own (0 when the field occurred before in the block), the others
  // kFieldMax, or kNestedFieldMax inside the message. `seen` holds one bit
  // per interpreted field met so far in the block; `interpreted` is set
  // for the fields GMime interprets.
  static size_t FieldCap(std::string_view name, bool top_level, unsigned* seen,
                         bool* interpreted);

  struct Level {
    std::string delimiter;  // "--" and the boundary
    bool digest = false;    // parts default to message/rfc822
  };
  enum class Kind { kUnknown, kBlank, kBoundary, kCloseBoundary, kField, kFolded, kBody };

  void Emit(std::string_view bytes);
  // Emits bytes of a part's content, unless the part's content is dropped.
  void EmitContent(std::string_view bytes);
  void TakeLineBytes(std::string_view bytes);
  void KeepFieldBytes(std::string_view bytes);
  void EndLine();
  void DecideKind();
  void BeginField(std::string_view line);
  // Keeps the weighed field when it is the first beyond the block's share
  // to mark the message or to name postmaster.
  void WeighField();
  // Notes in the spool what was left unread, unless something was before.
  void LeaveUnread(std::string why);
  bool MatchesBoundary(bool* close, size_t* level) const;
  bool StartHeaderBlock(bool digest_parent);
  void EndHeaderBlock();

  Spool* out_;
  size_t max_bytes_;
  size_t total_ = 0;
  bool cut_ = false;

  // The line being read.
  std::string head_;  // its first bytes, until its kind is known
  Kind kind_ = Kind::kUnknown;
  bool line_cut_ = false;  // header lines: the rest is dropped
  size_t line_kept_ = 0;
  bool last_kept_cr_ = false;

  // The header block being read, or none.
  bool in_header_ = true;
  bool top_level_ = true;
  int blocks_ = 1;
  size_t block_bytes_ = 0;
  size_t field_bytes_ = 0;
  size_t field_cap_ = kFieldMax;
  Fate fate_ = Fate::kKept;
  std::string weighed_;  // the field being weighed, its first kFieldMax bytes
  bool kept_mark_ = false;        // a field beyond the share that marks
  bool kept_postmaster_ = false;  // one beyond the share that names postmaster
  unsigned seen_fields_ = 0;
  bool digest_parent_ = false;
  std::string* capture_ = nullptr;  // the field being kept for the block end
  std::string content_type_;
  bool keep_unread_;
  bool after_boundary_ = false;  // the block was begun by a boundary line
  bool dropping_ = false;        // the current part's content is dropped
  std::string transfer_encoding_;
  std::vector<Level> levels_;
};

}  // namespace mirte::mail
