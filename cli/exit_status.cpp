#include "exit_status.h"

namespace mirte {

int ExitStatusOf(FailureKind kind) {
  switch (kind) {
    case FailureKind::kNone: return kExitOk;
    case FailureKind::kCanPass: return kExitCanPass;
    case FailureKind::kLogIn: return kExitLogIn;
    case FailureKind::kRecords: return kExitRecords;
    case FailureKind::kRefused: return kExitRefused;
    case FailureKind::kOther: break;
  }
  return kExitCanPass;
}

}  // namespace mirte
