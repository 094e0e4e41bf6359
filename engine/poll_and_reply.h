// One poll-and-reply cycle: log in to the mailbox, recognise the messages
// seen before by their unique-ids, fetch what is new (whole) or may be
// answered now (its header), record the new ones, answer each message that
// passes the send conditions once, and save the records.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "mail_library.h"
#include "penwick_doc.h"
#include "ui_port.h"

namespace mirte {

// Results of a cycle besides the message count (0 or more).
inline constexpr int kCycleInitFailed = -1;
inline constexpr int kCycleConnectFailed = -2;
inline constexpr int kCycleLogInFailed = -3;
inline constexpr int kCycleTimeout = -4;
inline constexpr int kCycleSendFailed = -5;
// The records could not be read in full, or not be saved: nothing more is
// sent until that is mended.
inline constexpr int kCycleRecordsFailed = -6;
// Not failures: a stop was asked before the records were rewritten
// (nothing was saved or sent), or another copy of the program was working
// in the folder and this cycle did not run.
inline constexpr int kCycleStopped = -7;
inline constexpr int kCycleBusy = -8;
// The POP3 server's answer at log-in made no sense (a message count nobody
// could hold): neither the connection nor the log-in failed.
inline constexpr int kCycleServerFault = -9;

// What the caller may want to know of a cycle beyond its result.
struct CycleOutcome {
  int result = 0;
  // Why it failed, for people (CP932); empty when it did not or when no
  // reason is known.
  std::string reason;
  // The mail library's own code of the call that failed (NMailResult), 0
  // when the failure was not the library's.
  int library_code = 0;
  // Its NMailCause, 0 when not known.
  int cause = 0;
  // A log-in refused as too soon after the last one: the next may come no
  // earlier than this many seconds from now (0: no such wish known).
  int retry_after_seconds = 0;
  size_t replies_sent = 0;
  // Of them, replies whose data went out whole while the server's answer
  // never came: marked as sent, since a second copy is worse than none.
  size_t unconfirmed = 0;
  // Up to five of the addresses answered (CP932).
  std::vector<std::string> answered_to;
  // Recipients that the server refused for good, marked and not tried again.
  size_t refused_recipients = 0;
  // Messages that could not be read this cycle (they wait for the next),
  // and why the first of them could not.
  size_t fetch_failures = 0;
  std::string fetch_reason;
  // A first run that was not to answer the messages already there: how
  // many of them were recorded as seen.
  size_t recorded_without_reply = 0;
  // A first run found this many messages already there (the person is
  // asked whether to answer them).
  size_t existing = 0;
  // The cycle wrote `reason` into the log itself, beneath the failure's
  // line.
  bool reason_logged = false;
  // The cycle ended early because a stop was asked.
  bool stopped = false;
};

// Runs one cycle over `doc`'s settings and records, talking to the servers
// through `library`. Returns the number of messages in the mailbox, or one
// of the codes above; `outcome`, when given, receives the details. Appends
// one log line per reply attempt to "log.txt". The records are read afresh
// from "RvData.dat" when another copy of the program changed it, saved
// before any reply goes out, and each reply is marked on the disk before
// the next one goes out.
int PollAndReply(CPenwickDoc& doc, MailLibrary& library, UiPort& ui,
                 CycleOutcome* outcome = nullptr);

}  // namespace mirte
