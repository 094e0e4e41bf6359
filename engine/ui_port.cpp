#include "ui_port.h"

#include "auto_reply_control.h"

namespace mirte {

void UiPort::ShowCycleFailure(const CycleOutcome& outcome, bool) {
  ShowMessage(FailureMessage(outcome), MessageIcon::kError);
}

void UiPort::ReportPassingFailure(const CycleOutcome& outcome) {
  ShowMessage(FailureMessage(outcome), MessageIcon::kWarning);
}

}  // namespace mirte
