#include "server/guess_throttle.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "zazadurad/log_mgr.h"

namespace server {
namespace {

// Keeps the warning lines (installed as the only logger of the test process).
class Warnings : public zazadurad::ILogger {
 public:
  void Warning(const char*, int, const char*, const char* message) override { lines.emplace_back(message); }
  std::vector<std::string> lines;
};

class GuessThrottleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zazadurad::LogMgr::Instance().ClearLoggers();
    zazadurad::LogMgr::Instance().AddLogger(warnings_);  // the logger owns it
  }
  void FailTimes(int n, std::uint32_t account, const std::string& address) {
    for (int i = 0; i < n; ++i) {
      ASSERT_TRUE(throttle_.Allows(account, address)) << i;
      throttle_.Failed(account, address);
      now_ += 100;
    }
  }

  Warnings* warnings_ = new Warnings;
  std::uint64_t now_ = 1000;
  GuessThrottle throttle_{GuessLimits{3, 5, 60000}, [this] { return now_; }};
};

TEST_F(GuessThrottleTest, AccountIsHeldForGuessingAddressesUntilTheWindowPasses) {
  FailTimes(3, 7, "10.0.0.1");
  EXPECT_FALSE(throttle_.Allows(7, "10.0.0.1"));
  EXPECT_TRUE(throttle_.Allows(8, "10.0.0.1")) << "other accounts from the address are still checked";
  EXPECT_TRUE(throttle_.Allows(7, "10.0.0.2")) << "an address that has not failed is still checked";
  throttle_.Failed(7, "10.0.0.2");
  EXPECT_FALSE(throttle_.Allows(7, "10.0.0.2")) << "one failure makes it a guessing address";

  // The window slides: the account's failures are now at 1100, 1200 (from
  // 10.0.0.1) and 1300 (10.0.0.2); when the oldest leaves, one check is back.
  now_ = 1100 + 59999;
  EXPECT_FALSE(throttle_.Allows(7, "10.0.0.1"));
  now_ = 1100 + 60000;
  EXPECT_TRUE(throttle_.Allows(7, "10.0.0.1"));
  throttle_.Failed(7, "10.0.0.1");
  EXPECT_FALSE(throttle_.Allows(7, "10.0.0.1")) << "three checks a window, not more";
  now_ += 60000;
  EXPECT_TRUE(throttle_.Allows(7, "10.0.0.1"));
}

TEST_F(GuessThrottleTest, AddressIsHeldAfterItsLimitAndUnknownAccountsCount) {
  FailTimes(2, 0, "10.0.0.9");  // unknown accounts
  FailTimes(3, 4, "10.0.0.9");  // different known ones below their own limit
  EXPECT_FALSE(throttle_.Allows(99, "10.0.0.9"));
  EXPECT_FALSE(throttle_.Allows(0, "10.0.0.9"));
  EXPECT_TRUE(throttle_.Allows(99, "10.0.0.8"));
}

TEST_F(GuessThrottleTest, RefusalsAreLoggedOncePerWindowAndDoNotCount) {
  FailTimes(3, 7, "10.0.0.1");
  for (int i = 0; i < 50; ++i) EXPECT_FALSE(throttle_.Allows(7, "10.0.0.1"));
  ASSERT_EQ(warnings_->lines.size(), 1u);
  EXPECT_EQ(warnings_->lines[0], "帐号 7 在 60 秒内密码错误已达 3 次，此后的猜测不再核对");
  // Refused attempts add nothing: once the three failures have left the
  // window, all three checks are back.
  now_ += 60000;
  FailTimes(3, 7, "10.0.0.1");
  EXPECT_FALSE(throttle_.Allows(7, "10.0.0.1"));
  EXPECT_EQ(warnings_->lines.size(), 2u) << "a new window, a new line";
}

TEST_F(GuessThrottleTest, KeysWithoutFailuresInTheWindowAreForgotten) {
  for (std::uint32_t a = 1; a <= 100; ++a) throttle_.Failed(a, "10.1.0." + std::to_string(a));
  EXPECT_EQ(throttle_.TrackedAccounts(), 100u);
  EXPECT_EQ(throttle_.TrackedAddresses(), 100u);
  now_ += 2 * 60000;
  throttle_.Failed(500, "10.2.0.1");
  EXPECT_EQ(throttle_.TrackedAccounts(), 1u);
  EXPECT_EQ(throttle_.TrackedAddresses(), 1u);
}

// A count per account that another node adds to as well.
class SharedCount : public ISharedGuessCount {
 public:
  void AddFailure(std::uint32_t account) override { ++failures[account]; }
  int RecentFailures(std::uint32_t account, std::uint64_t) override { return failures[account]; }
  std::unordered_map<std::uint32_t, int> failures;
};

TEST_F(GuessThrottleTest, SharedCountAddsUpTheFailuresOfEveryNode) {
  SharedCount shared;
  throttle_.ShareAccountCount(&shared);
  FailTimes(1, 7, "10.0.0.1");
  EXPECT_EQ(shared.failures[7], 1) << "recorded in the shared count";
  EXPECT_TRUE(throttle_.Allows(7, "10.0.0.1"));
  shared.failures[7] += 2;  // guesses made on another node
  EXPECT_FALSE(throttle_.Allows(7, "10.0.0.1"));
  EXPECT_TRUE(throttle_.Allows(7, "10.0.0.2")) << "an address that has not failed here is still checked";
  // Addresses stay per node: failures up to its own limit hold it.
  FailTimes(4, 0, "10.0.0.1");
  EXPECT_FALSE(throttle_.Allows(0, "10.0.0.1"));
  EXPECT_EQ(shared.failures[0], 0) << "unknown accounts count against the address only";
}

TEST_F(GuessThrottleTest, UnknownAddressIsNeverHeldButItsAccountsAre) {
  // Clients behind a load balancer: no address of their own.
  FailTimes(3, 7, "");
  EXPECT_FALSE(throttle_.Allows(7, "")) << "the account is held for every unknown address";
  for (std::uint32_t account = 100; account < 110; ++account) {
    ASSERT_TRUE(throttle_.Allows(account, "")) << account;
    throttle_.Failed(account, "");
  }
  EXPECT_TRUE(throttle_.Allows(200, "")) << "failures of many accounts do not hold everybody";
  EXPECT_TRUE(throttle_.Allows(7, "10.0.0.3")) << "a known address that has not failed is still checked";
}

}  // namespace
}  // namespace server

namespace server {
namespace {

// Limits: 3 per account, 5 per address. A running check takes a place as if
// it had failed, against the address and (for a guessing address) the
// account, and gives it back when it ends; it is not a failure itself: a
// clean address with a check running still gets past a held account.
TEST_F(GuessThrottleTest, RunningChecksCountUntilTheyEnd) {
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(throttle_.Allows(static_cast<std::uint32_t>(10 + i), "10.0.0.1")) << i;
    throttle_.CheckStarted(static_cast<std::uint32_t>(10 + i), "10.0.0.1");
  }
  EXPECT_FALSE(throttle_.Allows(20, "10.0.0.1")) << "five checks out from one address";
  EXPECT_EQ(throttle_.Running(0, "10.0.0.1"), 5);
  throttle_.CheckEnded(10, "10.0.0.1");  // succeeded
  EXPECT_TRUE(throttle_.Allows(20, "10.0.0.1"));
  throttle_.CheckEnded(11, "10.0.0.1");
  throttle_.Failed(11, "10.0.0.1");
  for (std::uint32_t a = 12; a < 15; ++a) throttle_.CheckEnded(a, "10.0.0.1");
  EXPECT_EQ(throttle_.Running(0, "10.0.0.1"), 0);
  EXPECT_EQ(throttle_.TrackedAccounts(), 1u) << "only the failed account stays";

  // Account 7: two failures from a guessing address, one check running.
  FailTimes(2, 7, "10.0.0.2");
  throttle_.CheckStarted(7, "10.0.0.3");
  EXPECT_FALSE(throttle_.Allows(7, "10.0.0.2")) << "two failed and one running reach three";
  EXPECT_TRUE(throttle_.Allows(7, "10.0.0.4")) << "a clean address is still checked";
  throttle_.CheckEnded(7, "10.0.0.3");
  EXPECT_TRUE(throttle_.Allows(7, "10.0.0.2"));
}

}  // namespace
}  // namespace server
