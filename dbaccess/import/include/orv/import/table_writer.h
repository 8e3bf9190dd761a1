// The writing stage of an import: one table's rows, as the reader decoded them, written into an
// open year database through the data-access layer (a recordset adding rows).
//
// Each value is converted to its column's declared type first, so that a value the column
// cannot hold (a Null where a value is required, a number out of range, a duplicate natural
// key) is reported with its row, key and column instead of failing somewhere inside the insert.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "orv/db/connection.h"
#include "orv/variant.h"

namespace orv::imp {

// What to do with a value the year database cannot hold as it stands. By default the import
// stops; each option instead repairs the row or leaves it out and lists it.
struct WriteOptions {
  bool defaults_for_null = false;    // a Null in a required column: the column's default
  bool skip_duplicate_keys = false;  // a row whose natural key is taken: left out
};

class TableWriter {
 public:
  // `table` must exist in the year database open on `cn`. `columns` names, in order, the
  // columns of the values Write receives (without regard to case); `key_columns` names the
  // table's natural key, used to name rows in messages (may be empty). Repaired and left-out
  // rows are appended to `fixes` as one line each.
  //
  // A column's type, required flag and default come from the year's table definitions
  // (YearTables); for a column they do not describe (one the import added), from its entry in
  // `declared` (parallel to `columns`: the column's declaration as the import wrote it, such as
  // "BOOLEAN NOT NULL DEFAULT 0"; empty or absent: taken as it comes). The table's columns are
  // read through the engine, so the writer works on every engine.
  TableWriter(db::IConnection& cn, std::string table, const std::vector<std::string>& columns,
              std::vector<std::string> key_columns, WriteOptions options,
              std::vector<std::string>* fixes, const std::vector<std::string>& declared = {});
  ~TableWriter();
  TableWriter(const TableWriter&) = delete;
  TableWriter& operator=(const TableWriter&) = delete;

  // Writes one row; `row_number` (from 1) names it in messages. Returns false when the row was
  // left out. Errors name the table, row, key and column.
  bool Write(const std::vector<Variant>& values, int64_t row_number);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orv::imp
