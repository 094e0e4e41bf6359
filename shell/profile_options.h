// The desktop program's own choices that belong to the person rather than
// to a settings file, kept in the per-user profile (RecentFiles::
// ProfilePath) beside the recent-file list: "MyData.dat" keeps its format.
#pragma once

namespace mirte {

// Whether automatic reply goes on after a failure that can pass by itself
// (section "Options", key "KeepRunningAfterFailures"); off unless chosen.
bool LoadKeepRunningOption();
void SaveKeepRunningOption(bool on);

}  // namespace mirte
