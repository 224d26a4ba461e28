#pragma once
// Picks the account store for a --db value: a PostgreSQL URL
// (postgresql://... or postgres://...) gives PgAccountStore, anything else is
// a SQLite file name (AccountStore). Any thread.
#include <memory>
#include <string>

#include "server/accounts.h"

namespace server {

bool IsDatabaseUrl(const std::string& db);
// The value as logs may show it: a URL's password is masked.
std::string DbForLog(const std::string& db);
// Not yet opened.
std::unique_ptr<IAccountStore> MakeAccountStore(const std::string& db, IAccountStore::HashLimits limits,
                                                IAccountStore::Clock clock = nullptr);

}  // namespace server
