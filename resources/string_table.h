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
  AFX_IDS_APP_TITLE = 57344,
  AFX_IDS_IDLEMESSAGE = 57345,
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
