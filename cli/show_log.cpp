#include "show_log.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "file_replace.h"
#include "text_codec.h"

namespace mirte {

int ShowLog(std::FILE* out) {
  std::string bytes;
  if (!ReadWholeFile("log.txt", &bytes)) {
    if (errno == ENOENT) {
      std::fputs("ミルテ: 履歴 (log.txt) はまだありません。\n", stderr);
      return 0;
    }
    std::fprintf(stderr, "ミルテ: 履歴 (log.txt) を読めません: %s\n", std::strerror(errno));
    return 1;
  }
  std::string text = Cp932ToUtf8(bytes);
  std::string lines;
  lines.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    lines += text[i];
  }
  std::fwrite(lines.data(), 1, lines.size(), out);
  return std::fflush(out) == 0 ? 0 : 1;
}

}  // namespace mirte
