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
// RunFor names the job's group (for Sessions, the connection's remote
// address): a runner may share its capacity fairly between groups and bound
// the jobs of one group. Run is RunFor without a group.
//
// InlineWorkRunner runs everything at once on the caller: for the offline
// tools and for tests that do not look at the timing.
#include <functional>
#include <string>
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
  [[nodiscard]] virtual bool RunFor(const std::string& group, std::function<void()> work, std::function<void()> done,
                                    std::function<bool()> wanted) {
    (void)group;
    return Run(std::move(work), std::move(done), std::move(wanted));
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
