// What a failed reply asks of the person, by the library's result.
#include "cycle_failure.h"

#include <gtest/gtest.h>

#include "nmail.h"

namespace mirte {
namespace {

TEST(ClassifyFailure, AFailedReplyNeedsThePersonOnlyWhenTheServerWillNotChange) {
  struct Case {
    int library_code;
    FailureKind kind;
  };
  const Case cases[] = {
      {NMAIL_ERR_CONNECT, FailureKind::kCanPass},
      {NMAIL_ERR_TIMEOUT, FailureKind::kCanPass},
      {NMAIL_ERR_TEMPORARY, FailureKind::kCanPass},
      // Sent whole, its acceptance unconfirmed: nothing for the person to
      // change.
      {NMAIL_ERR_UNCONFIRMED, FailureKind::kCanPass},
      {NMAIL_ERR_AUTH, FailureKind::kLogIn},
      {NMAIL_ERR_REJECTED, FailureKind::kRefused},
      // A policy at RCPT that refused every recipient the cycle tried.
      {NMAIL_ERR_RECIPIENT_POLICY, FailureKind::kRefused},
      {NMAIL_ERR_BAD_ADDRESS, FailureKind::kRefused},
      {NMAIL_ERR_TLS, FailureKind::kOther},
  };
  for (const Case& c : cases) {
    CycleOutcome outcome;
    outcome.result = kCycleSendFailed;
    outcome.library_code = c.library_code;
    EXPECT_EQ(ClassifyFailure(outcome), c.kind) << c.library_code;
  }
}

}  // namespace
}  // namespace mirte
