// Receives a message as it arrives (dot-stuffing undone, line ends as sent)
// and keeps it in a Spool for parsing, so that no message needs memory in
// proportion to its size:
//  - the message itself goes to the spool (memory, then a temporary file);
//  - header blocks are cut to a bounded size, because a parser holds a
//    header block in memory while it reads it. A field keeps its first
//    kFieldMax bytes and a block its first kBlockMax bytes; the lines that
//    end blocks are always kept. Body lines pass whatever their length.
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

  // Bytes of the message beyond `max_bytes` are dropped.
  RawMessageWriter(Spool* out, size_t max_bytes);

  // Takes the next bytes of the message, cut anywhere.
  void Write(std::string_view bytes);
  // Takes the end of the message (a last line without a line end) and
  // flushes the spool.
  void Finish();

  bool failed() const { return out_->failed(); }
  // Whether anything was cut (a header or the message's end).
  bool cut() const { return cut_; }

 private:
  struct Level {
    std::string delimiter;  // "--" and the boundary
    bool digest = false;    // parts default to message/rfc822
  };
  enum class Kind { kUnknown, kBlank, kBoundary, kCloseBoundary, kField, kFolded, kBody };

  void Emit(std::string_view bytes);
  void TakeLineBytes(std::string_view bytes);
  void KeepFieldBytes(std::string_view bytes);
  void EndLine();
  void DecideKind();
  bool MatchesBoundary(bool* close, size_t* level) const;
  void StartHeaderBlock(bool digest_parent);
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
  size_t block_bytes_ = 0;
  size_t field_bytes_ = 0;
  bool digest_parent_ = false;
  std::string* capture_ = nullptr;  // the field being kept for the block end
  std::string content_type_;
  std::string transfer_encoding_;
  std::vector<Level> levels_;
};

}  // namespace mirte::mail
