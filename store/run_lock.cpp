#include "run_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "file_replace.h"
#include "folder_lock.h"

namespace mirte {

namespace {

constexpr off_t kRunLockByte = 2;

bool LockRunByte(int fd, bool* busy, int* error) {
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = kRunLockByte;
  range.l_len = 1;
  for (;;) {
    if (::fcntl(fd, F_OFD_SETLK, &range) == 0) return true;
    if (errno == EINTR) continue;
    *busy = errno == EAGAIN || errno == EACCES;
    *error = errno;
    return false;
  }
}

// The process id that the holder wrote into the lock file, when that
// process exists.
pid_t WrittenHolder(int fd) {
  char text[32] = {};
  ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return 0;
  char* end = nullptr;
  long pid = std::strtol(text, &end, 10);
  if (end == text || pid <= 0 || (*end != '\n' && *end != '\0')) return 0;
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return 0;
  return static_cast<pid_t>(pid);
}

std::string CommandOf(pid_t pid) {
  std::string bytes;
  if (!ReadWholeFile("/proc/" + std::to_string(pid) + "/cmdline", &bytes)) return {};
  while (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
  for (char& c : bytes) {
    if (c == '\0') c = ' ';
  }
  return bytes;
}

}  // namespace

RunLock::~RunLock() { ::close(fd_); }

std::unique_ptr<RunLock> RunLock::Acquire(bool* busy, RunLockHolder* holder, int* error) {
  *busy = false;
  *error = 0;
  *holder = {};
  int fd = ::open(kLockFileName, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = errno;
    return nullptr;
  }
  ::fchmod(fd, 0600);  // whatever the umask made of it
  if (LockRunByte(fd, busy, error)) {
    // Only the run lock's holder writes the file; the other locks are on
    // bytes that need not exist.
    const std::string text = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0 || !WriteAll(fd, text)) {
      *error = errno;
      ::close(fd);
      return nullptr;
    }
    return std::unique_ptr<RunLock>(new RunLock(fd));
  }
  if (*busy) {
    // The holder writes its id right after it took the lock: give it a
    // moment when it has only just started.
    for (int attempt = 0; attempt < 25 && holder->pid == 0; ++attempt) {
      holder->pid = WrittenHolder(fd);
      if (holder->pid == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (holder->pid != 0) holder->command = CommandOf(holder->pid);
  }
  ::close(fd);
  return nullptr;
}

}  // namespace mirte
