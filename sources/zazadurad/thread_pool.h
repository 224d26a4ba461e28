#pragma once
// ThreadPool: a fixed set of worker threads that run tasks off the logic thread;
// AsyncMgr: the process-wide owner of one pool.
//
// Ownership: the pool owns its worker records, its std::thread objects (joined
// by Shutdown) and every task record from the moment it is handed over; a task
// record goes back to the memory pool after it has run, or at shutdown unrun.
//
// Threads: AddTask and Shutdown may be called from any thread (our programs
// call them on the logic thread). lock_ guards the idle, working and pending lists, every
// worker's current task and wake state, and shutting_down_. A worker runs its
// task without the lock. Each worker sleeps on its own condition variable with
// a predicate read under lock_, so a wake-up sent before the worker went to
// sleep is never lost. Lock order: lock_, then LogMgr's lock, then the memory
// pool's class locks.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace zazadurad {

using PoolTaskFn = void (*)(void* target, std::uint32_t arg1, std::uint32_t arg2);

// A task record (memory-pool block).
struct PoolTask {
  void* target;
  PoolTaskFn run;
  std::uint32_t arg1;
  std::uint32_t arg2;
};

class ThreadPool;

// A worker record (memory-pool block), owned by the pool; freed by the worker
// itself as its last act under the pool's lock.
struct PoolWorker {
  ThreadPool* pool;
  std::atomic<bool> stop{false};   // written under the pool's lock, read without it
  PoolTask* task = nullptr;        // guarded by the pool's lock
  std::condition_variable wake;    // waited on with the pool's lock
};

class ThreadPool {
 public:
  static constexpr int kDefaultWorkers = 4;
  explicit ThreadPool(int workerCount = kDefaultWorkers);
  // Shuts the pool down if that has not happened yet.
  virtual ~ThreadPool();

  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Hands a task over: an idle worker gets it at once, otherwise it waits in
  // the pending list. Returns false (and runs nothing) once Shutdown has begun.
  bool AddTask(PoolTaskFn run, void* target, std::uint32_t arg1 = 0, std::uint32_t arg2 = 0);
  // Stops every worker (a busy one first finishes its task and any pending
  // ones), waits for all of them, then frees tasks that never ran.
  void Shutdown();

  int WorkerCount() const { return workerCount_; }
  std::size_t IdleCount();
  std::size_t WorkingCount();
  std::size_t PendingCount();

  // Worker side, called with lock_ held: makes the next pending task the
  // worker's current task, or moves the worker to the idle list.
  void TakeNextTask(PoolWorker* worker);
  // Worker side, last act: leaves its list, logs its exit line, frees its record.
  void thread_shutdown(PoolWorker* worker);

 private:
  void WorkerMain(PoolWorker* worker);
  static void FreeTask(PoolTask* task);

  const int workerCount_;
  std::mutex lock_;
  std::list<PoolWorker*> idle_;      // guarded by lock_
  std::list<PoolWorker*> working_;   // guarded by lock_
  std::deque<PoolTask*> pending_;    // guarded by lock_
  bool shuttingDown_ = false;        // guarded by lock_
  bool shutDown_ = false;            // guarded by lock_
  std::condition_variable allGone_;  // signalled when a worker leaves its list
  std::vector<std::thread> threads_; // created in the constructor, joined by Shutdown
};

// AsyncMgr: owns the process's ThreadPool from Init to Release. Logic thread.
class AsyncMgr {
 public:
  static AsyncMgr& Instance();
  bool Init();
  void Release();
  ThreadPool* Pool() const { return pool_; }
  // Hands a task to the pool; false when there is no pool or it is shutting down.
  bool AddTask(PoolTaskFn run, void* target, std::uint32_t arg1 = 0, std::uint32_t arg2 = 0);

 private:
  AsyncMgr();
  ~AsyncMgr() { Release(); }
  ThreadPool* pool_ = nullptr;
};

}  // namespace zazadurad
