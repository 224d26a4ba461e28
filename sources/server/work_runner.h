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
// `wanted`, when given, is asked on the driving thread right before `work`
// would start; false skips `work` (a queued hash for a connection that has
// gone costs nothing) and `done` still runs, with nothing written by `work`.
// A `work` that throws counts as finished: `done` runs and sees whatever
// `work` wrote before the throw, so results must start out as "failed".
//
// Run returns false when the runner refuses the job (its queue is full); then
// neither `work` nor `done` ever runs and the caller keeps all its state.
//
// InlineWorkRunner runs everything at once on the caller: for the offline
// tools and for tests that do not look at the timing.
#include <functional>
#include <utility>

namespace server {

class IWorkRunner {
 public:
  virtual ~IWorkRunner() = default;
  [[nodiscard]] virtual bool Run(std::function<void()> work, std::function<void()> done,
                                 std::function<bool()> wanted) = 0;
  [[nodiscard]] bool Run(std::function<void()> work, std::function<void()> done) {
    return Run(std::move(work), std::move(done), nullptr);
  }
};

class InlineWorkRunner final : public IWorkRunner {
 public:
  using IWorkRunner::Run;
  bool Run(std::function<void()> work, std::function<void()> done, std::function<bool()> wanted) override {
    if (!wanted || wanted()) {
      try {
        work();
      } catch (...) {
        // Same as a pooled job: the completion reports the failure.
      }
    }
    done();
    return true;
  }
};

}  // namespace server
