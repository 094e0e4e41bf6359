#include "settings_file.h"

#include <sys/stat.h>

#include "diagnostics.h"
#include "failure_advice.h"
#include "i18n.h"
#include "text_codec.h"

namespace mirte {

void DiagnosticsPort::ShowMessage(const std::string& text, MessageIcon icon) {
  ++messages_;
  Say(icon == MessageIcon::kError ? Priority::kError : Priority::kWarning, Cp932ToUtf8(text));
}

int DiagnosticsPort::TakeMessageCount() {
  int n = messages_;
  messages_ = 0;
  return n;
}

SettingsState ReadSettings(CPenwickDoc& doc, const std::function<int()>& take_message_count) {
  struct stat st;
  if (::stat(kSettingsFileName, &st) != 0) return SettingsState::kMissing;
  take_message_count();
  doc.OnNewDocument();
  return take_message_count() > 0 ? SettingsState::kUnreadable : SettingsState::kRead;
}

void SaySettingsMissing() {
  Say(Priority::kError,
      Printf(_("there are no settings (%s) in this folder yet: make them with mirte-cli setup "
               "or mirte-cli config set, or copy them from the desktop program"),
             kSettingsFileName));
}

bool SettingsComplete(const CPenwickDoc& doc) {
  if (IsAccountSetUp(doc)) return true;
  Say(Priority::kError,
      _("the settings are incomplete: the mail address, the POP3 server and the SMTP server "
        "are needed (mirte-cli setup, or mirte-cli config set)"));
  return false;
}

bool WriteSettings(CPenwickDoc& doc) {
  doc.SetSettingsMode(1);
  return doc.SaveFile(kSettingsFileName) == 1;
}

void WarnIfSettingsOpen() {
  struct stat st;
  if (::stat(kSettingsFileName, &st) != 0 || (st.st_mode & 077) == 0) return;
  Say(Priority::kWarning,
      Printf(_("%s can be read by other users (mode %04o) and holds your password; "
               "the next save of the settings makes it 0600 (or: chmod 600 %s)"),
             kSettingsFileName, static_cast<unsigned>(st.st_mode & 07777), kSettingsFileName));
}

void WarnIfFolderOpen(const std::string& name) {
  struct stat st;
  if (::stat(".", &st) != 0 || (st.st_mode & 077) == 0) return;
  Say(Priority::kWarning,
      Printf(_("the folder %s is open to other users (mode %04o), and the settings in it hold "
               "your password: chmod 700 %s"),
             name.c_str(), static_cast<unsigned>(st.st_mode & 07777), name.c_str()));
}

}  // namespace mirte
