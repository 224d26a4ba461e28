#include "server/pool_work_runner.h"

#include <exception>
#include <utility>

#include "zazadurad/log_mgr.h"
#include "zazadurad/thread_pool.h"
#include "zazadurad/wake_signal.h"

namespace server {

namespace {
constexpr const char* kLogWorkFailed = "后台任务出错（%s），按失败处理";
constexpr const char* kLogUnknownError = "未知异常";
}  // namespace

PoolWorkRunner::~PoolWorkRunner() {
  std::lock_guard<std::mutex> hold(lock_);
  for (Job* job : live_) delete job;
  live_.clear();
  completed_.clear();
}

bool PoolWorkRunner::Run(std::function<void()> work, std::function<void()> done, std::function<bool()> wanted) {
  return RunFor(std::string(), std::move(work), std::move(done), std::move(wanted));
}

std::size_t PoolWorkRunner::WaitingIn(const std::string& group) const {
  auto found = waiting_.find(group);
  return found == waiting_.end() ? 0 : found->second.size();
}

bool PoolWorkRunner::RunFor(const std::string& group, std::function<void()> work, std::function<void()> done,
                            std::function<bool()> wanted) {
  const auto full = [&] {
    return waitingCount_ >= kMaxWaiting || (!group.empty() && WaitingIn(group) >= kMaxWaitingPerGroup);
  };
  if (full()) {
    SweepUnwanted();
    if (full()) return false;
  }
  auto* job = new Job;
  job->runner = this;
  job->work = std::move(work);
  job->done = std::move(done);
  job->wanted = std::move(wanted);
  {
    std::lock_guard<std::mutex> hold(lock_);
    live_.insert(job);
  }
  // Starting while others wait would let a connection that answers its own
  // completions with new requests keep the slots to itself.
  if (running_ < slots_ && waitingCount_ == 0) {
    Start(job);
  } else {
    std::deque<Job*>& queue = waiting_[group];
    if (queue.empty()) turns_.push_back(group);
    queue.push_back(job);
    ++waitingCount_;
  }
  return true;
}

PoolWorkRunner::Job* PoolWorkRunner::NextWaiting() {
  if (turns_.empty()) return nullptr;
  std::string group = std::move(turns_.front());
  turns_.pop_front();
  auto found = waiting_.find(group);
  Job* job = found->second.front();
  found->second.pop_front();
  --waitingCount_;
  // A group with more waiting goes to the back of the turns.
  if (found->second.empty()) {
    waiting_.erase(found);
  } else {
    turns_.push_back(std::move(group));
  }
  return job;
}

void PoolWorkRunner::Start(Job* job) {
  if (!Wanted(*job)) {
    Complete(job);
    return;
  }
  // Written before the hand-over: from AddTask on, the worker may be in the job.
  job->holdsSlot = true;
  bool handed = false;
  try {
    handed = zazadurad::AsyncMgr::Instance().AddTask(&PoolWorkRunner::RunOnWorker, job);
  } catch (...) {
    // Out of memory inside the pool: it did not take the job, so it runs
    // here like a refused one.
  }
  // Counted only once nothing can throw any more: a count without a job on
  // its way back would hold the slot for good. Only this thread drains, so
  // the job cannot be drained before this line.
  ++running_;
  // No pool (not started, or already shutting down): the work runs here. It
  // is slow, but the answer still comes, through the same completion path.
  if (!handed) RunOnWorker(job, 0, 0);
}

void PoolWorkRunner::StartWaiting() {
  while (running_ < slots_) {
    Job* next = NextWaiting();
    if (!next) return;
    Start(next);
  }
}

void PoolWorkRunner::SweepUnwanted() {
  std::deque<std::string> turns;
  for (std::string& group : turns_) {
    auto found = waiting_.find(group);
    std::deque<Job*> kept;
    for (Job* job : found->second) {
      if (Wanted(*job)) {
        kept.push_back(job);
      } else {
        Complete(job);
        --waitingCount_;
      }
    }
    if (kept.empty()) {
      waiting_.erase(found);
    } else {
      found->second.swap(kept);
      turns.push_back(std::move(group));
    }
  }
  turns_.swap(turns);
}

void PoolWorkRunner::RunOnWorker(void* target, std::uint32_t, std::uint32_t) {
  auto* job = static_cast<Job*>(target);
  // Whatever happens in the work, the job must come back: otherwise its slot
  // and its connection's turn would be held for good.
  try {
    job->work();
  } catch (const std::exception& e) {
    job->failed = true;
    job->error = e.what();
  } catch (...) {
    job->failed = true;
    job->error = kLogUnknownError;
  }
  job->runner->Complete(job);
}

void PoolWorkRunner::Complete(Job* job) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    completed_.push_back(job);
  }
  // The logic thread may be waiting for a socket or a timer: the result (an
  // answer, and the next job of a freed slot) must not wait for those.
  zazadurad::WakeSignal::Instance().Wake();
}

std::size_t PoolWorkRunner::Drain() {
  std::vector<Job*> finished;
  {
    std::lock_guard<std::mutex> hold(lock_);
    finished.swap(completed_);
  }
  // Slots go to jobs that were waiting before any completion below queues
  // its connection's next job behind them.
  for (Job* job : finished) {
    if (job->holdsSlot) --running_;
    job->holdsSlot = false;
  }
  StartWaiting();
  for (Job* job : finished) {
    if (job->failed) ZLOG_ERROR(kLogWorkFailed, job->error.c_str());
    // `done` may call Run again; the job stays live until it returns.
    job->done();
    {
      std::lock_guard<std::mutex> hold(lock_);
      live_.erase(job);
    }
    delete job;
  }
  StartWaiting();
  return finished.size();
}

std::size_t PoolWorkRunner::Outstanding() {
  std::lock_guard<std::mutex> hold(lock_);
  return live_.size();
}

}  // namespace server
