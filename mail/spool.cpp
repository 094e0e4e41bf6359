#include "spool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "file_replace.h"

namespace mirte::mail {

namespace {

bool IsWritableFolder(const char* path) {
  struct stat st{};
  return path != nullptr && *path != '\0' && ::stat(path, &st) == 0 &&
         S_ISDIR(st.st_mode) && ::access(path, W_OK | X_OK) == 0;
}

// An anonymous file in `folder`: O_TMPFILE where the file system has it,
// else a named file removed at once.
int OpenAnonymousFile(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string name = folder + "/mirte-spool-XXXXXX";
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

}  // namespace

std::string TemporaryFolder() {
  const char* tmpdir = std::getenv("TMPDIR");
  if (IsWritableFolder(tmpdir)) return tmpdir;
  if (IsWritableFolder("/var/tmp")) return "/var/tmp";
  return "/tmp";
}

Spool::Spool(size_t memory_limit) : memory_limit_(memory_limit) {}

Spool::~Spool() {
  if (fd_ >= 0) ::close(fd_);
}

void Spool::Clear() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  memory_.clear();
  std::string().swap(pending_);
  size_ = 0;
  error_.clear();
  unread_.clear();
}

bool Spool::Fail() {
  error_ = errno != 0 ? std::strerror(errno) : "write failed";
  std::string().swap(pending_);
  return false;
}

bool Spool::MoveToFile() {
  errno = 0;
  fd_ = OpenAnonymousFile(TemporaryFolder());
  if (fd_ < 0 || !WriteAll(fd_, memory_)) return Fail();
  std::string().swap(memory_);
  return true;
}

bool Spool::Append(std::string_view bytes) {
  constexpr size_t kWriteBatch = 256u << 10;
  if (failed()) return false;
  if (bytes.empty()) return true;
  if (fd_ < 0 && memory_.size() + bytes.size() > memory_limit_ && !MoveToFile()) {
    return false;
  }
  size_ += bytes.size();
  if (fd_ < 0) {
    memory_.append(bytes);
    return true;
  }
  if (pending_.size() + bytes.size() <= kWriteBatch) {
    pending_.append(bytes);
    return true;
  }
  if (!Flush()) return false;
  if (bytes.size() >= kWriteBatch) {
    errno = 0;
    return WriteAll(fd_, bytes) || Fail();
  }
  pending_.append(bytes);
  return true;
}

bool Spool::Flush() {
  if (failed()) return false;
  if (fd_ < 0 || pending_.empty()) return true;
  errno = 0;
  if (!WriteAll(fd_, pending_)) return Fail();
  pending_.clear();
  return true;
}

int Spool::DuplicateFile() const {
  return fd_ < 0 ? -1 : ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
}

}  // namespace mirte::mail
