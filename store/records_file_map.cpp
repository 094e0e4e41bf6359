#include "records_file_map.h"

#include <sys/stat.h>

#include <cerrno>

namespace mirte {

namespace {

// The size of a text field as the archive writes it.
uint64_t TextFieldSize(size_t length) {
  if (length < 0xFF) return 1 + length;
  if (length < 0xFFFE) return 3 + length;
  if (length < 0xFFFFFFFF) return 7 + length;
  return 15 + length;
}

}  // namespace

bool RecordsFileMap::Note(const std::string& path, const std::vector<std::string>& from,
                          const std::vector<std::string>& tags, int* error) {
  Clear();
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    *error = errno;
    return false;
  }
  device_ = st.st_dev;
  inode_ = st.st_ino;
  flag_offsets_.resize(from.size());
  uint64_t offset = 4;
  for (size_t i = 0; i < from.size(); ++i) {
    offset += TextFieldSize(from[i].size()) + TextFieldSize(tags[i].size()) + 4;
    flag_offsets_[i] = offset;
    offset += 1;
  }
  valid_ = true;
  return true;
}

void RecordsFileMap::Clear() {
  valid_ = false;
  device_ = 0;
  inode_ = 0;
  flag_offsets_.clear();
}

}  // namespace mirte
