/*
 * Tests EventMgr dispatch: CallListenerSync calls an id's listeners at once in the order added,
 * and PostEvent queues an event for the next Update, even from another thread. Record and Throw
 * append to a shared Calls list, so each test compares the sequence of calls.
 */
#include "zazadurad/event_mgr.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/log_capture.h"
#include "zazadurad/memory_mgr.h"

using zazadurad::EventListener;
using zazadurad::EventMgr;
using zazadurad::FrameworkEvent;

namespace {

struct Calls {
  std::vector<std::string> seen;
};

// Encodes the event id and its first parameter, so "record 5:42" means id 5 with param 42.
void Record(void* target, const FrameworkEvent& e) {
  static_cast<Calls*>(target)->seen.push_back("record " + std::to_string(e.id) + ":" + std::to_string(e.param[0]));
}

void Throw(void* target, const FrameworkEvent&) {
  static_cast<Calls*>(target)->seen.push_back("throw");
  throw std::runtime_error("listener failed");
}

class EventMgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zazadurad::MemoryMgr::Instance().Init();
    log = testsupport::LogCapture::Install();
    ASSERT_TRUE(events.Init());
  }
  void TearDown() override {
    events.Release();
    zazadurad::MemoryMgr::Instance().Release();
  }
  EventMgr& events = EventMgr::Instance();
  testsupport::LogCapture* log = nullptr;
  Calls calls;
};

}  // namespace

// Each dispatch catches the exception and logs it once from CallListenerSync, and the next
// listener still runs; two dispatches give two log lines.
TEST_F(EventMgrTest, ThrowingListenerDoesNotStopTheNextOne) {
  events.AddListener(5, Throw, &calls);
  events.AddListener(5, Record, &calls);
  FrameworkEvent e{5, {42, 0, 0, 0}};
  events.CallListenerSync(&e);
  events.CallListenerSync(&e);
  EXPECT_EQ(calls.seen, (std::vector<std::string>{"throw", "record 5:42", "throw", "record 5:42"}));
  EXPECT_EQ(log->Texts(), (std::vector<std::string>(2, "[E] 事件回调函数执行错误,事件ID：5")));
  EXPECT_EQ(log->Functions().at(0), "EventMgr::CallListenerSync");
}

// RemoveListener only marks the record: the count stays 2 until the next dispatch skips and frees
// it, leaving 1.
TEST_F(EventMgrTest, RemovedListenerIsNeverCalledAndFreedOnTheNextDispatch) {
  EventListener* gone = events.AddListener(7, Record, &calls);
  events.AddListener(7, Record, &calls);
  events.RemoveListener(gone);
  EXPECT_EQ(events.ListenerCount(7), 2u);
  FrameworkEvent e{7, {1, 0, 0, 0}};
  events.CallListenerSync(&e);
  EXPECT_EQ(calls.seen, (std::vector<std::string>{"record 7:1"}));
  EXPECT_EQ(events.ListenerCount(7), 1u);  // LeakSanitizer checks the record went back
}

// PostEvent succeeds even for an id nobody listens to; nothing runs until Update, and a delivered
// event is not delivered again.
TEST_F(EventMgrTest, PostedEventsWaitForTheNextPassAndUnheardOnesAreDropped) {
  events.AddListener(3, Record, &calls);
  EXPECT_TRUE(events.PostEvent(3, 9));
  EXPECT_TRUE(events.PostEvent(99, 1));  // nobody listens: freed after the pass
  EXPECT_TRUE(calls.seen.empty());
  events.Update();
  EXPECT_EQ(calls.seen, (std::vector<std::string>{"record 3:9"}));
  events.Update();
  events.Update();
  EXPECT_EQ(calls.seen.size(), 1u);
}

// A listener added by a running listener is called in the same walk, after it.
TEST_F(EventMgrTest, ListenerAddedDuringDispatchIsReachedInTheSameWalk) {
  struct Adder {
    EventMgr* events;
    Calls* calls;
    static void Run(void* target, const FrameworkEvent&) {
      auto* self = static_cast<Adder*>(target);
      self->calls->seen.push_back("adder");
      self->events->AddListener(4, Record, self->calls);
    }
  } adder{&events, &calls};
  EventListener* first = events.AddListener(4, Adder::Run, &adder);
  FrameworkEvent e{4, {0, 0, 0, 0}};
  events.CallListenerSync(&e);
  events.RemoveListener(first);
  EXPECT_EQ(calls.seen, (std::vector<std::string>{"adder", "record 4:0"}));
}

TEST_F(EventMgrTest, EventsPostedFromAnotherThreadAreDeliveredOnTheLogicThread) {
  events.AddListener(1, Record, &calls);
  std::thread poster([this] {
    for (std::uint32_t i = 0; i < 100; ++i) events.PostEvent(1, i);
  });
  // The pass limit guards against a hang; the Update after the join delivers what remains, still
  // in posting order.
  for (int pass = 0; pass < 1000 && calls.seen.size() < 100; ++pass) {
    events.Update();
    std::this_thread::yield();
  }
  poster.join();
  events.Update();
  ASSERT_EQ(calls.seen.size(), 100u);
  for (std::uint32_t i = 0; i < 100; ++i) EXPECT_EQ(calls.seen[i], "record 1:" + std::to_string(i));
}

// After Release, PostEvent returns false; Init runs again so that TearDown releases an initialised
// manager.
TEST_F(EventMgrTest, PostingWithoutQueuesIsRefused) {
  events.Release();
  EXPECT_FALSE(events.PostEvent(1));
  events.Init();
}
