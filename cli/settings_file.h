// The settings file "MyData.dat" as mirte-cli's commands use it: read with
// the document's own load, written with the document's own save (so that
// the bytes are the desktop program's), and watched for being open to
// other users.
#pragma once

#include <functional>

#include "message_port.h"
#include "penwick_doc.h"

namespace mirte {

// The port that the document's load and save tell their failures to:
// mirte-cli's diagnostics.
class DiagnosticsPort : public MessagePort {
 public:
  void ShowMessage(const std::string& text, MessageIcon icon) override;
  // How many messages were shown since the last call.
  int TakeMessageCount();

 private:
  int messages_ = 0;
};

enum class SettingsState {
  kRead,        // read in full
  kMissing,     // there is no settings file: the document keeps its defaults
  kUnreadable,  // it exists but could not be read in full (said why)
};

// Reads "MyData.dat" of the current folder into `doc` as the desktop
// program's start-up does. `take_message_count` tells how many messages
// the document's port showed since it was last asked.
SettingsState ReadSettings(CPenwickDoc& doc, const std::function<int()>& take_message_count);

// Writes the message for a settings file that is not there yet.
void SaySettingsMissing();

// Whether the settings that a check needs are there (mail address, POP3
// and SMTP server); when not, says so.
bool SettingsComplete(const CPenwickDoc& doc);

// Writes `doc`'s settings to "MyData.dat" as a settings dialog does (mode
// 0600, replacing the file whole). False after the document's message.
bool WriteSettings(CPenwickDoc& doc);

// Warns when "MyData.dat" can be read or changed by other users: it holds
// the password. The next save makes it 0600.
void WarnIfSettingsOpen();

// Warns when the current folder (named with --dir as `name`) is open to
// other users; such a folder keeps its mode.
void WarnIfFolderOpen(const std::string& name);

}  // namespace mirte
