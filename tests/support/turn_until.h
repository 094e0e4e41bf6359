// Turning the Qt event loop until something holds, for tests whose work
// goes on in the event loop or on a thread of its own.
#pragma once

#include <functional>

namespace mirte::testing {

// Turns the event loop until `done` holds, for at most `limit_ms`; false
// when it never did.
bool TurnUntil(const std::function<bool()>& done, int limit_ms = 20000);

}  // namespace mirte::testing
