#include "poll_and_reply.h"

#include <optional>

#include "poll_cycle.h"

namespace mirte {

namespace {

// Shows the busy cursor for as long as it lives.
class WaitCursor {
 public:
  explicit WaitCursor(UiPort& ui) : ui_(ui) { ui_.BeginWaitCursor(); }
  ~WaitCursor() { ui_.EndWaitCursor(); }

 private:
  UiPort& ui_;
};

// One run of the cycle's stages; PollCycle::kAskFirst when the person must
// be asked first. What the stages hold (the folder's lock among it) is let
// go before this returns, and the message boxes that waited for that are
// shown.
int RunStages(CPenwickDoc& doc, MailLibrary& library, UiPort& ui, CycleOutcome& out,
              std::optional<bool> answer_existing) {
  std::vector<DeferredMessages::Message> messages;
  int result;
  {
    PollCycle cycle(doc, library, ui, out, answer_existing);
    result = cycle.Open();
    if (result >= 0) {
      cycle.Recognise();
      result = cycle.Fetch();
      if (result == 0) result = cycle.Record();
      // From here on the records are on the disk: they are saved again at
      // the end, whatever happens.
      if (result == 0) {
        result = cycle.Decide();
        if (result == 0) result = cycle.Reply();
        result = cycle.Close(result);
      }
    }
    messages = cycle.TakeMessages();
  }
  for (const auto& m : messages) ui.ShowMessage(m.text, m.icon);
  return result;
}

}  // namespace

// The cycle's promises, kept by the order of its stages:
//  - The records come from "RvData.dat", read under the folder's lock at
//    the start of every cycle, never from what memory happens to hold: a
//    file opened as the document, or another copy of the program that
//    answered since, cannot make a message look new.
//  - The records of this cycle are saved whole before any reply goes out:
//    a record must be on the disk before the action it records can be
//    repeated.
//  - Each reply is marked on the disk (its flag byte, synced) as soon as
//    the server took it, before its log line and before the next reply.
//    Between a reply and its mark nothing waits: no lock, no message box
//    (the log's boxes are shown when the cycle is over). A crash in that
//    moment sends that one reply again, never more.
//  - Nothing waits for a person while the folder is locked: the first
//    run's question is asked with the lock let go, and the cycle then
//    starts again from the files.
int PollAndReply(CPenwickDoc& doc, MailLibrary& library, UiPort& ui, CycleOutcome* outcome) {
  CycleOutcome ignored;
  CycleOutcome& out = outcome ? *outcome : ignored;
  out = CycleOutcome();
  WaitCursor wait(ui);
  int result = RunStages(doc, library, ui, out, ui.AnswerExistingWithoutAsking());
  if (result == PollCycle::kAskFirst) {
    const size_t existing = out.existing;
    const bool answer = ui.ConfirmAnswerExisting(existing);
    // A stop while the question waited withdraws it.
    if (ui.StopRequested()) {
      out = CycleOutcome();
      out.stopped = true;
      return out.result = kCycleStopped;
    }
    out = CycleOutcome();
    result = RunStages(doc, library, ui, out, answer);
  }
  return out.result = result;
}

}  // namespace mirte
