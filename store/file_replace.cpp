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

// This machine's host name with every byte but letters, digits and "-"
// written as "_XX", so that it holds no "." and no two names meet; empty
// when the system does not tell it.
const std::string& HostTag() {
  static const std::string tag = [] {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return std::string();
    std::string out;
    for (const char* p = name; *p != '\0'; ++p) {
      unsigned char c = static_cast<unsigned char>(*p);
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-') {
        out.push_back(static_cast<char>(c));
      } else {
        char hex[4];
        std::snprintf(hex, sizeof hex, "_%02X", c);
        out += hex;
      }
    }
    return out;
  }();
  return tag;
}

// The inode number of this process's PID namespace (a container has its
// own); 0 when the system does not tell it.
unsigned long PidNamespace() {
  static const unsigned long id = [] {
    char link[64] = {};
    unsigned long inode = 0;
    if (::readlink("/proc/self/ns/pid", link, sizeof link - 1) > 0) {
      std::sscanf(link, "pid:[%lu]", &inode);
    }
    return inode;
  }();
  return id;
}

int OpenNewBeside(const std::string& path, mode_t create_mode,
                  std::string* temp_path) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    *temp_path = TemporaryPath(path, ::getpid(), counter++);
    int fd = ::open(temp_path->c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, create_mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// The new files beside `path` that a copy of the program left when it was
// killed between making one and renaming it. A process id means something
// only on the host and in the PID namespace that gave it: another
// machine's copy (a shared folder) or a container's may be writing its
// file right now. So only this host's and namespace's files are removed,
// and only when their process no longer exists. Files named path.PID.N.tmp,
// as earlier versions named them, say nothing of where they were made and
// stay.
void RemoveLeftTemporaries(const std::string& path) {
  const std::string& host = HostTag();
  const unsigned long pid_namespace = PidNamespace();
  if (host.empty() || pid_namespace == 0) return;  // no file is known as ours
  const std::string directory = DirectoryOf(path);
  const size_t slash = path.rfind('/');
  const std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + "." +
                             host + "." + std::to_string(pid_namespace) + ".";
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0) continue;
    const char* rest = name + prefix.size();
    if (*rest < '1' || *rest > '9') continue;
    char* end = nullptr;
    const long pid = std::strtol(rest, &end, 10);
    unsigned long number = 0;
    int consumed = 0;
    if (pid <= 0 || std::sscanf(end, ".%lu.tmp%n", &number, &consumed) != 1 ||
        end[consumed] != '\0') {
      continue;
    }
    if (pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    ::unlinkat(::dirfd(dir), name, 0);
  }
  ::closedir(dir);
}

}  // namespace

std::string TemporaryPath(const std::string& path, pid_t pid, unsigned number) {
  return path + "." + HostTag() + "." + std::to_string(PidNamespace()) + "." +
         std::to_string(static_cast<long>(pid)) + "." + std::to_string(number) + ".tmp";
}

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
