// How long automatic reply waits before it tries again after failures that
// can pass by themselves (the server down for a moment): a server that is
// down for long is not asked every minute, and one that comes back is
// asked again within the hour.
#pragma once

#include <cstdint>

namespace mirte {

// After `failures` passing failures in a row, the next try waits this many
// polling periods of `period_ms`: 1, 2, 4, 8, then 16, but never much
// beyond an hour (or one period, when that is longer).
unsigned BackOffPeriods(int failures, uint32_t period_ms);

}  // namespace mirte
