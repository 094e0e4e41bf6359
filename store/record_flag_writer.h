// Marks reply records in a records file that is already on the disk: each
// mark rewrites the one flag byte of its record in place and is synced
// before the call returns, so that a reply, once marked, stays marked after
// a crash or a kill. The cost of a mark does not grow with the file.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace mirte {

class RecordFlagWriter {
 public:
  RecordFlagWriter() = default;
  ~RecordFlagWriter();
  RecordFlagWriter(const RecordFlagWriter&) = delete;
  RecordFlagWriter& operator=(const RecordFlagWriter&) = delete;

  // Opens `path` for marking. `inode` is the file's inode number as it was
  // saved: a file that has been replaced since is not touched. False (with
  // the errno value in `error`) when it cannot be opened.
  bool Open(const std::string& path, ino_t inode, int* error);

  // Writes `flags` at byte `offset` and syncs it to the disk. False (with
  // the errno value in `error`) when that fails.
  bool Mark(uint64_t offset, uint8_t flags, int* error);

  void Close();

 private:
  int fd_ = -1;
};

}  // namespace mirte
