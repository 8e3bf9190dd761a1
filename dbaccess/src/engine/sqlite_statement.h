// A statement of the SQLite engine: a sqlite3_stmt, owned and finalized here.
//
// A caller's statement carries the rules it was prepared under (SqliteCallerRules), which its
// Enter and Leave put in place and take away again; an ordinary statement has none and its
// Enter and Leave do nothing. The statement may outlive its engine's Close: the engine closes
// with sqlite3_close_v2, which keeps the handle until its last statement is finalized.
#pragma once

#include <sqlite3.h>

#include <memory>

#include "engine/engine.h"

namespace orv::db {

class SqliteCallerRules;

// The column type of a declared type's name (SMALLINT, DOUBLE, TEXT, DATETIME...).
ColumnType ColumnTypeOfDecl(const char* decl) noexcept;

class SqliteStatement final : public CallerStatement {
 public:
  explicit SqliteStatement(sqlite3_stmt* stmt) noexcept : stmt_(stmt) {}
  SqliteStatement(sqlite3_stmt* stmt, std::unique_ptr<SqliteCallerRules> rules) noexcept;
  ~SqliteStatement() override;
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  sqlite3_stmt* get() const noexcept { return stmt_; }

  void Bind(int index, const Variant& value, ColumnType type) override;
  void BindInt64(int index, int64_t value) override;
  void BindDouble(int index, double value) override;
  void BindText(int index, std::string_view value) override;
  void BindNull(int index) override;
  void BindColumn(int index, Statement& from, int column) override;
  bool Step() override;
  void Reset(bool clear) noexcept override;
  int ColumnCount() override { return sqlite3_column_count(stmt_); }
  ColumnInfo Column(int i) override;
  bool IsNull(int i) override { return sqlite3_column_type(stmt_, i) == SQLITE_NULL; }
  int64_t Int64(int i) override { return sqlite3_column_int64(stmt_, i); }
  double Double(int i) override { return sqlite3_column_double(stmt_, i); }
  std::string_view Text(int i) override;
  Variant Value(int i, ColumnType type) override;
  bool ReadOnly() override { return sqlite3_stmt_readonly(stmt_) != 0; }
  std::string_view Sql() override { return sqlite3_sql(stmt_); }
  int Generation() override { return sqlite3_stmt_status(stmt_, SQLITE_STMTSTATUS_REPREPARE, 0); }
  size_t MemoryUsed() override {
    return size_t(sqlite3_stmt_status(stmt_, SQLITE_STMTSTATUS_MEMUSED, 0));
  }

  void Enter() override;
  void Leave() noexcept override;
  bool Entered() const noexcept override;

 private:
  void Check(int rc);

  sqlite3_stmt* stmt_;
  std::unique_ptr<SqliteCallerRules> rules_;  // null for a statement of our own
};

}  // namespace orv::db
