// Reading answers from standard input: a line, or a line typed without
// echo (a password) when standard input is a terminal.
#pragma once

#include <optional>
#include <string>

namespace mirte {

// Whether standard input is a terminal (a person types).
bool InputIsTerminal();

// Reads one line from standard input, without its line end (LF or CR LF).
// With `hidden` and a terminal, what is typed is not shown (the terminal's
// echo is off until the line ends, and is turned on again if a signal ends
// the program meanwhile). Nullopt at the end of the input before any byte.
std::optional<std::string> ReadInputLine(bool hidden = false);

// Reads standard input to its end.
std::string ReadAllInput();

}  // namespace mirte
