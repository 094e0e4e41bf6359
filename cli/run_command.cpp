#include "run_command.h"

#include <chrono>

#include "back_off.h"
#include "cycle_failure.h"
#include "diagnostics.h"
#include "exit_status.h"
#include "i18n.h"
#include "replied_addresses.h"
#include "text_codec.h"

namespace mirte {

namespace {

// At most this many addresses in a line; the rest are counted.
constexpr size_t kAddressesShown = 3;

void SayRecordedWithoutReply(const CycleOutcome& outcome) {
  if (outcome.recorded_without_reply == 0) return;
  Say(Priority::kNotice,
      Printf(ngettext("%zu message was already in the mailbox: it was recorded without a reply. "
                      "To answer such messages too, give --answer-existing on the first run.",
                      "%zu messages were already in the mailbox: they were recorded without a "
                      "reply. To answer such messages too, give --answer-existing on the first "
                      "run.",
                      outcome.recorded_without_reply),
             outcome.recorded_without_reply));
}

// Messages a cycle could not read (the connection broke off, the server
// refused one) wait for the next check; said, or a server that breaks off
// every time would go unnoticed.
bool SayUnread(const CycleOutcome& outcome) {
  if (outcome.result < 0 || outcome.fetch_failures == 0) return false;
  Say(Priority::kWarning,
      Printf(ngettext("%zu message could not be read; it is tried again at the next check: %s",
                      "%zu messages could not be read; they are tried again at the next check: %s",
                      outcome.fetch_failures),
             outcome.fetch_failures, Cp932ToUtf8(outcome.fetch_reason).c_str()));
  return true;
}

void SayAnswered(size_t count, const std::vector<std::string>& addresses) {
  std::string whom;
  for (size_t i = 0; i < addresses.size() && i < kAddressesShown; ++i) {
    if (i > 0) whom += ", ";
    whom += Cp932ToUtf8(addresses[i]);
  }
  if (addresses.size() > kAddressesShown) {
    const size_t more = addresses.size() - kAddressesShown;
    whom += Printf(ngettext(" and %zu more", " and %zu more", more), more);
  }
  Say(Priority::kInfo, whom.empty()
                           ? Printf(ngettext("answered %zu message", "answered %zu messages", count),
                                    count)
                           : Printf(ngettext("answered %zu message: %s",
                                             "answered %zu messages: %s", count),
                                    count, whom.c_str()));
}

// What run says of its cycles beyond the failures, which the UI port
// reports as they happen.
class CycleNotes {
 public:
  void Before(const CAutoReplyControl& control, const CPenwickDoc& doc) {
    failures_before_ = control.m_nPassingFailures;
    replied_.Before(doc);
  }

  void After(const CAutoReplyControl& control, const CPenwickDoc& doc) {
    const CycleOutcome& outcome = control.m_lastOutcome;
    SayRecordedWithoutReply(outcome);
    const bool busy = control.m_nLastResult == kCycleBusy;
    if (busy && !was_busy_) {
      Say(Priority::kNotice,
          _("another program is checking this folder's mailbox; this check was let pass "
            "(said once until it changes)"));
    }
    was_busy_ = busy;
    if (control.m_nLastResult < 0) return;
    if (failures_before_ > 0) {
      Say(Priority::kNotice,
          Printf(ngettext("the servers answer again, after %d failure",
                          "the servers answer again, after %d failures in a row",
                          static_cast<unsigned long>(failures_before_)),
                 failures_before_));
    }
    if (outcome.replies_sent > 0) SayAnswered(outcome.replies_sent, replied_.Since(doc));
    SayUnread(outcome);
  }

 private:
  int failures_before_ = 0;
  bool was_busy_ = false;
  RepliedAddresses replied_;
};

}  // namespace

int CheckCommand(CAutoReplyControl& control, CliUiPort& ui) {
  control.OnCheckNow();
  const CycleOutcome& outcome = control.m_lastOutcome;
  SayRecordedWithoutReply(outcome);
  if (ui.StopRequested()) {
    control.OnStop();
    return kExitOk;
  }
  if (outcome.result == kCycleBusy) {
    Say(Priority::kWarning, Cp932ToUtf8(outcome.reason));
    return kExitCanPass;
  }
  if (SayUnread(outcome)) return kExitCanPass;
  return ExitStatusOf(ClassifyFailure(outcome));
}

int RunCommand(CAutoReplyControl& control, CliUiPort& ui, const CPenwickDoc& doc) {
  control.SetKeepRunningAfterPassingFailures(true);
  CycleNotes notes;
  notes.Before(control, doc);
  control.OnRun();
  for (;;) {
    notes.After(control, doc);
    if (!control.m_bRunning) {
      // A failure that needs the person stopped automatic reply.
      return ExitStatusOf(ClassifyFailure(control.m_lastOutcome));
    }
    // A server that refused a log-in as too soon is asked again no sooner
    // than it said, whatever the back-off.
    ui.DelayNextTick(std::chrono::seconds(control.m_lastOutcome.retry_after_seconds));
    if (ui.StopRequested() || !ui.WaitForTickOrStop()) break;
    notes.Before(control, doc);
    control.OnTimer(kPollTimerId);
    if (control.m_bRunning) {
      const uint32_t period_ms = PollPeriodMs(doc.GetInterval());
      ui.SetTimer(kPollTimerId, period_ms);
      ui.TimerFired(BackOffPeriods(control.m_nPassingFailures, period_ms));
    }
  }
  control.OnStop();
  return kExitOk;
}

}  // namespace mirte
