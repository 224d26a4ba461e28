#pragma once
// IAccountStore: the server's accounts, whatever keeps them. Two back ends
// implement it: AccountStore (one SQLite file, the default) and
// PgAccountStore (a PostgreSQL database that several server nodes share).
// OpenAccountStore (open_account_store.h) picks one from the --db value.
//
// Both keep the same schema and rules: Argon2id hashes through libsodium's
// crypto_pwhash_str (the plain password never reaches the database), referral
// rows, member commission; every statement is prepared and its values bound.
//
// The slow password steps are static and touch no instance (HashWith,
// VerifyPassword, NeedsRehash); the server runs them on worker threads and the
// SQL steps (LookupHash, CheckRegistration, InsertAccount, ReplaceHash) on its
// logic thread. CheckLogin, Register and ChangePassword chain both on the
// caller's thread (the offline commands, tests).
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
// thread, or the offline command) makes every call of an instance. The static
// functions may run on any thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

class IAccountStore {
 public:
  static constexpr std::int32_t kMemberCommission = 100;  // yuan per referred member

  struct HashLimits {
    unsigned long long opsLimit;
    std::size_t memLimit;
    // What the server hashes with: Argon2id, 19 MiB and 2 passes, the least
    // OWASP recommends. Sign-in storms cost memory and worker time in
    // proportion (see the README's performance section for the figures), so
    // no more than that.
    static HashLimits Standard();
    // libsodium's interactive limits (64 MiB, 2 passes): what the server used
    // before; hashes made with them stay valid and are redone at sign-in.
    static HashLimits Interactive();
    // The cheapest limits libsodium allows; for tests only.
    static HashLimits Minimal();
  };
  // Seconds since 1970-01-01 UTC; replaceable so that tests control time.
  using Clock = std::function<std::uint32_t()>;

  virtual ~IAccountStore() = default;
  IAccountStore(const IAccountStore&) = delete;
  IAccountStore& operator=(const IAccountStore&) = delete;

  // Opens the database (a file name, or a connection URL for the back ends
  // that take one) and brings its schema to the back end's version. A
  // database of a newer schema is refused (false, logged). Closes a previously
  // open one first.
  virtual bool Open(const std::string& where) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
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
  virtual HashLookup LookupHash(std::uint32_t account) = 0;
  // kOk when a registration of `account` may go on to hashing; otherwise the
  // result to report. Account 0 means "no account" on the wire and is
  // reported as taken.
  virtual RegisterResult CheckRegistration(std::uint32_t account, std::uint32_t referrer) = 0;
  // Inserts an account with a ready hash; repeats both checks atomically with
  // the insert.
  virtual RegisterResult InsertAccount(std::uint32_t account, const std::string& hash, std::string_view phone,
                                       std::uint32_t referrer, bool member) = 0;
  // Compare-and-swap of an account's hash; false when it changed meanwhile,
  // the account is gone or the store failed.
  virtual bool ReplaceHash(std::uint32_t account, const std::string& fresh, const std::string& old) = 0;

  LoginResult CheckLogin(std::uint32_t account, std::string_view password);
  RegisterResult Register(std::uint32_t account, std::string_view password, std::string_view phone,
                          std::uint32_t referrer, bool member = false);
  ChangePasswordResult ChangePassword(std::uint32_t account, std::string_view oldPassword,
                                      std::string_view newPassword);
  // False when the account is unknown or the store failed.
  virtual bool ChangePhone(std::uint32_t account, std::string_view phone) = 0;
  virtual bool SetMember(std::uint32_t account, bool member) = 0;
  virtual bool SettleCommissions(std::uint32_t referrer) = 0;

  virtual std::optional<AccountRecord> UserData(std::uint32_t account) = 0;
  // Ordered by account number. Empty on failure (logged).
  virtual std::vector<ReferralRow> Referrals(std::uint32_t referrer) = 0;
  // `failed` (optional) tells an empty list from a failed read.
  virtual std::vector<AccountRecord> ListUsers(bool* failed = nullptr) = 0;

  // The promotion text kept with the accounts, for stores that several
  // servers share (UTF-8). A store that keeps none answers nothing and takes
  // nothing (false).
  virtual std::optional<std::string> LoadPromotion() { return std::nullopt; }
  virtual bool SavePromotion(std::string_view /*utf8*/) { return false; }

 protected:
  IAccountStore(HashLimits limits, Clock clock);
  std::uint32_t Now() const { return clock_(); }

  std::string lastError_;  // see LastError

 private:
  HashLimits limits_;  // constant after construction
  Clock clock_;        // constant after construction
};

}  // namespace server
