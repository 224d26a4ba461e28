#pragma once
// PgAccountStore: the accounts in a PostgreSQL database that several server
// nodes share (libpq). Same schema, rules and results as the SQLite
// AccountStore; see IAccountStore.
//
// Every statement that carries a value is prepared once at Open (PQprepare)
// and run with bound text parameters; only fixed texts (transaction control,
// the schema) go through PQexec. Changes that must be atomic run in one
// transaction: a registration locks its referrer's row (FOR KEY SHARE), inserts
// the account (a taken account inserts nothing) and queues its notice; a
// change of password is one compare-and-swap UPDATE.
//
// Schema: the table tarvel_schema holds the version; Open creates or migrates
// the schema in one transaction under an advisory lock, so nodes starting at
// once do not race, and refuses a database of a newer version. Tables:
// accounts (as the SQLite file, account as bigint), server_texts (name,
// value: the promotion text), failed_passwords (account, time: the guess
// throttle's count per account, shared by the nodes).
//
// Notices between nodes (LISTEN/NOTIFY on the same connection):
//   - kNewUserChannel, payload "REFERRER ACCOUNT": sent inside the
//     registration's transaction, so it is delivered when, and only when, the
//     account is committed;
//   - kPromotionChannel, empty payload: the promotion text changed.
// Listen subscribes; the server watches NoticeSocket on its event base and
// calls TakeNotices when it is readable, and again after each pass (libpq
// may have read notices off the socket while it waited for a query's answer,
// and those no longer make the socket readable). Notices this connection sent
// itself are skipped: the node that made the change has already acted on it.
//
// Reconnection: a query (or TakeNotices) that finds the connection broken
// (the database restarted) drops it, calls the lost hook and logs once; from
// then on every operation fails at once with its database failure, never
// waits. Reconnect, called by the server every pass, connects again without
// blocking: an attempt starts after a back-off (kRetryFirstMs, doubled up to
// kRetryMaxMs), libpq's non-blocking connect is advanced only when its socket
// is ready (checked with a zero-timeout poll), an attempt not through in
// kAttemptMs is given up; once connected the schema is checked, the statements
// are prepared again and, if Listen had been called, the channels listened
// to again (short round trips, as any query). Notices sent while the
// connection was down are lost. A host name in the URL is resolved by
// PQconnectStart, which may block; give the nodes an address or a socket
// directory.
//
// Threads: as IAccountStore; the connection is used by one thread only.
// Ownership: owns its PGconn; the socket descriptor is libpq's and stays valid
// until Close.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/accounts.h"
#include "server/guess_throttle.h"

struct pg_conn;
struct pg_result;

namespace server {

class PgAccountStore final : public IAccountStore, public ISharedGuessCount {
 public:
  static constexpr int kSchemaVersion = 1;
  static constexpr const char* kNewUserChannel = "tarvel_new_user";
  static constexpr const char* kPromotionChannel = "tarvel_promotion";

  struct Notice {
    enum class Kind { kNewUser, kPromotion } kind = Kind::kNewUser;
    std::uint32_t referrer = 0;  // kNewUser
    std::uint32_t account = 0;   // kNewUser: the new account
  };
  using NoticeSink = std::function<void(const Notice&)>;

  explicit PgAccountStore(HashLimits limits = HashLimits::Standard(), Clock clock = nullptr);
  ~PgAccountStore() override;

  // `url`: a libpq connection string or URL (postgresql://...).
  bool Open(const std::string& url) override;
  void Close() override;
  bool IsOpen() const override { return conn_ != nullptr; }
  // Open has succeeded once and the connection is down now.
  bool Lost() const { return lost_; }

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

  std::optional<std::string> LoadPromotion() override;
  // Stores the text and tells the other nodes, in one statement.
  bool SavePromotion(std::string_view utf8) override;

  // Failed passwords per account, for the guess throttle of every node: one
  // row per failure, timed by the database's clock (so the nodes' clocks do
  // not matter); rows older than the longest window asked about are removed
  // now and then.
  void AddFailure(std::uint32_t account) override;
  int RecentFailures(std::uint32_t account, std::uint64_t windowMs) override;

  // Subscribes this connection to both channels.
  bool Listen();
  // libpq's socket, -1 when closed.
  int NoticeSocket() const;
  // `readSocket`: first read what the socket holds (it was reported
  // readable). Hands every notice from another connection to `sink`. False
  // when the connection has failed.
  bool TakeNotices(bool readSocket, const NoticeSink& sink);

  // Back-off between reconnection attempts, and the most one attempt may take.
  static constexpr std::uint64_t kRetryFirstMs = 100;
  static constexpr std::uint64_t kRetryMaxMs = 5000;
  static constexpr std::uint64_t kAttemptMs = 10000;
  // Called when the connection is found broken, right away (libpq has closed
  // its socket already, and nothing must keep watching that descriptor
  // number): the notice watcher stops watching. Empty: none.
  void SetLostHook(std::function<void()> hook) { lostHook_ = std::move(hook); }
  // While Lost: moves the reconnection on at `nowMs` (any monotonic
  // milliseconds), without blocking on the network. True when the store has
  // just connected again (NoticeSocket is a new descriptor then).
  bool Reconnect(std::uint64_t nowMs);

 private:
  struct ResultDeleter {
    void operator()(pg_result* r) const;
  };
  using Result = std::unique_ptr<pg_result, ResultDeleter>;

  // Encoding, schema, statements, and the channels when listening; on the
  // connection just made.
  bool Setup();
  bool Prepare();
  bool Migrate();
  // After a failure: when the connection is broken, drops it (see Lost).
  void CheckBroken();
  void GiveUpAttempt(std::uint64_t nowMs);
  bool Exec(const char* sql);
  // Runs a prepared statement; null (logged) unless it succeeded.
  Result Run(const char* name, const std::vector<std::string>& params);
  std::optional<std::string> StoredHash(std::uint32_t account, bool& failed);
  // Rows changed by a successful command.
  static long Changed(const Result& r);

  pg_conn* conn_ = nullptr;
  std::string url_;               // of the last successful Open
  bool listening_ = false;        // Listen has succeeded: listen again after a reconnection
  bool lost_ = false;             // see Lost
  std::function<void()> lostHook_;
  pg_conn* pending_ = nullptr;    // the connection being made, while Lost
  int pendingWants_ = 0;          // poll events the pending connection waits for
  std::uint64_t attemptStart_ = 0;
  std::uint64_t nextAttempt_ = 0;
  std::uint64_t retryMs_ = kRetryFirstMs;
  unsigned attempts_ = 0;         // failed attempts of this outage
  std::uint64_t keepFailuresMs_ = 3600000;  // the longest window asked about, at least an hour
  unsigned failuresSincePrune_ = 0;
};

}  // namespace server
