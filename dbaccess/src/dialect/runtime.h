// The SQL functions that translated queries call on SQLite (the dialect's date, text and number
// functions that SQLite lacks), and pieces of them that tests reach directly.
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>

namespace orv::db {

// Registers them on `db`. All are deterministic and locale-independent.
void RegisterDialectFunctions(sqlite3* db);

// Whether `name` (any case) is one of the functions RegisterDialectFunctions registers.
bool IsDialectFunction(std::string_view name);

// The dialect's Like on two texts.
bool DialectLikeMatch(std::string_view text, std::string_view pattern);
// Format(value, pattern) for a non-Null value; on a pattern or value it cannot apply, `ok` is
// false and the result is the message.
std::string DialectFormat(sqlite3_value* value, std::string_view pattern, bool& ok);

}  // namespace orv::db
