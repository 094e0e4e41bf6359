// `mirte-cli log`: the activity log for a terminal.
#pragma once

#include <cstdio>

namespace mirte {

// Writes "log.txt" of the current directory to `out` as UTF-8 with LF line
// ends. Returns 0 when it was written or there is no log yet (said on
// standard error), 1 when it exists but cannot be read.
int ShowLog(std::FILE* out);

}  // namespace mirte
