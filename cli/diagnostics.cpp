#include "diagnostics.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "i18n.h"

namespace mirte {

namespace {

bool DecideJournal() {
  const char* stream = std::getenv("JOURNAL_STREAM");
  if (stream == nullptr) return false;
  unsigned long long device = 0, inode = 0;
  if (std::sscanf(stream, "%llu:%llu", &device, &inode) != 2) return false;
  // The variable is inherited: it speaks of our standard error only when
  // that is still the stream systemd opened.
  struct stat st;
  return ::fstat(2, &st) == 0 && st.st_dev == device && st.st_ino == inode;
}

void WriteLines(Priority priority, std::string_view first_prefix, std::string_view text) {
  const std::string level =
      StderrIsJournal() ? "<" + std::to_string(static_cast<int>(priority)) + ">" : std::string();
  std::string out;
  bool first = true;
  for (;;) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    out += level;
    out += first ? first_prefix : std::string_view(first_prefix.empty() ? "" : "  ");
    out += line;
    out += '\n';
    first = false;
    if (end == std::string_view::npos || end + 1 == text.size()) break;
    text.remove_prefix(end + 1);
  }
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

bool StderrIsJournal() {
  static const bool journal = DecideJournal();
  return journal;
}

void Say(Priority priority, std::string_view text) {
  std::string prefix = "mirte-cli: ";
  if (priority == Priority::kError) prefix += _("error: ");
  if (priority == Priority::kWarning) prefix += _("warning: ");
  WriteLines(priority, prefix, text);
}

void SayLines(Priority priority, std::string_view text) { WriteLines(priority, "", text); }

}  // namespace mirte
