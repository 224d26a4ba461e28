#include "server/accounts.h"

#include <sodium.h>

#include <ctime>
#include <utility>

#include "zazadurad/log_mgr.h"

namespace server {

namespace {

constexpr const char* kLogHashFailed = "密码散列失败（内存不足？）";
constexpr const char* kLogSodiumFailed = "libsodium 初始化失败";

std::uint32_t SystemClock() { return static_cast<std::uint32_t>(std::time(nullptr)); }

}  // namespace

IAccountStore::HashLimits IAccountStore::HashLimits::Standard() { return {2, std::size_t{19} << 20}; }

IAccountStore::HashLimits IAccountStore::HashLimits::Interactive() {
  return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

IAccountStore::HashLimits IAccountStore::HashLimits::Minimal() {
  return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
}

IAccountStore::IAccountStore(HashLimits limits, Clock clock)
    : limits_(limits), clock_(clock ? std::move(clock) : Clock(SystemClock)) {
  // sodium_init is idempotent and thread-safe; a failure leaves hashing unusable,
  // which HashWith then reports.
  if (sodium_init() < 0) ZLOG_ERROR("%s", kLogSodiumFailed);
}

std::optional<std::string> IAccountStore::HashWith(const HashLimits& limits, std::string_view password) {
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, password.data(), password.size(), limits.opsLimit, limits.memLimit) != 0) {
    ZLOG_ERROR("%s", kLogHashFailed);
    return std::nullopt;
  }
  return std::string(out);
}

bool IAccountStore::VerifyPassword(const std::string& hash, std::string_view password) {
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

bool IAccountStore::NeedsRehash(const std::string& hash, const HashLimits& limits) {
  return crypto_pwhash_str_needs_rehash(hash.c_str(), limits.opsLimit, limits.memLimit) != 0;
}

LoginResult IAccountStore::CheckLogin(std::uint32_t account, std::string_view password) {
  HashLookup found = LookupHash(account);
  if (found.failed) return LoginResult::kStoreFailed;
  if (!found.hash) return LoginResult::kNoSuchAccount;
  if (!VerifyPassword(*found.hash, password)) return LoginResult::kWrongPassword;
  // Hashes made with other limits (older settings, or a tool run with the test
  // limits) are upgraded while the plain password is at hand. Best effort: a
  // failure keeps the old, still valid hash.
  if (NeedsRehash(*found.hash, limits_)) {
    if (std::optional<std::string> fresh = HashWith(limits_, password)) ReplaceHash(account, *fresh, *found.hash);
  }
  return LoginResult::kOk;
}

RegisterResult IAccountStore::Register(std::uint32_t account, std::string_view password, std::string_view phone,
                                       std::uint32_t referrer, bool member) {
  RegisterResult checked = CheckRegistration(account, referrer);
  if (checked != RegisterResult::kOk) return checked;
  std::optional<std::string> hash = HashWith(limits_, password);
  if (!hash) return RegisterResult::kNotStored;
  return InsertAccount(account, *hash, phone, referrer, member);
}

ChangePasswordResult IAccountStore::ChangePassword(std::uint32_t account, std::string_view oldPassword,
                                                   std::string_view newPassword) {
  HashLookup found = LookupHash(account);
  if (!found.hash) return ChangePasswordResult::kNotStored;
  if (!VerifyPassword(*found.hash, oldPassword)) return ChangePasswordResult::kWrongPassword;
  std::optional<std::string> fresh = HashWith(limits_, newPassword);
  if (!fresh) return ChangePasswordResult::kNotStored;
  // Compare-and-swap on the old hash: a concurrent change elsewhere wins and
  // this one reports "not stored" rather than silently overwriting it.
  return ReplaceHash(account, *fresh, *found.hash) ? ChangePasswordResult::kOk : ChangePasswordResult::kNotStored;
}

}  // namespace server
