// A prepared statement of the connection's cache, held for one use: parameters are bound by
// position, rows are stepped, and the statement goes back to the cache when the holder ends.
//
// The books bind their values themselves (amounts must reach the engine as the exact doubles
// computed, not as text), so their statements carry '?' parameters and are kept as written.
#pragma once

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
  // Copies column `col` of the current row of `from` (of any connection) unchanged.
  Statement& BindColumn(int index, Statement& from, int col);

  // Steps once: true while there is a row. The engine's error, naming the statement, otherwise.
  bool Step();
  // Steps a statement that returns no rows to its end, then makes it ready to run again with
  // new parameters.
  void Run();
  // Makes the statement ready to run again with new parameters, wherever its rows stand.
  void Reset();

  bool IsNull(int col) const { return stmt_->IsNull(col); }
  int64_t Int(int col) const { return stmt_->Int64(col); }
  double Double(int col) const { return stmt_->Double(col); }
  std::string Text(int col) const { return std::string(stmt_->Text(col)); }
  int ColumnCount() const { return stmt_->ColumnCount(); }
  std::string ColumnName(int col) const { return std::string(stmt_->Column(col).name); }

 private:
  db::IConnection& cn_;
  std::string sql_;
  db::Statement* stmt_ = nullptr;
};

}  // namespace orv::books
