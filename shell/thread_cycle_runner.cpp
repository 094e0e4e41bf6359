#include "thread_cycle_runner.h"

#include "gui_thread.h"

namespace mirte {

ThreadCycleRunner::~ThreadCycleRunner() {
  if (m_thread.joinable()) m_thread.join();
}

void ThreadCycleRunner::Start(std::function<int()> cycle, std::function<void(int)> done) {
  if (m_thread.joinable()) m_thread.join();
  m_thread = std::thread([this, cycle = std::move(cycle), done = std::move(done)]() mutable {
    const int result = cycle();
    PostToThreadOf(this, [this, done = std::move(done), result] {
      // The thread has nothing left to do but end.
      if (m_thread.joinable()) m_thread.join();
      done(result);
    });
  });
}

}  // namespace mirte
