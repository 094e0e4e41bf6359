// ミルテ, the desktop program.
//   mirte [--dir DIR] [FILE]
// The program's files live in its working folder, $XDG_DATA_HOME/mirte
// unless --dir names another; FILE is opened as the document instead of the
// settings file.
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QFont>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "nmail_library.h"
#include "main_frame.h"
#include "penwick_app.h"
#include "stop_signals.h"
#include "working_folder.h"

namespace {

constexpr char kUsage[] =
    "使い方: mirte [--dir DIR] [FILE]\n"
    "\n"
    "ミルテ (メール自動返信) を起動します。設定 (MyData.dat)、返信記録\n"
    "(RvData.dat) と履歴 (log.txt) は作業フォルダ $XDG_DATA_HOME/mirte\n"
    "(既定では ~/.local/share/mirte) に置きます。\n"
    "\n"
    "  FILE         設定ファイルの代わりに FILE を読みます。\n"
    "  --dir DIR    作業フォルダの代わりに DIR を使います。\n"
    "  --version    バージョンを表示します。\n"
    "  --help       この説明を表示します。\n";

struct StartOptions {
  std::string dir;                 // --dir DIR; empty for the default folder
  std::vector<char*> qt_arguments;  // the rest, for the toolkit and the program
};

// Takes the program's own options out of the command line. Returns an exit
// status when the program is to end at once (help, version, a usage error).
std::optional<int> TakeOptions(int argc, char** argv, StartOptions* options) {
  options->qt_arguments.push_back(argv[0]);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::fputs("mirte " MIRTE_VERSION "\n", stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--dir") == 0 || std::strncmp(argv[i], "--dir=", 6) == 0) {
      const char* dir = argv[i][5] == '=' ? argv[i] + 6 : (i + 1 < argc ? argv[++i] : "");
      if (dir[0] == '\0') {
        std::fprintf(stderr, "mirte: --dir needs a folder\n\n%s", kUsage);
        return 2;
      }
      options->dir = dir;
      continue;
    }
    options->qt_arguments.push_back(argv[i]);
  }
  options->qt_arguments.push_back(nullptr);
  return std::nullopt;
}

// Enters the working folder; false after a message when it cannot be used.
bool EnterFolder(const std::string& dir) {
  std::string folder = dir.empty() ? mirte::DefaultWorkingFolder() : dir;
  int error = folder.empty() ? ENOENT : mirte::EnterWorkingFolder(folder, dir.empty());
  if (error == 0) return true;
  QString text = QString::fromUtf8("作業フォルダを使えません。\n%1\n%2")
                     .arg(QFile::decodeName(folder.c_str()),
                          QString::fromLocal8Bit(std::strerror(error)));
  QMessageBox::critical(nullptr, QString::fromUtf8("ミルテ"), text);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);  // a closed connection is an error, never the end
  StartOptions options;
  if (auto status = TakeOptions(argc, argv, &options)) return *status;
  int qt_argc = static_cast<int>(options.qt_arguments.size()) - 1;
  QApplication application(qt_argc, options.qt_arguments.data());
  // The Windows program's 9-point UI Gothic: IPAGothic is the closest.
  QFont font("IPAGothic");
  font.setPointSize(9);
  application.setFont(font);
  QStringList arguments = application.arguments();
  arguments.removeFirst();
  // A file named on the command line is found from where the program was
  // started, before it moves into its working folder.
  for (QString& argument : arguments) {
    if (!argument.isEmpty()) argument = QFileInfo(argument).absoluteFilePath();
  }
  if (!EnterFolder(options.dir)) return 1;
  mirte::NMailLibrary library;
  mirte::CPenwickApp app(library);
  if (!app.InitInstance(arguments)) return 1;
  mirte::CloseOnStopSignals(app.frame());
  return application.exec();
}
