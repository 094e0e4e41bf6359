// What the reply engine needs of the desktop (or of the command-line
// driver, or of a test): message boxes, the wait cursor, the one polling
// timer, the status picture, and the clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "message_port.h"

namespace mirte {

struct CycleOutcome;

class UiPort : public MessagePort {
 public:
  // Shows the busy cursor until EndWaitCursor.
  virtual void BeginWaitCursor() = 0;
  virtual void EndWaitCursor() = 0;

  // Starts (or restarts, with a new period) timer `id`; its ticks call the
  // control's OnTimer(id). Returns 0 when the timer could not be started.
  virtual uint32_t SetTimer(uint32_t id, uint32_t period_ms) = 0;
  virtual void KillTimer(uint32_t id) = 0;

  // Draws the idle picture (0) or the running one (any other value) at once.
  virtual void DrawStatus(int running) = 0;

  // The current time, for the stamps of the log lines.
  virtual std::time_t CurrentTime() { return std::time(nullptr); }

  // Whether the person (or a signal) asked automatic reply to stop. A cycle
  // asks between its steps and then ends after the reply in flight, with
  // every reply sent marked and saved. May be called from the thread that
  // runs the cycle.
  virtual bool StopRequested() { return false; }

  // How far a cycle has come: `done` of `total` messages fetched, or
  // replies sent of the replies due.
  enum class CycleStage { kFetching, kReplying };
  virtual void ReportProgress(CycleStage /*stage*/, size_t /*done*/, size_t /*total*/) {}

  // A first cycle (no records file yet) found `count` messages already in
  // the mailbox: true to answer them as well; false records them as seen,
  // so that only messages arriving later are answered.
  virtual bool ConfirmAnswerExisting(size_t /*count*/) { return false; }
  // The answer to that question when it is known without asking anybody
  // (a command-line switch), so that a first run need not stop to ask;
  // nullopt when ConfirmAnswerExisting asks a person.
  virtual std::optional<bool> AnswerExistingWithoutAsking() { return std::nullopt; }

  // A cycle failed and automatic reply has been stopped (or a check-now
  // failed): tells the person, by default in a box with the failure's text
  // and reason. `ended_auto_reply`: automatic reply was on until this
  // failure. Called after the stop, on the thread that started the cycle.
  virtual void ShowCycleFailure(const CycleOutcome& outcome, bool ended_auto_reply);
  // A failure that can pass, after which automatic reply goes on (see
  // CAutoReplyControl::SetKeepRunningAfterPassingFailures): by default a
  // warning with the failure's text and reason.
  virtual void ReportPassingFailure(const CycleOutcome& outcome);

  // Something passing that the person may want to know, though nothing is
  // wrong (CP932): a tick let pass because another copy of the program was
  // checking the same folder. Empty when it is over (a cycle ran again).
  // For a status bar or a notice, never a box.
  virtual void ShowStatusNotice(const std::string& /*text*/) {}

  // A cycle has ended and its result was handled (logged, and shown when
  // it failed); called on the thread that started it.
  virtual void CycleEnded() {}
};

}  // namespace mirte
