#include "cycle_failure.h"

#include "nmail.h"

namespace mirte {

namespace {

bool LibraryFailureCanPass(int code) {
  switch (code) {
    case NMAIL_ERR_CONNECT:
    case NMAIL_ERR_PROTOCOL:
    case NMAIL_ERR_TIMEOUT:
    case NMAIL_ERR_TEMPORARY:
    case NMAIL_ERR_BAD_HANDLE:
    case NMAIL_ERR_NO_MESSAGE:
    case NMAIL_ERR_IN_USE:
      return true;
    default:
      return false;
  }
}

}  // namespace

FailureKind ClassifyFailure(const CycleOutcome& outcome) {
  switch (outcome.result) {
    case kCycleStopped:
    case kCycleBusy:
      return FailureKind::kNone;
    case kCycleInitFailed:
    case kCycleTimeout:
    case kCycleServerFault:  // a server that answers nonsense is mended by its owner
      return FailureKind::kCanPass;
    case kCycleConnectFailed:
      return outcome.library_code == NMAIL_ERR_TLS ? FailureKind::kOther : FailureKind::kCanPass;
    case kCycleLogInFailed:
      return LibraryFailureCanPass(outcome.library_code) ? FailureKind::kCanPass
                                                         : FailureKind::kLogIn;
    case kCycleSendFailed:
      if (LibraryFailureCanPass(outcome.library_code)) return FailureKind::kCanPass;
      if (outcome.library_code == NMAIL_ERR_AUTH) return FailureKind::kLogIn;
      if (outcome.library_code == NMAIL_ERR_REJECTED ||
          outcome.library_code == NMAIL_ERR_RECIPIENT_POLICY ||
          outcome.library_code == NMAIL_ERR_BAD_ADDRESS) {
        return FailureKind::kRefused;
      }
      return FailureKind::kOther;
    case kCycleRecordsFailed:
      return FailureKind::kRecords;
    default:
      return outcome.result >= 0 ? FailureKind::kNone : FailureKind::kOther;
  }
}

}  // namespace mirte
