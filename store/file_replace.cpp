#include "file_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace mirte {

namespace {

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

void SyncDirectory(const std::string& path) {
  int fd = ::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

int OpenNewBeside(const std::string& path, mode_t create_mode,
                  std::string* temp_path) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".%ld.%u.tmp",
                  static_cast<long>(::getpid()), counter++);
    *temp_path = path + suffix;
    int fd = ::open(temp_path->c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, create_mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// The new files beside `path` that a copy of the program left when it was
// killed between making one and renaming it: named as OpenNewBeside names
// them, by a process that no longer exists. Another copy's file that is
// being written stays.
void RemoveLeftTemporaries(const std::string& path) {
  const std::string directory = DirectoryOf(path);
  const size_t slash = path.rfind('/');
  const std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".";
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0) continue;
    char* end = nullptr;
    const long pid = std::strtol(name + prefix.size(), &end, 10);
    unsigned long number = 0;
    int consumed = 0;
    if (end == name + prefix.size() || pid <= 0 ||
        std::sscanf(end, ".%lu.tmp%n", &number, &consumed) != 1 ||
        end[consumed] != '\0') {
      continue;
    }
    if (pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    ::unlinkat(::dirfd(dir), name, 0);
  }
  ::closedir(dir);
}

}  // namespace

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

ReplaceResult ReplaceFile(const std::string& path, std::string_view bytes,
                          const ReplaceOptions& options, int* error) {
  int ignored;
  int& why = error ? *error : ignored;
  why = 0;
  mode_t create_mode = options.mode ? *options.mode : 0666;
  std::string temp_path;
  int fd = OpenNewBeside(path, create_mode, &temp_path);
  if (fd < 0) {
    why = errno;
    return ReplaceResult::kCannotCreate;
  }

  // The rename must come after the data is on the disk: otherwise a crash
  // can leave an empty file where the old one stood.
  bool ok = WriteAll(fd, bytes);
  if (ok && options.mode) ok = ::fchmod(fd, *options.mode) == 0;
  ok = ok && ::fsync(fd) == 0;
  if (!ok) why = errno;
  if (::close(fd) != 0 && ok) {
    why = errno;
    ok = false;
  }
  if (ok && ::rename(temp_path.c_str(), path.c_str()) != 0) {
    why = errno;
    ok = false;
  }
  if (!ok) {
    ::unlink(temp_path.c_str());
    return ReplaceResult::kWriteFailed;
  }
  SyncDirectory(path);
  RemoveLeftTemporaries(path);
  return ReplaceResult::kReplaced;
}

bool ReadWholeFile(const std::string& path, std::string* bytes, int* error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = errno;
    return false;
  }
  bytes->clear();
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (error) *error = errno;
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    bytes->append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

}  // namespace mirte
