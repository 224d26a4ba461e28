#pragma once
// GuessThrottle: slows down password guessing across connections.
//
// Failed password checks are counted per account and per remote address over
// a sliding window. An attempt is not checked at all (the caller answers it
// as a wrong password) while
//   - its address has failed `perAddress` times within the window, or
//   - its account has failed `perAccount` times within the window and its
//     address has failed at least once within the window itself.
// The second rule's exception lets the right password from an address that
// has not been guessing still sign in while others guess at the account; a
// guesser that spreads over many addresses gets one check per fresh address.
// Unknown accounts count against the address only. Refused attempts are not
// counted: each key gets its share of checks per window, however fast the
// attempts come, and the window slides on from its last checked failure.
//
// Checks still running count too: between CheckStarted and CheckEnded a
// check counts against its address's and its account's limit as if it had
// failed (not towards the exception above, which asks for a real failure).
// So a burst of attempts from one address (connections reconnecting
// together) gets no more checks started than its limit allows, and the rest
// are refused at once, before any lookup or queueing.
//
// The first refusal of a key within a window is logged (one warning line);
// later refusals of that window are not.
//
// Memory: a key keeps at most its limit's worth of failure times, and keys
// whose failures have all left the window are swept out now and then, so the
// tables hold only keys that failed within the last window.
//
// An empty address is an unknown one (a client behind a load balancer): it
// is neither counted nor held, and the account rule applies to it without
// the exception above.
//
// Several server nodes on one database count the failures per account
// together: with a shared count (ShareAccountCount), failures of an account
// are recorded there and read back from there, so guesses made on every node
// add up; failures per address stay per node.
//
// Threads: not thread-safe; the server's logic thread makes every call.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <unordered_map>

namespace server {

// Failed password checks per account, kept where every server node sees them.
// Called on the logic thread only.
class ISharedGuessCount {
 public:
  virtual ~ISharedGuessCount() = default;
  virtual void AddFailure(std::uint32_t account) = 0;
  // Failures of `account` within the last `windowMs`; 0 when the count
  // cannot be read (the throttle then lets the check happen).
  virtual int RecentFailures(std::uint32_t account, std::uint64_t windowMs) = 0;
};

// Failed checks allowed per window before the throttle holds a key.
struct GuessLimits {
  int perAccount = 5;
  int perAddress = 10;
  std::uint64_t windowMs = 60000;
};

class GuessThrottle {
 public:
  using Limits = GuessLimits;
  // Milliseconds of a monotonic clock; replaceable for tests.
  using Clock = std::function<std::uint64_t()>;

  explicit GuessThrottle(Limits limits = GuessLimits{}, Clock clock = nullptr);

  // Whether an attempt at `account` (0: none known) from `address` may be
  // checked now; logs the first refusal of a window.
  bool Allows(std::uint32_t account, const std::string& address);
  // Counts a failed check. `account` 0: an unknown account (address only).
  void Failed(std::uint32_t account, const std::string& address);
  // A check of `account` from `address` has started, or ended (whatever its
  // outcome, which Failed counts); every CheckStarted gets one CheckEnded.
  void CheckStarted(std::uint32_t account, const std::string& address);
  void CheckEnded(std::uint32_t account, const std::string& address);

  // Counts per account in `shared` from now on (null: here again); borrowed,
  // must outlive the throttle or be unset first.
  void ShareAccountCount(ISharedGuessCount* shared) { shared_ = shared; }

  const Limits& limits() const { return limits_; }
  // Keys with failures kept (tests).
  std::size_t TrackedAccounts() const { return accounts_.size(); }
  std::size_t TrackedAddresses() const { return addresses_.size(); }
  // Checks started and not ended, of `address` and of `account` together
  // (tests).
  int Running(std::uint32_t account, const std::string& address) const;

 private:
  struct Entry {
    std::deque<std::uint64_t> failures;  // oldest first, at most the limit
    std::uint64_t loggedUntil = 0;       // refusals are not logged before this
    int running = 0;                     // checks started, not yet ended
  };
  // Drops failures that have left the window; the number left.
  std::size_t Live(Entry& e, std::uint64_t now) const;
  static void Add(Entry& e, std::uint64_t now, int limit);
  // Whether the entry may go: no failure in the window, nothing logged to
  // keep, no check running.
  bool Idle(Entry& e, std::uint64_t now) const;
  void SweepNow(std::uint64_t now);

  const Limits limits_;
  const Clock clock_;
  std::unordered_map<std::uint32_t, Entry> accounts_;
  std::unordered_map<std::string, Entry> addresses_;
  std::uint64_t nextSweep_ = 0;
  ISharedGuessCount* shared_ = nullptr;
};

}  // namespace server
