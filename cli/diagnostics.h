// Every line mirte-cli writes to standard error goes through here. Under
// systemd, when standard error is the journal (JOURNAL_STREAM names it,
// sd-daemon(3)), each line begins with its priority ("<3>" to "<6>"), so
// that `journalctl -p warning` finds the failures; elsewhere the lines are
// the same without it.
#pragma once

#include <string_view>

namespace mirte {

// syslog's priorities, as the journal reads them.
enum class Priority { kError = 3, kWarning = 4, kNotice = 5, kInfo = 6 };

// Writes `text` (UTF-8) as one diagnostic: "mirte-cli: ", the level for an
// error or a warning, and the text; a text of several lines goes on in
// indented lines.
void Say(Priority priority, std::string_view text);

// Writes `text` (UTF-8, lines) to standard error as it is, each line with
// the priority when standard error is the journal: for the usage.
void SayLines(Priority priority, std::string_view text);

// Whether standard error is the journal (decided once, at the first call).
bool StderrIsJournal();

}  // namespace mirte
