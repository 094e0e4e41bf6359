// SIGTERM, SIGINT and SIGHUP (a logout, kill, Ctrl+C in the terminal that
// started the program) close the main window as its close box does: a
// cycle that runs ends after the reply in flight, with every reply marked
// and logged, and then the program ends.
#pragma once

class QWidget;

namespace mirte {

// Installs the handlers; from then on each of those signals closes
// `window`. Returns false (and leaves the default handling) when it cannot.
bool CloseOnStopSignals(QWidget* window);

}  // namespace mirte
