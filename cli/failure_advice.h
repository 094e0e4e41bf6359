// What a person can do about a failure, by the mail library's NMailCause.
#pragma once

#include <string>

namespace mirte {

// The advice for `cause` (an NMailCause), translated; empty when there is
// nothing better to say than the reason itself.
std::string AdviceFor(int cause);

}  // namespace mirte
