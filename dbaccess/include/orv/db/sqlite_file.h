// The SQLite handle behind a connection to a year-database file, for the tools and tests that
// work on the file itself (the copy a new year starts from, backups, checks of what the file
// stores). Components never use it: they reach the database through IConnection only.
#pragma once

#include <sqlite3.h>

#include "orv/db/connection.h"

namespace orv::db {

// The handle of `cn`'s file; the connection-not-usable error when `cn` is closed or its engine
// is not SQLite (a PostgreSQL server has no file).
sqlite3* SqliteHandleOf(IConnection& cn);

}  // namespace orv::db
