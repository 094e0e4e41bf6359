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
    // The reply went out whole; only its confirmation is missing.
    case NMAIL_ERR_UNCONFIRMED:
      return true;
    default:
      return false;
  }
}

// A certificate nobody trusts, TLS that fails, STLS gone where it was
// offered, or no server named at all: trying again changes nothing.
bool ConnectionNeedsThePerson(int cause) {
  switch (cause) {
    case NMAIL_CAUSE_CERTIFICATE:
    case NMAIL_CAUSE_TLS:
    case NMAIL_CAUSE_STLS_MISSING:
    case NMAIL_CAUSE_NOT_SET_UP:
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
      return outcome.library_code == NMAIL_ERR_TLS || ConnectionNeedsThePerson(outcome.cause)
                 ? FailureKind::kOther
                 : FailureKind::kCanPass;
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
