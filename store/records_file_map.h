// Where "RvData.dat" stands on the disk right after the records were saved,
// and where each record's flag byte lies in it: what a mark in place
// (record_flag_writer.h) needs. It holds only until something else writes
// the file: the marks check the file's identity before they touch it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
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
  void Clear();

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
  std::vector<uint64_t> flag_offsets_;
};

}  // namespace mirte
