#include "working_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace mirte {

namespace {

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return home;
  const passwd* entry = ::getpwuid(::getuid());
  if (entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/') {
    return entry->pw_dir;
  }
  return std::string();
}

// mkdir -p with mode 0700 for every folder it creates.
int MakeFolders(const std::string& path) {
  for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    std::string step = path.substr(0, end);
    if (!step.empty() && ::mkdir(step.c_str(), 0700) != 0 && errno != EEXIST) {
      return errno;
    }
    if (end == std::string::npos) return 0;
  }
}

}  // namespace

std::string DefaultWorkingFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && data[0] == '/') return std::string(data) + "/mirte";
  std::string home = HomeFolder();
  if (home.empty()) return home;
  return home + "/.local/share/mirte";
}

int EnterWorkingFolder(const std::string& path, bool private_folder) {
  if (path.empty()) return ENOENT;
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) {
    if (errno != ENOENT) return errno;
    if (int error = MakeFolders(path)) return error;
    if (::stat(path.c_str(), &info) != 0) return errno;
  }
  if (!S_ISDIR(info.st_mode)) return ENOTDIR;
  // The settings hold the mailbox's password: nobody else may read them.
  if (private_folder && (info.st_mode & 077) != 0 && info.st_uid == ::geteuid()) {
    if (::chmod(path.c_str(), info.st_mode & 0700) != 0) return errno;
  }
  if (::chdir(path.c_str()) != 0) return errno;
  return 0;
}

}  // namespace mirte
