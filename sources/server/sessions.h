#pragma once
// Sessions: the server's per-connection state and its answers to requests,
// independent of sockets. The socket side reports connections coming and
// going and hands over each decoded request; Sessions answers through
// ISessionOutput.
//
// A connection is signed out until a login or a registration succeeds. Signed
// out, it may only log in, register and ping; anything else is ignored with a
// warning. Every failed password check on a connection (login with an unknown
// account or a wrong password, change of password with a wrong current one)
// counts; the kMaxFailedPasswords-th is answered and the connection closed.
// The count never resets, so a known account cannot be used to reset a
// guessing run.
//
// On sign-in the connection receives its user data, the promotion text and,
// the first time only, the trading day so far (records, then comments); later
// records and comments reach it through the Push operations.
//
// Texts: GBK on the wire, UTF-8 in the store, in the day feed and in the
// promotion text; converted here.
//
// Threads: not thread-safe; one thread (the server's logic thread) makes
// every call. Owns the connection table; the store, the feed and the output
// are borrowed and must outlive it.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "server/account_store.h"
#include "server/day_feed.h"
#include "server/session_output.h"
#include "zazadurad/packet.h"

namespace server {

class Sessions {
 public:
  static constexpr int kMaxFailedPasswords = 5;
  static const char* const kDefaultPromotion;

  Sessions(AccountStore& store, const IDayFeed& day, ISessionOutput& output);

  void OnConnected(ConnectionId connection);
  void OnDisconnected(ConnectionId connection);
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

  // Live pushes to every signed-in connection.
  void PushRecord(const DayRecord& record);
  void PushComment(std::string_view utf8);
  void PushNewDay();
  // The current promotion text to every signed-in connection.
  void PushPromotion();

 private:
  struct Connection {
    std::uint32_t account = 0;  // 0: signed out
    int failedPasswords = 0;
    bool daySent = false;
    bool closing = false;  // Close requested; requests are ignored
  };

  void OnLogin(ConnectionId id, Connection& c, zazadurad::Packet& request);
  void OnRegister(ConnectionId id, Connection& c, zazadurad::Packet& request);
  void OnChangePassword(ConnectionId id, Connection& c, zazadurad::Packet& request);
  void OnChangePhone(ConnectionId id, Connection& c, zazadurad::Packet& request);
  void OnIntroData(ConnectionId id, Connection& c);
  void SignIn(ConnectionId id, Connection& c, std::uint32_t account);
  void SendUserData(ConnectionId id, std::uint32_t account);
  void SendDaySoFar(ConnectionId id);
  // Counts a failed password check; true when the connection was closed.
  bool CountFailure(ConnectionId id, Connection& c);

  AccountStore& store_;
  const IDayFeed& day_;
  ISessionOutput& output_;
  std::string promotion_;
  std::unordered_map<ConnectionId, Connection> connections_;
};

}  // namespace server
