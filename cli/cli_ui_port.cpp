#include "cli_ui_port.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "nmail.h"
#include "text_codec.h"

namespace mirte {

CliUiPort::CliUiPort() {
  sigemptyset(&stop_signals_);
  sigaddset(&stop_signals_, SIGINT);
  sigaddset(&stop_signals_, SIGTERM);
  sigaddset(&stop_signals_, SIGHUP);
  // Blocked in every thread (threads inherit it), so that only the watcher
  // takes them.
  pthread_sigmask(SIG_BLOCK, &stop_signals_, nullptr);
  signal_fd_ = signalfd(-1, &stop_signals_, SFD_CLOEXEC);
  end_fd_ = eventfd(0, EFD_CLOEXEC);
  watcher_ = std::thread([this] { WatchSignals(); });
}

CliUiPort::~CliUiPort() {
  uint64_t one = 1;
  if (write(end_fd_, &one, sizeof one) != sizeof one) {
    // The watcher cannot be told: it ends with the process.
    watcher_.detach();
  } else {
    watcher_.join();
  }
  close(signal_fd_);
  close(end_fd_);
}

void CliUiPort::WatchSignals() {
  for (;;) {
    pollfd waits[2] = {{signal_fd_, POLLIN, 0}, {end_fd_, POLLIN, 0}};
    if (poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (waits[1].revents != 0) return;
    if (waits[0].revents == 0) continue;
    signalfd_siginfo info;
    if (read(signal_fd_, &info, sizeof info) != sizeof info) continue;
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    stop_noted_.notify_all();
    // Only after the stop is noted: a POP3 call cut short then reads as the
    // stop it is, not as a broken connection.
    NMailPop3Interrupt(1);
  }
}

void CliUiPort::ShowMessage(const std::string& text, MessageIcon icon) {
  ++messages_;
  std::string line = Cp932ToUtf8(Cp932("ミルテ") + ": ") +
                     (icon == MessageIcon::kError ? "error: " : "warning: ") +
                     Cp932ToUtf8(text) + "\n";
  std::fputs(line.c_str(), stderr);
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

void CliUiPort::DelayNextTick(std::chrono::seconds delay) {
  if (next_tick_ && delay.count() > 0) next_tick_ = std::max(*next_tick_, Clock::now() + delay);
}

bool CliUiPort::StopRequested() { return stop_; }

bool CliUiPort::ConfirmAnswerExisting(size_t) { return answer_existing_; }

bool CliUiPort::WaitForTickOrStop() {
  if (!next_tick_) return false;
  std::unique_lock lock(mutex_);
  return !stop_noted_.wait_until(lock, *next_tick_, [this] { return stop_.load(); });
}

}  // namespace mirte
