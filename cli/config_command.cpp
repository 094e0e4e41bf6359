#include "config_command.h"

#include <cstdio>
#include <optional>

#include "diagnostics.h"
#include "exit_status.h"
#include "i18n.h"
#include "setting_fields.h"
#include "settings_file.h"
#include "terminal_input.h"

namespace mirte {

namespace {

int Show(const CPenwickDoc& doc) {
  std::string out;
  for (const SettingField& field : SettingFields()) {
    out += std::string(field.name) + ": " + ShownValue(field, doc) + "\n";
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? kExitOk : kExitCanPass;
}

// The value to set: from the command line, or (the password always, the
// reply body when none is given) from standard input.
std::optional<std::string> ValueToSet(const SettingField& field,
                                      const std::vector<std::string>& words) {
  if (field.is_password()) {
    if (words.size() > 2) {
      Say(Priority::kError,
          _("the password is never given on the command line (others can see it there); "
            "mirte-cli config set password reads it from standard input"));
      return std::nullopt;
    }
    if (InputIsTerminal()) {
      std::fputs(_("Password: "), stdout);
      std::fflush(stdout);
    }
    std::optional<std::string> line = ReadInputLine(/*hidden=*/true);
    if (!line) Say(Priority::kError, _("no password on standard input"));
    return line;
  }
  if (words.size() > 2) return words[2];
  if (field.is_multi_line()) {
    if (InputIsTerminal()) {
      std::fputs(_("Type the reply's body; end it with Ctrl+D on a line of its own.\n"), stdout);
      std::fflush(stdout);
    }
    return ReadAllInput();
  }
  Say(Priority::kError, Printf(_("config set %s needs a value"), field.name));
  return std::nullopt;
}

int Set(CPenwickDoc& doc, const std::vector<std::string>& words) {
  const SettingField* field = FindSettingField(words[1]);
  if (field == nullptr) {
    Say(Priority::kError, Printf(_("there is no setting \"%s\"; the settings are: %s"),
                                 words[1].c_str(), SettingNames().c_str()));
    return kExitUsage;
  }
  std::optional<std::string> value = ValueToSet(*field, words);
  if (!value) return kExitUsage;
  if (std::optional<std::string> problem = SetSetting(*field, *value, doc)) {
    Say(Priority::kError, *problem);
    return kExitUsage;
  }
  return WriteSettings(doc) ? kExitOk : kExitRecords;
}

}  // namespace

int ConfigCommand(const std::vector<std::string>& words) {
  DiagnosticsPort port;
  CPenwickDoc doc(port);
  if (ReadSettings(doc, [&port] { return port.TakeMessageCount(); }) == SettingsState::kUnreadable) {
    Say(Priority::kError, Printf(_("%s cannot be read; mend it or move it away, then set the "
                                   "settings again"),
                                 kSettingsFileName));
    return kExitSettings;
  }
  if (words.front() == "show") {
    WarnIfSettingsOpen();
    return Show(doc);
  }
  // The save makes a file that others could read private again.
  return Set(doc, words);
}

}  // namespace mirte
