// `mirte-cli check` and `mirte-cli run` over the auto-reply control, and
// what they tell the journal (or the terminal) of each cycle.
#pragma once

#include "auto_reply_control.h"
#include "cli_ui_port.h"
#include "penwick_doc.h"

namespace mirte {

// One cycle now. Returns the exit status (exit_status.h).
int CheckCommand(CAutoReplyControl& control, CliUiPort& ui);

// Automatic reply until a stop signal, or until a failure that needs the
// person; the polling period is the document's at each tick (the settings
// may change while it runs). Says for each cycle that answered something
// whom it answered (info), each failure (warning, through the UI port),
// when the servers answer again after failures, and once that a tick was
// let pass because another program was checking the folder (notice).
// Returns the exit status.
int RunCommand(CAutoReplyControl& control, CliUiPort& ui, const CPenwickDoc& doc);

}  // namespace mirte
