// Automatic reply as a service the user starts and stops: the run, stop and
// check-now commands, the polling timer, the result of every cycle in the
// log and, on failure, in a message box. The desktop view and the
// command-line driver both forward to it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "cycle_runner.h"
#include "mail_library.h"
#include "penwick_doc.h"
#include "poll_and_reply.h"
#include "ui_port.h"

namespace mirte {

// Command numbers whose enabling depends on the running state.
inline constexpr int kCmdAccountSettings = 130;
inline constexpr int kCmdAutoReplySettings = 134;
inline constexpr int kCmdRun = 136;
inline constexpr int kCmdCheckNow = 137;
inline constexpr int kCmdSendConditionSettings = 138;
inline constexpr int kCmdStop = 139;
inline constexpr int kCmdOptionSettings = 148;

inline constexpr uint32_t kPollTimerId = 1;

// The polling period of an interval index; an index outside 0 to 5 polls
// every 60 seconds.
uint32_t PollPeriodMs(int32_t interval);

// The text shown and logged for a negative cycle result (CP932).
std::string FailureText(int result);

// The text of a failure's message box: the text above, and beneath it the
// reason when one is known (CP932).
std::string FailureMessage(const CycleOutcome& outcome);

class CAutoReplyControl {
 public:
  // All must outlive the control. Without a runner, cycles run at once on
  // the caller's thread.
  CAutoReplyControl(CPenwickDoc& doc, MailLibrary& library, UiPort& ui,
                    CycleRunner* runner = nullptr)
      : m_doc(doc), m_library(library), m_ui(ui), m_runner(runner ? *runner : m_immediate) {}

  void OnRun();
  // Stops automatic reply. While a cycle runs, that cycle is asked to end
  // after the reply in flight, and the stop takes effect when it has.
  void OnStop();
  void OnCheckNow();
  void OnTimer(uint32_t id);

  // Whether a cycle runs now, and whether it has been asked to stop (a UI
  // port's StopRequested may answer with it, from the cycle's thread).
  bool IsCycleRunning() const { return m_bInCycle; }
  bool CycleStopRequested() const { return m_bCycleStopRequested; }
  // Asks the running cycle to end after the reply in flight, without
  // stopping automatic reply (closing the window does it).
  void RequestCycleStop();

  // The run command given by the user: it also ends a suspension of the
  // auto-start rule.
  void OnRunCommand();
  // The auto-start rule, applied by every paint of the view: with
  // `auto_start` on, automatic reply is (re)started, unless a failed cycle
  // suspended the rule. Without that suspension a failure that persists
  // would restart at once each time its error box closes, and the user
  // could never reach the options to turn auto-start off.
  void OnPaintAutoStart(int32_t auto_start);
  // Ends the suspension (the user started automatic reply, or changed the
  // settings).
  void ResumeAutoStart() { m_bAutoStartSuspended = false; }

  // For a service that runs unattended: a failure that can pass by itself
  // (the server down for a moment) is logged and reported as a warning, and
  // automatic reply goes on; the next tick tries again. Off by default: any
  // failure stops automatic reply and shows its message box.
  void SetKeepRunningAfterPassingFailures(bool on) { m_bKeepRunning = on; }

  // Whether command `id` is available in the current state: 139 only while
  // running, the run, check-now and settings commands only while not; other
  // commands are not this control's to decide (true).
  bool IsCommandEnabled(int id) const;

  int m_bRunning = 0;
  uint32_t m_nTimerId = 0;
  // The period the timer was started with.
  uint32_t m_nPeriodMs = 0;
  // The result of the last cycle; 0 before the first.
  int m_nLastResult = 0;
  // Everything known of the last cycle.
  CycleOutcome m_lastOutcome;
  // Failures in a row that automatic reply went on after.
  int m_nPassingFailures = 0;
  // True while a cycle runs: a tick that arrives meanwhile (inside a message
  // box of that cycle, or while it runs on its own thread) does not start
  // another one.
  bool m_bInCycle = false;
  // A cycle failed since the user last started automatic reply or changed
  // the settings: paints do not restart it.
  bool m_bAutoStartSuspended = false;

 private:
  void Log(const std::string& text, std::time_t time);
  // The line beneath a failure's that says why.
  void LogReason(const std::string& reason, std::time_t time);
  // The result of a cycle, on the thread that started it.
  void FinishCycle(int result, std::time_t started);

  CPenwickDoc& m_doc;
  MailLibrary& m_library;
  UiPort& m_ui;
  ImmediateCycleRunner m_immediate;
  CycleRunner& m_runner;
  bool m_bKeepRunning = false;
  // The running cycle was started by check-now: the idle picture follows it.
  bool m_bCheckNowCycle = false;
  // A stop command came while a cycle ran.
  bool m_bStopPending = false;
  std::atomic<bool> m_bCycleStopRequested{false};
  // What the running cycle writes; copied to m_lastOutcome when it is over.
  CycleOutcome m_cycleOutcome;
};

}  // namespace mirte
