#pragma once
// PoolWorkRunner: runs password work on the framework's thread pool
// (AsyncMgr) and hands the results back to the logic thread, which drains
// them in ServerMain::Update.
//
// Why the framework's pool: it already exists, idle, in every server; its
// task interface (a function, a target pointer) fits a heap job. It runs four
// workers, but Argon2 takes 64 MiB a hash with the interactive limits, so at
// most kMaxRunning jobs are handed to it at once and the rest wait here in
// arrival order; with one job per connection (Sessions' rule) that is also
// round robin between connections.
//
// Ownership: every job belongs to this runner from Run to the Drain that
// calls its `done` (live_). Between AddTask and the completion a worker only
// runs the job's `work`; nothing else of the job is touched off the logic
// thread. Jobs the pool dropped unrun at its shutdown are freed by the
// destructor, which must therefore run after the pool has stopped (ServerMain
// outlives GameMain::Startup, whose shutdown releases AsyncMgr).
//
// Threads: Run, Drain and the destructor on the logic thread. Workers call
// Complete only. lock_ guards live_ and completed_; waiting_ and running_ are
// the logic thread's. Lock order: lock_, then the memory pool's locks.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "server/work_runner.h"

namespace server {

class PoolWorkRunner final : public IWorkRunner {
 public:
  static constexpr std::size_t kMaxRunning = 2;

  PoolWorkRunner() = default;
  ~PoolWorkRunner() override;
  PoolWorkRunner(const PoolWorkRunner&) = delete;
  PoolWorkRunner& operator=(const PoolWorkRunner&) = delete;

  void Run(std::function<void()> work, std::function<void()> done) override;
  // Calls `done` of every finished job, in the order they finished, then hands
  // waiting jobs to the pool. Returns the number of jobs completed.
  std::size_t Drain();
  // Jobs given to Run whose `done` has not run yet.
  std::size_t Outstanding();

 private:
  struct Job {
    PoolWorkRunner* runner;
    std::function<void()> work;
    std::function<void()> done;
  };

  void Start(Job* job);
  static void RunOnWorker(void* target, std::uint32_t, std::uint32_t);
  void Complete(Job* job);

  std::mutex lock_;
  std::unordered_set<Job*> live_;  // guarded by lock_; owns every job
  std::vector<Job*> completed_;    // guarded by lock_
  std::deque<Job*> waiting_;       // logic thread
  std::size_t running_ = 0;        // logic thread: handed to the pool, not drained
};

}  // namespace server
