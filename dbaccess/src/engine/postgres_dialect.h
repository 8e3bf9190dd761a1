// The functions of the original dialect that translated caller queries call on the server,
// made in a year schema beside its tables (see postgres_dialect.cc).
#pragma once

#include <string>
#include <string_view>

#include "postgres.h"

namespace orv::db::pg {

// Makes them in `schema` (inside the caller's transaction, with citext on the search path).
void CreateDialectFunctions(PGconn* conn, const std::string& schema);

// Makes them in `schema` when it lacks this version of them (a schema made before), in a
// transaction of its own that openers of the same schema take in turn.
void UpgradeDialectFunctions(PGconn* conn, const std::string& schema);

// Whether `name` (lower case) is one of them: a caller's query may call it.
bool IsDialectFunction(std::string_view name);

}  // namespace orv::db::pg
