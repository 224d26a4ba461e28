/*
 * Tests of ThreadPool and of AsyncMgr, which owns one pool. A task is a function taking a target
 * pointer and two 32-bit arguments. Gate blocks a worker inside its task until the test opens it,
 * which lets a test hold a worker busy and watch the pending, working and idle counts. Recorder
 * collects a * 100 + b and the running thread's id under its mutex. The tests check that shutdown
 * logs one line per worker, drains pending tasks and frees them unrun when no worker exists, and
 * that a throwing task is logged without stopping its worker.
 */
#include "zazadurad/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <condition_variable>
#include <functional>
#include <stdexcept>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/log_capture.h"
#include "zazadurad/memory_mgr.h"

using zazadurad::AsyncMgr;
using zazadurad::ThreadPool;

namespace {

// A latch a task can block on, so a test decides when a worker is busy.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  // Counts tasks that have started, so a test can wait until the worker is really inside the gate
  // before queueing more.
  std::atomic<int> entered{0};
  void Open() {
    std::lock_guard<std::mutex> lock(m);
    open = true;
    cv.notify_all();
  }
  void WaitOpen() {
    std::unique_lock<std::mutex> lock(m);
    // The predicate covers an Open that happens before the wait starts and guards against spurious
    // wake-ups.
    cv.wait(lock, [this] { return open; });
  }
  static void Task(void* target, std::uint32_t, std::uint32_t) {
    auto* gate = static_cast<Gate*>(target);
    gate->entered.fetch_add(1);
    gate->WaitOpen();
  }
};

struct Recorder {
  std::mutex m;
  std::vector<std::uint32_t> ran;
  std::vector<std::thread::id> threads;
  static void Task(void* target, std::uint32_t a, std::uint32_t b) {
    auto* self = static_cast<Recorder*>(target);
    std::lock_guard<std::mutex> lock(self->m);
    // Packs both arguments into one number: (3, 4) gives 304, (1, 2) gives 102.
    self->ran.push_back(a * 100 + b);
    self->threads.push_back(std::this_thread::get_id());
  }
};

// Polls every millisecond for up to 30 seconds, then asserts the condition once more.
void WaitUntil(const std::function<bool()>& done) {
  // Guard against a hang only; the condition normally holds within milliseconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(done());
}

class ThreadPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zazadurad::MemoryMgr::Instance().Init();
    log = testsupport::LogCapture::Install();
  }
  void TearDown() override { zazadurad::MemoryMgr::Instance().Release(); }
  testsupport::LogCapture* log = nullptr;
};

}  // namespace

// AsyncMgr's pool starts with 4 idle workers. Release shuts it down and leaves no pool.
TEST_F(ThreadPoolTest, ShutdownOfFourIdleWorkersLogsFourExitLines) {
  AsyncMgr& async = AsyncMgr::Instance();
  ASSERT_TRUE(async.Init());
  ASSERT_NE(async.Pool(), nullptr);
  EXPECT_EQ(async.Pool()->WorkerCount(), 4);
  EXPECT_EQ(async.Pool()->IdleCount(), 4u);
  async.Release();
  EXPECT_EQ(async.Pool(), nullptr);
  const std::vector<std::string> lines = log->Texts();
  ASSERT_EQ(lines.size(), 4u);
  std::vector<std::string> ids;
  for (const std::string& line : lines) {
    // Each worker logs one line leaving the idle list, ending in a process or thread number after
    // "PID:" (4 characters, hence the + 4).
    EXPECT_EQ(line.rfind("[I] 从空闲线程队列退出!PID:", 0), 0u) << line;
    ids.push_back(line.substr(line.find("PID:") + 4));
    EXPECT_GT(std::stoi(ids.back()), 0);
  }
  std::sort(ids.begin(), ids.end());
  // After sorting, unique must find no neighbours equal, so the four numbers all differ.
  EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());  // four different threads
  for (const std::string& f : log->Functions()) EXPECT_EQ(f, "ThreadPool::thread_shutdown");
}

TEST_F(ThreadPoolTest, TasksRunOnWorkersWithTheirArguments) {
  Recorder recorder;
  {
    // The pool's scope ends before the checks, so its destruction has stopped the workers and the
    // sorted values 7, 107, … 1907 are final.
    ThreadPool pool(2);
    for (std::uint32_t i = 0; i < 20; ++i) ASSERT_TRUE(pool.AddTask(Recorder::Task, &recorder, i, 7));
    WaitUntil([&] {
      std::lock_guard<std::mutex> lock(recorder.m);
      return recorder.ran.size() == 20;
    });
  }
  std::sort(recorder.ran.begin(), recorder.ran.end());
  for (std::uint32_t i = 0; i < 20; ++i) EXPECT_EQ(recorder.ran[i], i * 100 + 7);
  for (std::thread::id id : recorder.threads) EXPECT_NE(id, std::this_thread::get_id());
}

TEST_F(ThreadPoolTest, BusyWorkerTakesThePendingTaskNext) {
  Gate gate;
  Recorder recorder;
  ThreadPool pool(1);
  ASSERT_TRUE(pool.AddTask(Gate::Task, &gate));
  WaitUntil([&] { return gate.entered.load() == 1; });
  // With the only worker held by the gate, the new task must wait: one pending, one working.
  ASSERT_TRUE(pool.AddTask(Recorder::Task, &recorder, 1, 2));
  EXPECT_EQ(pool.PendingCount(), 1u);
  EXPECT_EQ(pool.WorkingCount(), 1u);
  gate.Open();
  // Opening the gate lets the worker take the pending task next and then go idle.
  WaitUntil([&] { return pool.PendingCount() == 0 && pool.IdleCount() == 1; });
  ASSERT_EQ(recorder.ran, (std::vector<std::uint32_t>{102}));
  pool.Shutdown();
}

TEST_F(ThreadPoolTest, ShutdownLetsABusyWorkerFinishAndDrainPendingTasks) {
  Gate gate;
  Recorder recorder;
  ThreadPool pool(1);
  ASSERT_TRUE(pool.AddTask(Gate::Task, &gate));
  WaitUntil([&] { return gate.entered.load() == 1; });
  ASSERT_TRUE(pool.AddTask(Recorder::Task, &recorder, 3, 4));
  // Opens the gate from another thread because Shutdown blocks the test thread while the worker is
  // busy.
  std::thread opener([&] {
    // Shutdown is waiting for the busy worker by now, or about to.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    gate.Open();
  });
  pool.Shutdown();
  opener.join();
  EXPECT_EQ(recorder.ran, (std::vector<std::uint32_t>{304}));
  // After Shutdown, AddTask returns false and the task never runs.
  EXPECT_FALSE(pool.AddTask(Recorder::Task, &recorder, 5, 6));  // refused after shutdown
  // It went idle after the drained task and left from the idle list.
  const std::vector<std::string> lines = log->Texts();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("[I] 从空闲线程队列退出!PID:", 0), 0u);
}

TEST_F(ThreadPoolTest, PendingTaskLeftWithoutWorkersIsFreedUnrun) {
  Recorder recorder;
  // Zero workers: the task can only stay pending, and Shutdown must free it without running it.
  ThreadPool pool(0);
  ASSERT_TRUE(pool.AddTask(Recorder::Task, &recorder, 1, 1));
  EXPECT_EQ(pool.PendingCount(), 1u);
  pool.Shutdown();  // LeakSanitizer would report the task record if it were dropped
  EXPECT_TRUE(recorder.ran.empty());
  EXPECT_EQ(pool.PendingCount(), 0u);
}

TEST_F(ThreadPoolTest, ThrowingTaskIsLoggedAndTheWorkerCarriesOn) {
  Recorder recorder;
  ThreadPool pool(1);
  ASSERT_TRUE(pool.AddTask([](void*, std::uint32_t, std::uint32_t) { throw std::runtime_error("boom"); }, nullptr));
  ASSERT_TRUE(pool.AddTask(Recorder::Task, &recorder, 0, 1));
  WaitUntil([&] {
    std::lock_guard<std::mutex> lock(recorder.m);
    return recorder.ran.size() == 1;
  });
  pool.Shutdown();
  // The first log line is the error logged for the throwing task; the Recorder task after it still
  // ran on the same worker.
  EXPECT_EQ(log->Texts().at(0), "[E] 线程池任务执行异常!");
}
