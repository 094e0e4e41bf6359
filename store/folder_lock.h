// Locks that keep two copies of the program working in one folder (the
// desktop program twice, or the desktop program and mirte-cli) from
// stepping on each other: one for a whole poll-and-reply cycle, one for a
// single append to the log. Both are byte-range locks on one lock file in
// the folder, owned by the open file (not the process), so that two threads
// of one process exclude each other as two processes do, and the kernel
// releases them when a process dies. (A third, held for a whole
// `mirte-cli run`, is run_lock.h's.)
#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace mirte {

inline constexpr char kLockFileName[] = "mirte.lock";

enum class FolderLockKind {
  kCycle,  // held while a cycle reads, answers and saves the records
  kLog,    // held while the log is read and replaced
};

class FolderLock {
 public:
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Takes the lock of `kind` in the current folder, waiting at most `wait`
  // for another holder to let go. Null when it could not be taken: `busy`
  // tells whether someone else holds it (else the lock file could not be
  // made, and `error` has the errno value).
  static std::unique_ptr<FolderLock> Acquire(FolderLockKind kind,
                                             std::chrono::milliseconds wait,
                                             bool* busy, int* error);

  // Lets go of the lock, keeping the lock file open, and takes it again as
  // Acquire does: for a lock taken once per line of a long run.
  void Release();
  bool Retake(std::chrono::milliseconds wait, bool* busy, int* error);

 private:
  FolderLock(int fd, FolderLockKind kind) : fd_(fd), kind_(kind) {}
  int fd_;
  FolderLockKind kind_;
};

}  // namespace mirte
