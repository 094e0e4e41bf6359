// mirte-cli: the auto-responder without a desktop, over the same engine and
// the same files (MyData.dat, RvData.dat, log.txt) in the same working folder
// as the desktop program.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "auto_reply_control.h"
#include "cli_ui_port.h"
#include "config_command.h"
#include "diagnostics.h"
#include "exit_status.h"
#include "i18n.h"
#include "nmail_library.h"
#include "options.h"
#include "run_command.h"
#include "run_lock.h"
#include "settings_file.h"
#include "setup_command.h"
#include "show_log.h"
#include "test_command.h"
#include "working_folder.h"

namespace {

constexpr char kUsage[] = N_(
    "Usage: mirte-cli [--dir DIR] COMMAND [--answer-existing]\n"
    "\n"
    "Runs ミルテ's automatic reply without a desktop, with the settings (MyData.dat)\n"
    "of the working folder, $XDG_DATA_HOME/mirte (by default ~/.local/share/mirte).\n"
    "The reply records (RvData.dat) and the log (log.txt) are the desktop program's.\n"
    "\n"
    "Commands:\n"
    "  setup    asks for each setting in turn (Enter keeps the current value),\n"
    "           then offers to test them.\n"
    "  config show\n"
    "           shows every setting (the password only as set or not set).\n"
    "  config set NAME [VALUE]\n"
    "           changes one setting, checked as the desktop program's dialogs\n"
    "           check it. NAME is one of address, pop3-server, pop3-port,\n"
    "           smtp-server, smtp-port, user, password, apop, interval,\n"
    "           reply-subject, reply-body, keyword, keyword-check,\n"
    "           empty-body-check, auto-start. The password is read from standard\n"
    "           input, never given here; so is the reply body when no VALUE is\n"
    "           given. on/off for apop and the checks; interval in minutes\n"
    "           (1, 3, 5, 10, 60 or 90).\n"
    "  test     logs in to the POP3 and the SMTP server and says what worked;\n"
    "           sends nothing and records nothing.\n"
    "  check    checks the mailbox once and answers what is new.\n"
    "  run      automatic reply until SIGINT, SIGTERM or SIGHUP, which end it\n"
    "           after the reply in flight. A failure that can pass (no connection,\n"
    "           a time-out) is tried again later, at growing intervals. One run\n"
    "           per folder: a second one is refused.\n"
    "  log      shows the log (log.txt) as UTF-8.\n"
    "\n"
    "Options:\n"
    "  --dir DIR            use DIR as the working folder.\n"
    "  --answer-existing    on a first run (no RvData.dat yet) also answer the\n"
    "                       messages already in the mailbox; without it they are\n"
    "                       recorded without a reply.\n"
    "  --version            print the version.\n"
    "  --help               print this help.\n"
    "\n"
    "Exit status: 0 success (or stopped by a signal), 1 a failure that can pass,\n"
    "2 usage error or a bad value, 3 settings missing, unreadable or incomplete,\n"
    "4 a log-in was refused, 5 the reply records or the working folder cannot be\n"
    "used, 6 the SMTP server refused for good, 7 another run serves the folder.\n"
    "See man mirte-cli.\n");

// Enters the folder of the program's files; false (after a message) when it
// cannot be used. A folder named with --dir keeps its mode, with a warning
// when other users may enter it.
bool EnterFolder(const mirte::CliOptions& options) {
  using mirte::Printf;
  std::string folder = options.dir.empty() ? mirte::DefaultWorkingFolder() : options.dir;
  if (folder.empty()) {
    mirte::Say(mirte::Priority::kError,
               _("the working folder is not known (neither XDG_DATA_HOME nor HOME is set)"));
    return false;
  }
  if (int error = mirte::EnterWorkingFolder(folder, options.dir.empty())) {
    mirte::Say(mirte::Priority::kError, Printf(_("the working folder %s cannot be used: %s"),
                                               folder.c_str(), std::strerror(error)));
    return false;
  }
  if (!options.dir.empty()) mirte::WarnIfFolderOpen(folder);
  return true;
}

// One run per folder: false (after naming the other one) when a run
// already serves it.
bool TakeRunLock(std::unique_ptr<mirte::RunLock>* lock) {
  using mirte::Printf;
  bool busy = false;
  int error = 0;
  mirte::RunLockHolder holder;
  *lock = mirte::RunLock::Acquire(&busy, &holder, &error);
  if (*lock) return true;
  if (!busy) {
    mirte::Say(mirte::Priority::kError,
               Printf(_("the lock file %s cannot be used: %s"), "mirte.lock",
                      std::strerror(error)));
    return false;
  }
  std::string who = _("another mirte-cli run");
  if (holder.pid != 0) {
    who = holder.command.empty()
              ? Printf(_("process %d"), static_cast<int>(holder.pid))
              : Printf(_("process %d (%s)"), static_cast<int>(holder.pid),
                       holder.command.c_str());
  }
  mirte::Say(mirte::Priority::kError,
             Printf(_("this folder is already served by %s; one run per folder (stop that one "
                      "first, or give the other one a folder of its own with --dir)"),
                    who.c_str()));
  return false;
}

int CheckOrRun(const mirte::CliOptions& options) {
  std::unique_ptr<mirte::RunLock> run_lock;
  const bool run = options.command == mirte::CliOptions::Command::kRun;
  if (run && !TakeRunLock(&run_lock)) return mirte::kExitAlreadyRunning;
  // From here on a stop signal is noted, never fatal: a cycle always ends
  // with its records saved.
  mirte::CliUiPort ui;
  ui.set_answer_existing(options.answer_existing);
  mirte::CPenwickDoc doc(ui);
  switch (mirte::ReadSettings(doc, [&ui] { return ui.TakeMessageCount(); })) {
    case mirte::SettingsState::kMissing:
      mirte::SaySettingsMissing();
      return mirte::kExitSettings;
    case mirte::SettingsState::kUnreadable:
      return mirte::kExitSettings;
    case mirte::SettingsState::kRead:
      break;
  }
  mirte::WarnIfSettingsOpen();
  if (!mirte::SettingsComplete(doc)) return mirte::kExitSettings;
  mirte::NMailLibrary library;
  mirte::CAutoReplyControl control(doc, library, ui);
  return run ? mirte::RunCommand(control, ui, doc) : mirte::CheckCommand(control, ui);
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);  // a closed connection is an error, never the end
  mirte::SetUpMessageLanguage();
  std::string error;
  auto options = mirte::ParseCliOptions(std::vector<std::string>(argv + 1, argv + argc), &error);
  if (!options) {
    mirte::Say(mirte::Priority::kError, error);
    mirte::SayLines(mirte::Priority::kError, std::string("\n") + _(kUsage));
    return mirte::kExitUsage;
  }
  using Command = mirte::CliOptions::Command;
  switch (options->command) {
    case Command::kHelp:
      std::fputs(_(kUsage), stdout);
      return mirte::kExitOk;
    case Command::kVersion:
      std::fputs("mirte-cli " MIRTE_VERSION "\n", stdout);
      return mirte::kExitOk;
    default:
      break;
  }
  if (!EnterFolder(*options)) return mirte::kExitRecords;
  switch (options->command) {
    case Command::kLog: return mirte::ShowLog(stdout);
    case Command::kConfig: return mirte::ConfigCommand(options->arguments);
    case Command::kSetup: return mirte::SetupCommand();
    case Command::kTest: return mirte::TestCommand();
    default: return CheckOrRun(*options);
  }
}
