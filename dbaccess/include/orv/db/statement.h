// A prepared statement of a connection's engine, as the data-access layer and the books use it.
//
// The engine that made it owns how it binds, steps and reads; callers see values as Variants
// and the engine's errors as automation errors (a failed step throws, it never returns a code).
// Statements from the connection's cache belong to the connection: the holder gives them back
// with IConnection::ReleaseStatement and never deletes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "orv/variant.h"

namespace orv::db {

// What a column holds as the components read it. Each engine maps its own declared types here
// (SQLite by the declared type's name, a server engine by its type identifiers).
enum class ColumnType : uint8_t { kAny, kInt16, kDouble, kText, kBool, kDate };

// What a result column is. The texts belong to the statement and stay valid until it is
// prepared again or destroyed.
struct ColumnInfo {
  std::string_view name;    // as the query names it
  std::string_view origin;  // the table column behind it; empty for an expression
  std::string_view table;   // the table it comes from; empty for an expression
  ColumnType type = ColumnType::kAny;
};

class Statement {
 public:
  virtual ~Statement() = default;

  // Parameters are numbered from 1. A Variant is converted as a column of `type` requires
  // (kAny: by its own type); Null and Empty bind NULL. A double that is not finite is the
  // overflow error: no engine stores it in a form that reads back.
  virtual void Bind(int index, const Variant& value, ColumnType type = ColumnType::kAny) = 0;
  virtual void BindInt64(int index, int64_t value) = 0;
  virtual void BindDouble(int index, double value) = 0;
  virtual void BindText(int index, std::string_view value) = 0;  // copied
  virtual void BindNull(int index) = 0;
  // Binds column `column` of the current row of `from` (a statement of the same engine, of any
  // connection) exactly as stored.
  virtual void BindColumn(int index, Statement& from, int column) = 0;

  // Runs to the next row: true when there is one, false when the statement is done. An error
  // is thrown as an automation error naming the statement.
  virtual bool Step() = 0;
  // Makes the statement ready to run again; with `clear`, its parameters are unbound too.
  virtual void Reset(bool clear = false) noexcept = 0;

  virtual int ColumnCount() = 0;
  virtual ColumnInfo Column(int i) = 0;
  // The current row's values.
  virtual bool IsNull(int i) = 0;
  virtual int64_t Int64(int i) = 0;
  virtual double Double(int i) = 0;
  virtual std::string_view Text(int i) = 0;  // valid until the next step or reset
  // The value as a column of `type` reads: a 16-bit integer for kInt16, a date for kDate (a
  // text that is no date stays text), -1/0 as True/False for kBool; kAny by what is stored
  // (integers past 32 bits as doubles).
  virtual Variant Value(int i, ColumnType type) = 0;

  // Whether the statement only reads.
  virtual bool ReadOnly() = 0;
  // The text it was prepared from.
  virtual std::string_view Sql() = 0;
  // Changes when the engine prepares the statement again after a change of schema: what was
  // worked out from its columns at another generation is stale.
  virtual int Generation() = 0;
  // Roughly the memory the engine keeps for the prepared statement, in bytes.
  virtual size_t MemoryUsed() = 0;
};

}  // namespace orv::db
