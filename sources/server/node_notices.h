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
// Threads: logic thread only (the event base's thread). Ownership: borrows
// the store and Sessions, which must outlive Stop; owns its event, freed by
// Stop (before the event base goes) or the destructor.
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
  void Drain() { Take(false); }

 private:
  static void OnReadable(int fd, short what, void* self);
  void Take(bool readSocket);

  PgAccountStore* store_ = nullptr;
  Sessions* sessions_ = nullptr;
  event* event_ = nullptr;
  bool failed_ = false;  // the connection broke; logged once
};

}  // namespace server
