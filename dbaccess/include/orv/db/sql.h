// Building SQL text from values, and checking the fragments that callers pass verbatim.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "orv/db/connection.h"

namespace orv::db {

// "_" + y1 + "_" + y2, the suffix of every table of a fiscal year.
std::string YearSuffix(int16_t y1, int16_t y2);
// A text between single quotes with embedded quotes doubled, so that it can never end the
// literal early.
std::string Quote(std::string_view text);
// A table or column name between double quotes with embedded double quotes doubled, so that any
// name (a table an import brings over, say) stays one name.
std::string QuoteName(std::string_view name);

// The refused-fragment error unless `op` is one of =, <>, <, <=, >, >=, with blanks before or
// after it allowed.
void CheckComparison(std::string_view op);
// The refused-fragment error unless `list` is column names (plain or between brackets, each
// optionally qualified by a table name and a dot), each with an optional ASC or DESC, separated
// by commas.
void CheckSortList(std::string_view list);
// The refused-fragment error unless `sql` may run as a caller's list query of the year y1/y2:
// exactly one statement that returns rows, reads only the year's tables and calls only harmless
// functions (the rules of Recordset::OpenCallerQuery, which runs such a query). Nothing runs.
void CheckReadOnlyQuery(IConnection& cn, std::string_view sql, int16_t y1, int16_t y2);

// `sql` with the row id appended as a last column named orv_rowid_, when `sql` has the shape a
// recordset edits rows through: SELECT * or plain column names, FROM one table, then nothing or
// WHERE or ORDER BY, and no compound SELECT. Appending a plain column after the others leaves
// the rows and the positions of the query's own columns as they were. Empty for any other text.
std::string SelectWithRowid(std::string_view sql);

// Splits a statement into a template whose literals after WHERE, SET, VALUES, ON and HAVING are
// `?` parameters, and the literals themselves; used by the statement cache. A statement with
// parameters of its own is left whole.
struct LiftedSql {
  std::string text;
  struct Literal {
    enum Kind { kInteger, kReal, kText } kind;
    std::string value;  // digits, or the unquoted text
  };
  std::vector<Literal> literals;
};
LiftedSql LiftLiterals(std::string_view sql);

}  // namespace orv::db
