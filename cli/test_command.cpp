#include "test_command.h"

#include <cstdio>
#include <string>

#include "cycle_failure.h"
#include "diagnostics.h"
#include "exit_status.h"
#include "i18n.h"
#include "nmail.h"
#include "nmail_library.h"
#include "settings_file.h"
#include "text_codec.h"
#include "what_to_do.h"

namespace mirte {

namespace {

std::string Endpoint(const std::string& host_cp932, int32_t port) {
  return Cp932ToUtf8(host_cp932) + ":" + std::to_string(static_cast<uint32_t>(port));
}

void Report(const std::string& line) {
  std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// Says why the last library call failed and what to do, and returns the
// exit status that a check failing at `stage` with `code` ends with.
int Failed(MailLibrary& library, const std::string& what, int stage, int code) {
  char reason[1024] = {};
  library.GetLastErrorText(reason, sizeof reason);
  CycleOutcome outcome;
  outcome.result = stage;
  outcome.library_code = code;
  outcome.cause = library.GetLastErrorCause();
  std::string text = what + ": " + (reason[0] ? Cp932ToUtf8(reason) : std::string(_("failed")));
  std::string advice = WhatToDo(outcome.cause, code);
  if (!advice.empty()) text += "\n" + Printf(_("what to do: %s"), advice.c_str());
  Say(Priority::kError, text);
  int status = ExitStatusOf(ClassifyFailure(outcome));
  return status == kExitOk ? kExitCanPass : status;
}

int TestPop3(MailLibrary& library, const CPenwickDoc& doc) {
  const std::string what = Printf(_("POP3 server %s"),
                                  Endpoint(doc.GetPop3Server(), doc.GetPop3Port()).c_str());
  int handle = library.Pop3ConnectPortNo(doc.GetPop3Server().c_str(), doc.GetPop3Port());
  if (handle < 0) return Failed(library, what, kCycleConnectFailed, NMAIL_ERR_CONNECT);
  int count = library.Pop3Authenticate(handle, doc.GetUserName().c_str(),
                                       doc.GetPassword().c_str(), doc.GetApop());
  int status = kExitOk;
  if (count < 0) {
    status = Failed(library, what, kCycleLogInFailed, count);
  } else {
    Report(Printf(ngettext("%s: logged in (%s); %d message in the mailbox",
                           "%s: logged in (%s); %d messages in the mailbox",
                           static_cast<unsigned long>(count)),
                  what.c_str(), doc.GetApop() ? "APOP" : "USER/PASS", count));
  }
  library.Pop3Close(handle);
  return status;
}

int TestSmtp(MailLibrary& library, const CPenwickDoc& doc) {
  const std::string what = Printf(_("SMTP server %s"),
                                  Endpoint(doc.GetSmtpServer(), doc.GetSmtpPort()).c_str());
  int steps = 0;
  int result = library.SmtpCheckPortNo(doc.GetSmtpServer().c_str(), doc.GetSmtpPort(), &steps);
  if (result != NMAIL_SUCCESS) return Failed(library, what, kCycleSendFailed, result);
  std::string line = what + ": " + _("greeted");
  if (steps & NMAIL_SMTP_STARTTLS) {
    line += _("; encrypted with STARTTLS");
  } else if (steps & NMAIL_SMTP_TLS) {
    line += _("; encrypted (TLS)");
  } else {
    line += _("; not encrypted");
  }
  if (steps & NMAIL_SMTP_AUTHENTICATED) {
    line += _("; logged in (AUTH) with the mailbox's user name and password");
  } else if (steps & NMAIL_SMTP_AUTH_HELD_BACK) {
    line += _("; offers a log-in (AUTH) only without encryption: the password is not sent, "
              "replies go out without it");
  } else if (steps & NMAIL_SMTP_NO_LOGIN) {
    line += _("; offers a log-in (AUTH), not tried since the POP3 log-in failed");
  } else {
    line += _("; asks for no log-in");
  }
  Report(line + _("; nothing was sent"));
  return kExitOk;
}

}  // namespace

int TestCommand() {
  DiagnosticsPort port;
  CPenwickDoc doc(port);
  switch (ReadSettings(doc, [&port] { return port.TakeMessageCount(); })) {
    case SettingsState::kMissing:
      SaySettingsMissing();
      return kExitSettings;
    case SettingsState::kUnreadable:
      return kExitSettings;
    case SettingsState::kRead:
      break;
  }
  WarnIfSettingsOpen();
  if (!SettingsComplete(doc)) return kExitSettings;
  NMailLibrary library;
  if (library.InitializeWinSock() < 0) {
    Say(Priority::kError, _("the mail library cannot be made ready"));
    return kExitCanPass;
  }
  const int pop3 = TestPop3(library, doc);
  const int smtp = TestSmtp(library, doc);
  library.EndWinSock();
  // What needs the person first; a failure that can pass only when nothing
  // else failed.
  for (int status : {pop3, smtp}) {
    if (status != kExitOk && status != kExitCanPass) return status;
  }
  return pop3 != kExitOk ? pop3 : smtp;
}

}  // namespace mirte
