#include "i18n.h"

#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace mirte {

namespace {

constexpr char kDomain[] = "mirte-cli";

// ../share/locale beside the program's own folder, when that exists.
std::string LocaleFolderBesideProgram() {
  char path[4096];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  std::string exe(path, static_cast<size_t>(n));
  size_t slash = exe.rfind('/');
  if (slash == std::string::npos) return {};
  std::string folder = exe.substr(0, slash) + "/../share/locale";
  struct stat st;
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? folder : std::string();
}

}  // namespace

void SetUpMessageLanguage() {
  std::setlocale(LC_ALL, "");
  std::string folder = LocaleFolderBesideProgram();
  ::bindtextdomain(kDomain, folder.empty() ? MIRTE_LOCALEDIR : folder.c_str());
  ::bind_textdomain_codeset(kDomain, "UTF-8");
  ::textdomain(kDomain);
}

std::string Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

}  // namespace mirte
