// What a failed cycle means for the person in front of the program, and
// what they can do about it: a sentence or two beneath the failure's text
// and the library's reason.
#pragma once

#include <string>

#include "penwick_doc.h"
#include "poll_and_reply.h"

namespace mirte {

// The advice for `outcome` (CP932), chosen by its cause and, where the
// library named none, by its result; empty when there is nothing to add.
std::string AdviceFor(const CycleOutcome& outcome);

// The text of a failure's message box: the failure's text (for a mailbox
// that is not set up, "アカウント未設定" instead of the connection's), the
// reason, and after a blank line the advice (CP932).
std::string FailureMessageWithAdvice(const CycleOutcome& outcome);

// Whether `doc` names everything a cycle needs to reach the servers: the
// own address, the POP3 server and the SMTP server.
bool IsAccountSetUp(const CPenwickDoc& doc);

// The outcome of a cycle that was not started because the account is not
// set up: its reason names what is missing.
CycleOutcome AccountMissingOutcome(const CPenwickDoc& doc);

}  // namespace mirte
