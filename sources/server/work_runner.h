#pragma once
// IWorkRunner: where Sessions sends slow work (password hashing) so that the
// thread driving it keeps answering other connections meanwhile.
//
// Contract: `work` runs on any thread and may touch only what it captured
// (never Sessions, the store or the output); `done` runs later on the thread
// that drives Sessions, after `work` has finished, and everything `work`
// wrote is visible to it. `done` may also run before Run returns (an inline
// runner); callers set up their state before calling Run.
//
// InlineWorkRunner runs both at once on the caller: for the offline tools and
// for tests that do not look at the timing.
#include <functional>
#include <utility>

namespace server {

class IWorkRunner {
 public:
  virtual ~IWorkRunner() = default;
  virtual void Run(std::function<void()> work, std::function<void()> done) = 0;
};

class InlineWorkRunner final : public IWorkRunner {
 public:
  void Run(std::function<void()> work, std::function<void()> done) override {
    work();
    done();
  }
};

}  // namespace server
