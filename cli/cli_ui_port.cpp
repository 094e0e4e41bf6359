#include "cli_ui_port.h"

#include <cerrno>
#include <cstdio>

#include "diagnostics.h"
#include "text_codec.h"

namespace mirte {

CliUiPort::CliUiPort() {
  sigemptyset(&stop_signals_);
  sigaddset(&stop_signals_, SIGINT);
  sigaddset(&stop_signals_, SIGTERM);
  sigaddset(&stop_signals_, SIGHUP);
  sigprocmask(SIG_BLOCK, &stop_signals_, nullptr);
}

void CliUiPort::ShowMessage(const std::string& text, MessageIcon icon) {
  ++messages_;
  // A box's text and the reason beneath it make one line of the journal.
  std::string line = Cp932ToUtf8(text);
  for (size_t at = line.find('\n'); at != std::string::npos; at = line.find('\n', at)) {
    line.replace(at, 1, ": ");
  }
  Say(icon == MessageIcon::kError ? Priority::kError : Priority::kWarning, line);
}

int CliUiPort::TakeMessageCount() {
  int n = messages_;
  messages_ = 0;
  return n;
}

uint32_t CliUiPort::SetTimer(uint32_t id, uint32_t period_ms) {
  timer_id_ = id;
  period_ = std::chrono::milliseconds(period_ms);
  next_tick_ = Clock::now() + period_;
  return id;
}

void CliUiPort::KillTimer(uint32_t id) {
  if (id == timer_id_) next_tick_.reset();
}

void CliUiPort::TimerFired(unsigned periods) {
  if (next_tick_) next_tick_ = Clock::now() + period_ * (periods == 0 ? 1 : periods);
}

bool CliUiPort::StopRequested() {
  if (stop_) return true;
  sigset_t pending;
  if (sigpending(&pending) == 0) {
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
      if (sigismember(&pending, s)) stop_ = true;
    }
  }
  if (stop_) {
    timespec now{0, 0};
    while (sigtimedwait(&stop_signals_, nullptr, &now) > 0) {
    }
  }
  return stop_;
}

bool CliUiPort::ConfirmAnswerExisting(size_t) { return answer_existing_; }

bool CliUiPort::WaitForTickOrStop() {
  for (;;) {
    if (StopRequested() || !next_tick_) return false;
    auto left = *next_tick_ - Clock::now();
    if (left.count() <= 0) return true;
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds);
    timespec wait{static_cast<time_t>(seconds.count()), static_cast<long>(nanos.count())};
    int signal = sigtimedwait(&stop_signals_, nullptr, &wait);
    if (signal > 0) {
      stop_ = true;
      return false;
    }
    if (errno != EAGAIN && errno != EINTR) return false;
  }
}

}  // namespace mirte
