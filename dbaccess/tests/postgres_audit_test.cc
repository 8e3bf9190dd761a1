// The audit trail of a year on a PostgreSQL server, against the server ORV_TEST_PG_URI names:
// the records our engine's writes leave (the same as the file's), the records of another tool's
// writes, the guards, the verification's findings, an older year brought under the trail, and
// two writers at once. Without a server these tests skip and say why.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/engine.h"
#include "engine/postgres.h"
#include "error_of.h"
#include "orv/db/audit.h"
#include "orv/db/schema.h"

namespace orv::db {
namespace {

namespace fs = std::filesystem;

const char* ServerUri() {
  const char* uri = std::getenv("ORV_TEST_PG_URI");
  return uri && *uri ? uri : nullptr;
}

// The test cluster's superuser: the URI with "orv@" replaced.
std::string AsSuperuser(std::string uri) {
  const size_t at = uri.find("orv@");
  if (at != std::string::npos) uri.replace(at, 4, "postgres@");
  return uri;
}

std::string Joined(const std::vector<std::string>& v) {
  std::string out;
  for (const std::string& s : v) out += s + "\n";
  return out;
}

// A year schema per test (dropped afterwards), our engine open on it, and raw connections as the
// year's owner and as the superuser, for what other tools do.
class ServerTrail : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ServerUri())
      GTEST_SKIP() << "ORV_TEST_PG_URI is not set: no PostgreSQL server to test against "
                      "(tools/dev test starts one)";
    uri_ = ServerUri();
    admin_ = pg::Connect(uri_);
    super_ = pg::Connect(AsSuperuser(uri_));
    NewYear();
  }
  void TearDown() override {
    engine_.reset();
    DropYears();
  }

  // Makes a fresh year and opens the engine on it; the earlier ones are dropped at the end.
  void NewYear() {
    engine_.reset();
    const std::string name = "A" + std::to_string(::getpid()) + "_" + std::to_string(++counter_);
    location_ = YearDatabaseFile(uri_, name, 2008, 2009).string();
    schema_ = pg::SplitYearLocation(location_).schema;
    made_.push_back(schema_);
    CreateYearDatabase(location_, 2008, 2009);
    engine_ = OpenPostgresEngine(location_, "");
    made_records_ = Records().size();
  }
  void DropYears() {
    if (!admin_) return;
    for (const std::string& s : made_)
      pg::Exec(admin_.get(), "DROP SCHEMA IF EXISTS " + pg::QuoteIdent(s) + " CASCADE");
  }

  std::string T(const std::string& table) const { return pg::QuoteIdent(schema_) + "." + table; }

  void Run(Engine& e, const std::string& sql) {
    auto s = e.Prepare(sql, false);
    e.Execute(*s);
  }
  void AddAccount(Engine& e, int id, const std::string& name) {
    Run(e,
        "Insert into ACC_MASTER_2008_2009 (AM_AccId, AM_AccName, AM_LevelNo, AM_AccType) "
        "values (" +
            std::to_string(id) + ", '" + name + "', 1, 'A')");
  }

  std::vector<AuditRecord> Records() { return ListAuditTrail(location_, {}); }

  static inline int counter_ = 0;
  size_t made_records_ = 0;  // the records of a new year: the start and its description's rows
  std::string uri_, location_, schema_;
  std::vector<std::string> made_;
  pg::ConnPtr admin_, super_;
  std::unique_ptr<Engine> engine_;
};

// The same unit of work on a file and on the server: a voucher of two legs saved, then one leg
// changed (an amount, a remark's letter case, a date) and the other deleted, by a named user.
void SaveAndChangeVoucher(Engine& e) {
  e.SetAuditUser("ravi");
  e.Begin(true);
  auto ins = e.Prepare(
      "Insert into VOUCHERS_2008_2009 (V_Id, V_EntryNo, V_AccId, V_Date, V_Amt, V_AmtSign, "
      "V_Remarks) values (?, ?, ?, ?, ?, ?, ?)",
      true);
  const struct {
    int entry, account;
    double amount;
    const char* sign;
  } legs[] = {{1, 11, 400.25, "C"}, {2, 21, 0.0001, "D"}};
  // The file engine binds a text without copying it: the values outlive the statement's run.
  const Variant remark("cash sale \"A\""), date(MakeDate(DateParts{2008, 4, 1}));
  for (const auto& leg : legs) {
    const Variant sign(leg.sign);
    ins->Reset(true);
    ins->Bind(1, Variant(int16_t(7)), ColumnType::kInt16);
    ins->Bind(2, Variant(int16_t(leg.entry)), ColumnType::kInt16);
    ins->Bind(3, Variant(int16_t(leg.account)), ColumnType::kInt16);
    ins->Bind(4, date, ColumnType::kDate);
    ins->Bind(5, Variant(leg.amount), ColumnType::kDouble);
    ins->Bind(6, sign, ColumnType::kText);
    ins->Bind(7, remark, ColumnType::kText);
    e.Execute(*ins);
  }
  e.Commit();
  e.Begin(true);
  auto upd = e.Prepare(
      "Update VOUCHERS_2008_2009 set V_Amt = 1e20, V_Remarks = 'CASH SALE \"A\"', V_Date = ? "
      "where V_Id = 7 and V_EntryNo = 1",
      false);
  upd->Bind(1, Variant(MakeDate(DateParts{2008, 4, 2, 10, 30, 0})), ColumnType::kDate);
  e.Execute(*upd);
  auto del = e.Prepare("Delete from VOUCHERS_2008_2009 where V_Id = 7 and V_EntryNo = 2", false);
  e.Execute(*del);
  e.Commit();
}

TEST_F(ServerTrail, OurWritesLeaveTheRecordsTheFileWould) {
  const fs::path dir = fs::temp_directory_path() / ("orv-srv-trail-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "A_2008_2009.mdb";
  CreateYearDatabase(file, 2008, 2009);
  {
    auto on_file = OpenSqliteEngine(file.string(), kDatabasePassword);
    SaveAndChangeVoucher(*on_file);
  }
  SaveAndChangeVoucher(*engine_);
  auto file_records = ListAuditTrail(file, {});
  auto server_records = Records();
  fs::remove_all(dir);
  // Within one transaction the file writes its records at the commit, grouped by row; the server
  // writes each as its statement runs. The records are compared in one order.
  const auto in_order = [](std::vector<AuditRecord> v) {
    std::stable_sort(v.begin(), v.end(), [](const AuditRecord& a, const AuditRecord& b) {
      return std::tie(a.table, a.row_id, a.action) < std::tie(b.table, b.row_id, b.action);
    });
    return v;
  };
  file_records = in_order(file_records);
  server_records = in_order(server_records);
  ASSERT_EQ(file_records.size(), server_records.size())
      << FormatAuditTrail(file_records, false) << "\n---\n"
      << FormatAuditTrail(server_records, false);
  // The start, the description's four rows, two inserts, an update and a delete.
  ASSERT_EQ(server_records.size(), 9u);
  for (size_t i = 0; i < file_records.size(); ++i) {
    const AuditRecord &f = file_records[i], &s = server_records[i];
    SCOPED_TRACE("record " + std::to_string(s.seq));
    EXPECT_EQ(s.table, f.table);
    EXPECT_EQ(s.row_key, f.row_key);
    EXPECT_EQ(s.action, f.action);
    EXPECT_EQ(s.session_user, f.session_user);
    EXPECT_EQ(s.os_user, f.os_user);
    EXPECT_EQ(s.at.size(), f.at.size()) << s.at;
    ASSERT_EQ(s.changes.size(), f.changes.size());
    for (size_t c = 0; c < f.changes.size(); ++c) {
      EXPECT_EQ(s.changes[c].column, f.changes[c].column);
      EXPECT_EQ(s.changes[c].old_value, f.changes[c].old_value);
      EXPECT_EQ(s.changes[c].new_value, f.changes[c].new_value);
    }
  }
  const auto update = std::find_if(server_records.begin(), server_records.end(),
                                   [](const AuditRecord& r) { return r.action == "update"; });
  ASSERT_NE(update, server_records.end());
  EXPECT_EQ(update->changes.size(), 3u);  // the case of a text is a change
  const AuditVerifyReport r = VerifyAuditTrail(location_);
  EXPECT_TRUE(r.ok) << Joined(r.problems);
  EXPECT_EQ(r.records, 9);
}

TEST_F(ServerTrail, AnotherToolsChangesAreRecordedAndRolledBackOnesAreNot) {
  const std::string accounts = T("acc_master_2008_2009");
  pg::Exec(admin_.get(), "SET application_name = 'psql'");
  pg::Exec(admin_.get(), "INSERT INTO " + accounts +
                             " (am_accid, am_accname, am_levelno, am_acctype) VALUES (1, 'Cash', "
                             "1, 'A')");
  pg::Exec(admin_.get(), "UPDATE " + accounts + " SET am_openingbal = 12.5 WHERE am_accid = 1");
  pg::Exec(admin_.get(), "UPDATE " + accounts + " SET am_accname = 'Cash' WHERE am_accid = 1");
  pg::Exec(admin_.get(), "BEGIN; DELETE FROM " + accounts + "; ROLLBACK");
  // Our engine: a unit rolled back, and a savepoint rolled back inside a unit that commits.
  engine_->Begin(true);
  AddAccount(*engine_, 2, "Bank");
  engine_->Rollback();
  engine_->Begin(true);
  engine_->Savepoint("s");
  AddAccount(*engine_, 3, "Petty");
  engine_->RollbackTo("s");
  engine_->Release("s");
  engine_->Commit();

  // The session's user named inside a unit that is rolled back stays named.
  engine_->Begin(true);
  engine_->SetAuditUser("meena");
  engine_->Rollback();
  AddAccount(*engine_, 4, "Till");

  const auto records = Records();
  EXPECT_EQ(records.back().session_user, "meena");
  EXPECT_EQ(records.back().program, records[0].program);  // ours, not the other tool's
  // The insert and the one update that changed a value.
  ASSERT_EQ(records.size(), made_records_ + 3);
  const AuditRecord &insert = records[made_records_], &update = records[made_records_ + 1];
  EXPECT_EQ(insert.action, "insert");
  EXPECT_EQ(insert.program, "psql");
  EXPECT_EQ(insert.os_user, "orv");  // another tool is named by its role
  EXPECT_EQ(update.action, "update");
  ASSERT_EQ(update.changes.size(), 1u);
  EXPECT_EQ(update.changes[0].column, "AM_OpeningBal");
  EXPECT_EQ(update.changes[0].old_value, "null");
  EXPECT_EQ(update.changes[0].new_value, "12.5");
  EXPECT_TRUE(VerifyAuditTrail(location_).ok);
}

TEST_F(ServerTrail, ListingFiltersAsOnTheFile) {
  AddAccount(*engine_, 1, "Cash");
  AddAccount(*engine_, 12, "Bank");
  Run(*engine_, "Insert into ITEMS_2008_2009 (IM_ItemId, IM_ItemName) values (12, 'Rice')");
  Run(*engine_, "Update ACC_MASTER_2008_2009 set AM_AccName = 'Bank A/c' where AM_AccId = 12");
  const std::string today = Records().back().at.substr(0, 10);
  const struct {
    AuditFilter filter;
    std::vector<std::string> actions;  // of the records listed, in order
  } cases[] = {
      {{"ACC_MASTER", std::nullopt, std::nullopt, std::nullopt}, {"insert", "insert", "update"}},
      {{"acc_master_2008_2009", "12", std::nullopt, std::nullopt}, {"insert", "update"}},
      {{std::nullopt, "12", std::nullopt, std::nullopt}, {"insert", "insert", "update"}},
      {{"ITEMS", std::nullopt, today, today}, {"insert"}},
      {{"ITEMS", std::nullopt, "2001-01-01", "2001-12-31"}, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> actions;
    for (const AuditRecord& r : ListAuditTrail(location_, c.filter)) actions.push_back(r.action);
    EXPECT_EQ(actions, c.actions) << c.filter.table.value_or("") << " "
                                  << c.filter.key.value_or("");
  }
  AuditFilter bad;
  bad.from = "not a date";
  EXPECT_EQ(ErrorNumberOf([&] { ListAuditTrail(location_, bad); }), 3001);
}

TEST_F(ServerTrail, TheLogAndTheTriggersAreGuarded) {
  AddAccount(*engine_, 1, "Cash");
  const size_t before = Records().size();
  // Inside the server, whatever the tool.
  const struct {
    std::string sql, message;
  } refused[] = {
      {"UPDATE " + T("orv_audit") + " SET new = '{}' WHERE seq = 2",
       "The audit trail cannot be changed."},
      {"DELETE FROM " + T("orv_audit"), "The audit trail cannot be changed."},
      {"TRUNCATE " + T("orv_audit"), "The audit trail cannot be changed."},
      {"TRUNCATE " + T("acc_master_2008_2009"), "cannot be truncated"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.sql);
    pg::ResultPtr r(PQexec(admin_.get(), c.sql.c_str()));
    EXPECT_EQ(PQresultStatus(r.get()), PGRES_FATAL_ERROR);
    EXPECT_NE(std::string(PQerrorMessage(admin_.get())).find(c.message), std::string::npos)
        << PQerrorMessage(admin_.get());
  }
  // Through our connection: refused before anything runs.
  for (const char* sql : {
           "DROP TABLE orv_audit",
           "ALTER TABLE ORV_AUDIT ADD COLUMN x int",
           "DROP TRIGGER orv_audit_record ON acc_master_2008_2009",
           "ALTER TABLE acc_master_2008_2009 DISABLE TRIGGER ALL",
           "DROP FUNCTION orv_audit_write",
           "CREATE OR REPLACE FUNCTION orv_audit_keep() RETURNS trigger LANGUAGE plpgsql AS "
           "$$ BEGIN RETURN NULL; END $$",
           "DROP TABLE ACC_MASTER_2008_2009",
           "INSERT INTO orv_audit (seq, at, action, hash) VALUES (99, 'x', 'I', 'x')",
           "SET session_replication_role = replica",
       }) {
    EXPECT_NE(ErrorNumberOf([&] { Run(*engine_, sql); }), 0) << sql;
  }
  EXPECT_EQ(Records().size(), before);
  const AuditVerifyReport r = VerifyAuditTrail(location_);
  EXPECT_TRUE(r.ok) << Joined(r.problems);
}

TEST_F(ServerTrail, VerifyAndCheckReportTheFirstDivergence) {
  // Each case starts from a year with two accounts and one rename, all recorded.
  const struct {
    const char* name;
    std::string superuser_sql;
    std::vector<std::string> problems;  // what the verification reports, each as a beginning
    bool check_fails;
  } cases[] = {
      {"clean", "", {}, false},
      {"a record edited with the log's triggers disabled",
       "ALTER TABLE {s}.orv_audit DISABLE TRIGGER orv_audit_keep; UPDATE {s}.orv_audit SET new "
       "= replace(new, 'Bank', 'Bonk') WHERE seq = 7; ALTER TABLE {s}.orv_audit ENABLE TRIGGER "
       "orv_audit_keep",
       {"the chain breaks at record 7: its hash does not match",
        "the replay diverges at record 8: it says AM_AccName of row 2 of acc_master_2008_2009 "
        "was \"Bank\", but the history before it gives \"Bonk\""},
       false},
      {"a row changed with the triggers off for the session",
       "SET session_replication_role = replica; UPDATE {s}.acc_master_2008_2009 SET "
       "am_accname = 'Petty' WHERE am_accid = 1; RESET session_replication_role",
       {"row 1 of acc_master_2008_2009: AM_AccName is \"Petty\" in the table but \"Cash\" by the "
        "trail (changed behind the trail)"},
       false},
      {"a recording trigger disabled, then a row added",
       "ALTER TABLE {s}.acc_master_2008_2009 DISABLE TRIGGER orv_audit_record; INSERT INTO "
       "{s}.acc_master_2008_2009 (am_accid, am_accname, am_levelno, am_acctype) VALUES (3, 'X', "
       "1, 'A')",
       {"trigger orv_audit_record on acc_master_2008_2009 is disabled",
        "row 3 of acc_master_2008_2009 is in the table but the trail never recorded it"},
       true},
      {"a recording trigger dropped, then a row deleted",
       "DROP TRIGGER orv_audit_record ON {s}.acc_master_2008_2009; DELETE FROM "
       "{s}.acc_master_2008_2009 WHERE am_accid = 1",
       {"trigger orv_audit_record on acc_master_2008_2009 is missing",
        "row 1 of acc_master_2008_2009 is missing from the table although the trail holds it"},
       true},
      {"a record removed",
       "DELETE FROM {s}.orv_audit WHERE seq = 3",  // refused: nothing found
       {},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NewYear();
    AddAccount(*engine_, 1, "Cash");
    AddAccount(*engine_, 2, "Bank");
    Run(*engine_, "Update ACC_MASTER_2008_2009 set AM_AccName = 'Bank A/c' where AM_AccId = 2");
    std::string sql = c.superuser_sql;
    for (size_t at = sql.find("{s}"); at != std::string::npos; at = sql.find("{s}"))
      sql.replace(at, 3, pg::QuoteIdent(schema_));
    if (!sql.empty()) PQclear(PQexec(super_.get(), sql.c_str()));
    const AuditVerifyReport r = VerifyAuditTrail(location_);
    EXPECT_EQ(r.ok, c.problems.empty()) << Joined(r.problems);
    ASSERT_EQ(r.problems.size(), c.problems.size()) << Joined(r.problems);
    for (size_t i = 0; i < c.problems.size(); ++i)
      EXPECT_EQ(r.problems[i].rfind(c.problems[i], 0), 0u) << r.problems[i];
    const CheckReport check = CheckYearDatabase(location_);
    EXPECT_EQ(check.ok, !c.check_fails) << Joined(check.problems);
  }
}

TEST_F(ServerTrail, AnOlderYearIsBroughtUnderAtTheFirstOpen) {
  engine_.reset();
  // A year as made before the trail: rows, no log, functions or triggers, and a description
  // table without a row id.
  const std::string s = pg::QuoteIdent(schema_);
  pg::Exec(admin_.get(), "DROP TABLE " + s + ".orv_audit CASCADE");
  pg::Exec(admin_.get(), "ALTER TABLE " + s + ".orv_database DROP COLUMN orv_rowid");
  pg::ResultPtr fns = pg::ExecParams(admin_.get(),
                                     "SELECT p.oid::regprocedure FROM pg_proc p JOIN pg_namespace "
                                     "n ON n.oid = p.pronamespace WHERE n.nspname = $1",
                                     {schema_});
  for (int i = 0; i < PQntuples(fns.get()); ++i)
    pg::Exec(admin_.get(),
             std::string("DROP FUNCTION ") + PQgetvalue(fns.get(), i, 0) + " CASCADE");
  pg::Exec(admin_.get(), "INSERT INTO " + T("acc_master_2008_2009") +
                             " (am_accid, am_accname, am_levelno, am_acctype, am_openingbal) "
                             "VALUES (1, 'Cash', 1, 'A', 2.5), (2, 'Bank', 1, 'A', NULL)");
  const CheckReport before = CheckYearDatabase(location_);
  EXPECT_FALSE(before.ok);
  EXPECT_NE(Joined(before.problems).find("no audit trail"), std::string::npos);
  EXPECT_EQ(ErrorNumberOf([&] { VerifyAuditTrail(location_); }), 3000);

  engine_ = OpenPostgresEngine(location_, "");
  AddAccount(*engine_, 3, "Petty");
  const auto records = Records();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].action, "start");
  ASSERT_EQ(records[0].changes.size(), 2u);
  EXPECT_EQ(records[0].changes[1].new_value, "2");  // rows
  EXPECT_EQ(records[1].action, "snapshot");
  EXPECT_EQ(records[2].action, "snapshot");
  EXPECT_EQ(records[2].changes.size(), 4u);  // the NULL opening balance is left out
  EXPECT_EQ(records[3].action, "insert");
  const AuditVerifyReport r = VerifyAuditTrail(location_);
  EXPECT_TRUE(r.ok) << Joined(r.problems);
  EXPECT_TRUE(CheckYearDatabase(location_).ok);
  // A second open finds the trail there and adds nothing.
  engine_ = OpenPostgresEngine(location_, "");
  EXPECT_EQ(Records().size(), 4u);
}

TEST_F(ServerTrail, WritersAtOnceLeaveOneChain) {
  // Our engine and another tool write the same year at the same time.
  constexpr int kEach = 40;
  std::thread ours([&] {
    auto e = OpenPostgresEngine(location_, "");
    for (int i = 0; i < kEach; ++i) {
      e->Begin(true);
      AddAccount(*e, 100 + i, "Ours");
      e->Commit();
    }
  });
  std::thread theirs([&] {
    pg::ConnPtr c = pg::Connect(uri_);
    for (int i = 0; i < kEach; ++i)
      pg::Exec(c.get(), "INSERT INTO " + T("acc_master_2008_2009") +
                            " (am_accid, am_accname, am_levelno, am_acctype) VALUES (" +
                            std::to_string(200 + i) + ", 'Theirs', 1, 'A')");
  });
  ours.join();
  theirs.join();
  const AuditVerifyReport r = VerifyAuditTrail(location_);
  EXPECT_TRUE(r.ok) << Joined(r.problems);
  EXPECT_EQ(size_t(r.records), made_records_ + 2 * kEach);
}

}  // namespace
}  // namespace orv::db
