#include "system_error_text.h"

#include <cerrno>
#include <cstring>

#include "text_codec.h"

namespace mirte {

std::string SystemErrorText(int error) {
  switch (error) {
    case ENOSPC: return Cp932("ディスクの空き容量がありません");
    case EDQUOT: return Cp932("ディスクの使用量の上限に達しています");
    case EACCES:
    case EPERM: return Cp932("アクセスが許可されていません");
    case EROFS: return Cp932("読み取り専用のファイルシステムです");
    case ENOENT: return Cp932("ファイルまたはフォルダーがありません");
    case EISDIR: return Cp932("同じ名前のフォルダーがあります");
    case EIO: return Cp932("入出力エラーが起きました");
    case EMFILE:
    case ENFILE: return Cp932("開いているファイルが多すぎます");
    case ESTALE: return Cp932("ほかのプログラムがファイルを置き換えました");
    case 0: return std::string();
    default: {
      char buffer[256];
      const char* text = ::strerror_r(error, buffer, sizeof buffer);
      return Utf8ToCp932(text ? text : "error " + std::to_string(error));
    }
  }
}

std::string CannotSaveText(const std::string& file_name, int error) {
  return Cp932("「") + file_name + Cp932("」を保存できません（") + SystemErrorText(error) +
         Cp932("）");
}

std::string CannotReadText(const std::string& file_name, int error) {
  return Cp932("「") + file_name + Cp932("」を読めません（") + SystemErrorText(error) +
         Cp932("）");
}

}  // namespace mirte
