/*
 * Takes the folder's two locks as one-byte open-file-description locks on the lock file, byte 0
 * for kCycle and byte 1 for kLog, so neither kind ever blocks the other. Acquire opens the file
 * and hands it to Retake, which retries TryLock every 20 ms until its deadline; Release unlocks
 * while keeping the descriptor, and the destructor's close drops any lock still held.
 */
#include "folder_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace mirte {

namespace {

bool TryLock(int fd, FolderLockKind kind, bool* busy, int* error, short type = F_WRLCK) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = kind == FolderLockKind::kCycle ? 0 : 1;
  range.l_len = 1;
  for (;;) {
    if (::fcntl(fd, F_OFD_SETLK, &range) == 0) return true;
    if (errno == EINTR) continue;
    *busy = errno == EAGAIN || errno == EACCES;
    *error = errno;
    return false;
  }
}

}  // namespace

FolderLock::~FolderLock() { ::close(fd_); }

std::unique_ptr<FolderLock> FolderLock::Acquire(FolderLockKind kind,
                                                std::chrono::milliseconds wait,
                                                bool* busy, int* error) {
  *busy = false;
  *error = 0;
  int fd = ::open(kLockFileName, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = errno;
    return nullptr;
  }
  ::fchmod(fd, 0600);  // whatever the umask made of it
  std::unique_ptr<FolderLock> lock(new FolderLock(fd, kind));
  if (!lock->Retake(wait, busy, error)) return nullptr;
  return lock;
}

void FolderLock::Release() {
  bool busy = false;
  int error = 0;
  TryLock(fd_, kind_, &busy, &error, F_UNLCK);
}

bool FolderLock::Retake(std::chrono::milliseconds wait, bool* busy, int* error) {
  *busy = false;
  *error = 0;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (TryLock(fd_, kind_, busy, error)) {
      *busy = false;
      return true;
    }
    // A failure that is not contention ends at once; a wait of zero still makes exactly one
    // attempt.
    if (!*busy || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace mirte
