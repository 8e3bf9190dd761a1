// The SQL of the audit trail, shared by the code that makes the trail and the code that checks
// it: the log table, the triggers as they are made (the check compares the stored text with
// these), and the reading of a file's tables and columns.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audit_values.h"
#include "orv/db/audit.h"
#include "orv/db/sql.h"

namespace orv::db::audit {

// The actions a record names.
inline constexpr std::string_view kInsert = "I", kUpdate = "U", kDelete = "D";
inline constexpr std::string_view kStart = "S";     // the trail starts (no table)
inline constexpr std::string_view kSnapshot = "R";  // a row that was there when the trail started

// The record's columns after seq, in the order the hash takes them.
inline constexpr const char* kRecordColumns =
    "seq, at, os_user, program, session_user, tbl, row_id, row_key, action, old, new, hash";

// The tables of schema `db_name` the trail covers: all but its own and the engine's.
std::vector<std::string> AuditedTables(sqlite3* db, const char* db_name = "main");
// The column names of `table`, in order.
std::vector<std::string> ColumnsOf(sqlite3* db, const std::string& table,
                                   const char* db_name = "main");

// Triggers by name: (name, the SQL it is made with).
using Triggers = std::vector<std::pair<std::string, std::string>>;

// The columns of `table` that have a default other than NULL, in order.
std::vector<std::string> DefaultedColumns(sqlite3* db, const std::string& table,
                                          const char* db_name = "main");

// Every trigger the trail needs in a database with `tables`: the log's keep triggers, then each
// table's recording triggers (insert, update, delete).
Triggers TrailTriggers(sqlite3* db, const std::vector<std::string>& tables,
                       const char* db_name = "main");

// The same triggers as each earlier version of the trail made them, oldest first, in the same
// order: the first wrote each record from the trigger itself; the second passed the row's old
// values to orv_audit_note. Files written then still carry them, and they are as valid as the
// current ones (the recorder's function takes the second version's calls too).
std::vector<Triggers> EarlierTrailTriggers(sqlite3* db, const std::vector<std::string>& tables,
                                           const char* db_name = "main");

// The columns with a default that another tool added to `table` after its update trigger was
// made: the trigger, otherwise as the trail makes it, names only the columns with a default
// that came before them (a column is added at the end). Empty when the trigger names them all,
// or is not one the trail made.
std::vector<std::string> DefaultedColumnsAddedSince(sqlite3* db, const std::string& table,
                                                    const char* db_name = "main");

// The name of a recording trigger: orv_audit_<table>_<insert|update|delete>.
std::string TriggerName(const std::string& table, std::string_view what);

// An INSERT of one record whose table, row id, key, action, old and new values are the given
// SQL expressions, evaluated in a subquery over `from` (empty for none).
std::string RecordInsertSql(std::string_view table, std::string_view row_id, std::string_view key,
                            std::string_view action, std::string_view old_values,
                            std::string_view new_values, std::string_view from = {});

// Whether schema `db_name` holds the log table.
bool HasLog(sqlite3* db, const char* db_name);
// What makes schema `db_name` a database without a (whole) trail; empty when it has one.
std::vector<std::string> TrailProblems(sqlite3* db, const char* db_name);

// Runs `sql` (no rows); raises the engine's error.
void Exec(sqlite3* db, const std::string& sql);

// The check of a chain, record by record in the order of their numbers, whatever engine holds
// them. Next takes a record's stored fields (fields[1] to fields[11], in kRecordColumns' order;
// fields[0] is filled in with the previous hash) and its stored hash, and gives the problem of the
// first record where the chain breaks, or "". After a break it checks nothing more.
class ChainCheck {
 public:
  std::string Next(int64_t seq, std::optional<std::string_view> (&fields)[kHashedFields],
                   std::optional<std::string_view> stored);
  // The last record's hash.
  const std::string& Head() const noexcept { return prev_; }

 private:
  std::string prev_;
  int64_t expected_ = 1;
  bool ok_ = true;
};

// A record as listed, from its stored fields (fields[1] to fields[11] as above).
AuditRecord ListedRecord(const std::optional<std::string_view> (&fields)[kHashedFields]);

// Whether a record's table is `wanted`: the same name, or its base name (any year's table).
bool MatchesTable(std::string_view recorded, std::string_view wanted);

}  // namespace orv::db::audit
