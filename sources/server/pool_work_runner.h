#pragma once
// PoolWorkRunner: runs password work on the framework's thread pool
// (AsyncMgr) and hands the results back to the logic thread, which drains
// them in ServerMain::Update.
//
// Why the framework's pool: it already exists, idle, in every server; its
// task interface (a function, a target pointer) fits a heap job. It runs four
// workers, but Argon2 takes 64 MiB a hash with the interactive limits, so at
// most kMaxRunning jobs are handed to it at once and the rest wait here in
// arrival order. A new job starts at once only when nobody is waiting, and
// Drain hands free slots to waiting jobs before it runs any completion (which
// may queue the connection's next job); with one job per connection
// (Sessions' rule) that is round robin between connections, however fast one
// of them pipelines its requests.
//
// A job whose `wanted` says no when its turn comes skips its work and takes
// no slot; it completes at the next Drain. At most kMaxWaiting jobs wait:
// when the queue is full, unwanted jobs are swept out of it first, and if it
// is still full Run refuses the job (the caller decides what that costs; for
// Sessions it is the connection, since its client cannot be told "busy").
//
// Ownership: every job belongs to this runner from Run to the Drain that
// calls its `done` (live_). Between AddTask and the completion a worker only
// runs the job's `work`; nothing else of the job is touched off the logic
// thread. Jobs the pool dropped unrun at its shutdown are freed by the
// destructor, which must therefore run after the pool has stopped (ServerMain
// outlives GameMain::Startup, whose shutdown releases AsyncMgr).
//
// Threads: Run, Drain and the destructor on the logic thread, which also
// calls every `wanted` and `done`. Workers call RunOnWorker and Complete only.
// lock_ guards live_ and completed_; waiting_ and running_ are the logic
// thread's. A job's `failed` and `error` are written by the worker before
// Complete takes lock_ and read by Drain after taking it. Lock order: lock_,
// then the memory pool's locks.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "server/work_runner.h"

namespace server {

class PoolWorkRunner final : public IWorkRunner {
 public:
  static constexpr std::size_t kMaxRunning = 2;
  // Far above what live connections can queue (one job each, and the server's
  // connection cap); only a flood of jobs nobody wants any more gets near it.
  static constexpr std::size_t kMaxWaiting = 4096;

  PoolWorkRunner() = default;
  ~PoolWorkRunner() override;
  PoolWorkRunner(const PoolWorkRunner&) = delete;
  PoolWorkRunner& operator=(const PoolWorkRunner&) = delete;

  using IWorkRunner::Run;
  bool Run(std::function<void()> work, std::function<void()> done, std::function<bool()> wanted) override;
  // Hands free slots to waiting jobs, then calls `done` of every job finished
  // before this call, in the order they finished, then fills slots again.
  // Returns the number of jobs completed.
  std::size_t Drain();
  // Jobs given to Run whose `done` has not run yet.
  std::size_t Outstanding();
  // Jobs waiting for a slot.
  std::size_t Waiting() const { return waiting_.size(); }

 private:
  struct Job {
    PoolWorkRunner* runner = nullptr;
    std::function<void()> work;
    std::function<void()> done;
    std::function<bool()> wanted;
    bool holdsSlot = false;  // logic thread: counted in running_ until drained
    bool failed = false;     // worker, published through lock_
    std::string error;       // worker, published through lock_
  };

  // True when the job's connection still wants it (or it did not say).
  static bool Wanted(const Job& job) { return !job.wanted || job.wanted(); }
  void Start(Job* job);
  void StartWaiting();
  // Takes unwanted jobs out of waiting_ and completes them unrun.
  void SweepUnwanted();
  static void RunOnWorker(void* target, std::uint32_t, std::uint32_t);
  void Complete(Job* job);

  std::mutex lock_;
  std::unordered_set<Job*> live_;  // guarded by lock_; owns every job
  std::vector<Job*> completed_;    // guarded by lock_
  std::deque<Job*> waiting_;       // logic thread
  std::size_t running_ = 0;        // logic thread: jobs holding a slot
};

}  // namespace server
