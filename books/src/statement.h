// A prepared statement of the connection's cache, held for one use: parameters are bound by
// position, rows are stepped, and the statement goes back to the cache when the holder ends.
//
// The books bind their values themselves (amounts must reach the engine as the exact doubles
// computed, not as text), so their statements carry '?' parameters and are kept as written.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "orv/db/connection.h"

namespace orv::books {

class Statement {
 public:
  Statement(db::IConnection& cn, std::string sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, int64_t v);
  Statement& Bind(int index, double v);
  Statement& Bind(int index, std::string_view v);
  Statement& BindNull(int index);
  // Copies a value read from another statement (of any connection) unchanged.
  Statement& BindValue(int index, sqlite3_value* v);

  // Steps once: true while there is a row. The engine's error, naming the statement, otherwise.
  bool Step();
  // Steps a statement that returns no rows to its end, then makes it ready to run again with
  // new parameters.
  void Run();

  bool IsNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
  int64_t Int(int col) const { return sqlite3_column_int64(stmt_, col); }
  double Double(int col) const { return sqlite3_column_double(stmt_, col); }
  std::string Text(int col) const;
  sqlite3_value* Value(int col) const { return sqlite3_column_value(stmt_, col); }
  int ColumnCount() const { return sqlite3_column_count(stmt_); }
  std::string ColumnName(int col) const { return sqlite3_column_name(stmt_, col); }

 private:
  void Check(int rc);

  db::IConnection& cn_;
  std::string sql_;
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace orv::books
