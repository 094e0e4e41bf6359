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
  size_ = st.st_size;
  modified_ = st.st_mtim;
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
  size_ = 0;
  modified_ = {};
  bytes_.clear();
  flag_offsets_.clear();
}

bool RecordsFileMap::Holds(const std::string& path, const std::string& bytes) const {
  if (!valid_ || bytes.size() != bytes_.size() || bytes != bytes_) return false;
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_ &&
         st.st_size == size_ && st.st_mtim.tv_sec == modified_.tv_sec &&
         st.st_mtim.tv_nsec == modified_.tv_nsec && static_cast<size_t>(size_) == bytes_.size();
}

}  // namespace mirte
