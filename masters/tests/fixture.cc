/*
 * Helpers shared by the masters tests. They create account and details objects by class id, save a
 * new account together with its nested details key, and rebuild a year table on SQLite without its
 * constraints.
 */
#include "fixture.h"

#include "orv/db/sqlite_file.h"
#include "orv/registry.h"

namespace orv::masters::testing {

Ref<Dispatch> MastersTest::NewAccount() {
  return CreateObject("{0C3559DC-5C85-438E-A03B-893719458854}");
}

Ref<Dispatch> MastersTest::NewDetails() {
  return CreateObject("{101072EC-FB44-4C9D-85CB-042EA22A6A85}");
}

Ref<Dispatch> MastersTest::SaveNew(int16_t id, const std::string& name, const char* flag,
                                   int16_t group, double opening, const char* sign) {
  Ref<Dispatch> a = NewAccount();
  a->Put("AccountId", Variant(id));
  a->Put("AccountName", Variant(name));
  a->Put("GroupFlag", Variant(flag));
  a->Put("GroupNo", Variant(group));
  a->Put("OpeningBalance", Variant(opening));
  a->Put("OpeningBalanceSign", Variant(sign));
  // The nested details object holds its own AccountId, so it gets the same key before the save.
  AsDispatch(a->Get("AD"))->Put("AccountId", Variant(id));
  CallWithYear(*a, "Save", {Variant("New"), Variant(id)});
  return a;
}

void MastersTest::RelaxTable(const std::string& base) {
  // The year table name is base_kY1_kY2.
  const std::string table = base + "_" + std::to_string(kY1) + "_" + std::to_string(kY2);
  sqlite3* db = orv::db::SqliteHandleOf(*conn_);
  std::string columns;
  sqlite3_stmt* info = nullptr;
  ASSERT_EQ(
      sqlite3_prepare_v2(db, ("PRAGMA table_info(" + table + ")").c_str(), -1, &info, nullptr),
      SQLITE_OK);
  // Columns 1 and 2 of each table_info row are the name and declared type. Dropping everything
  // else loses NOT NULL, defaults and keys.
  while (sqlite3_step(info) == SQLITE_ROW) {
    const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(info, 1));
    const std::string type = reinterpret_cast<const char*>(sqlite3_column_text(info, 2));
    if (!columns.empty()) columns += ", ";
    // Only a type spelled exactly "TEXT" gains case-insensitive collation. A column X of that type
    // becomes "X TEXT COLLATE NOCASE".
    columns += name + " " + type + (type == "TEXT" ? " COLLATE NOCASE" : "");
  }
  sqlite3_finalize(info);
  // SELECT * copies the rows because the new table lists the same columns in the same order.
  const std::string sql = "ALTER TABLE " + table + " RENAME TO relaxed_old; CREATE TABLE " + table +
                          " (" + columns + "); INSERT INTO " + table +
                          " SELECT * FROM relaxed_old; DROP TABLE relaxed_old;";
  // Another tool's work: our connection refuses to drop a table, and its audit triggers, away.
  ExecAsOtherTool(sql);
}

}  // namespace orv::masters::testing
