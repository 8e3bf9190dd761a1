// The year database as a schema on a PostgreSQL server: made, verified on open, and checked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "orv/db/schema.h"
#include "postgres.h"

namespace orv::db::pg {

// The hidden row id every table of a year schema ends with.
inline constexpr std::string_view kRowIdColumn = "orv_rowid";

// Makes the schema `at.schema` in the database `at.uri` with every table, key and index of a year
// and its description table, in one transaction (the citext extension is added to the database
// first when it lacks it). Refuses (3204) a schema that exists; on failure nothing is left.
void CreateYearSchema(const YearLocation& at, int16_t y1, int16_t y2);

// Drops the schema `at.schema` with everything in it, in a transaction of its own on a connection
// of its own; a schema that is not there is no error. For a schema the caller made itself.
void DropYearSchema(const YearLocation& at);

// What a year schema's description table holds (empty texts when missing).
struct YearFacts {
  bool schema_exists = false;
  std::string format, year1, year2, password;
};
YearFacts ReadYearFacts(PGconn* conn, const std::string& schema);

// What an open checks before using a schema: that it exists (3024; it is never made on
// connect), that it is a year database (3343), that its password check value is the
// components' (3031), and that it holds the year pair its name gives (3343).
void VerifyYearSchema(PGconn* conn, const std::string& uri, const std::string& schema);

// The check behind `orvdb check` for a year schema: tables, columns and their types, keys,
// indexes, the row id, the description table; row counts. Reads in one read-only snapshot.
CheckReport CheckYearSchema(const YearLocation& at);

}  // namespace orv::db::pg
