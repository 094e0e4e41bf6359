#include "profile_options.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QSettings>

#include "recent_files.h"

namespace mirte {

namespace {
const char kKeepRunning[] = "Options/KeepRunningAfterFailures";
}  // namespace

bool LoadKeepRunningOption() {
  QSettings profile(RecentFiles::ProfilePath(), QSettings::IniFormat);
  return profile.value(kKeepRunning, false).toBool();
}

void SaveKeepRunningOption(bool on) {
  QDir().mkpath(QFileInfo(RecentFiles::ProfilePath()).path());
  QSettings(RecentFiles::ProfilePath(), QSettings::IniFormat).setValue(kKeepRunning, on);
}

}  // namespace mirte
