// The program's string table: its texts by number, as CP932 bytes.
#pragma once

#include <string>

namespace mirte {

// Numbers of the texts the shell uses by name.
enum StringId : unsigned {
  IDR_MAINFRAME = 128,  // the document template string
  IDS_APP_TITLE = 1,
  IDS_ANSWER_EXISTING = 20,  // the first run's question; %d: the messages there
  IDS_SET_UP_ACCOUNT = 21,   // the idle text before the account is set up, and its tooltip
  IDS_PROGRESS_FETCHING = 22,  // the status bar while a cycle fetches; %d/%d: done, all
  IDS_PROGRESS_REPLYING = 23,  // while it replies; %d/%d: sent, due
  IDS_STOPPING = 24,           // after a stop or close, until the cycle has ended
  IDS_RETRY_AFTER = 25,        // after a failure that can pass; %d: minutes to the next try
  IDS_START_AT_LOGIN_FAILED = 26,  // the log-in start entry could not be written or removed
  IDS_SHOW_WINDOW = 27,        // the desktop notification's action
  IDS_AUTO_REPLY_STOPPED = 28, // the desktop notification's last line
  AFX_IDS_APP_TITLE = 57344,
  AFX_IDS_IDLEMESSAGE = 57345,
  // The framework's own texts of its file choosers and document failures.
  AFX_IDS_OPENFILE = 61441,
  AFX_IDS_SAVEFILE = 61442,
  AFX_IDS_ALLFILTER = 61443,
  AFX_IDP_FAILED_TO_OPEN_DOC = 61697,
  AFX_IDP_FAILED_TO_SAVE_DOC = 61698,
  AFX_IDP_ARCH_BADSCHEMA = 61831,
  ID_INDICATOR_CAPS = 59137,
  ID_INDICATOR_NUM = 59138,
  ID_INDICATOR_SCRL = 59139,
};

// The text numbered `id`, or an empty text when there is none.
const std::string& LoadString(unsigned id);

// A command's prompt (the text before the first line break) and tooltip
// (after it; empty when there is none).
std::string CommandPrompt(unsigned id);
std::string CommandTooltip(unsigned id);

}  // namespace mirte
