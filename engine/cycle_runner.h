// Where a poll-and-reply cycle runs: at once on the caller's thread (the
// command-line driver, tests), or on a thread of its own so that a desktop
// keeps answering while the servers are slow. Either way the caller learns
// the result on its own thread.
#pragma once

#include <functional>

namespace mirte {

class CycleRunner {
 public:
  virtual ~CycleRunner() = default;
  // Runs `cycle`, then calls `done` with its result on the thread that
  // called Start (at once, or later from that thread's event loop).
  virtual void Start(std::function<int()> cycle, std::function<void(int)> done) = 0;
};

class ImmediateCycleRunner final : public CycleRunner {
 public:
  void Start(std::function<int()> cycle, std::function<void(int)> done) override {
    done(cycle());
  }
};

}  // namespace mirte
