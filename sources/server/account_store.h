#pragma once
// AccountStore: the server's accounts in one SQLite database file.
//
// Owns one SQLite connection (WAL journal, busy timeout so that the offline
// `user` commands may write while a server runs on the same file). The schema
// is created or migrated by Open, tracked by PRAGMA user_version. Every
// statement is prepared and its values bound; no caller text is ever spliced
// into SQL.
//
// Passwords, referral rows and commission: see IAccountStore (accounts.h).
//
// Threads: an instance is not thread-safe. One thread (the server's logic
// thread, or the offline command) makes every call of an instance; the SQLite
// connection is opened in multi-thread mode and never used by two threads.
// The static functions (HashWith, VerifyPassword, NeedsRehash) touch no
// instance and may run on any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/accounts.h"

struct sqlite3;

namespace server {

class AccountStore final : public IAccountStore {
 public:
  static constexpr int kSchemaVersion = 1;
  static constexpr int kBusyTimeoutMs = 2000;

  explicit AccountStore(HashLimits limits = HashLimits::Standard(), Clock clock = nullptr);
  ~AccountStore() override;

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
  bool Open(const std::string& path) override;
  // A second connection to a file that Open has just accepted on another
  // store (the server's writer connection): the same open without repeating
  // the file checks, whose quick_check reads the whole file.
  bool OpenAccepted(const std::string& path);
  void Close() override;
  bool IsOpen() const override { return db_ != nullptr; }

  HashLookup LookupHash(std::uint32_t account) override;
  RegisterResult CheckRegistration(std::uint32_t account, std::uint32_t referrer) override;
  RegisterResult InsertAccount(std::uint32_t account, const std::string& hash, std::string_view phone,
                               std::uint32_t referrer, bool member) override;
  bool ReplaceHash(std::uint32_t account, const std::string& fresh, const std::string& old) override;

  bool ChangePhone(std::uint32_t account, std::string_view phone) override;
  bool SetMember(std::uint32_t account, bool member) override;
  bool SettleCommissions(std::uint32_t referrer) override;

  std::optional<AccountRecord> UserData(std::uint32_t account) override;
  std::vector<ReferralRow> Referrals(std::uint32_t referrer) override;
  std::vector<AccountRecord> ListUsers(bool* failed = nullptr) override;

 private:
  bool Migrate();
  bool Refuse(const std::string& path, const std::string& cause);
  // Open's second half, once the file has passed its checks (or has none).
  bool OpenChecked(const std::string& path);
  bool Exec(const char* sql);
  std::optional<std::string> StoredHash(std::uint32_t account, bool& failed);

  sqlite3* db_ = nullptr;
};

}  // namespace server
