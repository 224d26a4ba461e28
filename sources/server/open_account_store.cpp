#include "server/open_account_store.h"

#include <algorithm>
#include <utility>

#include "server/account_store.h"
#include "server/pg_account_store.h"

namespace server {

bool IsDatabaseUrl(const std::string& db) {
  return db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0;
}

std::string DbForLog(const std::string& db) {
  if (!IsDatabaseUrl(db)) return db;
  std::string shown = db;
  // postgresql://user:secret@host/...: the user info ends at the first '@'
  // before the path.
  const std::size_t start = shown.find("://") + 3;
  const std::size_t at = shown.find('@', start);
  const std::size_t slash = shown.find('/', start);
  if (at != std::string::npos && (slash == std::string::npos || at < slash)) {
    const std::size_t colon = shown.find(':', start);
    if (colon != std::string::npos && colon < at) shown.replace(colon + 1, at - colon - 1, "***");
  }
  // ...?password=secret&...
  for (std::size_t p = shown.find("password="); p != std::string::npos; p = shown.find("password=", p + 1)) {
    const std::size_t value = p + 9;
    const std::size_t end = std::min(shown.find('&', value), shown.size());
    shown.replace(value, end - value, "***");
  }
  return shown;
}

std::unique_ptr<IAccountStore> MakeAccountStore(const std::string& db, IAccountStore::HashLimits limits,
                                                IAccountStore::Clock clock) {
  if (IsDatabaseUrl(db)) return std::make_unique<PgAccountStore>(limits, std::move(clock));
  return std::make_unique<AccountStore>(limits, std::move(clock));
}

}  // namespace server
