#pragma once
// PoolWorkRunner: runs password work on the framework's thread pool
// (AsyncMgr) and hands the results back to the logic thread, which drains
// them in ServerMain::Update.
//
// Why the framework's pool: it already exists, idle, in every server; its
// task interface (a function, a target pointer) fits a heap job. It runs four
// workers, but Argon2 takes 19 MiB a hash with the server's limits, so at
// most kMaxRunning jobs are handed to it at once and the rest wait here. The
// server has a second runner with one slot for the account store's writes
// (kStoreSlots): its jobs run one at a time, each on whichever worker is
// free, so the two runners together never ask for more than the four.
// Waiting jobs are kept per group (RunFor; Sessions' group is the remote
// address), each group in arrival order, and free slots go to the groups in
// turn, so many connections from one address cannot crowd out another
// address. A new job starts at once only when nobody is waiting, and Drain
// hands free slots to waiting jobs before it runs any completion (which may
// queue the connection's next job); with one job per connection (Sessions'
// rule) that is round robin between connections, however fast one of them
// pipelines its requests.
//
// A job whose `wanted` says no when its turn comes skips its work and takes
// no slot; it completes at the next Drain. At most kMaxWaiting jobs wait in
// all, and at most kMaxWaitingPerGroup of a named group (the group "" is
// bounded by the total only): when either is full, unwanted jobs are swept
// out first, and if it is still full Run refuses the job (the caller decides
// what that costs; for Sessions it is the connection, since its client cannot
// be told "busy").
//
// Ownership: every job belongs to this runner from Run to the Drain that
// calls its `done` (live_). Between AddTask and the completion a worker only
// runs the job's `work`; nothing else of the job is touched off the logic
// thread. Jobs the pool dropped unrun at its shutdown are freed by the
// destructor, which must therefore run after the pool has stopped (ServerMain
// outlives GameMain::Startup, whose shutdown releases AsyncMgr).
//
// Threads: Run, Drain and the destructor on the logic thread, which also
// calls every `wanted` and `done`. Workers call RunOnWorker and Complete only;
// Complete raises the framework's WakeSignal, so that the logic thread drains
// the result without waiting out its pass.
// lock_ guards live_ and completed_; the waiting groups, turns_ and running_
// are the logic thread's. A job's `failed` and `error` are written by the worker before
// Complete takes lock_ and read by Drain after taking it. Lock order: lock_,
// then the memory pool's locks.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "server/work_runner.h"

namespace server {

class PoolWorkRunner final : public IWorkRunner {
 public:
  static constexpr std::size_t kMaxRunning = 2;
  static constexpr std::size_t kStoreSlots = 1;
  // Far above what live connections can queue (one job each, and the server's
  // connection cap); only a flood of jobs nobody wants any more gets near it.
  static constexpr std::size_t kMaxWaiting = 4096;
  // A few per address: enough for the users behind one shared address, not
  // enough for one address to hold a queue of its own guesses.
  static constexpr std::size_t kMaxWaitingPerGroup = 8;

  // `slots`: jobs handed to the pool at once (at least 1). With one slot,
  // jobs run strictly one after the other: each starts only after the Drain
  // that took the previous one's completion (lock_), so state they share
  // needs no lock of its own.
  explicit PoolWorkRunner(std::size_t slots = kMaxRunning) : slots_(slots == 0 ? 1 : slots) {}
  ~PoolWorkRunner() override;
  PoolWorkRunner(const PoolWorkRunner&) = delete;
  PoolWorkRunner& operator=(const PoolWorkRunner&) = delete;

  using IWorkRunner::Run;
  bool Run(std::function<void()> work, std::function<void()> done, std::function<bool()> wanted) override;
  bool RunFor(const std::string& group, std::function<void()> work, std::function<void()> done,
              std::function<bool()> wanted) override;
  // Hands free slots to waiting jobs, then calls `done` of every job finished
  // before this call, in the order they finished, then fills slots again.
  // Returns the number of jobs completed.
  std::size_t Drain();
  // Jobs given to Run whose `done` has not run yet.
  std::size_t Outstanding();
  // Jobs waiting for a slot, in all and of one group.
  std::size_t Waiting() const { return waitingCount_; }
  std::size_t WaitingIn(const std::string& group) const;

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
  // The next waiting job in turn, or null.
  Job* NextWaiting();
  // Takes unwanted jobs out of the waiting groups and completes them unrun.
  void SweepUnwanted();
  static void RunOnWorker(void* target, std::uint32_t, std::uint32_t);
  void Complete(Job* job);

  std::mutex lock_;
  std::unordered_set<Job*> live_;  // guarded by lock_; owns every job
  std::vector<Job*> completed_;    // guarded by lock_
  // Logic thread: waiting jobs per group, oldest first (no empty deques),
  // and the groups with waiting jobs in the order of their next turn.
  std::unordered_map<std::string, std::deque<Job*>> waiting_;
  std::deque<std::string> turns_;
  std::size_t waitingCount_ = 0;   // logic thread
  std::size_t running_ = 0;        // logic thread: jobs holding a slot
  const std::size_t slots_;        // at most this many hold a slot
};

}  // namespace server
