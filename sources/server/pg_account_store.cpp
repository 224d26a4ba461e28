#include "server/pg_account_store.h"

#include <libpq-fe.h>
#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <utility>

#include "zazadurad/log_mgr.h"

namespace server {

namespace {

// Log texts of this unit.
constexpr const char* kLogOpenFailed = "账户库连接失败：%s";
constexpr const char* kLogNewerSchema = "账户库版本 %d 比本程序支持的 %d 新，拒绝打开";
constexpr const char* kLogSqlFailed = "账户库语句失败：%s";
constexpr const char* kLogNotOpen = "账户库未打开";
constexpr const char* kCauseNewerSchema = "账户库版本比本程序新";
constexpr const char* kLogBadNotice = "账户库通知无法识别：%s";
constexpr const char* kLogLost = "账户库连接中断：%s；账户操作暂时失败，正在重连";
constexpr const char* kLogRetry = "账户库重连失败（第 %u 次）：%s";
constexpr const char* kLogReconnected = "账户库已重新连接（失败 %u 次之后）";
constexpr const char* kCauseAttemptTimeout = "连接超时";

// Taken by every node's Open for the schema check and upgrade.
constexpr const char* kMigrateLock = "SELECT pg_advisory_xact_lock(7274863100)";

// Version 1, as the SQLite file's version 1; the texts table holds what every
// node must send alike (the promotion text); failed_passwords is the guess
// throttle's count per account.
constexpr const char* kSchemaV1 =
    "CREATE TABLE accounts ("
    "  account       bigint  PRIMARY KEY CHECK (account BETWEEN 1 AND 4294967295),"
    "  password_hash text    NOT NULL,"
    "  phone         text    NOT NULL DEFAULT '',"
    "  referrer      bigint  NOT NULL DEFAULT 0,"
    "  registered_at bigint  NOT NULL,"
    "  member        integer NOT NULL DEFAULT 0,"
    "  commission    integer NOT NULL DEFAULT 0,"
    "  settled       integer NOT NULL DEFAULT 0"
    ");"
    "CREATE INDEX accounts_by_referrer ON accounts (referrer);"
    "CREATE TABLE server_texts (name text PRIMARY KEY, value text NOT NULL);"
    "CREATE TABLE failed_passwords (account bigint NOT NULL, at timestamptz NOT NULL DEFAULT clock_timestamp());"
    "CREATE INDEX failed_passwords_by_account ON failed_passwords (account, at);";

// AddFailure removes old rows every this many failures.
constexpr unsigned kPruneEvery = 1000;

// Prepared statements: name, text, parameter count.
struct Prepared {
  const char* name;
  const char* sql;
  int params;
};
constexpr Prepared kStatements[] = {
    {"lookup", "SELECT password_hash FROM accounts WHERE account = $1::bigint", 1},
    {"lock_referrer", "SELECT 1 FROM accounts WHERE account = $1::bigint FOR KEY SHARE", 1},
    {"insert",
     "INSERT INTO accounts (account, password_hash, phone, referrer, registered_at, member, commission)"
     " VALUES ($1::bigint, $2, $3, $4::bigint, $5::bigint, $6::integer, $7::integer)"
     " ON CONFLICT (account) DO NOTHING",
     7},
    {"notify_new_user", "SELECT pg_notify('tarvel_new_user', $1)", 1},
    {"replace_hash", "UPDATE accounts SET password_hash = $1 WHERE account = $2::bigint AND password_hash = $3", 3},
    {"change_phone", "UPDATE accounts SET phone = $1 WHERE account = $2::bigint", 2},
    // GREATEST keeps an earned commission when membership ends.
    {"set_member",
     "UPDATE accounts SET member = $1::integer,"
     " commission = CASE WHEN $1::integer <> 0 AND referrer <> 0 THEN GREATEST(commission, $2::integer)"
     " ELSE commission END WHERE account = $3::bigint",
     3},
    {"settle", "UPDATE accounts SET settled = commission WHERE referrer = $1::bigint", 1},
    {"user_data", "SELECT account, referrer, phone, registered_at, member FROM accounts WHERE account = $1::bigint", 1},
    {"referrals",
     "SELECT account, registered_at, member, commission, settled FROM accounts"
     " WHERE referrer = $1::bigint ORDER BY account",
     1},
    {"list_users", "SELECT account, referrer, phone, registered_at, member FROM accounts ORDER BY account", 0},
    {"add_failure", "INSERT INTO failed_passwords (account) VALUES ($1::bigint)", 1},
    {"recent_failures",
     "SELECT count(*) FROM failed_passwords"
     " WHERE account = $1::bigint AND at > clock_timestamp() - $2::bigint * interval '1 millisecond'",
     2},
    {"prune_failures", "DELETE FROM failed_passwords WHERE at < clock_timestamp() - $1::bigint * interval '1 millisecond'",
     1},
    {"load_text", "SELECT value FROM server_texts WHERE name = $1", 1},
    {"save_promotion",
     "WITH saved AS (INSERT INTO server_texts (name, value) VALUES ('promotion', $1)"
     " ON CONFLICT (name) DO UPDATE SET value = EXCLUDED.value RETURNING 1)"
     " SELECT pg_notify('tarvel_promotion', '') FROM saved",
     1},
};

// libpq's messages end with a line break.
std::string Trimmed(const char* message) {
  std::string s = message ? message : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

void Quiet(void*, const char*) {}

std::int64_t Int(pg_result* r, int row, int col) { return std::strtoll(PQgetvalue(r, row, col), nullptr, 10); }

AccountRecord RecordFrom(pg_result* r, int row) {
  AccountRecord a;
  a.account = static_cast<std::uint32_t>(Int(r, row, 0));
  a.referrer = static_cast<std::uint32_t>(Int(r, row, 1));
  a.phone = PQgetvalue(r, row, 2);
  a.registeredAt = static_cast<std::uint32_t>(Int(r, row, 3));
  a.member = Int(r, row, 4) != 0;
  return a;
}

}  // namespace

void PgAccountStore::ResultDeleter::operator()(pg_result* r) const { PQclear(r); }

PgAccountStore::PgAccountStore(HashLimits limits, Clock clock) : IAccountStore(limits, std::move(clock)) {}

PgAccountStore::~PgAccountStore() { Close(); }

bool PgAccountStore::Open(const std::string& url) {
  Close();
  lastError_.clear();
  PGconn* conn = PQconnectdb(url.c_str());
  if (!conn || PQstatus(conn) != CONNECTION_OK) {
    lastError_ = conn ? Trimmed(PQerrorMessage(conn)) : "内存不足";
    ZLOG_ERROR(kLogOpenFailed, lastError_.c_str());
    PQfinish(conn);
    return false;
  }
  conn_ = conn;
  if (!Setup()) {
    if (lastError_.empty()) lastError_ = conn_ ? Trimmed(PQerrorMessage(conn_)) : kLogNotOpen;
    Close();
    return false;
  }
  url_ = url;
  return true;
}

bool PgAccountStore::Setup() {
  // Notices of the server (NOTICE level, e.g. "relation exists") are not ours
  // to print.
  PQsetNoticeProcessor(conn_, Quiet, nullptr);
  // Migrate and Prepare log their own failures.
  if (PQsetClientEncoding(conn_, "UTF8") != 0) {
    lastError_ = Trimmed(PQerrorMessage(conn_));
    ZLOG_ERROR(kLogOpenFailed, lastError_.c_str());
    return false;
  }
  if (!Migrate() || !Prepare()) return false;
  return !listening_ || (Exec("LISTEN tarvel_new_user") && Exec("LISTEN tarvel_promotion"));
}

void PgAccountStore::Close() {
  if (conn_) {
    PQfinish(conn_);
    conn_ = nullptr;
  }
  if (pending_) {
    PQfinish(pending_);
    pending_ = nullptr;
  }
  lost_ = false;
  listening_ = false;
  url_.clear();
}

void PgAccountStore::CheckBroken() {
  if (!conn_ || lost_ || PQstatus(conn_) != CONNECTION_BAD) return;
  ZLOG_ERROR(kLogLost, Trimmed(PQerrorMessage(conn_)).c_str());
  // libpq closed the socket when it found it broken: the watcher lets go of
  // the number before anything can be given it again.
  if (lostHook_) lostHook_();
  PQfinish(conn_);
  conn_ = nullptr;
  lost_ = true;
  attempts_ = 0;
  retryMs_ = kRetryFirstMs;
  nextAttempt_ = 0;  // the first attempt at once
}

void PgAccountStore::GiveUpAttempt(std::uint64_t nowMs) {
  const std::string cause =
      pending_ ? Trimmed(PQerrorMessage(pending_)) : conn_ ? Trimmed(PQerrorMessage(conn_)) : kCauseAttemptTimeout;
  if (pending_) PQfinish(pending_);
  pending_ = nullptr;
  if (conn_) PQfinish(conn_);
  conn_ = nullptr;
  ++attempts_;
  // The first failure of an outage and then every tenth, not every attempt.
  if (attempts_ == 1 || attempts_ % 10 == 0) ZLOG_WARNING(kLogRetry, attempts_, cause.empty() ? kCauseAttemptTimeout : cause.c_str());
  nextAttempt_ = nowMs + retryMs_;
  retryMs_ = std::min(retryMs_ * 2, kRetryMaxMs);
}

bool PgAccountStore::Reconnect(std::uint64_t nowMs) {
  if (!lost_) return false;
  if (!pending_) {
    if (nowMs < nextAttempt_) return false;
    attemptStart_ = nowMs;
    pending_ = PQconnectStart(url_.c_str());
    if (!pending_ || PQstatus(pending_) == CONNECTION_BAD) {
      GiveUpAttempt(nowMs);
      return false;
    }
    // As libpq asks: the first step waits for the socket to be writable.
    pendingWants_ = POLLOUT;
  }
  for (;;) {
    pollfd ready{PQsocket(pending_), static_cast<short>(pendingWants_), 0};
    const int n = ready.fd < 0 ? -1 : ::poll(&ready, 1, 0);
    if (n == 0) {
      if (nowMs - attemptStart_ >= kAttemptMs) GiveUpAttempt(nowMs);
      return false;
    }
    // Ready, or an error the next step reports.
    const PostgresPollingStatusType step = PQconnectPoll(pending_);
    if (step == PGRES_POLLING_FAILED) {
      GiveUpAttempt(nowMs);
      return false;
    }
    if (step == PGRES_POLLING_OK) break;
    pendingWants_ = step == PGRES_POLLING_READING ? POLLIN : POLLOUT;
  }
  conn_ = pending_;
  pending_ = nullptr;
  if (!Setup()) {
    GiveUpAttempt(nowMs);
    return false;
  }
  lost_ = false;
  ZLOG_INFO(kLogReconnected, attempts_);
  return true;
}

bool PgAccountStore::Exec(const char* sql) {
  if (!conn_) return false;
  Result r(PQexec(conn_, sql));
  const ExecStatusType status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    ZLOG_ERROR(kLogSqlFailed, Trimmed(PQerrorMessage(conn_)).c_str());
    CheckBroken();
    return false;
  }
  return true;
}

bool PgAccountStore::Migrate() {
  if (!Exec("BEGIN")) return false;
  bool ok = Exec(kMigrateLock) && Exec("CREATE TABLE IF NOT EXISTS tarvel_schema (version integer NOT NULL)");
  int version = -1;
  if (ok) {
    Result r(PQexec(conn_, "SELECT max(version) FROM tarvel_schema"));
    if (r && PQresultStatus(r.get()) == PGRES_TUPLES_OK && PQntuples(r.get()) == 1) {
      version = PQgetisnull(r.get(), 0, 0) ? 0 : static_cast<int>(Int(r.get(), 0, 0));
    } else {
      ZLOG_ERROR(kLogSqlFailed, Trimmed(PQerrorMessage(conn_)).c_str());
    }
  }
  ok = ok && version >= 0;
  if (ok && version > kSchemaVersion) {
    ZLOG_ERROR(kLogNewerSchema, version, kSchemaVersion);
    lastError_ = kCauseNewerSchema;
    ok = false;
  }
  if (ok && version < 1) ok = Exec(kSchemaV1) && Exec("INSERT INTO tarvel_schema (version) VALUES (1)");
  // Later versions add their steps here, each guarded by `version < n`, and
  // raise the row to n.
  if (!ok) {
    Exec("ROLLBACK");
    return false;
  }
  return Exec("COMMIT");
}

bool PgAccountStore::Prepare() {
  for (const Prepared& p : kStatements) {
    Result r(PQprepare(conn_, p.name, p.sql, p.params, nullptr));
    if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
      ZLOG_ERROR(kLogSqlFailed, Trimmed(PQerrorMessage(conn_)).c_str());
      return false;
    }
  }
  return true;
}

PgAccountStore::Result PgAccountStore::Run(const char* name, const std::vector<std::string>& params) {
  if (!conn_) {
    // The outage has been logged once; a request then is answered as failed.
    if (!lost_) ZLOG_ERROR("%s", kLogNotOpen);
    return nullptr;
  }
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const std::string& p : params) values.push_back(p.c_str());
  Result r(PQexecPrepared(conn_, name, static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0));
  const ExecStatusType status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    ZLOG_ERROR(kLogSqlFailed, Trimmed(PQerrorMessage(conn_)).c_str());
    CheckBroken();
    return nullptr;
  }
  return r;
}

long PgAccountStore::Changed(const Result& r) { return r ? std::strtol(PQcmdTuples(r.get()), nullptr, 10) : 0; }

std::optional<std::string> PgAccountStore::StoredHash(std::uint32_t account, bool& failed) {
  Result r = Run("lookup", {std::to_string(account)});
  failed = !r;
  if (!r || PQntuples(r.get()) == 0) return std::nullopt;
  return std::string(PQgetvalue(r.get(), 0, 0));
}

IAccountStore::HashLookup PgAccountStore::LookupHash(std::uint32_t account) {
  HashLookup found;
  if (!conn_) {
    if (!lost_) ZLOG_ERROR("%s", kLogNotOpen);
    found.failed = true;
    return found;
  }
  found.hash = StoredHash(account, found.failed);
  return found;
}

RegisterResult PgAccountStore::CheckRegistration(std::uint32_t account, std::uint32_t referrer) {
  if (!conn_) {
    if (!lost_) ZLOG_ERROR("%s", kLogNotOpen);
    return RegisterResult::kNotStored;
  }
  if (account == 0) return RegisterResult::kAccountExists;
  // Cheap checks first, so that refused registrations cost no hashing; the
  // insert's transaction repeats both.
  bool failed = false;
  if (StoredHash(account, failed)) return RegisterResult::kAccountExists;
  if (failed) return RegisterResult::kNotStored;
  if (referrer != 0 && !StoredHash(referrer, failed)) {
    return failed ? RegisterResult::kNotStored : RegisterResult::kReferrerMissing;
  }
  return RegisterResult::kOk;
}

RegisterResult PgAccountStore::InsertAccount(std::uint32_t account, const std::string& hash, std::string_view phone,
                                             std::uint32_t referrer, bool member) {
  if (!conn_) return RegisterResult::kNotStored;
  if (account == 0) return RegisterResult::kAccountExists;
  if (!Exec("BEGIN")) return RegisterResult::kNotStored;
  RegisterResult result = RegisterResult::kOk;
  if (referrer != 0) {
    // The referrer's row stays locked until the commit.
    Result r = Run("lock_referrer", {std::to_string(referrer)});
    if (!r) {
      result = RegisterResult::kNotStored;
    } else if (PQntuples(r.get()) == 0) {
      result = RegisterResult::kReferrerMissing;
    }
  }
  if (result == RegisterResult::kOk) {
    Result r = Run("insert", {std::to_string(account), hash, std::string(phone), std::to_string(referrer),
                              std::to_string(Now()), member ? "1" : "0",
                              std::to_string((member && referrer != 0) ? kMemberCommission : 0)});
    if (!r) {
      result = RegisterResult::kNotStored;
    } else if (Changed(r) == 0) {
      result = RegisterResult::kAccountExists;
    }
  }
  if (result == RegisterResult::kOk && referrer != 0 &&
      !Run("notify_new_user", {std::to_string(referrer) + " " + std::to_string(account)})) {
    result = RegisterResult::kNotStored;
  }
  if (result != RegisterResult::kOk) {
    Exec("ROLLBACK");
    return result;
  }
  return Exec("COMMIT") ? RegisterResult::kOk : RegisterResult::kNotStored;
}

bool PgAccountStore::ReplaceHash(std::uint32_t account, const std::string& fresh, const std::string& old) {
  return Changed(Run("replace_hash", {fresh, std::to_string(account), old})) == 1;
}

bool PgAccountStore::ChangePhone(std::uint32_t account, std::string_view phone) {
  return Changed(Run("change_phone", {std::string(phone), std::to_string(account)})) == 1;
}

bool PgAccountStore::SetMember(std::uint32_t account, bool member) {
  return Changed(Run("set_member", {member ? "1" : "0", std::to_string(kMemberCommission), std::to_string(account)})) ==
         1;
}

bool PgAccountStore::SettleCommissions(std::uint32_t referrer) {
  if (referrer == 0) return false;
  return Run("settle", {std::to_string(referrer)}) != nullptr;
}

std::optional<AccountRecord> PgAccountStore::UserData(std::uint32_t account) {
  Result r = Run("user_data", {std::to_string(account)});
  if (!r || PQntuples(r.get()) == 0) return std::nullopt;
  return RecordFrom(r.get(), 0);
}

std::vector<ReferralRow> PgAccountStore::Referrals(std::uint32_t referrer) {
  std::vector<ReferralRow> rows;
  if (referrer == 0) return rows;
  Result r = Run("referrals", {std::to_string(referrer)});
  if (!r) return rows;
  for (int i = 0; i < PQntuples(r.get()); ++i) {
    ReferralRow row;
    row.referredAccount = static_cast<std::uint32_t>(Int(r.get(), i, 0));
    row.registeredAt = static_cast<std::uint32_t>(Int(r.get(), i, 1));
    row.member = Int(r.get(), i, 2) != 0;
    row.commission = static_cast<std::int32_t>(Int(r.get(), i, 3));
    row.settled = static_cast<std::int32_t>(Int(r.get(), i, 4));
    row.unsettled = row.commission - row.settled;
    rows.push_back(row);
  }
  return rows;
}

std::vector<AccountRecord> PgAccountStore::ListUsers(bool* failed) {
  std::vector<AccountRecord> users;
  Result r = Run("list_users", {});
  if (failed) *failed = !r;
  if (!r) {
    lastError_ = conn_ ? Trimmed(PQerrorMessage(conn_)) : kLogNotOpen;
    return users;
  }
  for (int i = 0; i < PQntuples(r.get()); ++i) users.push_back(RecordFrom(r.get(), i));
  return users;
}

std::optional<std::string> PgAccountStore::LoadPromotion() {
  Result r = Run("load_text", {"promotion"});
  if (!r || PQntuples(r.get()) == 0) return std::nullopt;
  return std::string(PQgetvalue(r.get(), 0, 0));
}

bool PgAccountStore::SavePromotion(std::string_view utf8) {
  return Run("save_promotion", {std::string(utf8)}) != nullptr;
}

void PgAccountStore::AddFailure(std::uint32_t account) {
  Run("add_failure", {std::to_string(account)});
  if (++failuresSincePrune_ >= kPruneEvery) {
    failuresSincePrune_ = 0;
    Run("prune_failures", {std::to_string(keepFailuresMs_)});
  }
}

int PgAccountStore::RecentFailures(std::uint32_t account, std::uint64_t windowMs) {
  if (windowMs > keepFailuresMs_) keepFailuresMs_ = windowMs;
  Result r = Run("recent_failures", {std::to_string(account), std::to_string(windowMs)});
  if (!r || PQntuples(r.get()) != 1) return 0;
  return static_cast<int>(Int(r.get(), 0, 0));
}

bool PgAccountStore::Listen() {
  if (!conn_) return false;
  // Fixed channel names, no caller text.
  listening_ = Exec("LISTEN tarvel_new_user") && Exec("LISTEN tarvel_promotion");
  return listening_;
}

int PgAccountStore::NoticeSocket() const { return conn_ ? PQsocket(conn_) : -1; }

bool PgAccountStore::TakeNotices(bool readSocket, const NoticeSink& sink) {
  if (!conn_) return false;
  if (readSocket && PQconsumeInput(conn_) == 0) {
    ZLOG_ERROR(kLogSqlFailed, Trimmed(PQerrorMessage(conn_)).c_str());
    CheckBroken();
    return false;
  }
  const int self = PQbackendPID(conn_);
  while (PGnotify* n = PQnotifies(conn_)) {
    if (n->be_pid != self) {
      Notice notice;
      if (std::strcmp(n->relname, kPromotionChannel) == 0) {
        notice.kind = Notice::Kind::kPromotion;
        sink(notice);
      } else {
        unsigned long referrer = 0, account = 0;
        char tail = 0;
        if (std::strcmp(n->relname, kNewUserChannel) == 0 &&
            std::sscanf(n->extra, "%lu %lu%c", &referrer, &account, &tail) == 2 && referrer <= 0xFFFFFFFFul &&
            account <= 0xFFFFFFFFul) {
          notice.referrer = static_cast<std::uint32_t>(referrer);
          notice.account = static_cast<std::uint32_t>(account);
          sink(notice);
        } else {
          ZLOG_WARNING(kLogBadNotice, n->extra);
        }
      }
    }
    PQfreemem(n);
  }
  CheckBroken();
  return conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK;
}

}  // namespace server
