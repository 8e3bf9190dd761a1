// Pieces of the registered SQL functions that tests reach directly.
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>

namespace orv::db {

// The dialect's Like on two texts.
bool DialectLikeMatch(std::string_view text, std::string_view pattern);
// Format(value, pattern) for a non-Null value; on a pattern or value it cannot apply, `ok` is
// false and the result is the message.
std::string DialectFormat(sqlite3_value* value, std::string_view pattern, bool& ok);

}  // namespace orv::db
