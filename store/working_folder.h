// The working folder: where the program keeps "MyData.dat", "RvData.dat" and
// "log.txt". Both programs change into it at start, since the files are
// named relative to the current directory.
#pragma once

#include <string>

namespace mirte {

// The folder used unless the user names another: $XDG_DATA_HOME/mirte, or
// $HOME/.local/share/mirte when XDG_DATA_HOME is unset, empty or relative
// (the XDG base directory rules). Without either, the home directory comes
// from the password database. Empty when no home directory is known.
std::string DefaultWorkingFolder();

// Makes `path` the current directory. Missing folders on the way, `path`
// included, are created with mode 0700. With `private_folder`, a folder that
// exists but is open to the group or to others is closed to them (only when
// it belongs to the user). Returns 0, or the errno of the step that failed.
int EnterWorkingFolder(const std::string& path, bool private_folder);

}  // namespace mirte
