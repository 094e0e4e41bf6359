// The lock that lets one `mirte-cli run` serve a folder at a time: a third
// byte-range lock on the folder's lock file ("mirte.lock", folder_lock.h;
// byte 2, beside the cycle's byte 0 and the log's byte 1), held for the
// whole run. Two runs in one folder would only take turns at the cycle
// lock and each log every tick; the second is better refused at once, with
// the first one named. The holder writes its process id into the lock
// file, since an open-file lock does not tell its owner's.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace mirte {

// Who holds the run lock: pid 0 when it could not be told.
struct RunLockHolder {
  pid_t pid = 0;
  std::string command;  // its command line, words separated by spaces; may be empty
};

class RunLock {
 public:
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  // Takes the run lock of the current folder without waiting. Null when it
  // could not be taken: `busy` tells whether another process holds it (then
  // `holder` says which, as far as can be told), else `error` has the
  // errno value of the failure.
  static std::unique_ptr<RunLock> Acquire(bool* busy, RunLockHolder* holder, int* error);

 private:
  explicit RunLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace mirte
