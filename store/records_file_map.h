// "RvData.dat" as this program last read or saved it: which file it is on
// the disk, the bytes it holds, and where each record's flag byte lies in
// it, which is what a mark in place (record_flag_writer.h) needs. It holds
// only until something else writes the file: the marks check the file's
// identity before they touch it, and Holds tells whether a save can be
// left out.
#pragma once

#include <sys/types.h>

#include <ctime>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace mirte {

class RecordsFileMap {
 public:
  // Notes the file `path` as it is on the disk now, holding the records
  // whose senders are `from` and identities `tags`, in the records file's
  // layout (a count of four bytes, then per record two texts, a length of
  // four bytes and the flag byte). False, with the errno value in `error`,
  // when the file cannot be looked at; the map is then empty.
  bool Note(const std::string& path, const std::vector<std::string>& from,
            const std::vector<std::string>& tags, int* error);
  // Notes also that the file holds `bytes` (read or written by this
  // program while no other could write it).
  void NoteBytes(std::string bytes) { bytes_ = std::move(bytes); }
  void Clear();

  // Whether the file at `path` is still the one noted, as it was, holding
  // exactly `bytes`: writing them again would change nothing.
  bool Holds(const std::string& path, const std::string& bytes) const;

  // Whether a file was noted.
  bool valid() const { return valid_; }
  dev_t device() const { return device_; }
  ino_t inode() const { return inode_; }
  // The byte offset of record `record`'s flag byte.
  uint64_t FlagOffset(size_t record) const { return flag_offsets_[record]; }
  size_t size() const { return flag_offsets_.size(); }

 private:
  bool valid_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  off_t size_ = 0;
  struct timespec modified_ {};
  std::string bytes_;
  std::vector<uint64_t> flag_offsets_;
};

}  // namespace mirte
