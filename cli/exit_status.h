// mirte-cli's exit statuses: what a service manager or a script needs to
// tell a failure that passes by itself from one that needs the person.
#pragma once

#include "cycle_failure.h"

namespace mirte {

inline constexpr int kExitOk = 0;           // done, or stopped by a signal
inline constexpr int kExitCanPass = 1;      // `check` failed; trying later may help
inline constexpr int kExitUsage = 2;
inline constexpr int kExitSettings = 3;     // "MyData.dat" missing, unreadable, incomplete
inline constexpr int kExitLogIn = 4;        // a log-in was refused
inline constexpr int kExitRecords = 5;      // "RvData.dat" unreadable or unsaved
inline constexpr int kExitRefused = 6;      // the SMTP server refuses for good
inline constexpr int kExitAlreadyRunning = 7;  // another `run` serves the folder

int ExitStatusOf(FailureKind kind);

}  // namespace mirte
