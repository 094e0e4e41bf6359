// A byte store that keeps small contents in memory and moves larger ones to
// an unlinked temporary file, so that the memory a message needs does not
// grow with its size. The file disappears with the object (or the process).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace mirte::mail {

class Spool {
 public:
  // Contents up to `memory_limit` bytes stay in memory.
  explicit Spool(size_t memory_limit = kDefaultMemoryLimit);
  ~Spool();
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  static constexpr size_t kDefaultMemoryLimit = 1u << 20;

  // Empties the spool for the next contents; memory it holds stays for
  // them, and a temporary file goes.
  void Clear();

  // Appends `bytes`. False when the temporary file could not be created or
  // written (a full disk); the spool then keeps nothing more and error()
  // says why. Writes to the file are buffered until Flush.
  bool Append(std::string_view bytes);
  // Writes what Append buffered. False on failure, as for Append.
  bool Flush();

  size_t size() const { return size_; }
  bool failed() const { return !error_.empty(); }
  // Why the spool failed (the system's text), or empty.
  const std::string& error() const { return error_; }

  // The contents when they are held in memory; null when they are in the
  // file.
  const std::string* memory() const { return fd_ < 0 ? &memory_ : nullptr; }
  // A new descriptor of the file holding the contents (the caller closes
  // it; Flush first), or -1 when they are in memory.
  int DuplicateFile() const;

  // What the writer of the contents had to leave out that their reader
  // must know of, in a short line (RawMessageWriter: "parts: more than
  // 499"), or empty. Clear empties it.
  const std::string& unread() const { return unread_; }
  void set_unread(std::string why) { unread_ = std::move(why); }

 private:
  bool MoveToFile();
  bool Fail();

  size_t memory_limit_;
  std::string memory_;
  std::string pending_;  // appended, not yet written to the file
  int fd_ = -1;
  size_t size_ = 0;
  std::string error_;
  std::string unread_;
};

// The folder for temporary files: $TMPDIR, else /var/tmp (on disk even where
// /tmp is memory), else /tmp.
std::string TemporaryFolder();

}  // namespace mirte::mail
