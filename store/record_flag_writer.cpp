#include "record_flag_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace mirte {

RecordFlagWriter::~RecordFlagWriter() { Close(); }

bool RecordFlagWriter::Open(const std::string& path, const RecordsFileMap& map, int* error) {
  Close();
  if (!map.valid()) {
    *error = ESTALE;
    return false;
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return false;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || st.st_ino != map.inode() || st.st_dev != map.device()) {
    *error = ::fstat(fd, &st) != 0 ? errno : ESTALE;
    ::close(fd);
    return false;
  }
  fd_ = fd;
  map_ = &map;
  return true;
}

bool RecordFlagWriter::Mark(size_t record, uint8_t flags, int* error) {
  if (fd_ < 0 || record >= map_->size()) {
    *error = EBADF;
    return false;
  }
  const uint64_t offset = map_->FlagOffset(record);
  char byte = static_cast<char>(flags);
  for (;;) {
    ssize_t n = ::pwrite(fd_, &byte, 1, static_cast<off_t>(offset));
    if (n == 1) break;
    if (n < 0 && errno == EINTR) continue;
    *error = n < 0 ? errno : EIO;
    return false;
  }
  // One byte never straddles a sector: the record is either marked or not.
  if (::fdatasync(fd_) != 0) {
    *error = errno;
    return false;
  }
  return true;
}

void RecordFlagWriter::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  map_ = nullptr;
}

}  // namespace mirte
