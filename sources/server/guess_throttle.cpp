/*
 * Refuses password checks once too many recent failures come from one address or hit one account.
 * Failures are kept as steady-clock millisecond timestamps in a sliding window of windowMs. Allows
 * tests the address first and then the account. Failed records a failure, and
 * CheckStarted/CheckEnded bracket each check still in flight, whose running count weighs against
 * the limit like a failure. When shared_ is set, account failures are stored and counted there
 * instead of in the local deque. Entries that become idle are dropped by a sweep at most once a
 * window, or when their last running check ends.
 */
#include "server/guess_throttle.h"

#include <chrono>

#include "zazadurad/log_mgr.h"

namespace server {

namespace {

constexpr const char* kLogAccountThrottled = "帐号 %u 在 %llu 秒内密码错误已达 %d 次，此后的猜测不再核对";
constexpr const char* kLogAddressThrottled = "地址 %s 在 %llu 秒内密码错误已达 %d 次，此后的尝试不再核对";

std::uint64_t SteadyMs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

}  // namespace

GuessThrottle::GuessThrottle(Limits limits, Clock clock)
    : limits_(limits), clock_(clock ? std::move(clock) : Clock(SteadyMs)) {}

std::size_t GuessThrottle::Live(Entry& e, std::uint64_t now) const {
  while (!e.failures.empty() && now - e.failures.front() >= limits_.windowMs) e.failures.pop_front();
  return e.failures.size();
}

void GuessThrottle::Add(Entry& e, std::uint64_t now, int limit) {
  e.failures.push_back(now);
  // Only whether the limit is reached matters, and when the oldest of the
  // last `limit` failures leaves the window.
  while (e.failures.size() > static_cast<std::size_t>(limit < 1 ? 1 : limit)) e.failures.pop_front();
}

bool GuessThrottle::Allows(std::uint32_t account, const std::string& address) {
  const std::uint64_t now = clock_();
  const unsigned long long seconds = limits_.windowMs / 1000;
  std::size_t fromAddress = 0;
  if (auto a = addresses_.find(address); a != addresses_.end()) {
    fromAddress = Live(a->second, now);
    // Running checks count here so that many parallel guesses cannot all pass before any of them
    // fails.
    if (fromAddress + static_cast<std::size_t>(a->second.running) >= static_cast<std::size_t>(limits_.perAddress)) {
      // loggedUntil limits the warning to one line per window per entry.
      if (now >= a->second.loggedUntil) {
        a->second.loggedUntil = now + limits_.windowMs;
        ZLOG_WARNING(kLogAddressThrottled, address.c_str(), seconds, limits_.perAddress);
      }
      return false;
    }
  }
  const bool unknownAddress = address.empty();
  // Account 0 is never limited. A known address with no live failures skips the account check
  // entirely; an empty address always goes on to it.
  if (account == 0 || (fromAddress == 0 && !unknownAddress)) return true;
  auto found = accounts_.find(account);
  const int running = found == accounts_.end() ? 0 : found->second.running;
  if (shared_) {
    // Failures recorded by shared_ plus checks running here are what count against perAccount.
    if (shared_->RecentFailures(account, limits_.windowMs) + running < limits_.perAccount) return true;
    // Kept here only for the once-a-window log line.
    if (found == accounts_.end()) found = accounts_.emplace(account, Entry{}).first;
  } else if (found == accounts_.end() ||
             Live(found->second, now) + static_cast<std::size_t>(running) <
                 static_cast<std::size_t>(limits_.perAccount)) {
    return true;
  }
  if (now >= found->second.loggedUntil) {
    found->second.loggedUntil = now + limits_.windowMs;
    ZLOG_WARNING(kLogAccountThrottled, account, seconds, limits_.perAccount);
  }
  return false;
}

void GuessThrottle::Failed(std::uint32_t account, const std::string& address) {
  const std::uint64_t now = clock_();
  // The sweep runs at most once per windowMs, piggybacked on failures.
  if (now >= nextSweep_) SweepNow(now);
  if (!address.empty()) Add(addresses_[address], now, limits_.perAddress);
  if (account == 0) return;
  if (shared_) {
    shared_->AddFailure(account);
  } else {
    Add(accounts_[account], now, limits_.perAccount);
  }
}

void GuessThrottle::CheckStarted(std::uint32_t account, const std::string& address) {
  if (!address.empty()) ++addresses_[address].running;
  if (account != 0) ++accounts_[account].running;
}

void GuessThrottle::CheckEnded(std::uint32_t account, const std::string& address) {
  const std::uint64_t now = clock_();
  // An entry kept only for its running checks goes with the last of them.
  if (auto a = addresses_.find(address); !address.empty() && a != addresses_.end() && a->second.running > 0) {
    // An entry is erased only when no failure is live, its log pause has passed and nothing is
    // running.
    if (--a->second.running == 0 && Idle(a->second, now)) addresses_.erase(a);
  }
  if (auto c = accounts_.find(account); account != 0 && c != accounts_.end() && c->second.running > 0) {
    if (--c->second.running == 0 && Idle(c->second, now)) accounts_.erase(c);
  }
}

int GuessThrottle::Running(std::uint32_t account, const std::string& address) const {
  int n = 0;
  if (auto a = addresses_.find(address); !address.empty() && a != addresses_.end()) n += a->second.running;
  if (auto c = accounts_.find(account); account != 0 && c != accounts_.end()) n += c->second.running;
  return n;
}

bool GuessThrottle::Idle(Entry& e, std::uint64_t now) const {
  return Live(e, now) == 0 && now >= e.loggedUntil && e.running == 0;
}

void GuessThrottle::SweepNow(std::uint64_t now) {
  nextSweep_ = now + limits_.windowMs;
  for (auto it = accounts_.begin(); it != accounts_.end();) it = Idle(it->second, now) ? accounts_.erase(it) : std::next(it);
  for (auto it = addresses_.begin(); it != addresses_.end();)
    it = Idle(it->second, now) ? addresses_.erase(it) : std::next(it);
}

}  // namespace server
