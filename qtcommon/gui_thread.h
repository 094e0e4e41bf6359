// Work that must run on the thread of the windows, asked for from any
// thread.
#pragma once

#include <functional>

class QObject;

namespace mirte {

// Runs `work` on the thread that `context` lives on and returns when it is
// done: at once when the caller is on that thread, otherwise through that
// thread's event loop, the caller waiting meanwhile.
void RunOnThreadOf(QObject* context, const std::function<void()>& work);

// Runs `work` later on the thread that `context` lives on, without waiting;
// nothing happens when `context` is gone by then.
void PostToThreadOf(QObject* context, std::function<void()> work);

}  // namespace mirte
