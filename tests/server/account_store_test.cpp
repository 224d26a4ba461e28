/*
 * Exercises the account store through its interface on two back ends: each parameterized test runs
 * once on a SQLite file in a private temporary directory and once on a fresh database of a shared
 * private PostgreSQL, and is skipped when that server is unavailable. The fixture builds the store
 * with minimal hashing limits and a clock that reads the fixture's now_, so a test moves time by
 * changing now_ and checks persistence by calling Reopen on the same place. A second fixture works
 * on the SQLite file itself: it reads its raw bytes, queries the hash column with the sqlite3 C
 * API, and raises the schema version to reach the refusal paths.
 */
#include "server/account_store.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "server/open_account_store.h"
#include "server/pg_account_store.h"
#include "private_postgres.h"

namespace server {
namespace {

namespace fs = std::filesystem;

enum class Backend { kSqlite, kPostgres };

// Gives each instantiation a readable suffix, so a run lists names such as
// Backends/AccountStoreTest.RegisterThenLogin/Sqlite.
std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::kSqlite ? "Sqlite" : "Postgres";
}

// A store on a fresh file in a private directory (SQLite), or on a fresh
// database of the test's own PostgreSQL, with the cheapest hashing and a
// fixed clock.
class AccountStoreTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (GetParam() == Backend::kPostgres) {
      server_test::PrivatePostgres& pg = server_test::PrivatePostgres::Shared();
      // GTEST_SKIP leaves store_ empty; TearDown's reset of an empty pointer does nothing.
      if (!pg.Available()) GTEST_SKIP() << "PostgreSQL back end not tested: " << pg.Why();
      where_ = pg.Fresh();
      ASSERT_FALSE(where_.empty());
    } else {
      where_ = (dir_ / "accounts.db").string();
    }
    ASSERT_TRUE(Reopen());
  }
  void TearDown() override { store_.reset(); }
  bool Reopen() {
    // Destroys the old store first, so two stores never hold the same file or database at once.
    store_.reset();
    // The lambda captures this, so the clock reads now_ at each call; raising now_ later changes
    // what the next registration records.
    store_ = MakeAccountStore(where_, AccountStore::HashLimits::Minimal(), [this] { return now_; });
    return store_->Open(where_);
  }

  testsupport::TempDir tmp_{"tarvel_accounts"};
  // Declared after tmp_, so tmp_ is already constructed when this initializer reads its path.
  fs::path dir_ = tmp_.Path();
  std::string where_;
  std::uint32_t now_ = 1700000000;
  std::unique_ptr<IAccountStore> store_;
};

TEST_P(AccountStoreTest, RegisterThenLogin) {
  ASSERT_EQ(store_->Register(10001, "secret", "13800000000", 0), RegisterResult::kOk);
  EXPECT_EQ(store_->CheckLogin(10001, "secret"), LoginResult::kOk);
  EXPECT_EQ(store_->CheckLogin(10001, "Secret"), LoginResult::kWrongPassword);
  EXPECT_EQ(store_->CheckLogin(10001, ""), LoginResult::kWrongPassword);
  EXPECT_EQ(store_->CheckLogin(10002, "secret"), LoginResult::kNoSuchAccount);

  // registeredAt equals now_ because the store's clock is the fixture's lambda.
  std::optional<AccountRecord> u = store_->UserData(10001);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->account, 10001u);
  EXPECT_EQ(u->referrer, 0u);
  EXPECT_EQ(u->phone, "13800000000");
  EXPECT_EQ(u->registeredAt, now_);
  EXPECT_FALSE(u->member);
}

TEST_P(AccountStoreTest, RegisterRefusals) {
  ASSERT_EQ(store_->Register(10001, "a", "", 0), RegisterResult::kOk);
  struct Case {
    std::uint32_t account, referrer;
    RegisterResult expected;
  } cases[] = {
      {10001, 0, RegisterResult::kAccountExists},
      {10001, 55555, RegisterResult::kAccountExists},  // the account is checked first
      {10002, 55555, RegisterResult::kReferrerMissing},
      {10002, 10002, RegisterResult::kReferrerMissing},  // nobody refers themselves
      {0, 0, RegisterResult::kAccountExists},            // 0 means "none" on the wire
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.account) + " by " + std::to_string(c.referrer));
    // Every refused case uses password "b", so the check after the loop shows the duplicate left
    // the first password "a" in place.
    EXPECT_EQ(store_->Register(c.account, "b", "", c.referrer), c.expected);
  }
  EXPECT_EQ(store_->CheckLogin(10001, "a"), LoginResult::kOk);  // untouched by the duplicate
  EXPECT_EQ(store_->ListUsers().size(), 1u);
  // The top of the 32-bit range is an ordinary account when its referrer exists.
  EXPECT_EQ(store_->Register(4294967295u, "c", "", 10001), RegisterResult::kOk);
}

TEST_P(AccountStoreTest, ChangePassword) {
  ASSERT_EQ(store_->Register(10001, "old", "", 0), RegisterResult::kOk);
  EXPECT_EQ(store_->ChangePassword(10001, "wrong", "new"), ChangePasswordResult::kWrongPassword);
  EXPECT_EQ(store_->CheckLogin(10001, "old"), LoginResult::kOk);
  EXPECT_EQ(store_->ChangePassword(10001, "old", "new"), ChangePasswordResult::kOk);
  EXPECT_EQ(store_->CheckLogin(10001, "old"), LoginResult::kWrongPassword);
  EXPECT_EQ(store_->CheckLogin(10001, "new"), LoginResult::kOk);
  // An unknown account reports kNotStored rather than kWrongPassword.
  EXPECT_EQ(store_->ChangePassword(20002, "old", "new"), ChangePasswordResult::kNotStored);
}

TEST_P(AccountStoreTest, ChangePhone) {
  ASSERT_EQ(store_->Register(10001, "p", "13800000000", 0), RegisterResult::kOk);
  EXPECT_TRUE(store_->ChangePhone(10001, "13911112222"));
  EXPECT_EQ(store_->UserData(10001)->phone, "13911112222");
  EXPECT_FALSE(store_->ChangePhone(20002, "13911112222"));
}

TEST_P(AccountStoreTest, ReferralRowsFollowCommissionRules) {
  ASSERT_EQ(store_->Register(100, "r", "", 0), RegisterResult::kOk);
  // 300 and 200 register at 1700000060, a minute after their referrer 100.
  now_ += 60;
  ASSERT_EQ(store_->Register(300, "x", "", 100, /*member=*/true), RegisterResult::kOk);
  ASSERT_EQ(store_->Register(200, "y", "", 100), RegisterResult::kOk);
  ASSERT_EQ(store_->Register(400, "z", "", 300), RegisterResult::kOk);  // not referred by 100

  // 200 comes before 300 here although 300 registered first; 400 is missing because its referrer
  // is 300.
  std::vector<ReferralRow> rows = store_->Referrals(100);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].referredAccount, 200u);
  EXPECT_FALSE(rows[0].member);
  EXPECT_EQ(rows[0].commission, 0);
  EXPECT_EQ(rows[1].referredAccount, 300u);
  EXPECT_EQ(rows[1].registeredAt, now_);
  EXPECT_TRUE(rows[1].member);
  // A member referred at registration earns kMemberCommission at once, all of it unsettled until
  // SettleCommissions.
  EXPECT_EQ(rows[1].commission, AccountStore::kMemberCommission);
  EXPECT_EQ(rows[1].settled, 0);
  EXPECT_EQ(rows[1].unsettled, AccountStore::kMemberCommission);

  // Becoming a member earns the referrer commission; paying out moves it to
  // settled; losing membership keeps what was earned.
  ASSERT_TRUE(store_->SetMember(200, true));
  // 200 became a member just before this, so both rows are settled in full afterwards.
  ASSERT_TRUE(store_->SettleCommissions(100));
  ASSERT_TRUE(store_->SetMember(300, false));
  rows = store_->Referrals(100);
  for (const ReferralRow& r : rows) {
    SCOPED_TRACE(r.referredAccount);
    EXPECT_EQ(r.commission, AccountStore::kMemberCommission);
    EXPECT_EQ(r.settled, AccountStore::kMemberCommission);
    EXPECT_EQ(r.unsettled, 0);
  }
  EXPECT_FALSE(rows[1].member);
  EXPECT_TRUE(store_->Referrals(200).empty());
  // A member without referrer earns nobody anything.
  ASSERT_TRUE(store_->SetMember(100, true));
  // Accounts registered with referrer 0, such as 100, are not listed as referrals of account 0.
  EXPECT_TRUE(store_->Referrals(0).empty());
}

TEST_P(AccountStoreTest, PersistsAcrossReopen) {
  ASSERT_EQ(store_->Register(100, "r", "13800000000", 0), RegisterResult::kOk);
  ASSERT_EQ(store_->Register(200, "s", "", 100), RegisterResult::kOk);
  ASSERT_EQ(store_->ChangePassword(200, "s", "t"), ChangePasswordResult::kOk);
  // Reopens the same file or database, so everything checked below came back from storage.
  ASSERT_TRUE(Reopen());
  EXPECT_EQ(store_->CheckLogin(200, "t"), LoginResult::kOk);
  EXPECT_EQ(store_->UserData(100)->phone, "13800000000");
  EXPECT_EQ(store_->Referrals(100).size(), 1u);
  EXPECT_EQ(store_->ListUsers().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Backends, AccountStoreTest, ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         BackendName);

// The SQLite file itself.
class SqliteFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (dir_ / "accounts.db").string();
    ASSERT_TRUE(Reopen());
  }
  void TearDown() override { store_.reset(); }
  bool Reopen() {
    store_.reset();
    // The concrete SQLite store, used directly so Close and the file path are reachable.
    store_ = std::make_unique<AccountStore>(AccountStore::HashLimits::Minimal(), [this] { return now_; });
    return store_->Open(path_);
  }
  std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that does not exist reads as an empty string, which covers a -wal file that is
    // absent.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  testsupport::TempDir tmp_{"tarvel_accounts"};
  fs::path dir_ = tmp_.Path();
  std::string path_;
  std::uint32_t now_ = 1700000000;
  std::unique_ptr<AccountStore> store_;
};

TEST_F(SqliteFileTest, FileHoldsNoPlainPassword) {
  const std::string password = "Plain-Text-Password-4711";
  ASSERT_EQ(store_->Register(100, password, "", 0), RegisterResult::kOk);
  ASSERT_EQ(store_->ChangePassword(100, password, password + "b"), ChangePasswordResult::kOk);
  // Read while open (data may still sit in the WAL file) and after closing.
  std::string bytes = FileBytes(path_) + FileBytes(path_ + "-wal");
  store_->Close();
  bytes += FileBytes(path_);
  ASSERT_NE(bytes.find("$argon2id$"), std::string::npos);  // the hash did reach the disk
  // password + "b" begins with password, so this one search also catches the changed password in
  // plain text.
  EXPECT_EQ(bytes.find(password), std::string::npos);
}

// A hash made with other limits (the old interactive ones, here the test
// limits) still signs in, and that sign-in stores a hash with the store's own.
TEST_F(SqliteFileTest, OldHashStaysValidAndIsRedoneWithTheStoreLimitsAtSignIn) {
  ASSERT_EQ(store_->Register(10001, "secret", "", 0), RegisterResult::kOk);
  // Opens a second connection straight on the file, bypassing the store; returns an empty string
  // when the row is missing.
  const auto storedHash = [this] {
    sqlite3* db = nullptr;
    std::string hash;
    if (sqlite3_open(path_.c_str(), &db) == SQLITE_OK) {
      sqlite3_stmt* s = nullptr;
      sqlite3_prepare_v2(db, "SELECT password_hash FROM accounts WHERE account = 10001", -1, &s, nullptr);
      if (s && sqlite3_step(s) == SQLITE_ROW) hash = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
      sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return hash;
  };
  const std::string old = storedHash();
  EXPECT_NE(old.find("$m=8,t=1,"), std::string::npos) << old;  // libsodium's minimum

  store_.reset();
  // Opens the file written with minimal limits, after store_ was destroyed above.
  AccountStore standard(AccountStore::HashLimits::Standard(), [this] { return now_; });
  ASSERT_TRUE(standard.Open(path_));
  EXPECT_EQ(standard.CheckLogin(10001, "wrong"), LoginResult::kWrongPassword);
  EXPECT_EQ(storedHash(), old);  // a failed sign-in changes nothing
  EXPECT_EQ(standard.CheckLogin(10001, "secret"), LoginResult::kOk);
  const std::string fresh = storedHash();
  // The new hash carries the standard memory and time parameters instead of the minimal ones.
  EXPECT_NE(fresh.find("$argon2id$v=19$m=19456,t=2,p=1$"), std::string::npos) << fresh;
  EXPECT_EQ(standard.CheckLogin(10001, "secret"), LoginResult::kOk);
  EXPECT_EQ(storedHash(), fresh);  // already the store's limits: left alone
}

// Error paths -----------------------------------------------------------------

TEST_F(SqliteFileTest, RefusesFileThatIsNotADatabase) {
  store_->Close();
  std::string junk = (dir_ / "junk.db").string();
  // 4096 bytes of 'x' carry no SQLite header.
  std::ofstream(junk) << std::string(4096, 'x');
  // Built without a clock argument, through the other constructor.
  AccountStore other(AccountStore::HashLimits::Minimal());
  EXPECT_FALSE(other.Open(junk));
  EXPECT_FALSE(other.IsOpen());
  // A store that failed to open answers with failure codes instead of touching a database.
  EXPECT_EQ(other.CheckLogin(1, "a"), LoginResult::kStoreFailed);
  EXPECT_EQ(other.Register(1, "a", "", 0), RegisterResult::kNotStored);
}

TEST_F(SqliteFileTest, RefusesNewerSchema) {
  store_->Close();
  {
    // The braces destroy raw before the file is edited directly below.
    AccountStore raw(AccountStore::HashLimits::Minimal());
    ASSERT_TRUE(raw.Open(path_));
  }
  // Raise the version behind the store's back, as a later release would.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  // Reopen must fail because the file's user_version is above the schema the store knows.
  EXPECT_FALSE(Reopen());
}

}  // namespace
}  // namespace server
