#include "setup_command.h"

#include <cstdio>
#include <optional>
#include <string>

#include "diagnostics.h"
#include "exit_status.h"
#include "i18n.h"
#include "setting_fields.h"
#include "settings_file.h"
#include "terminal_input.h"
#include "test_command.h"

namespace mirte {

namespace {

void Write(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// The reply body: lines up to one that holds a single ".". Nullopt at the
// end of the input; an empty text when the first line is empty (keep).
std::optional<std::string> ReadBody() {
  std::string body;
  for (bool first = true;; first = false) {
    std::optional<std::string> line = ReadInputLine();
    if (!line) return std::nullopt;
    if (first && line->empty()) return std::string();
    if (*line == ".") return body;
    body += *line + "\n";
  }
}

// Asks for one setting until the answer passes its check. False at the end
// of the input.
bool Ask(const SettingField& field, CPenwickDoc& doc) {
  for (;;) {
    const std::string current = ShownValue(field, doc);
    if (field.is_multi_line()) {
      Write(Printf(_("%s (now: %s)\n  Type the new text and end it with a line holding only "
                     "\".\"; Enter alone keeps it.\n"),
                   _(field.label), current.c_str()));
    } else {
      Write(Printf("%s [%s]: ", _(field.label), current.c_str()));
    }
    std::optional<std::string> answer =
        field.is_multi_line() ? ReadBody() : ReadInputLine(field.is_password());
    if (!answer) return false;
    if (answer->empty()) return true;  // Enter keeps the value
    std::optional<std::string> problem = SetSetting(field, *answer, doc);
    if (!problem) return true;
    Write(*problem + "\n");
  }
}

bool Agrees() {
  Write(_("Test the settings on the servers now (nothing is sent)? [Y/n] "));
  std::optional<std::string> answer = ReadInputLine();
  if (!answer) return false;
  if (answer->empty()) return true;
  return (*answer)[0] == 'y' || (*answer)[0] == 'Y';
}

}  // namespace

int SetupCommand() {
  DiagnosticsPort port;
  CPenwickDoc doc(port);
  if (ReadSettings(doc, [&port] { return port.TakeMessageCount(); }) == SettingsState::kUnreadable) return kExitSettings;
  Write(_("The settings of this folder, one by one; Enter keeps the value in brackets.\n"));
  for (const SettingField& field : SettingFields()) {
    if (!Ask(field, doc)) {
      Write("\n");
      Say(Priority::kError, _("the input ended before every setting was answered; nothing "
                              "was saved"));
      return kExitUsage;
    }
  }
  if (!WriteSettings(doc)) return kExitRecords;
  Write(Printf(_("Saved in %s.\n"), kSettingsFileName));
  if (!Agrees()) return kExitOk;
  return TestCommand();
}

}  // namespace mirte
