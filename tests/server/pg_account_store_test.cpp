// What only the shared PostgreSQL store does: its schema version, and two
// stores (two server nodes) on one database seeing each other's changes and
// notices.
#include "server/pg_account_store.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <thread>
#include <string>
#include <vector>

#include "private_postgres.h"

namespace server {
namespace {

using Notice = PgAccountStore::Notice;

class PgAccountStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_test::PrivatePostgres& pg = server_test::PrivatePostgres::Shared();
    if (!pg.Available()) GTEST_SKIP() << "PostgreSQL back end not tested: " << pg.Why();
    url_ = pg.Fresh();
    ASSERT_FALSE(url_.empty());
    ASSERT_TRUE(a_.Open(url_));
    ASSERT_TRUE(b_.Open(url_));
  }

  // Notices reaching `store` within a few seconds (guard only), until `count`.
  static std::vector<Notice> Await(PgAccountStore& store, std::size_t count) {
    std::vector<Notice> got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
      pollfd p{store.NoticeSocket(), POLLIN, 0};
      const bool readable = ::poll(&p, 1, 100) > 0;
      EXPECT_TRUE(store.TakeNotices(readable, [&](const Notice& n) { got.push_back(n); }));
    }
    return got;
  }

  std::string url_;
  PgAccountStore a_{IAccountStore::HashLimits::Minimal()};
  PgAccountStore b_{IAccountStore::HashLimits::Minimal()};
};

TEST_F(PgAccountStoreTest, ChangesOnOneStoreAreSeenByTheOther) {
  ASSERT_EQ(a_.Register(100, "first", "13800000000", 0), RegisterResult::kOk);
  EXPECT_EQ(b_.CheckLogin(100, "first"), LoginResult::kOk);
  EXPECT_EQ(b_.Register(100, "again", "", 0), RegisterResult::kAccountExists);
  ASSERT_EQ(b_.ChangePassword(100, "first", "second"), ChangePasswordResult::kOk);
  EXPECT_EQ(a_.CheckLogin(100, "first"), LoginResult::kWrongPassword);
  EXPECT_EQ(a_.CheckLogin(100, "second"), LoginResult::kOk);
  // A hash checked on one node and replaced on the other meanwhile: the
  // compare-and-swap of the stale node fails instead of overwriting.
  const std::string stale = *a_.LookupHash(100).hash;
  ASSERT_EQ(b_.ChangePassword(100, "second", "third"), ChangePasswordResult::kOk);
  EXPECT_FALSE(a_.ReplaceHash(100, *IAccountStore::HashWith(a_.Limits(), "fourth"), stale));
  EXPECT_EQ(a_.CheckLogin(100, "third"), LoginResult::kOk);
}

TEST_F(PgAccountStoreTest, RegistrationNoticeReachesTheOtherNodeOnly) {
  ASSERT_TRUE(a_.Listen());
  ASSERT_TRUE(b_.Listen());
  ASSERT_EQ(a_.Register(100, "r", "", 0), RegisterResult::kOk);
  ASSERT_EQ(a_.Register(200, "x", "", 100), RegisterResult::kOk);
  // Refused registrations notify nobody.
  ASSERT_EQ(a_.Register(200, "x", "", 100), RegisterResult::kAccountExists);
  ASSERT_EQ(a_.Register(300, "x", "", 999), RegisterResult::kReferrerMissing);
  ASSERT_EQ(a_.InsertAccount(200, "$argon2id$x", "", 100, false), RegisterResult::kAccountExists);
  ASSERT_EQ(a_.Register(400, "y", "", 100), RegisterResult::kOk);

  std::vector<Notice> got = Await(b_, 2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].kind, Notice::Kind::kNewUser);
  EXPECT_EQ(got[0].referrer, 100u);
  EXPECT_EQ(got[0].account, 200u);
  EXPECT_EQ(got[1].account, 400u);
  // The registering node acts on its own registrations directly. Its own
  // notices arrive before its commit is answered, so they would be queued now.
  std::vector<Notice> own;
  EXPECT_TRUE(a_.TakeNotices(false, [&](const Notice& n) { own.push_back(n); }));
  EXPECT_TRUE(own.empty());
}

TEST_F(PgAccountStoreTest, PromotionIsSharedAndAnnounced) {
  ASSERT_TRUE(b_.Listen());
  EXPECT_FALSE(b_.LoadPromotion());
  const std::string text = "今日推荐：股指期货";
  ASSERT_TRUE(a_.SavePromotion(text));
  std::vector<Notice> got = Await(b_, 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, Notice::Kind::kPromotion);
  EXPECT_EQ(b_.LoadPromotion(), text);
}

TEST_F(PgAccountStoreTest, RefusesNewerSchemaAndKeepsItsOwn) {
  a_.Close();
  b_.Close();
  // Opening again finds the schema in place.
  ASSERT_TRUE(a_.Open(url_));
  ASSERT_EQ(a_.Register(1, "a", "", 0), RegisterResult::kOk);
  ASSERT_TRUE(server_test::PrivatePostgres::Exec(url_, "UPDATE tarvel_schema SET version = 99"));
  EXPECT_FALSE(b_.Open(url_));
  EXPECT_FALSE(b_.IsOpen());
  EXPECT_EQ(b_.CheckLogin(1, "a"), LoginResult::kStoreFailed);
}

TEST_F(PgAccountStoreTest, UnreachableDatabaseIsRefused) {
  PgAccountStore store(IAccountStore::HashLimits::Minimal());
  const std::string nowhere = "postgresql:///none?host=/nonexistent-tarvel&port=1&connect_timeout=2";
  EXPECT_FALSE(store.Open(nowhere));
  EXPECT_EQ(store.Register(1, "a", "", 0), RegisterResult::kNotStored);
  EXPECT_TRUE(store.ListUsers().empty());
}

TEST_F(PgAccountStoreTest, FailedPasswordsAddUpOverStores) {
  a_.AddFailure(7);
  a_.AddFailure(7);
  b_.AddFailure(7);
  b_.AddFailure(8);
  EXPECT_EQ(a_.RecentFailures(7, 60000), 3);
  EXPECT_EQ(b_.RecentFailures(7, 60000), 3);
  EXPECT_EQ(b_.RecentFailures(8, 60000), 1);
  EXPECT_EQ(b_.RecentFailures(9, 60000), 0);
  // Failures older than the window do not count.
  ASSERT_TRUE(server_test::PrivatePostgres::Exec(
      url_, "UPDATE failed_passwords SET at = at - interval '2 minutes' WHERE account = 8"));
  EXPECT_EQ(a_.RecentFailures(8, 60000), 0);
}

TEST_F(PgAccountStoreTest, DatabaseRestartFailsOperationsAtOnceThenReconnectsAndListensAgain) {
  ASSERT_TRUE(a_.Listen());
  ASSERT_TRUE(b_.Listen());
  ASSERT_EQ(a_.Register(100, "r", "", 0), RegisterResult::kOk);
  int lostCalls = 0;
  a_.SetLostHook([&] { ++lostCalls; });
  server_test::PrivatePostgres& pg = server_test::PrivatePostgres::Shared();
  ASSERT_TRUE(pg.Stop());

  // While it is down every operation answers its failure at once.
  EXPECT_EQ(a_.CheckLogin(100, "r"), LoginResult::kStoreFailed);
  EXPECT_TRUE(a_.Lost());
  EXPECT_EQ(lostCalls, 1);
  EXPECT_EQ(a_.NoticeSocket(), -1);
  EXPECT_EQ(a_.Register(200, "x", "", 100), RegisterResult::kNotStored);
  EXPECT_EQ(a_.ChangePassword(100, "r", "s"), ChangePasswordResult::kNotStored);
  EXPECT_FALSE(a_.SavePromotion("离线"));
  EXPECT_EQ(lostCalls, 1);
  // The other store finds out from its notice socket, which stays readable:
  // the server's farewell, then the end of the stream.
  const auto seen = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!b_.Lost() && std::chrono::steady_clock::now() < seen) {
    pollfd p{b_.NoticeSocket(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 1000), 1);
    b_.TakeNotices(true, [](const Notice&) {});
  }
  ASSERT_TRUE(b_.Lost());
  // Attempts against a database that is not there fail without waiting.
  std::uint64_t now = 0;
  for (int i = 0; i < 3; ++i, now += PgAccountStore::kRetryMaxMs) EXPECT_FALSE(a_.Reconnect(now));
  EXPECT_TRUE(a_.Lost());

  ASSERT_TRUE(pg.Start());
  const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((a_.Lost() || b_.Lost()) && std::chrono::steady_clock::now() < guard) {
    now += PgAccountStore::kRetryMaxMs;
    a_.Reconnect(now);
    b_.Reconnect(now);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(a_.Lost());
  ASSERT_FALSE(b_.Lost());
  EXPECT_GE(a_.NoticeSocket(), 0);
  // Statements prepared again, the channels listened to again.
  EXPECT_EQ(a_.CheckLogin(100, "r"), LoginResult::kOk);
  ASSERT_EQ(a_.Register(200, "x", "", 100), RegisterResult::kOk);
  std::vector<Notice> got = Await(b_, 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].account, 200u);
  ASSERT_TRUE(b_.SavePromotion("重连之后"));
  got = Await(a_, 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, Notice::Kind::kPromotion);
}

}  // namespace
}  // namespace server
