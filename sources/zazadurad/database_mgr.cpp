/*
 * Holds the connection objects it owns. Release closes each one that has a handle, deletes every
 * one and empties the list; the destructor also calls Release.
 */
#include "zazadurad/database_mgr.h"

namespace zazadurad {

DatabaseMgr& DatabaseMgr::Instance() {
  static DatabaseMgr instance;
  return instance;
}

void DatabaseMgr::AddConnection(DatabaseConnection* connection) {
  if (connection) connections_.push_back(connection);
}

void DatabaseMgr::Release() {
  for (DatabaseConnection* connection : connections_) {
    if (connection->handle) {
      connection->Close();
      connection->handle = nullptr;
    }
    delete connection;
  }
  connections_.clear();
}

}  // namespace zazadurad
