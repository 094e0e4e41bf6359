// The engine's UI port for a terminal: messages go to standard error in
// UTF-8, the polling timer is a deadline that the main loop waits for, and
// SIGINT, SIGTERM and SIGHUP ask a running cycle to stop after the reply in
// flight; a POP3 wait ends at once.
#pragma once

#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "ui_port.h"

namespace mirte {

class CliUiPort : public UiPort {
 public:
  using Clock = std::chrono::steady_clock;

  // Blocks the stop signals for the whole process: from now on they are
  // only noted (StopRequested, WaitForTickOrStop), never fatal, so that a
  // cycle always ends with its records saved. A thread of its own waits for
  // them, and raises the mail library's POP3 interrupt (NMailPop3Interrupt)
  // once the stop is noted: a fetch from a silent or endless server ends
  // then, a reply in flight does not. Must be made before any other thread.
  CliUiPort();
  ~CliUiPort() override;
  CliUiPort(const CliUiPort&) = delete;
  CliUiPort& operator=(const CliUiPort&) = delete;

  void ShowMessage(const std::string& text, MessageIcon icon) override;
  void BeginWaitCursor() override {}
  void EndWaitCursor() override {}
  uint32_t SetTimer(uint32_t id, uint32_t period_ms) override;
  void KillTimer(uint32_t id) override;
  void DrawStatus(int) override {}
  bool StopRequested() override;
  bool ConfirmAnswerExisting(size_t count) override;
  std::optional<bool> AnswerExistingWithoutAsking() override { return answer_existing_; }

  // Whether the messages already in the mailbox at a first run are
  // answered (the --answer-existing option).
  void set_answer_existing(bool on) { answer_existing_ = on; }

  // Waits until the running timer's next tick (true), or until a stop
  // signal arrives or no timer runs (false).
  bool WaitForTickOrStop();
  // Called when the timer has fired: the next tick comes `periods` periods
  // later (more than one after failures, to back off).
  void TimerFired(unsigned periods = 1);
  // The next tick comes no sooner than `delay` from now (a server's wish).
  void DelayNextTick(std::chrono::seconds delay);

  // How many messages were shown since the last call.
  int TakeMessageCount();

 private:
  // Waits for the stop signals until the port ends.
  void WatchSignals();

  sigset_t stop_signals_;
  int signal_fd_ = -1;
  int end_fd_ = -1;  // tells the watcher to end
  std::thread watcher_;
  std::mutex mutex_;
  std::condition_variable stop_noted_;
  std::atomic<bool> stop_{false};
  bool answer_existing_ = false;
  int messages_ = 0;
  uint32_t timer_id_ = 0;
  std::chrono::milliseconds period_{0};
  std::optional<Clock::time_point> next_tick_;
};

}  // namespace mirte
