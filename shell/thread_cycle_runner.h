// Runs each poll-and-reply cycle on a thread of its own, so that the window
// keeps repainting and answering while the servers are slow; the cycle's
// result comes back through the event loop of the thread that started it.
#pragma once

#include <QtCore/QObject>

#include <thread>

#include "cycle_runner.h"

namespace mirte {

class ThreadCycleRunner final : public QObject, public CycleRunner {
 public:
  ThreadCycleRunner() = default;
  // Waits for a cycle that still runs: it uses the document and the
  // library, which outlive the runner.
  ~ThreadCycleRunner() override;

  // One cycle at a time: the caller starts the next only after `done` of
  // the last was called.
  void Start(std::function<int()> cycle, std::function<void(int)> done) override;

 private:
  std::thread m_thread;
};

}  // namespace mirte
