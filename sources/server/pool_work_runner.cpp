#include "server/pool_work_runner.h"

#include <utility>

#include "zazadurad/thread_pool.h"

namespace server {

PoolWorkRunner::~PoolWorkRunner() {
  std::lock_guard<std::mutex> hold(lock_);
  for (Job* job : live_) delete job;
  live_.clear();
  completed_.clear();
}

void PoolWorkRunner::Run(std::function<void()> work, std::function<void()> done) {
  auto* job = new Job{this, std::move(work), std::move(done)};
  {
    std::lock_guard<std::mutex> hold(lock_);
    live_.insert(job);
  }
  if (running_ < kMaxRunning) {
    Start(job);
  } else {
    waiting_.push_back(job);
  }
}

void PoolWorkRunner::Start(Job* job) {
  ++running_;
  // No pool (not started, or already shutting down): the work runs here. It
  // is slow, but the answer still comes, through the same completion path.
  if (!zazadurad::AsyncMgr::Instance().AddTask(&PoolWorkRunner::RunOnWorker, job)) RunOnWorker(job, 0, 0);
}

void PoolWorkRunner::RunOnWorker(void* target, std::uint32_t, std::uint32_t) {
  auto* job = static_cast<Job*>(target);
  job->work();
  job->runner->Complete(job);
}

void PoolWorkRunner::Complete(Job* job) {
  std::lock_guard<std::mutex> hold(lock_);
  completed_.push_back(job);
}

std::size_t PoolWorkRunner::Drain() {
  std::vector<Job*> finished;
  {
    std::lock_guard<std::mutex> hold(lock_);
    finished.swap(completed_);
  }
  for (Job* job : finished) {
    --running_;
    // `done` may call Run again; the job stays live until it returns.
    job->done();
    {
      std::lock_guard<std::mutex> hold(lock_);
      live_.erase(job);
    }
    delete job;
  }
  while (running_ < kMaxRunning && !waiting_.empty()) {
    Job* next = waiting_.front();
    waiting_.pop_front();
    Start(next);
  }
  return finished.size();
}

std::size_t PoolWorkRunner::Outstanding() {
  std::lock_guard<std::mutex> hold(lock_);
  return live_.size();
}

}  // namespace server
