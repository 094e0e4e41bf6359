#include "login_start.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>

#include "file_replace.h"
#include "working_folder.h"

namespace mirte {

namespace {

// One argument of an Exec line: quoted where the desktop entry format asks
// for it, and then escaped once more as the line is a string value.
QString ExecArgument(QString argument) {
  argument.replace("%", "%%");
  static const QString kReserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
  bool quote = argument.isEmpty();
  for (QChar c : argument) quote |= kReserved.contains(c);
  if (quote) {
    QString quoted;
    for (QChar c : argument) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
      quoted += c;
    }
    argument = '"' + quoted + '"';
  }
  return argument.replace("\\", "\\\\");
}

// The value of `key` in the entry's [Desktop Entry] group; empty when
// there is none.
QString EntryValue(const QString& entry, const QString& key) {
  bool in_group = false;
  for (const QString& raw : entry.split('\n')) {
    const QString line = raw.trimmed();
    if (line.startsWith('[')) {
      in_group = line == "[Desktop Entry]";
    } else if (in_group && line.section('=', 0, 0).trimmed() == key) {
      return line.section('=', 1).trimmed();
    }
  }
  return QString();
}

}  // namespace

QString LoginStartEntryPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         "/autostart/mirte.desktop";
}

bool StartsAtLogin() {
  QFile file(LoginStartEntryPath());
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QString entry = QString::fromUtf8(file.readAll());
  return EntryValue(entry, "Hidden") != "true" &&
         EntryValue(entry, "X-GNOME-Autostart-enabled") != "false";
}

bool SetStartAtLogin(bool on, const QStringList& command) {
  const QString path = LoginStartEntryPath();
  if (!on) return !QFile::exists(path) || QFile::remove(path);
  QStringList exec;
  for (const QString& argument : command) exec << ExecArgument(argument);
  const QString entry = QString::fromUtf8(
                            "[Desktop Entry]\n"
                            "Type=Application\n"
                            "Name=ミルテ\n"
                            "Comment=Answer incoming e-mail automatically\n"
                            "Comment[ja]=受信したメールに決まった返信を自動で送ります\n"
                            "Icon=mirte\n"
                            "Exec=%1\n"
                            "Terminal=false\n"
                            "X-GNOME-Autostart-enabled=true\n")
                            .arg(exec.join(' '));
  if (!QDir().mkpath(QFileInfo(path).path())) return false;
  return ReplaceFile(QFile::encodeName(path).toStdString(), entry.toStdString(), {}) ==
         ReplaceResult::kReplaced;
}

QStringList ThisProgramsCommand() {
  QStringList command{QCoreApplication::applicationFilePath()};
  const QString folder = QDir::current().canonicalPath();
  const QString usual = QDir(QFile::decodeName(DefaultWorkingFolder().c_str())).canonicalPath();
  if (folder != usual) command << "--dir" << folder;
  return command;
}

}  // namespace mirte
