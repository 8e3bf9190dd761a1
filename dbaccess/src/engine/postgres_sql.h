// A statement text of the components, rewritten for the PostgreSQL server.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orv::db::pg {

struct ServerSql {
  std::string text;        // what the server is given
  std::string first_word;  // the statement's first keyword, as written
  int parameters = 0;      // the highest parameter number
};

// Folds quoted names ("X", [X], `X`) to lower case, numbers the parameters ($N for ? and ?N),
// names the row id orv_rowid and ifnull coalesce; texts and comments stay as written. Error 3142
// for a second statement after a ";".
ServerSql TranslateSql(std::string_view sql);

// The names a text calls, lower case: every name (plain or quoted) followed by "(", outside
// texts and comments. SQL's own words before a parenthesis (IN, EXISTS, VALUES, ...) are among
// them; the caller decides what to allow.
std::vector<std::string> CalledNames(std::string_view server_sql);

// The names of the common tables a text's WITH clauses define, lower case (their column lists
// follow them as a call's arguments would).
std::vector<std::string> CommonTableNames(std::string_view server_sql);

// Whether a caller's query may call `name` (lower case): the harmless functions of reading and
// reporting, and SQL's own words that stand before a parenthesis.
bool HarmlessCall(std::string_view name);

// By a statement's first keyword: whether it only reads; whether it makes, alters or drops.
bool ReadsOnly(std::string_view first_word);
bool ChangesSchema(std::string_view first_word);

}  // namespace orv::db::pg
