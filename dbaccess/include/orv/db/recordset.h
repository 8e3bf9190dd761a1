// A recordset over one SQL text on a connection: rows are read lazily, a row can be added
// (AddNew, set fields, Update) or the current row changed (set fields, Update).
//
// Opening does not read: `Select * from T` opened only to add a row never touches T's rows.
// A changed row is written back by its rowid, which the recordset reads as an extra last column
// when the text has the simple shape of an editable query (see SelectWithRowid); the columns
// the text names keep their positions. RecordCount reads the remaining rows, so it is the true
// count. The statement goes back to the connection's cache when the recordset is closed or
// destroyed.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orv/db/connection.h"
#include "orv/variant.h"

namespace orv::db {

class Recordset {
 public:
  Recordset();
  ~Recordset();
  Recordset(const Recordset&) = delete;
  Recordset& operator=(const Recordset&) = delete;

  // Opens `sql` on the connection held in `cn`. An empty text fails (command text not set).
  void Open(std::string_view sql, const Variant& cn);
  void Open(std::string_view sql, IConnection& cn);
  // Opens `sql`, whose parameters ("?") take `params` in order (16- and 32-bit integers as
  // integers, texts as texts, anything else as a number), for reading: nothing is lifted out of
  // the text, so a record class's keyed select finds its kept preparation by the text alone, and
  // no rowid is read, so existing rows cannot be changed through it.
  void OpenReadOnly(std::string_view sql, const Variant& cn, std::span<const Variant> params);
  // Runs a read-only open again with new parameters, as closing and opening it again would:
  // true when the recordset is open by OpenReadOnly on exactly `sql` and the connection of
  // `cn` (its rows are then those of `params`; the statement and its description are kept),
  // false with nothing changed otherwise.
  bool Rerun(std::string_view sql, const Variant& cn, std::span<const Variant> params);
  // Opens a query a front-end wrote (the strSQL of a list method) for the year y1/y2, exactly
  // as written, under the caller-query rules: one statement that reads only the year's tables
  // and calls only harmless functions (else the refused-fragment error, before anything runs);
  // while its rows are read the connection cannot write, and reading stops with the
  // query-timeout error once the connection's CommandTimeout is spent, or with the overflow
  // error at the first row past 32,767 (a list's 16-bit index). The rows cannot be changed.
  void OpenCallerQuery(std::string_view sql, const Variant& cn, int16_t y1, int16_t y2);
  void Close() noexcept;
  int32_t State() const noexcept { return impl_ ? kStateOpen : kStateClosed; }

  bool Eof();
  int32_t RecordCount();
  void MoveNext();
  void AddNew();
  void Update();

  // The current row's value of a column by name (without regard to case) or by index.
  Variant Field(std::string_view column);
  Variant Field(int index);
  // Field(index) without a copy: valid until the recordset moves, changes or closes.
  const Variant& FieldValue(int index);
  void SetField(std::string_view column, const Variant& value);
  void SetField(int index, const Variant& value);

  // The positions of a table of `count` column names (name_of(key, i) is the i-th; an empty
  // name is no column) among the recordset's columns, -1 for a name it does not show. They are
  // worked out at the first call for `key` and kept with the statement's description, so once
  // per preparation of the statement: a change of schema that re-prepares it works them out
  // anew. `key` is the table's address (a static table is found again without comparing its
  // names). On a recordset of existing rows none of which has been read, the first row is
  // reached first (its errors are this call's), so that the positions are those of the
  // statement as it runs. The result stays readable while the recordset is open; after the
  // recordset has moved (MoveNext, RecordCount) a caller asks again.
  const std::vector<int>& ColumnIndexes(const void* key, size_t count,
                                        std::string_view (*name_of)(const void* key, size_t i));

  int FieldCount();
  std::string FieldName(int index);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  Impl& Opened();
};

// The automation face of a recordset (Open, EOF, RecordCount, MoveNext, AddNew, Update, State,
// Close, Fields(...).Value) for front-ends that bind late.
Ref<Dispatch> NewRecordsetObject();

}  // namespace orv::db
