#include "zazadurad/thread_pool.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <new>

#include "zazadurad/log_mgr.h"
#include "zazadurad/memory_mgr.h"

namespace zazadurad {

namespace {
constexpr char kLeftWorking[] = "从工作线程队列退出!PID:%d";
constexpr char kLeftIdle[] = "从空闲线程队列退出!PID:%d";
constexpr char kTaskFailed[] = "线程池任务执行异常!";

int SystemThreadId() { return static_cast<int>(::syscall(SYS_gettid)); }

bool RemoveFrom(std::list<PoolWorker*>& list, PoolWorker* worker) {
  auto it = std::find(list.begin(), list.end(), worker);
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}
}  // namespace

ThreadPool::ThreadPool(int workerCount) : workerCount_(workerCount < 0 ? 0 : workerCount) {
  MemoryMgr::Instance();
  std::lock_guard<std::mutex> guard(lock_);
  threads_.reserve(static_cast<std::size_t>(workerCount_));
  for (int i = 0; i < workerCount_; ++i) {
    auto* worker = new (MemoryMgr::Instance().Allocate(sizeof(PoolWorker))) PoolWorker();
    worker->pool = this;
    // The worker blocks on lock_ until the constructor is done, so it never
    // looks at its record before the record is in the idle list.
    threads_.emplace_back(&ThreadPool::WorkerMain, this, worker);
    idle_.push_back(worker);
  }
}

ThreadPool::~ThreadPool() {
  Shutdown();
}

void ThreadPool::FreeTask(PoolTask* task) { MemoryMgr::Instance().Free(task); }

bool ThreadPool::AddTask(PoolTaskFn run, void* target, std::uint32_t arg1, std::uint32_t arg2) {
  if (!run) return false;
  auto* task = static_cast<PoolTask*>(MemoryMgr::Instance().Allocate(sizeof(PoolTask)));
  *task = PoolTask{target, run, arg1, arg2};
  std::lock_guard<std::mutex> guard(lock_);
  if (shuttingDown_) {
    FreeTask(task);
    return false;
  }
  if (!idle_.empty()) {
    PoolWorker* worker = idle_.front();
    idle_.pop_front();
    working_.push_back(worker);
    worker->task = task;
    worker->wake.notify_one();
  } else {
    pending_.push_back(task);
  }
  return true;
}

void ThreadPool::TakeNextTask(PoolWorker* worker) {
  if (!pending_.empty()) {
    worker->task = pending_.front();
    pending_.pop_front();
    return;
  }
  worker->task = nullptr;
  if (RemoveFrom(working_, worker)) idle_.push_back(worker);
}

void ThreadPool::WorkerMain(PoolWorker* worker) {
  std::unique_lock<std::mutex> lock(lock_);
  for (;;) {
    // A task handed over is always run, even when the stop flag came with it,
    // and a busy worker keeps taking pending tasks after the flag is set:
    // Shutdown relies on pending tasks being drained this way.
    while (PoolTask* task = worker->task) {
      lock.unlock();
      try {
        task->run(task->target, task->arg1, task->arg2);
      } catch (...) {
        // An exception must not leave the thread (that would end the process).
        LogMgr::LogError(__FILE__, __LINE__, "ThreadPool::WorkerMain", "%s", kTaskFailed);
      }
      FreeTask(task);
      lock.lock();
      TakeNextTask(worker);
    }
    if (worker->stop.load(std::memory_order_acquire)) break;
    worker->wake.wait(lock, [worker] { return worker->task != nullptr || worker->stop.load(std::memory_order_acquire); });
  }
  lock.unlock();
  thread_shutdown(worker);
}

void ThreadPool::thread_shutdown(PoolWorker* worker) {
  std::lock_guard<std::mutex> guard(lock_);
  const char* line = nullptr;
  if (RemoveFrom(working_, worker)) {
    line = kLeftWorking;
  } else if (RemoveFrom(idle_, worker)) {
    line = kLeftIdle;
  }
  if (!line) return;
  LogMgr::LogInfo(__FILE__, __LINE__, "ThreadPool::thread_shutdown", line, SystemThreadId());
  worker->~PoolWorker();
  MemoryMgr::Instance().Free(worker);
  allGone_.notify_all();
}

void ThreadPool::Shutdown() {
  std::unique_lock<std::mutex> lock(lock_);
  if (shutDown_) return;
  shuttingDown_ = true;
  for (PoolWorker* worker : working_) worker->stop.store(true, std::memory_order_release);
  for (PoolWorker* worker : idle_) {
    worker->stop.store(true, std::memory_order_release);
    worker->wake.notify_one();
  }
  // Woken by every worker that leaves, instead of polling once a second.
  allGone_.wait(lock, [this] { return idle_.empty() && working_.empty(); });
  while (!pending_.empty()) {
    FreeTask(pending_.front());
    pending_.pop_front();
  }
  shutDown_ = true;
  lock.unlock();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  threads_.clear();
}

std::size_t ThreadPool::IdleCount() {
  std::lock_guard<std::mutex> guard(lock_);
  return idle_.size();
}

std::size_t ThreadPool::WorkingCount() {
  std::lock_guard<std::mutex> guard(lock_);
  return working_.size();
}

std::size_t ThreadPool::PendingCount() {
  std::lock_guard<std::mutex> guard(lock_);
  return pending_.size();
}

AsyncMgr& AsyncMgr::Instance() {
  static AsyncMgr instance;
  return instance;
}

// The pool and the logger are touched first so that they outlive this manager,
// whose destructor may still shut a pool down (and log) at process exit.
AsyncMgr::AsyncMgr() {
  MemoryMgr::Instance();
  LogMgr::Instance();
}

bool AsyncMgr::Init() {
  if (!pool_) pool_ = new ThreadPool(ThreadPool::kDefaultWorkers);
  return true;
}

void AsyncMgr::Release() {
  if (!pool_) return;
  pool_->Shutdown();
  delete pool_;
  pool_ = nullptr;
}

bool AsyncMgr::AddTask(PoolTaskFn run, void* target, std::uint32_t arg1, std::uint32_t arg2) {
  return pool_ && pool_->AddTask(run, target, arg1, arg2);
}

}  // namespace zazadurad
