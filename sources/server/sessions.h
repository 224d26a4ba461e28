#pragma once
// Sessions: the server's per-connection state and its answers to requests,
// independent of sockets. The socket side reports connections coming and
// going and hands over each decoded request; Sessions answers through
// ISessionOutput.
//
// A connection is signed out until a login or a registration succeeds. Signed
// out, it may only log in, register and ping; anything else is ignored. Every
// failed password check on a connection (login with an unknown account or a
// wrong password, change of password with a wrong current one) counts; the
// kMaxFailedPasswords-th is answered and the connection closed. The count
// never resets, so a known account cannot be used to reset a guessing run.
// Across connections, GuessThrottle counts failures per account and per
// remote address (given to OnConnected): an attempt it refuses is answered as
// a wrong password without being checked (and counts on the connection). A
// check counts against the throttle from the moment it is queued.
//
// Input rules (input_rules.h): a phone number is digits only, a password is
// not empty and holds no control character or NUL. A registration that breaks
// them is "not stored", a change of phone fails, a new password is "not
// stored"; a login or current password that breaks them is a wrong one.
//
// Abuse limits per connection, each ending in a close (no answer):
//   - kMaxRegistrations registrations, successful or not; the next one closes;
//   - ignored requests (signed out, unsupported): the first kLoggedIgnored are
//     logged, the kMaxIgnored-th closes;
//   - kMaxWaiting requests queued behind a password operation or a write
//     (below; reached only when the socket side does not hold input).
//
// Password work (hashing, verifying) goes to an IWorkRunner, so a storm of
// logins on one connection does not hold up the others. A connection has at
// most one password operation or write out; whatever it sends meanwhile waits
// in order and is handled after the operation's answer, so answers keep
// request order.
// Pings alone are answered at once (the heartbeat must not wait for hashing).
// When the result comes back for a connection that has gone or is closing,
// it is dropped (no store write, no answer); work not yet started for such a
// connection is skipped (a write that has started is kept, unanswered). Closing means closed by Sessions itself or marked by
// the socket side (MarkClosing). A runner that refuses the work (its queue, or
// its share for the connection's address, is full) costs the connection,
// except for a login, which is answered as a wrong password without a check
// (like a throttled one), and a sign-in's rehash, which is skipped.
//
// Account store. Reads (hash lookups, registration checks, user data,
// referrals) run on this thread through `store`. Writes made for a request
// (a registration's insert, a new password, a sign-in's rehash, a new phone)
// go to the writer (SetWriter): a job on the writer's runner runs the writer
// store's statement, and the request is answered from the job's `done`, that
// is only once the write has been committed: nothing is acknowledged before
// it is durable, and this thread never waits for a commit. The connection is
// busy while its write is out, as during a password operation, so its
// answers keep request order, and a later request of it reads what the
// write committed. By default the writer is `store` itself, run inline.
//
// Held input. Once kHoldWaiting requests of a connection wait behind a busy
// operation, Sessions asks the socket side to hold its input
// (ISessionOutput::HoldInput) until no more than kHoldWaiting / 2 wait: a
// client pipelining requests behind slow operations is then slowed down by
// TCP flow control instead of reaching kMaxWaiting.
//
// Passwords must survive GBK -> UTF-8 -> GBK unchanged; others (bytes GBK
// does not define would all become U+FFFD and match each other) are refused
// as a wrong password, a wrong current password, or "not stored".
//
// On sign-in the connection receives its user data, the promotion text and,
// the first time only, the trading day so far (records, then comments); later
// records and comments reach it through the Push operations.
//
// Texts: GBK on the wire, UTF-8 in the store, in the day feed and in the
// promotion text; converted here.
//
// Threads: not thread-safe; one thread (the server's logic thread) makes
// every call, and the runners call `done` on it. Owns the connection table;
// the stores, the feed, the output and the runners are borrowed and must
// outlive it, and the runners must not call `done` after Sessions is gone. A
// write job's `work` touches only its job and the writer store, which from
// SetWriter on belongs to the writer runner's jobs (one at a time; see
// SetWriter), never to this thread, unless it is `store` run inline.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "server/account_store.h"
#include "server/day_feed.h"
#include "server/guess_throttle.h"
#include "server/session_output.h"
#include "server/work_runner.h"
#include "zazadurad/encoded_frames.h"
#include "zazadurad/packet.h"

namespace server {

class Sessions {
 public:
  static constexpr int kMaxFailedPasswords = 5;
  static constexpr int kMaxRegistrations = 3;
  static constexpr int kLoggedIgnored = 3;
  static constexpr int kMaxIgnored = 16;
  static constexpr std::size_t kMaxWaiting = 32;
  static constexpr std::size_t kHoldWaiting = 8;
  static const char* const kDefaultPromotion;

  Sessions(IAccountStore& store, const IDayFeed& day, ISessionOutput& output, IWorkRunner& work,
           GuessLimits throttle = GuessLimits{}, GuessThrottle::Clock clock = nullptr);

  // Where request writes go from now on (before the first request). The
  // runner must run one job at a time when `writer` is not thread-safe
  // (PoolWorkRunner with one slot: each job starts after the previous one's
  // completion was taken under the runner's lock), and `writer` must not be
  // `store` unless the runner is inline. Both borrowed, must outlive Sessions.
  void SetWriter(IAccountStore& writer, IWorkRunner& runner) {
    writer_ = &writer;
    writes_ = &runner;
  }

  // `address`: the remote address, the key of the guess throttle and of the
  // runner's fair share.
  void OnConnected(ConnectionId connection, std::string address = {});
  void OnDisconnected(ConnectionId connection);
  // The socket side has decided to close the connection on its own (a
  // deadline, a limit): what it still sends or has queued is dropped, and a
  // password result that comes back for it is neither stored nor answered.
  // Only sets fields of an existing entry, so the output may call it from
  // Send or Close, while Sessions walks its table.
  void MarkClosing(ConnectionId connection);
  // A request of a connection not reported by OnConnected opens its entry.
  // The request stays the caller's.
  void OnRequest(ConnectionId connection, zazadurad::Packet& request);

  // UTF-8; sent to every later sign-in.
  void SetPromotion(std::string utf8) { promotion_ = std::move(utf8); }
  const std::string& Promotion() const { return promotion_; }

  bool IsSignedIn(ConnectionId connection) const { return AccountOf(connection) != 0; }
  // The signed-in account, 0 when signed out or unknown.
  std::uint32_t AccountOf(ConnectionId connection) const;
  // Every signed-in connection with its account, ordered by connection.
  std::vector<std::pair<ConnectionId, std::uint32_t>> SignedIn() const;

  // Live pushes to every signed-in connection, each message encoded once for
  // all of them.
  void PushRecord(const DayRecord& record);
  // A slot as published: its records, then its comments (UTF-8), in one piece
  // per connection.
  void PushSlot(const std::vector<DayRecord>& records, const std::vector<std::string>& comments);
  void PushComment(std::string_view utf8);
  void PushNewDay();
  // The current promotion text to every signed-in connection.
  void PushPromotion();
  // Pushes made from HoldPushes until ReleasePushes are collected and go to
  // every connection signed in at ReleasePushes in one piece, in the order
  // they were made. Meanwhile nothing else may be sent (no request handled,
  // no password result taken), so each connection's order is the same as
  // pushing one by one.
  void HoldPushes() { holding_ = true; }
  void ReleasePushes();
  // The bytes of the pushes collected so far (per connection).
  std::size_t HeldBytes() const { return held_.Size(); }
  // Failed passwords per account counted in `shared` (a database other
  // server nodes share); borrowed, must outlive Sessions.
  void ShareGuessCount(ISharedGuessCount* shared) { throttle_.ShareAccountCount(shared); }
  // ResNewUser for `account` to every connection signed in as `referrer`
  // (a registration here, or one another server node reported).
  void NotifyNewUser(std::uint32_t referrer, std::uint32_t account);

 private:
  // A request copied off its message, so that it can wait; texts still GBK.
  struct Request {
    std::uint16_t id = 0;
    std::uint32_t account = 0;
    std::uint32_t referrer = 0;
    std::string password;  // login, register; the current one when changing
    std::string newPassword;
    std::string phone;
  };
  struct Connection {
    std::string address;
    std::uint32_t account = 0;  // 0: signed out
    int failedPasswords = 0;
    int registrations = 0;
    int ignored = 0;
    bool daySent = false;
    bool closing = false;  // Close requested; requests are ignored
    bool busy = false;     // a password operation or a write is out
    bool held = false;     // HoldInput(true) asked, not yet ended
    std::deque<Request> waiting;
  };
  // What an operation's work (a password step on the password runner, or a
  // write on the writer's) reads and writes. Filled before Run; the worker
  // writes only the results; read back in `done`.
  struct Job {
    AccountStore::HashLimits limits{};
    std::string storedHash;   // login, change: the hash to verify against
    std::string password;     // UTF-8: the one to verify, or to hash (register)
    std::string newPassword;  // UTF-8, change: the one to hash
    bool verified = false;
    std::optional<std::string> fresh;  // the new hash, when one was made
    // A password check counted by the throttle while it runs (CheckStarted);
    // `done` ends it, whatever became of the connection.
    bool throttled = false;
    std::uint32_t checkAccount = 0;
    std::string checkAddress;
    // Writes: the writer store (the writer runner's), the row and its values.
    IAccountStore* writer = nullptr;
    std::uint32_t account = 0;
    std::uint32_t referrer = 0;  // registration
    std::string phone;           // registration (UTF-8), change of phone
    bool stored = false;         // the write took (change of password, phone)
    RegisterResult registered = RegisterResult::kNotStored;
  };

  Connection* Find(ConnectionId id);
  std::optional<Request> Decode(ConnectionId id, Connection& c, zazadurad::Packet& request);
  void Handle(ConnectionId id, Connection& c, const Request& r);
  // Handles waiting requests until one starts a password operation.
  void Resume(ConnectionId id);
  void Ignore(ConnectionId id, Connection& c, const char* format, std::uint16_t requestId);
  void CloseConnection(ConnectionId id, Connection& c);
  using Finish = void (Sessions::*)(ConnectionId, Connection&, Job&, const Request&);
  // Marks the connection busy and hands `work` to `runner`; `finish` runs
  // with the result unless the connection has gone or is closing meanwhile.
  // False when the runner refused it: the connection is not busy then and
  // the caller answers or closes.
  bool Submit(IWorkRunner& runner, ConnectionId id, Connection& c, std::shared_ptr<Job> job, void (*work)(Job&),
              Finish finish, const Request& r);
  // Submit for a password check the throttle counts while it runs.
  bool SubmitCheck(ConnectionId id, Connection& c, std::uint32_t account, std::shared_ptr<Job> job,
                   void (*work)(Job&), Finish finish, const Request& r);
  // A write job on the writer's runner; its `finish` answers.
  bool SubmitWrite(ConnectionId id, Connection& c, std::shared_ptr<Job> job, void (*work)(Job&), Finish finish,
                   const Request& r);
  // An operation the runner refused, for which the client has no answer.
  void CloseRefused(ConnectionId id, Connection& c);

  void StartLogin(ConnectionId id, Connection& c, const Request& r);
  void FinishLogin(ConnectionId id, Connection& c, Job& job, const Request& r);
  void FinishLoginRehash(ConnectionId id, Connection& c, Job& job, const Request& r);
  void StartRegister(ConnectionId id, Connection& c, const Request& r);
  void FinishRegister(ConnectionId id, Connection& c, Job& job, const Request& r);
  void FinishInsert(ConnectionId id, Connection& c, Job& job, const Request& r);
  void StartChangePassword(ConnectionId id, Connection& c, const Request& r);
  void FinishChangePassword(ConnectionId id, Connection& c, Job& job, const Request& r);
  void FinishReplaceHash(ConnectionId id, Connection& c, Job& job, const Request& r);
  void OnChangePhone(ConnectionId id, Connection& c, const Request& r);
  void FinishChangePhone(ConnectionId id, Connection& c, Job& job, const Request& r);
  // Ends a hold once few enough requests wait.
  void ReleaseHold(ConnectionId id, Connection& c);
  void OnIntroData(ConnectionId id, Connection& c);
  void SignIn(ConnectionId id, Connection& c, std::uint32_t account);
  void SendUserData(ConnectionId id, std::uint32_t account);
  void SendDaySoFar(ConnectionId id);
  // `frames` to every signed-in connection that is not closing.
  void PushFrames(const zazadurad::EncodedFrames& frames);
  // Counts a failed password check; true when the connection was closed.
  bool CountFailure(ConnectionId id, Connection& c);
  // The same, for a check that was made (or a password that could not be
  // right): counted by the throttle too. `account` 0: unknown.
  bool CountCheckedFailure(ConnectionId id, Connection& c, std::uint32_t account);

  IAccountStore& store_;
  const IDayFeed& day_;
  ISessionOutput& output_;
  IWorkRunner& work_;
  InlineWorkRunner inlineWrites_;
  IAccountStore* writer_ = &store_;      // see SetWriter
  IWorkRunner* writes_ = &inlineWrites_;
  GuessThrottle throttle_;
  std::string promotion_;
  std::unordered_map<ConnectionId, Connection> connections_;
  bool holding_ = false;
  zazadurad::EncodedFrames held_;  // pushes collected while holding_
};

}  // namespace server
