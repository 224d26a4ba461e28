#pragma once
// AccountStore: the server's accounts in one SQLite database file.
//
// Owns one SQLite connection (WAL journal, busy timeout so that the offline
// `user` commands may write while a server runs on the same file). The schema
// is created or migrated by Open, tracked by PRAGMA user_version. Every
// statement is prepared and its values bound; no caller text is ever spliced
// into SQL.
//
// Passwords are kept only as libsodium crypto_pwhash_str strings (Argon2id with
// the limits given at construction); the plain text never reaches the file.
// Hashing is deliberately slow (tens of milliseconds with the interactive
// limits). CheckLogin, Register and ChangePassword hash on the caller's thread
// (the offline commands, tests); the server splits the same steps instead:
// the SQL parts (LookupHash, CheckRegistration, InsertAccount, ReplaceHash) on
// its logic thread, the static hashing functions on worker threads.
//
// Texts (password, phone) are UTF-8 here; the protocol's GBK is converted by
// the caller.
//
// Referral commission, kept on the referred account's row:
//   - a referred account that is not a member earns its referrer nothing;
//   - when it is, or becomes, a member, its referrer earns kMemberCommission
//     yuan on that row, unsettled; losing membership later does not take an
//     earned commission back;
//   - SettleCommissions pays out everything a referrer has earned so far
//     (settled = commission); unsettled is always commission - settled.
//
// Threads: an instance is not thread-safe. One thread (the server's logic
// thread, or the offline command) makes every call of an instance; the SQLite
// connection is opened in multi-thread mode and never used by two threads.
// The static functions (HashWith, VerifyPassword, NeedsRehash) touch no
// instance and may run on any thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace server {

// Wire values of the results (ResUserLogin, ResUserRegister, ResChangePWD);
// kStoreFailed never goes on the wire as such, the caller maps it.
enum class LoginResult : std::uint8_t { kOk = 0, kNoSuchAccount = 1, kWrongPassword = 2, kStoreFailed = 255 };
enum class RegisterResult : std::uint8_t { kOk = 0, kNotStored = 1, kAccountExists = 2, kReferrerMissing = 4 };
enum class ChangePasswordResult : std::uint8_t { kOk = 0, kWrongPassword = 1, kNotStored = 2 };

struct AccountRecord {
  std::uint32_t account = 0;
  std::uint32_t referrer = 0;  // 0: none
  std::string phone;           // UTF-8
  std::uint32_t registeredAt = 0;
  bool member = false;
};

// One user referred by another, with what the referrer earned through them.
struct ReferralRow {
  std::uint32_t referredAccount = 0;
  std::uint32_t registeredAt = 0;
  bool member = false;
  std::int32_t commission = 0;
  std::int32_t settled = 0;
  std::int32_t unsettled = 0;
};

class AccountStore {
 public:
  static constexpr int kSchemaVersion = 1;
  static constexpr std::int32_t kMemberCommission = 100;  // yuan per referred member
  static constexpr int kBusyTimeoutMs = 2000;

  struct HashLimits {
    unsigned long long opsLimit;
    std::size_t memLimit;
    static HashLimits Interactive();
    // The cheapest limits libsodium allows; for tests only.
    static HashLimits Minimal();
  };
  // Seconds since 1970-01-01 UTC; replaceable so that tests control time.
  using Clock = std::function<std::uint32_t()>;

  explicit AccountStore(HashLimits limits = HashLimits::Interactive(), Clock clock = nullptr);
  ~AccountStore();
  AccountStore(const AccountStore&) = delete;
  AccountStore& operator=(const AccountStore&) = delete;

  // Opens or creates the file and brings its schema to kSchemaVersion. Closes
  // a previously open file first. Refused (false, logged, LastError names the
  // cause) before anything is written:
  //   - a directory, a read-only file, a file in a directory that takes no
  //     new files (the journal goes beside it);
  //   - a file that fails SQLite's quick_check (damaged pages), or that is
  //     not a database; the check runs on a read-only connection, so a
  //     damaged file is never written to;
  //   - a file of a newer schema.
  // A new file is created with mode 0600 (owner only: it holds the password
  // hashes), and so are its journal files.
  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const { return db_ != nullptr; }
  // Why the last Open (or ListUsers) failed; empty after a success.
  const std::string& LastError() const { return lastError_; }

  const HashLimits& Limits() const { return limits_; }

  // Slow, pure steps; any thread. HashWith logs and gives nothing when
  // libsodium cannot hash (out of memory).
  static std::optional<std::string> HashWith(const HashLimits& limits, std::string_view password);
  static bool VerifyPassword(const std::string& hash, std::string_view password);
  static bool NeedsRehash(const std::string& hash, const HashLimits& limits);

  // The SQL steps of the operations below; the instance's thread.
  struct HashLookup {
    bool failed = false;              // the store failed; `hash` is empty
    std::optional<std::string> hash;  // empty: no such account
  };
  HashLookup LookupHash(std::uint32_t account);
  // kOk when a registration of `account` may go on to hashing; otherwise the
  // result to report.
  RegisterResult CheckRegistration(std::uint32_t account, std::uint32_t referrer);
  // Inserts an account with a ready hash; repeats both checks atomically.
  RegisterResult InsertAccount(std::uint32_t account, const std::string& hash, std::string_view phone,
                               std::uint32_t referrer, bool member);
  // Compare-and-swap of an account's hash; false when it changed meanwhile,
  // the account is gone or the store failed.
  bool ReplaceHash(std::uint32_t account, const std::string& fresh, const std::string& old);

  LoginResult CheckLogin(std::uint32_t account, std::string_view password);
  // Account 0 means "no account" on the wire and is reported as taken.
  RegisterResult Register(std::uint32_t account, std::string_view password, std::string_view phone,
                          std::uint32_t referrer, bool member = false);
  ChangePasswordResult ChangePassword(std::uint32_t account, std::string_view oldPassword,
                                      std::string_view newPassword);
  // False when the account is unknown or the store failed.
  bool ChangePhone(std::uint32_t account, std::string_view phone);
  bool SetMember(std::uint32_t account, bool member);
  bool SettleCommissions(std::uint32_t referrer);

  std::optional<AccountRecord> UserData(std::uint32_t account);
  // Ordered by account number. Empty on failure (logged).
  std::vector<ReferralRow> Referrals(std::uint32_t referrer);
  // `failed` (optional) tells an empty list from a failed read.
  std::vector<AccountRecord> ListUsers(bool* failed = nullptr);

 private:
  bool Migrate();
  bool Refuse(const std::string& path, const std::string& cause);
  // Open's second half, once the file has passed its checks (or has none).
  bool OpenChecked(const std::string& path);
  bool Exec(const char* sql);
  std::optional<std::string> StoredHash(std::uint32_t account, bool& failed);

  HashLimits limits_;  // constant after construction
  Clock clock_;        // constant after construction
  sqlite3* db_ = nullptr;
  std::string lastError_;
};

}  // namespace server
