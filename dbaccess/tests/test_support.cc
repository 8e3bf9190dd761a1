/*
 * Gives each test a fresh year database of its own and a connection opened on it, then removes it
 * afterwards. The store is a file under a temporary folder, or a schema of its own on a PostgreSQL
 * server when the environment asks for the server. SetUp must run before any helper, because every
 * helper reads through `cn_`, `conn_` or `file_`, which it sets. The query helpers (Exec, Scalar,
 * Count, Rows) use the test's own connection. RefuseInserts and ExecAsOtherTool go to the engine
 * directly, and CallWithYear and Save add the connection and the year pair to late-bound calls.
 */
#include "test_support.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "engine/postgres.h"
#include "orv/db/recordset.h"
#include "orv/db/sqlite_file.h"

namespace orv::db::testing {

YearDatabaseTest::YearDatabaseTest(std::string folder_prefix)
    : folder_prefix_(std::move(folder_prefix)) {}

bool OnServer() {
  const char* engine = std::getenv("ORV_TEST_ENGINE");
  // Only the exact value "pg" selects the server; an unset variable or any other value means
  // SQLite files.
  return engine && std::string_view(engine) == "pg";
}

std::string ServerUri() {
  const char* uri = std::getenv("ORV_TEST_PG_URI");
  return uri ? uri : "";
}

void DropYearSchema(const std::filesystem::path& year) {
  const pg::YearLocation at = pg::SplitYearLocation(year.native());
  if (at.schema.empty()) return;
  try {
    pg::ConnPtr admin = pg::Connect(at.uri);
    // IF EXISTS lets this run when the schema was never made, and CASCADE takes its tables,
    // functions and triggers with it.
    pg::Exec(admin.get(), "DROP SCHEMA IF EXISTS " + pg::QuoteIdent(at.schema) + " CASCADE");
  } catch (const AutomationError& e) {
    // A nonfatal failure, so the caller carries on after it.
    ADD_FAILURE() << "cannot drop the test's schema: " << e.what();
  }
}

void YearDatabaseTest::SetUp() {
  // Shared by every test in the process; together with the pid it keeps names apart across tests
  // and across test processes run at once, e.g. "orv-test-4321-2" for the third test of process
  // 4321.
  static std::atomic<int> counter{0};
  const std::string name =
      folder_prefix_ + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  if (OnServer()) {
    if (ServerUri().empty())
      GTEST_SKIP() << "ORV_TEST_ENGINE=pg runs on the server ORV_TEST_PG_URI names, and it is not "
                      "set (tools/dev test starts a throwaway server and sets it)";
    // The company's short name gives the schema: one per test, so that tests never share rows.
    std::string short_name = "t" + name;
    // With the default prefix, "torv-test-4321-2" becomes "torv_test_4321_2".
    for (char& c : short_name)
      if (c == '-') c = '_';
    // On the server, `dir_` holds the URI rather than a folder.
    dir_ = std::filesystem::path(ServerUri());
    file_ = YearDatabaseFile(dir_, short_name, kY1, kY2);
    DropYearSchema(file_);  // left by an earlier run that was killed
  } else {
    dir_ = std::filesystem::temp_directory_path() / name;
    // Clears anything a previous process with the same pid left under this name.
    std::filesystem::remove_all(dir_);
    file_ = YearDatabaseFile(dir_, "ACME", kY1, kY2);
  }
  CreateYearDatabase(file_, kY1, kY2);
  cn_ = Variant(NewConnection());
  // `conn_` points into the object that `cn_` holds, so it is valid only while `cn_` keeps that
  // object.
  conn_ = &ConnectionOf(cn_);
  conn_->Open(ConnectionStringFor(file_), "", "", -1);
}

void YearDatabaseTest::TearDown() {
  // The connection goes first, before the schema is dropped or the folder removed under it.
  conn_ = nullptr;
  cn_ = Variant();
  if (OnServer()) {
    // `file_` is still empty when SetUp skipped before setting it.
    if (!file_.empty()) DropYearSchema(file_);
  } else {
    std::filesystem::remove_all(dir_);
  }
}

void YearDatabaseTest::Exec(const std::string& sql) {
  conn_->Execute(sql);
}

Variant YearDatabaseTest::Scalar(const std::string& sql) {
  Recordset rs;
  rs.Open(sql, cn_);
  return rs.Field(0);
}

int64_t YearDatabaseTest::Count(const std::string& table_and_where) {
  // Count("ACC_MASTER where AM_GrpFlag = 'G'") runs "Select count(*) from ACC_MASTER where
  // AM_GrpFlag = 'G'"; the count is read as 32 bits.
  return Scalar("Select count(*) from " + table_and_where).ToInt32();
}

std::vector<std::vector<Variant>> YearDatabaseTest::Rows(const std::string& sql) {
  Recordset rs;
  rs.Open(sql, cn_);
  std::vector<std::vector<Variant>> rows;
  // An empty result gives an empty vector; each row holds FieldCount values in column order.
  for (; !rs.Eof(); rs.MoveNext()) {
    auto& row = rows.emplace_back();
    for (int i = 0; i < rs.FieldCount(); ++i) row.push_back(rs.Field(i));
  }
  return rows;
}

void YearDatabaseTest::RefuseInserts(const std::string& trigger, const std::string& table,
                                     const std::string& when) {
  if (OnServer()) {
    // The server's trigger calls a function; `when` reads the new row as NEW, as SQLite's does,
    // and the refusal is a broken rule of the table, as SQLite's RAISE(ABORT) in a trigger is.
    const pg::YearLocation at = pg::SplitYearLocation(file_.native());
    pg::ConnPtr admin = pg::Connect(at.uri);
    // A second connection: it waits for the table while the test's own connection has a
    // transaction open on it, so it gives up instead of waiting for ever.
    pg::Exec(admin.get(), "SET lock_timeout = '5s'");
    // Lets the unqualified table, function and trigger names resolve in the test's schema.
    pg::Exec(admin.get(), "SET search_path = " + pg::QuoteIdent(at.schema) + ", public");
    // When `when` holds for NEW the insert fails with SQLSTATE integrity_constraint_violation;
    // otherwise NEW is returned and the row goes in.
    pg::Exec(admin.get(), "CREATE FUNCTION " + trigger +
                              "_f() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN IF " + when +
                              " THEN RAISE EXCEPTION 'row refused' USING ERRCODE = "
                              "'integrity_constraint_violation'; END IF; RETURN NEW; END $f$");
    pg::Exec(admin.get(), "CREATE TRIGGER " + trigger + " BEFORE INSERT ON " + table +
                              " FOR EACH ROW EXECUTE FUNCTION " + trigger + "_f()");
    return;
  }
  // Straight to the engine: a trigger's text must reach it as written.
  sqlite3* db = orv::db::SqliteHandleOf(*conn_);
  const std::string sql = "CREATE TRIGGER " + trigger + " BEFORE INSERT ON " + table + " WHEN " +
                          when + " BEGIN SELECT RAISE(ABORT, 'row refused'); END";
  // On failure the assertion ends only this helper, with the engine's message attached.
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db);
}

void YearDatabaseTest::ExecAsOtherTool(const std::string& sql) {
  ASSERT_FALSE(OnServer()) << "a test that works on the file itself runs on SQLite only";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
  // Waits up to 30 seconds for locks held by the test's own connection rather than failing at once
  // with SQLITE_BUSY.
  sqlite3_busy_timeout(db, 30000);
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  // Copied before the close, since the text belongs to the handle.
  const std::string message = sqlite3_errmsg(db);
  sqlite3_close(db);
  // Checked after the close, so the handle is released even when the statement failed.
  ASSERT_EQ(rc, SQLITE_OK) << message << " [" << sql << "]";
}

Variant YearDatabaseTest::CallWithYear(Dispatch& obj, std::string_view method,
                                       std::vector<Variant> args) {
  // Save(obj) thus calls Save("New", cn, 2008, 2009).
  args.insert(args.end(), {cn_, Variant(kY1), Variant(kY2)});
  return obj.Call(method, args);
}

Variant YearDatabaseTest::Save(Dispatch& obj, const char* flag) {
  return CallWithYear(obj, "Save", {Variant(flag)});
}

std::vector<std::string> MemberNames(Dispatch& obj) {
  std::vector<std::string> names;
  for (const MemberInfo& m : obj.Type().members) names.emplace_back(m.name);
  return names;
}

}  // namespace orv::db::testing
