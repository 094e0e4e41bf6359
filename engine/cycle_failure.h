// What a failed cycle asks of the person: nothing (it can pass by itself,
// like a server that is down for a moment), or a change of the settings, the
// files or the server's configuration.
#pragma once

#include "poll_and_reply.h"

namespace mirte {

enum class FailureKind {
  kNone,     // the cycle did not fail (also: it let a busy tick pass)
  kCanPass,  // connection refused or broken, time-out, temporary refusal,
             // the mailbox in use by another client, a reply sent whole
             // whose acceptance went unconfirmed
  kLogIn,    // a log-in was refused: POP3, or SMTP authentication
  kRecords,  // the records file cannot be read in full or saved
  kRefused,  // the SMTP server refuses for good (own address, relaying, a
             // policy at RCPT)
  kOther,    // anything else that will not pass by itself
};

FailureKind ClassifyFailure(const CycleOutcome& outcome);

}  // namespace mirte
