#include "show_log.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "activity_log.h"
#include "diagnostics.h"
#include "i18n.h"
#include "file_replace.h"
#include "text_codec.h"

namespace mirte {

int ShowLog(std::FILE* out) {
  std::string bytes;
  if (!ReadWholeFile("log.txt", &bytes)) {
    if (errno == ENOENT) {
      Say(Priority::kNotice, _("there is no log (log.txt) yet"));
      return 0;
    }
    Say(Priority::kError, Printf(_("the log (log.txt) cannot be read: %s"), std::strerror(errno)));
    return 1;
  }
  // While a cycle appends, the log may hold more than it keeps: the last
  // lines are the log.
  std::string cp932;
  cp932.reserve(bytes.size());
  for (std::string_view line : LogLines(bytes)) {
    cp932.append(line);
    cp932.push_back('\n');
  }
  std::string lines = Cp932ToUtf8(cp932);
  std::fwrite(lines.data(), 1, lines.size(), out);
  return std::fflush(out) == 0 ? 0 : 1;
}

}  // namespace mirte
