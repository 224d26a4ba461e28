#pragma once
// NodeNotices: what the other server nodes on a shared PostgreSQL database
// tell this one, turned into pushes to this node's connections:
//   - a registration whose referrer is signed in here: ResNewUser to the
//     referrer's connections;
//   - a new promotion text: read from the database, pushed to every signed-in
//     connection and sent to later sign-ins.
//
// The store's connection socket is watched by a persistent libevent read
// event on the logic thread's event base (no thread of its own, no polling
// of the database); Drain, called every pass, also hands over notices that
// libpq read off the socket while it waited for a query's answer.
//
// When the store's connection breaks, the store's lost hook takes the event
// off the base at once; Drain then moves the store's reconnection on every
// pass and, once it is back, watches the new socket and reads the promotion
// text again (a change made meanwhile on another node sent a notice nobody
// heard), pushing it if it changed.
//
// Threads: logic thread only (the event base's thread). Ownership: borrows
// the store and Sessions, which must outlive Stop; owns its event, freed by
// Stop (before the event base goes) or the destructor.
#include <cstdint>

#include "server/pg_account_store.h"
#include "server/sessions.h"

struct event;
struct event_base;

namespace server {

class NodeNotices {
 public:
  NodeNotices() = default;
  ~NodeNotices() { Stop(); }
  NodeNotices(const NodeNotices&) = delete;
  NodeNotices& operator=(const NodeNotices&) = delete;

  // Subscribes and starts watching; false (logged) when it cannot.
  bool Start(event_base* base, PgAccountStore& store, Sessions& sessions);
  void Stop();
  // Every pass, at `nowMs` (monotonic milliseconds).
  void Drain(std::uint64_t nowMs);

 private:
  static void OnReadable(int fd, short what, void* self);
  void Take(bool readSocket);
  // Watches the store's current socket; false (logged) when it cannot.
  bool Watch();
  void Unwatch();

  event_base* base_ = nullptr;
  PgAccountStore* store_ = nullptr;
  Sessions* sessions_ = nullptr;
  event* event_ = nullptr;
};

}  // namespace server
