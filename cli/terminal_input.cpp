#include "terminal_input.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace mirte {

namespace {

termios g_saved_terminal;

// A signal that ends the program while the echo is off must not leave the
// person's terminal without it.
void RestoreEchoAndDie(int signal) {
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved_terminal);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

std::optional<std::string> ReadLineAsIs() {
  std::string line;
  bool any = false;
  for (;;) {
    char c;
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    any = true;
    if (c == '\n') break;
    line.push_back(c);
  }
  if (!any) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

bool InputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

std::optional<std::string> ReadInputLine(bool hidden) {
  if (!hidden || !InputIsTerminal() || ::tcgetattr(STDIN_FILENO, &g_saved_terminal) != 0) {
    return ReadLineAsIs();
  }
  struct sigaction restore {}, old_int {}, old_term {}, old_hup {};
  restore.sa_handler = RestoreEchoAndDie;
  ::sigaction(SIGINT, &restore, &old_int);
  ::sigaction(SIGTERM, &restore, &old_term);
  ::sigaction(SIGHUP, &restore, &old_hup);
  termios quiet = g_saved_terminal;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_lflag |= ECHONL;
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  std::optional<std::string> line = ReadLineAsIs();
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved_terminal);
  ::sigaction(SIGINT, &old_int, nullptr);
  ::sigaction(SIGTERM, &old_term, nullptr);
  ::sigaction(SIGHUP, &old_hup, nullptr);
  return line;
}

std::string ReadAllInput() {
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

}  // namespace mirte
