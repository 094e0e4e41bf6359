// What a person at a terminal can do about a failure, by the mail library's
// NMailCause: the settings named as mirte-cli changes them (the desktop's
// advice, engine/failure_advice.h, names its dialogs).
#pragma once

#include <string>

namespace mirte {

// The advice for a failure of `cause` (an NMailCause) with the library's
// `result`, translated; by the result alone when the cause is not known;
// empty when there is nothing better to say than the reason itself.
std::string WhatToDo(int cause, int result);

}  // namespace mirte
