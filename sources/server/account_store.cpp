#include "server/account_store.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "zazadurad/log_mgr.h"

namespace server {

namespace {

// Log texts of this unit.
constexpr const char* kLogOpenFailed = "账户库打开失败：%s（%s）";
// Causes named in LastError and in the lines above.
constexpr const char* kCauseDirectory = "是目录";
constexpr const char* kCauseReadOnlyFile = "文件只读";
constexpr const char* kCauseReadOnlyDir = "所在目录不可写";
constexpr const char* kCauseDamaged = "账户库已损坏：";
constexpr const char* kCauseNotDatabase = "不是账户库或已损坏：";
constexpr const char* kLogNewerSchema = "账户库版本 %d 比本程序支持的 %d 新，拒绝打开：%s";
constexpr const char* kLogSqlFailed = "账户库语句失败：%s";
constexpr const char* kLogNotOpen = "账户库未打开";

// Version 1: one row per account; the commission columns belong to the row of
// the referred account and describe what its referrer earned through it.
constexpr const char* kSchemaV1 =
    "CREATE TABLE accounts ("
    "  account       INTEGER PRIMARY KEY CHECK (account BETWEEN 1 AND 4294967295),"
    "  password_hash TEXT    NOT NULL,"
    "  phone         TEXT    NOT NULL DEFAULT '',"
    "  referrer      INTEGER NOT NULL DEFAULT 0,"
    "  registered_at INTEGER NOT NULL,"
    "  member        INTEGER NOT NULL DEFAULT 0,"
    "  commission    INTEGER NOT NULL DEFAULT 0,"
    "  settled       INTEGER NOT NULL DEFAULT 0"
    ");"
    "CREATE INDEX accounts_by_referrer ON accounts (referrer);";

// A prepared statement, finalised on scope exit. Bind* use 1-based positions.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
      ZLOG_ERROR(kLogSqlFailed, sqlite3_errmsg(db));
      stmt_ = nullptr;
    }
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  Statement& Bind(int pos, std::int64_t v) {
    if (stmt_) sqlite3_bind_int64(stmt_, pos, v);
    return *this;
  }
  Statement& Bind(int pos, std::string_view text) {
    if (stmt_) sqlite3_bind_text(stmt_, pos, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error code (logged, except constraints,
  // which callers interpret).
  int Step() {
    if (!stmt_) return SQLITE_ERROR;
    int rc = sqlite3_step(stmt_);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE && rc != SQLITE_CONSTRAINT) ZLOG_ERROR(kLogSqlFailed, sqlite3_errmsg(db_));
    return rc;
  }
  std::int64_t Int(int col) const { return sqlite3_column_int64(stmt_, col); }
  std::string Text(int col) const {
    const unsigned char* p = sqlite3_column_text(stmt_, col);
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)))
             : std::string();
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

AccountRecord RecordFrom(const Statement& s) {
  AccountRecord r;
  r.account = static_cast<std::uint32_t>(s.Int(0));
  r.referrer = static_cast<std::uint32_t>(s.Int(1));
  r.phone = s.Text(2);
  r.registeredAt = static_cast<std::uint32_t>(s.Int(3));
  r.member = s.Int(4) != 0;
  return r;
}

}  // namespace

AccountStore::AccountStore(HashLimits limits, Clock clock) : IAccountStore(limits, std::move(clock)) {}

AccountStore::~AccountStore() { Close(); }

namespace {

bool Writable(const struct stat& st, const std::string& path) {
  // Root may write whatever the mode says; a file or directory its owner has
  // made read-only is taken as meant to be read-only all the same.
  return ::access(path.c_str(), W_OK) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

std::string ParentOf(const std::string& path) {
  const std::string parent = std::filesystem::path(path).parent_path().string();
  return parent.empty() ? "." : parent;
}

// The file's own check, on a read-only connection: nothing is written to a
// file that fails it, not even the checkpoint a writing connection makes when
// it closes. Empty when the file is sound, else the cause.
std::string CheckIntegrity(const std::string& path) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  std::string cause;
  if (rc != SQLITE_OK) {
    cause = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  } else {
    sqlite3_busy_timeout(db, AccountStore::kBusyTimeoutMs);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &stmt, nullptr) != SQLITE_OK) {
      cause = kCauseNotDatabase + std::string(sqlite3_errmsg(db));
    } else {
      rc = sqlite3_step(stmt);
      if (rc == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(stmt, 0);
        const std::string first = text ? reinterpret_cast<const char*>(text) : "";
        if (first != "ok") cause = kCauseDamaged + first;
      } else {
        cause = kCauseNotDatabase + std::string(sqlite3_errmsg(db));
      }
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return cause;
}

}  // namespace

bool AccountStore::Refuse(const std::string& path, const std::string& cause) {
  lastError_ = cause;
  ZLOG_ERROR(kLogOpenFailed, path.c_str(), cause.c_str());
  return false;
}

bool AccountStore::Open(const std::string& path) {
  Close();
  lastError_.clear();
  // An in-memory database (tests) has no file to check.
  if (path.empty() || path == ":memory:") return OpenChecked(path);
  struct stat st {};
  bool exists = ::stat(path.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return Refuse(path, std::strerror(errno));
  if (exists && S_ISDIR(st.st_mode)) return Refuse(path, kCauseDirectory);
  if (exists && !Writable(st, path)) return Refuse(path, kCauseReadOnlyFile);
  // The journal files go beside the database, so its directory must take new files.
  const std::string dir = ParentOf(path);
  struct stat dirStat {};
  if (::stat(dir.c_str(), &dirStat) != 0) return Refuse(path, std::strerror(errno));
  if (!Writable(dirStat, dir)) return Refuse(path, kCauseReadOnlyDir);
  if (!exists) {
    // Created here, owner only: the file holds the password hashes. SQLite
    // gives its journal files the database's mode.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return Refuse(path, std::strerror(errno));
    if (fd >= 0) ::close(fd);
  }
  if (std::string damaged = CheckIntegrity(path); !damaged.empty()) return Refuse(path, damaged);
  return OpenChecked(path);
}

bool AccountStore::OpenAccepted(const std::string& path) {
  Close();
  lastError_.clear();
  return OpenChecked(path);
}

bool AccountStore::OpenChecked(const std::string& path) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    const std::string cause = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    return Refuse(path, cause);
  }
  db_ = db;
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  sqlite3_extended_result_codes(db_, 0);
  // journal_mode answers with a row, so it goes through a statement; a file
  // that is not a database fails here or in Migrate.
  {
    Statement wal(db_, "PRAGMA journal_mode=WAL");
    if (!wal.ok() || wal.Step() != SQLITE_ROW) {
      const std::string cause = sqlite3_errmsg(db_);
      Close();
      return Refuse(path, cause);
    }
  }
  if (!Exec("PRAGMA foreign_keys=ON") || !Migrate()) {
    const std::string cause = sqlite3_errmsg(db_);
    Close();
    return Refuse(path, cause);
  }
  return true;
}

void AccountStore::Close() {
  if (db_) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

bool AccountStore::Exec(const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    ZLOG_ERROR(kLogSqlFailed, error ? error : "?");
    sqlite3_free(error);
    return false;
  }
  return true;
}

bool AccountStore::Migrate() {
  // The version check and the upgrade run in one write transaction, so two
  // processes opening a new file at once cannot both create the schema.
  if (!Exec("BEGIN IMMEDIATE")) return false;
  int version = -1;
  {
    Statement s(db_, "PRAGMA user_version");
    if (s.Step() == SQLITE_ROW) version = static_cast<int>(s.Int(0));
  }
  bool ok = version >= 0;
  if (ok && version > kSchemaVersion) {
    ZLOG_ERROR(kLogNewerSchema, version, kSchemaVersion, sqlite3_db_filename(db_, "main"));
    ok = false;
  }
  if (ok && version < 1) ok = Exec(kSchemaV1);
  // Later versions add their steps here, each guarded by `version < n`.
  if (ok && version < kSchemaVersion) ok = Exec("PRAGMA user_version = 1");
  if (!ok) {
    Exec("ROLLBACK");
    return false;
  }
  return Exec("COMMIT");
}

std::optional<std::string> AccountStore::StoredHash(std::uint32_t account, bool& failed) {
  failed = false;
  Statement s(db_, "SELECT password_hash FROM accounts WHERE account = ?1");
  int rc = s.Bind(1, account).Step();
  if (rc == SQLITE_ROW) return s.Text(0);
  failed = rc != SQLITE_DONE;
  return std::nullopt;
}

AccountStore::HashLookup AccountStore::LookupHash(std::uint32_t account) {
  HashLookup found;
  if (!db_) {
    ZLOG_ERROR("%s", kLogNotOpen);
    found.failed = true;
    return found;
  }
  found.hash = StoredHash(account, found.failed);
  return found;
}

RegisterResult AccountStore::CheckRegistration(std::uint32_t account, std::uint32_t referrer) {
  if (!db_) {
    ZLOG_ERROR("%s", kLogNotOpen);
    return RegisterResult::kNotStored;
  }
  if (account == 0) return RegisterResult::kAccountExists;
  // Cheap checks first, so that refused registrations cost no hashing; the
  // insert repeats both atomically.
  bool failed = false;
  if (StoredHash(account, failed)) return RegisterResult::kAccountExists;
  if (failed) return RegisterResult::kNotStored;
  if (referrer != 0) {
    if (!StoredHash(referrer, failed)) return failed ? RegisterResult::kNotStored : RegisterResult::kReferrerMissing;
  }
  return RegisterResult::kOk;
}

RegisterResult AccountStore::InsertAccount(std::uint32_t account, const std::string& hash, std::string_view phone,
                                           std::uint32_t referrer, bool member) {
  if (!db_) return RegisterResult::kNotStored;
  if (account == 0) return RegisterResult::kAccountExists;
  // The referrer test is part of the insert: no row appears when the referrer
  // vanished meanwhile; an account that appeared meanwhile trips the key.
  Statement s(db_,
              "INSERT INTO accounts (account, password_hash, phone, referrer, registered_at, member, commission)"
              " SELECT ?1, ?2, ?3, ?4, ?5, ?6, ?7"
              " WHERE ?4 = 0 OR EXISTS (SELECT 1 FROM accounts WHERE account = ?4)");
  s.Bind(1, account).Bind(2, hash).Bind(3, phone).Bind(4, referrer).Bind(5, Now()).Bind(6, member ? 1 : 0);
  s.Bind(7, (member && referrer != 0) ? kMemberCommission : 0);
  int rc = s.Step();
  if (rc == SQLITE_CONSTRAINT) return RegisterResult::kAccountExists;
  if (rc != SQLITE_DONE) return RegisterResult::kNotStored;
  if (sqlite3_changes(db_) == 0) return RegisterResult::kReferrerMissing;
  return RegisterResult::kOk;
}

bool AccountStore::ReplaceHash(std::uint32_t account, const std::string& fresh, const std::string& old) {
  if (!db_) return false;
  Statement u(db_, "UPDATE accounts SET password_hash = ?1 WHERE account = ?2 AND password_hash = ?3");
  return u.Bind(1, fresh).Bind(2, account).Bind(3, old).Step() == SQLITE_DONE && sqlite3_changes(db_) == 1;
}

bool AccountStore::ChangePhone(std::uint32_t account, std::string_view phone) {
  if (!db_) return false;
  Statement u(db_, "UPDATE accounts SET phone = ?1 WHERE account = ?2");
  return u.Bind(1, phone).Bind(2, account).Step() == SQLITE_DONE && sqlite3_changes(db_) == 1;
}

bool AccountStore::SetMember(std::uint32_t account, bool member) {
  if (!db_) return false;
  // MAX keeps an earned commission when membership ends.
  Statement u(db_,
              "UPDATE accounts SET member = ?1,"
              " commission = CASE WHEN ?1 <> 0 AND referrer <> 0 THEN MAX(commission, ?2) ELSE commission END"
              " WHERE account = ?3");
  return u.Bind(1, member ? 1 : 0).Bind(2, kMemberCommission).Bind(3, account).Step() == SQLITE_DONE &&
         sqlite3_changes(db_) == 1;
}

bool AccountStore::SettleCommissions(std::uint32_t referrer) {
  if (!db_ || referrer == 0) return false;
  Statement u(db_, "UPDATE accounts SET settled = commission WHERE referrer = ?1");
  return u.Bind(1, referrer).Step() == SQLITE_DONE;
}

std::optional<AccountRecord> AccountStore::UserData(std::uint32_t account) {
  if (!db_) return std::nullopt;
  Statement s(db_, "SELECT account, referrer, phone, registered_at, member FROM accounts WHERE account = ?1");
  if (s.Bind(1, account).Step() != SQLITE_ROW) return std::nullopt;
  return RecordFrom(s);
}

std::vector<ReferralRow> AccountStore::Referrals(std::uint32_t referrer) {
  std::vector<ReferralRow> rows;
  if (!db_ || referrer == 0) return rows;
  Statement s(db_,
              "SELECT account, registered_at, member, commission, settled FROM accounts"
              " WHERE referrer = ?1 ORDER BY account");
  s.Bind(1, referrer);
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) {
    ReferralRow r;
    r.referredAccount = static_cast<std::uint32_t>(s.Int(0));
    r.registeredAt = static_cast<std::uint32_t>(s.Int(1));
    r.member = s.Int(2) != 0;
    r.commission = static_cast<std::int32_t>(s.Int(3));
    r.settled = static_cast<std::int32_t>(s.Int(4));
    r.unsettled = r.commission - r.settled;
    rows.push_back(r);
  }
  if (rc != SQLITE_DONE) rows.clear();
  return rows;
}

std::vector<AccountRecord> AccountStore::ListUsers(bool* failed) {
  std::vector<AccountRecord> users;
  if (failed) *failed = true;
  if (!db_) return users;
  Statement s(db_, "SELECT account, referrer, phone, registered_at, member FROM accounts ORDER BY account");
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) users.push_back(RecordFrom(s));
  if (rc != SQLITE_DONE) {
    users.clear();
    lastError_ = sqlite3_errmsg(db_);
    return users;
  }
  if (failed) *failed = false;
  return users;
}

}  // namespace server
