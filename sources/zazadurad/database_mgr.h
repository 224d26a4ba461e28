#pragma once
// DatabaseMgr: keeps the database connections of a server built on the
// framework and closes them at shutdown. Our client and server never open
// one, so the list stays empty; no database client library is linked, and a connection's Close is the hook a concrete connection overrides.
//
// Threads: logic thread only (created in Startup, released at shutdown); no lock.
#include <vector>

namespace zazadurad {

// One database connection owned by DatabaseMgr. `handle` is the client
// library's connection handle, or null once closed.
class DatabaseConnection {
 public:
  virtual ~DatabaseConnection() = default;
  // Closes the client-library handle; called by DatabaseMgr::Release only while
  // `handle` is set, which then clears it.
  virtual void Close() {}
  void* handle = nullptr;
};

class DatabaseMgr {
 public:
  static DatabaseMgr& Instance();

  // Takes ownership of a connection (appended to the list).
  void AddConnection(DatabaseConnection* connection);
  // In list order: closes each connection whose handle is set, clears the
  // handle, deletes the connection; then empties the list.
  void Release();
  std::size_t ConnectionCount() const { return connections_.size(); }

 private:
  DatabaseMgr() = default;
  ~DatabaseMgr() { Release(); }
  std::vector<DatabaseConnection*> connections_;  // owned
};

}  // namespace zazadurad
