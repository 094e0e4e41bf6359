// The recent-file list kept in the per-user profile: at most four entries,
// section "Recent File List", entries "File1" to "File4", in an INI file in
// the program's folder of the user's configuration directory.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace mirte {

class RecentFiles {
 public:
  static constexpr int kMaxEntries = 4;

  // The profile file: $XDG_CONFIG_HOME (or ~/.config)/mirte/profile.ini.
  static QString ProfilePath();
  // Where earlier versions kept it: in folders named after the profile key
  // and the application's name. Read when the profile file is missing.
  static QString LegacyProfilePath();

  void Load();
  void Save() const;
  // Puts `path` first, dropping an older entry of it and the fifth entry.
  void Add(const QString& path);
  const QStringList& entries() const { return entries_; }

 private:
  QStringList entries_;
};

}  // namespace mirte
