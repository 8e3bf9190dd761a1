// The audit trail: recorded in the same transaction as the change, refused changes of the log,
// verification against tampering, listing, and a database brought under the trail.
#include "orv/db/audit.h"

#include <openssl/sha.h>
#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

#include "orv/db/recordset.h"
#include "orv/db/sqlite_file.h"
#include "orv/db/unit.h"
#include "test_support.h"

namespace orv::db::testing {
namespace {

constexpr const char* kAccounts = "ACC_MASTER_2008_2009";

std::string Contents(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string Joined(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += s + "\n";
  return out;
}

class AuditTest : public YearDatabaseTest {
 protected:
  AuditTest() : YearDatabaseTest("orv-audit") {}

  void AddAccount(int id, const std::string& name) {
    Exec(
        "Insert into ACC_MASTER_2008_2009 (AM_AccId, AM_AccName, AM_LevelNo, AM_AccType) values "
        "(" +
        std::to_string(id) + ", '" + name + "', 1, 'A')");
  }
  int64_t Records() { return Count("ORV_AUDIT"); }
  // The last record: action, table, row id, key, old, new, session user.
  std::vector<Variant> Last() {
    return Rows(
        "Select action, tbl, row_id, row_key, old, new, session_user from ORV_AUDIT "
        "order by seq desc limit 1")[0];
  }
  // A history of accounts and vouchers, then the file closed and left alone.
  void MakeHistory() {
    AddAccount(1, "Cash");
    AddAccount(2, "Bank");
    AddAccount(3, "Sales");
    Exec("Update ACC_MASTER_2008_2009 set AM_AccName='Cash in hand' where AM_AccId=1");
    Exec(
        "Insert into VOUCHERS_2008_2009 (V_Id, V_EntryNo, V_AccId, V_Amt, V_Date) values "
        "(7, 1, 1, 0.30000000000000004, '2008-09-12')");
    Exec(
        "Insert into VOUCHERS_2008_2009 (V_Id, V_EntryNo, V_AccId, V_Amt) values (7, 2, 3, "
        "-1e300)");
    Exec("Update VOUCHERS_2008_2009 set V_Remarks='it''s \"paid\",\nthanks ✓\t' where V_Id=7");
    Exec("Delete from ACC_MASTER_2008_2009 where AM_AccId=2");
    Exec("Update ACC_MASTER_2008_2009 set AM_AccName='sales' where AM_AccId=3");  // case only
    conn_->Close();
  }
};

TEST_F(AuditTest, ANewDatabaseCarriesTheTrailFromItsFirstRow) {
  const auto first = Rows("Select action, tbl, new from ORV_AUDIT order by seq limit 2");
  EXPECT_EQ(first[0][0], Variant("S"));
  EXPECT_EQ(first[0][2], Variant("{\"event\":\"created\"}"));
  EXPECT_EQ(first[1][1], Variant("ORV_DATABASE"));
  EXPECT_EQ(Records(), 1 + Count("ORV_DATABASE"));
  conn_->Close();
  EXPECT_TRUE(CheckYearDatabase(file_).ok) << Joined(CheckYearDatabase(file_).problems);
  const AuditVerifyReport r = VerifyAuditTrail(file_);
  EXPECT_TRUE(r.ok) << Joined(r.problems);
  EXPECT_EQ(r.head_hash.size(), 64u);
}

TEST_F(AuditTest, EachChangeIsRecordedWithWhoAndWhatChanged) {
  AsDispatch(cn_)->Put("AuditUser", Variant("ravi"));
  EXPECT_EQ(AsDispatch(cn_)->Get("AuditUser"), Variant("ravi"));
  AddAccount(15, "Cash");
  auto r = Last();
  EXPECT_EQ(r[0], Variant("I"));
  EXPECT_EQ(r[1], Variant(kAccounts));
  EXPECT_EQ(r[3].ToText(), "15");
  EXPECT_TRUE(r[4].IsNull());
  // The columns that hold a value (a missing one is NULL).
  EXPECT_EQ(r[5].ToText(),
            "{\"AM_AccId\":15,\"AM_AccName\":\"Cash\",\"AM_LevelNo\":1,\"AM_AccType\":\"A\"}");
  EXPECT_EQ(r[6], Variant("ravi"));

  // Only what changed, and a change of letter case is a change.
  Exec(
      "Update ACC_MASTER_2008_2009 set AM_AccName='CASH', AM_LevelNo=1, AM_OpeningBal=2.5 "
      "where AM_AccId=15");
  r = Last();
  EXPECT_EQ(r[0], Variant("U"));
  EXPECT_EQ(r[4].ToText(), "{\"AM_AccName\":\"Cash\",\"AM_OpeningBal\":null}");
  EXPECT_EQ(r[5].ToText(), "{\"AM_AccName\":\"CASH\",\"AM_OpeningBal\":2.5}");
  // An update that changes nothing is no change.
  const int64_t before = Records();
  Exec("Update ACC_MASTER_2008_2009 set AM_AccName='CASH' where AM_AccId=15");
  EXPECT_EQ(Records(), before);

  Exec("Delete from ACC_MASTER_2008_2009 where AM_AccId=15");
  r = Last();
  EXPECT_EQ(r[0], Variant("D"));
  EXPECT_NE(r[4].ToText().find("\"AM_AccName\":\"CASH\""), std::string::npos);
  EXPECT_TRUE(r[5].IsNull());

  const auto who = Rows("Select os_user, program, at from ORV_AUDIT order by seq desc limit 1")[0];
  EXPECT_FALSE(who[0].ToText().empty());
  EXPECT_EQ(who[1], Variant("dbaccess_tests"));
  EXPECT_EQ(who[2].ToText().size(), 24u);  // 2026-12-12T14:03:05.123Z
}

TEST_F(AuditTest, RecordsLiveAndDieWithTheirTransaction) {
  const int64_t before = Records();
  conn_->BeginTrans();
  AddAccount(1, "Cash");
  conn_->BeginTrans();
  AddAccount(2, "Bank");
  conn_->RollbackTrans();        // the inner level: its row goes, and nothing records it
  EXPECT_EQ(Records(), before);  // the records are written as the transaction commits
  conn_->CommitTrans();
  EXPECT_EQ(Records(), before + 1);
  conn_->BeginTrans();
  AddAccount(3, "Sales");
  conn_->RollbackTrans();
  EXPECT_EQ(Records(), before + 1);

  // A statement the engine refuses leaves no record either.
  EXPECT_EQ(ErrorNumberOf([&] { AddAccount(1, "Cash again"); }), 3022);
  EXPECT_EQ(Records(), before + 1);
  conn_->Close();
  const AuditVerifyReport r = VerifyAuditTrail(file_);
  EXPECT_TRUE(r.ok) << Joined(r.problems);
}

TEST_F(AuditTest, TheLogCannotBeChanged) {
  AddAccount(1, "Cash");
  const int64_t before = Records();
  // Through our connection: refused before anything runs.
  for (const char* sql : {
           "DROP TABLE ORV_AUDIT",
           "ALTER TABLE ORV_AUDIT ADD COLUMN x",
           "ALTER TABLE ORV_AUDIT RENAME TO old_audit",
           "DROP TRIGGER orv_audit_keep_update",
           "DROP TRIGGER orv_audit_ACC_MASTER_2008_2009_update",
           "DROP TABLE ACC_MASTER_2008_2009",  // would drop its triggers with it
           "UPDATE ORV_AUDIT SET at='2001-01-01'",
           "DELETE FROM ORV_AUDIT WHERE seq=1",
           "INSERT INTO ORV_AUDIT (at, action, hash) VALUES ('x', 'I', 'x')",
           "CREATE TRIGGER hide BEFORE INSERT ON ORV_AUDIT BEGIN SELECT RAISE(IGNORE); END",
           "CREATE TEMP TRIGGER hide BEFORE INSERT ON main.ORV_AUDIT BEGIN SELECT RAISE(IGNORE); "
           "END",
           "CREATE TRIGGER orv_audit_ITEMS_2008_2009_x AFTER INSERT ON ITEMS_2008_2009 BEGIN "
           "SELECT 1; END",
           "PRAGMA writable_schema=ON",
       })
    EXPECT_NE(ErrorNumberOf([&] { Exec(sql); }), 0) << sql;
  // Inside the database, whatever the tool: the guard triggers.
  conn_->Close();
  for (const char* sql : {"UPDATE ORV_AUDIT SET new='{}' WHERE seq=2", "DELETE FROM ORV_AUDIT"}) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_CONSTRAINT) << sql;
    EXPECT_STREQ(sqlite3_errmsg(db), "The audit trail cannot be changed.");
    // And a tool without our functions cannot write a year table while the triggers stand.
    EXPECT_NE(sqlite3_exec(db, "DELETE FROM ACC_MASTER_2008_2009", nullptr, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_NE(std::string(sqlite3_errmsg(db)).find("orv_audit_"), std::string::npos);
    sqlite3_close(db);
  }
  conn_->Open(ConnectionStringFor(file_), "", "", -1);
  EXPECT_EQ(Records(), before);
  EXPECT_EQ(Count("ACC_MASTER_2008_2009"), 1);
  conn_->Close();
  EXPECT_TRUE(VerifyAuditTrail(file_).ok);
}

TEST_F(AuditTest, ValuesSurviveTheReplayExactly) {
  MakeHistory();
  const AuditVerifyReport r = VerifyAuditTrail(file_);
  EXPECT_TRUE(r.ok) << Joined(r.problems);
  EXPECT_GT(r.records, 10);
}

// The stored texts are pinned apart from the code that writes them: each record's hash is
// SHA-256 over "orv-audit-1", then per field (the previous hash, then seq .. new) "|" with the
// field's length, ":" and its text, or "|-" for a null; and texts are escaped as JSON wants.
TEST_F(AuditTest, RecordsHashAndEscapeAsStored) {
  Exec(
      "Insert into ACC_MASTER_2008_2009 (AM_AccId, AM_AccName, AM_LevelNo, AM_AccType) values "
      "(40, 'a' || char(1) || 'b\\\"c' || char(31) || 'd', 1, 'A')");
  EXPECT_EQ(Last()[5].ToText(),
            "{\"AM_AccId\":40,\"AM_AccName\":\"a\\u0001b\\\\\\\"c\\u001fd\",\"AM_LevelNo\":1,"
            "\"AM_AccType\":\"A\"}");
  MakeHistory();
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file_.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(raw,
                               "SELECT seq, at, os_user, program, session_user, tbl, row_id, "
                               "row_key, action, old, new, hash FROM ORV_AUDIT ORDER BY seq",
                               -1, &s, nullptr),
            SQLITE_OK);
  std::string prev;
  bool first = true;
  int records = 0, remarks = 0;
  while (sqlite3_step(s) == SQLITE_ROW) {
    std::string input = "orv-audit-1";
    auto field = [&](const char* text, int bytes) {
      if (!text) {
        input += "|-";
        return;
      }
      input += "|" + std::to_string(bytes) + ":" + std::string(text, size_t(bytes));
    };
    field(first ? nullptr : prev.c_str(), int(prev.size()));
    for (int c = 0; c < 11; ++c)
      field(reinterpret_cast<const char*>(sqlite3_column_text(s, c)), sqlite3_column_bytes(s, c));
    unsigned char md[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(input.data()), input.size(), md);
    std::string hex;
    for (const unsigned char b : md) {
      char two[3];
      std::snprintf(two, sizeof two, "%02x", b);
      hex += two;
    }
    const auto* action = reinterpret_cast<const char*>(sqlite3_column_text(s, 8));
    const auto* table = reinterpret_cast<const char*>(sqlite3_column_text(s, 5));
    if (std::string_view(action) == "U" && table &&
        std::string_view(table) == "VOUCHERS_2008_2009") {
      EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 10)),
                   "{\"V_Remarks\":\"it's \\\"paid\\\",\\nthanks \u2713\\t\"}");
      ++remarks;
    }
    prev = reinterpret_cast<const char*>(sqlite3_column_text(s, 11));
    EXPECT_EQ(prev, hex) << "record " << sqlite3_column_int64(s, 0);
    first = false;
    ++records;
  }
  sqlite3_finalize(s);
  sqlite3_close(raw);
  EXPECT_GT(records, 10);
  EXPECT_EQ(remarks, 2);  // both rows of voucher 7
}

// A table made or altered through our connection is under the trail from its next row: its
// rows are recorded, the check finds nothing missing, and the replay matches, inside a caller's
// transaction as well as alone.
TEST_F(AuditTest, TablesMadeOrAlteredThroughTheConnectionAreRecorded) {
  conn_->BeginTrans();
  Exec("Create table EXTRA_2008_2009 (E_Id INTEGER, E_Name TEXT DEFAULT 'none')");
  Exec("Insert into EXTRA_2008_2009 values (1, 'one')");
  Exec("Insert into EXTRA_2008_2009 values (2, NULL)");  // the replay must not take the default
  conn_->CommitTrans();
  Exec("Alter table STOCK_2008_2009 add column S_Batch TEXT");
  Exec("Insert into STOCK_2008_2009 values (5, 6, 7, '2008-05-01', 'B-12')");
  EXPECT_EQ(Rows("Select count(*) from ORV_AUDIT where tbl='EXTRA_2008_2009'")[0][0].ToInt32(), 2);
  EXPECT_NE(Last()[5].ToText().find("B-12"), std::string::npos) << Last()[5].ToText();
  conn_->Close();
  EXPECT_TRUE(CheckYearDatabase(file_).ok) << Joined(CheckYearDatabase(file_).problems);
  const AuditVerifyReport r = VerifyAuditTrail(file_);
  EXPECT_TRUE(r.ok) << Joined(r.problems);
}

// Each case tampers with a copy of a file that has a history, as a tool could (dropping the
// guard triggers first where it must, and with our SQL functions at hand to forge hashes), and
// names what the verification must report, in order.
struct Tampering {
  std::string name;
  std::string sql;
  std::vector<std::string> expected;
};

std::string FirstText(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
  std::string out;
  if (sqlite3_step(s) == SQLITE_ROW) out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
  sqlite3_finalize(s);
  return out;
}

TEST_F(AuditTest, VerificationFindsEveryKindOfTampering) {
  MakeHistory();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
  // The record of the account's renaming, and the text the trail makes a trigger with.
  const std::string n = FirstText(db, "SELECT seq FROM ORV_AUDIT WHERE action='U' ORDER BY seq");
  const std::string restore = FirstText(
      db, "SELECT sql FROM sqlite_schema WHERE name='orv_audit_ACC_MASTER_2008_2009_update'");
  const std::string restore_delete = FirstText(
      db, "SELECT sql FROM sqlite_schema WHERE name='orv_audit_VOUCHERS_2008_2009_delete'");
  sqlite3_close(db);
  ASSERT_FALSE(n.empty());
  const std::string unguard =
      "DROP TRIGGER orv_audit_keep_update; DROP TRIGGER orv_audit_keep_delete; ";
  const std::string rehash =
      "; UPDATE ORV_AUDIT SET hash = orv_audit_hash((SELECT p.hash FROM ORV_AUDIT p WHERE p.seq "
      "= ORV_AUDIT.seq - 1), seq, at, os_user, program, session_user, tbl, row_id, row_key, "
      "action, old, new) WHERE seq >= " +
      n;
  const std::string renamed =
      "UPDATE ORV_AUDIT SET new=replace(new, 'Cash in hand', 'Cash at bank') WHERE seq=" + n;
  const std::string petty =
      "UPDATE ACC_MASTER_2008_2009 SET AM_AccName='Petty cash' WHERE AM_AccId=1; ";
  const std::vector<Tampering> cases = {
      {"a record edited",
       unguard + renamed,
       {"the chain breaks at record " + n + ": its hash does not match",
        "AM_AccName is \"Cash in hand\" in the file but \"Cash at bank\" by the trail"}},
      {"a record removed",
       unguard + "DELETE FROM ORV_AUDIT WHERE seq=" + n,
       {"record " + n + " is missing", "AM_AccName is \"Cash in hand\" in the file but \"Cash\""}},
      {"the last records cut off",
       unguard + "DELETE FROM ORV_AUDIT WHERE seq > " + n,
       {"row 2 of ACC_MASTER_2008_2009 is missing from the file",
        "of VOUCHERS_2008_2009 is in the file but the trail never recorded it"}},
      {"two records swapped",
       unguard + "UPDATE ORV_AUDIT SET seq=-1 WHERE seq=" + n + "; UPDATE ORV_AUDIT SET seq=" + n +
           " WHERE seq=" + n + "+1; UPDATE ORV_AUDIT SET seq=" + n + "+1 WHERE seq=-1",
       {"the chain breaks at record " + n}},
      {"a hash that is garbage",
       unguard + "UPDATE ORV_AUDIT SET hash='zz''; DROP' WHERE seq=3",
       {"the chain breaks at record 3: its hash is not a SHA-256 digest"}},
      {"a hash that is a blob",
       unguard + "UPDATE ORV_AUDIT SET hash=x'00ff' WHERE seq=3",
       {"the chain breaks at record 3: its hash is not a SHA-256 digest"}},
      {"a trigger dropped, then a row changed",
       "DROP TRIGGER orv_audit_ACC_MASTER_2008_2009_update; " + petty,
       {"trigger orv_audit_ACC_MASTER_2008_2009_update is missing",
        "row 1 of ACC_MASTER_2008_2009: AM_AccName is \"Petty cash\" in the file but \"Cash in "
        "hand\" by the trail"}},
      {"a row changed with the trigger dropped and put back",
       "DROP TRIGGER orv_audit_ACC_MASTER_2008_2009_update; " + petty + restore,
       {"row 1 of ACC_MASTER_2008_2009: AM_AccName is \"Petty cash\" in the file"}},
      {"a row deleted with the trigger dropped and put back",
       "DROP TRIGGER orv_audit_VOUCHERS_2008_2009_delete; DELETE FROM VOUCHERS_2008_2009 WHERE "
       "V_EntryNo=2; " +
           restore_delete,
       {"row 2 of VOUCHERS_2008_2009 is missing from the file although the trail holds it"}},
      {"a record edited and the chain forged after it",
       unguard + renamed + rehash,
       {"row 1 of ACC_MASTER_2008_2009: AM_AccName is \"Cash in hand\" in the file but \"Cash at "
        "bank\" by the trail"}},
      {"unreadable values with a forged chain",
       unguard + "UPDATE ORV_AUDIT SET new='{\"AM_AccName\":' WHERE seq=" + n + rehash,
       {"the replay diverges at record " + n + ": its values are not readable"}},
      {"a record of a row that never was, with a forged chain",
       unguard + "UPDATE ORV_AUDIT SET row_id=99 WHERE seq=" + n + rehash,
       {"the replay diverges at record " + n +
        ": it updates row 99 of ACC_MASTER_2008_2009, "
        "which the history does not hold"}},
  };
  int i = 0;
  for (const Tampering& c : cases) {
    SCOPED_TRACE(c.name);
    const auto copy = dir_ / ("tampered" + std::to_string(i++) + ".mdb");
    std::filesystem::copy_file(file_, copy);
    const AuditIdentity who;
    ASSERT_EQ(sqlite3_open(copy.c_str(), &db), SQLITE_OK);
    RegisterAuditFunctions(db, &who);
    const int rc = sqlite3_exec(db, c.sql.c_str(), nullptr, nullptr, nullptr);
    EXPECT_EQ(rc, SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);

    const std::string before = Contents(copy);
    const AuditVerifyReport r = VerifyAuditTrail(copy);
    EXPECT_FALSE(r.ok);
    std::vector<std::string> expected = c.expected;
    if (c.sql.starts_with(unguard))
      expected.insert(expected.begin(), {"trigger orv_audit_keep_update is missing",
                                         "trigger orv_audit_keep_delete is missing"});
    ASSERT_EQ(r.problems.size(), expected.size()) << Joined(r.problems);
    for (size_t k = 0; k < expected.size(); ++k)
      EXPECT_NE(r.problems[k].find(expected[k]), std::string::npos) << r.problems[k];
    EXPECT_EQ(Contents(copy), before);  // verification changes nothing
  }
  EXPECT_TRUE(VerifyAuditTrail(file_).ok);
}

TEST_F(AuditTest, VerificationRefusesWhatIsNoTrail) {
  conn_->Close();
  const auto junk = dir_ / "junk.mdb";
  std::ofstream(junk) << std::string(8192, 'x');
  EXPECT_EQ(ErrorNumberOf([&] { VerifyAuditTrail(junk); }), 3343);
  EXPECT_EQ(ErrorNumberOf([&] { VerifyAuditTrail(dir_ / "missing.mdb"); }), 3024);
  ExecAsOtherTool(
      "DROP TRIGGER orv_audit_keep_update; DROP TRIGGER orv_audit_keep_delete; DROP TABLE "
      "ORV_AUDIT");
  EXPECT_NE(ErrorTextOf([&] { VerifyAuditTrail(file_); }).find("has no audit trail"),
            std::string::npos);
}

TEST_F(AuditTest, ListingFiltersAndReadsAsOldToNew) {
  AsDispatch(cn_)->Put("AuditUser", Variant("ravi"));
  MakeHistory();
  AuditFilter f;
  f.table = "acc_master";
  f.key = "1";
  auto records = ListAuditTrail(file_, f);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].action, "insert");
  EXPECT_EQ(records[1].action, "update");
  EXPECT_EQ(records[1].session_user, "ravi");
  ASSERT_EQ(records[1].changes.size(), 1u);
  EXPECT_EQ(records[1].changes[0].old_value, "\"Cash\"");
  EXPECT_EQ(records[1].changes[0].new_value, "\"Cash in hand\"");
  const std::string text = FormatAuditTrail(records, false);
  EXPECT_NE(text.find("AM_AccName: \"Cash\" → \"Cash in hand\""), std::string::npos) << text;
  EXPECT_NE(text.find(" as ravi  update ACC_MASTER_2008_2009 row 1 (key 1)"), std::string::npos)
      << text;

  // One CSV line per column, quoted where the value needs it.
  f = {};
  f.table = "VOUCHERS_2008_2009";
  const std::string csv = FormatAuditTrail(ListAuditTrail(file_, f), true);
  EXPECT_EQ(csv.substr(0, csv.find('\n')),
            "seq,at,os_user,program,session_user,table,row_id,key,action,column,old,new");
  EXPECT_NE(csv.find(",update,V_Remarks,null,\"\"\"it's \\\"\"paid\\\"\",\\nthanks ✓\\t\"\"\"\n"),
            std::string::npos)
      << csv;

  // Times: today holds everything, yesterday and tomorrow nothing; a bad date is refused.
  const std::string today = ListAuditTrail(file_, {}).back().at.substr(0, 10);
  f = {};
  f.from = today;
  f.to = today;
  EXPECT_EQ(ListAuditTrail(file_, f).size(), ListAuditTrail(file_, {}).size());
  f.from = "2999-01-01";
  EXPECT_TRUE(ListAuditTrail(file_, f).empty());
  f = {};
  f.to = "2000-01-01";
  EXPECT_TRUE(ListAuditTrail(file_, f).empty());
  f.to = "last week";
  EXPECT_EQ(ErrorNumberOf([&] { ListAuditTrail(file_, f); }), err::kInvalidArgument);
}

TEST_F(AuditTest, AnOlderDatabaseIsBroughtUnderTheTrailWhenOpened) {
  AddAccount(1, "Cash");
  AddAccount(2, "Bank");
  Exec(
      "Insert into VOUCHERS_2008_2009 (V_Id, V_EntryNo, V_AccId, V_Amt, V_Date) values (7, 1, 1, "
      "9.5, '2008-09-12')");
  conn_->Close();
  EXPECT_TRUE(CheckYearDatabase(file_).warnings.empty());  // on the trail from its first row
  // What a database made before the trail looks like.
  std::string untrail = "DROP TRIGGER orv_audit_keep_update; DROP TRIGGER orv_audit_keep_delete; ";
  for (const TableDef& t : YearTables())
    for (const char* what : {"insert", "update", "delete"})
      untrail += "DROP TRIGGER orv_audit_" + std::string(t.base_name) + "_2008_2009_" + what + "; ";
  for (const char* what : {"insert", "update", "delete"})
    untrail += "DROP TRIGGER orv_audit_ORV_DATABASE_" + std::string(what) + "; ";
  // A table of the old file's own, wider than one function call takes.
  std::string wide = "CREATE TABLE WIDE (c0";
  for (int i = 1; i < 70; ++i) wide += ", c" + std::to_string(i);
  wide += "); INSERT INTO WIDE (c0, c5, c69) VALUES (1, 'x', 2.5), (2, NULL, 'y'); ";
  ExecAsOtherTool(untrail + "DROP TABLE ORV_AUDIT; " + wide);
  CheckReport check = CheckYearDatabase(file_);
  EXPECT_FALSE(check.ok);
  ASSERT_EQ(check.problems.size(), 1u);
  EXPECT_NE(check.problems[0].find("no audit trail"), std::string::npos);

  conn_->Open(ConnectionStringFor(file_), "", "", -1);
  const int64_t rows = Count("ORV_DATABASE") + 3 + 2;
  const auto first = Rows("Select action, new from ORV_AUDIT order by seq limit 1")[0];
  EXPECT_EQ(first[0], Variant("S"));
  EXPECT_EQ(first[1].ToText(),
            "{\"event\":\"brought under the trail\",\"rows\":" + std::to_string(rows) + "}");
  EXPECT_EQ(Count("ORV_AUDIT where action='R'"), rows);
  Exec("Update ACC_MASTER_2008_2009 set AM_AccName='Bank of Baroda' where AM_AccId=2");
  EXPECT_EQ(Last()[0], Variant("U"));
  Exec("Update WIDE set c5='z', c68=0.1 where c0=1");
  EXPECT_EQ(Last()[5], Variant("{\"c5\":\"z\",\"c68\":0.1}"));
  Exec("Delete from WIDE where c0=2");
  EXPECT_EQ(Last()[4], Variant("{\"c0\":2,\"c69\":\"y\"}"));
  conn_->Close();
  conn_->Open(ConnectionStringFor(file_), "", "", -1);  // once only
  EXPECT_EQ(Count("ORV_AUDIT where action='S'"), 1);
  conn_->Close();
  EXPECT_TRUE(CheckYearDatabase(file_).ok) << Joined(CheckYearDatabase(file_).problems);
  // Its trail begins today, after the year's first voucher: worth a warning, not a failure.
  const auto warnings = CheckYearDatabase(file_).warnings;
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("after its first voucher (2008-09-12)"), std::string::npos)
      << warnings[0];
  const AuditVerifyReport r = VerifyAuditTrail(file_);
  EXPECT_TRUE(r.ok) << Joined(r.problems);
}

}  // namespace
}  // namespace orv::db::testing

namespace orv::db::testing {
namespace {

class AuditBatchTest : public AuditTest {
 protected:
  int64_t Mark() { return int64_t(Scalar("Select max(seq) from ORV_AUDIT").ToDouble()); }
  // The records after record `mark`: "action key old → new", one per record.
  std::vector<std::string> After(int64_t mark) {
    std::vector<std::string> out;
    for (const auto& r : Rows("Select action, row_key, old, new from ORV_AUDIT where seq > " +
                              std::to_string(mark) + " order by seq"))
      out.push_back(r[0].ToText() + " " + r[1].ToText() + " " +
                    (r[2].IsNull() ? "-" : r[2].ToText()) + " → " +
                    (r[3].IsNull() ? "-" : r[3].ToText()));
    return out;
  }
  void ExpectVerified() {
    conn_->Close();
    const AuditVerifyReport r = VerifyAuditTrail(file_);
    EXPECT_TRUE(r.ok) << Joined(r.problems);
    conn_->Open(ConnectionStringFor(file_), "", "", -1);
  }
  // Voucher 7 of two legs (row ids 1 and 2) and voucher 8 of one (row id 3), committed.
  void TwoVouchers() {
    Exec("Delete from VOUCHERS_2008_2009");
    conn_->BeginTrans();
    for (const char* row : {"(7, 1, 1, 1.5, 'Dr')", "(7, 2, 3, 1.5, 'Cr')", "(8, 1, 2, 4.0, 'Dr')"})
      Exec(std::string("Insert into VOUCHERS_2008_2009 (V_Id, V_EntryNo, V_AccId, V_Amt, "
                       "V_AmtSign) values ") +
           row);
    conn_->CommitTrans();
  }
};

// What one transaction's changes leave on the trail: one record per row that differs at the
// commit, a delete and an insert of one key folded into an update that moves the row id.
struct BatchCase {
  std::string name;
  std::vector<std::string> sql;      // run in one caller's transaction
  std::vector<std::string> records;  // "action key old → new"
};

TEST_F(AuditBatchTest, EachTransactionRecordsWhatItChangedRowByRow) {
  const std::string resave =
      "Insert into VOUCHERS_2008_2009 (V_Id, V_EntryNo, V_AccId, V_Amt, V_AmtSign) values ";
  const std::vector<BatchCase> cases = {
      {"a resave that changes one amount",
       {"Delete from VOUCHERS_2008_2009 where V_Id=7", resave + "(7, 1, 1, 2.5, 'Dr')",
        resave + "(7, 2, 3, 2.5, 'Cr')"},
       {"U 7 {\"V_Amt\":1.5,\"rowid\":1} → {\"V_Amt\":2.5,\"rowid\":4}",
        "U 7 {\"V_Amt\":1.5,\"rowid\":2} → {\"V_Amt\":2.5,\"rowid\":5}"}},
      {"a resave that changes nothing but the row ids",
       {"Delete from VOUCHERS_2008_2009 where V_Id=7", resave + "(7, 1, 1, 1.5, 'Dr')",
        resave + "(7, 2, 3, 1.5, 'Cr')"},
       {"U 7 {\"rowid\":1} → {\"rowid\":4}", "U 7 {\"rowid\":2} → {\"rowid\":5}"}},
      {"legs saved in another order pair by their values",
       {"Delete from VOUCHERS_2008_2009 where V_Id=7", resave + "(7, 2, 3, 1.5, 'Cr')",
        resave + "(7, 1, 1, 1.5, 'Dr')"},
       {"U 7 {\"rowid\":2} → {\"rowid\":4}", "U 7 {\"rowid\":1} → {\"rowid\":5}"}},
      {"a row changed and changed back",
       {"Update VOUCHERS_2008_2009 set V_Amt=9 where V_Id=8",
        "Update VOUCHERS_2008_2009 set V_Amt=4.0 where V_Id=8"},
       {}},
      {"a row inserted and deleted again",
       {resave + "(9, 1, 1, 1.0, 'Dr')", "Delete from VOUCHERS_2008_2009 where V_Id=9"},
       {}},
      {"two edits of one row are one record from the first value to the last",
       {"Update VOUCHERS_2008_2009 set V_Amt=5 where V_Id=8",
        "Update VOUCHERS_2008_2009 set V_Amt=6, V_Remarks='x' where V_Id=8"},
       {"U 8 {\"V_Amt\":4.0,\"V_Remarks\":null} → {\"V_Amt\":6.0,\"V_Remarks\":\"x\"}"}},
      {"a key changed by an edit",
       {"Update VOUCHERS_2008_2009 set V_Id=9 where V_Id=8"},
       {"U 9 {\"V_Id\":8} → {\"V_Id\":9}"}},
      {"a key changed by a delete and an insert is both",
       {"Delete from VOUCHERS_2008_2009 where V_Id=7 and V_EntryNo=2",
        resave + "(9, 2, 3, 1.5, 'Cr')"},
       {"D 7 {\"V_Id\":7,\"V_AccId\":3,\"V_Amt\":1.5,\"V_AmtSign\":\"Cr\",\"V_EntryNo\":2,"
        "\"V_VchFlag\":0,\"V_Cleared\":0,\"V_Audit\":0} → -",
        "I 9 - → {\"V_Id\":9,\"V_AccId\":3,\"V_Amt\":1.5,\"V_AmtSign\":\"Cr\",\"V_EntryNo\":2,"
        "\"V_VchFlag\":0,\"V_Cleared\":0,\"V_Audit\":0}"}},
      {"a row deleted and its row id taken by a new key is an edit of that row",
       {"Delete from VOUCHERS_2008_2009 where V_Id=8", resave + "(9, 1, 2, 4.0, 'Dr')"},
       {"U 9 {\"V_Id\":8} → {\"V_Id\":9}"}},
      {"a row id given by an edit",
       {"Update VOUCHERS_2008_2009 set rowid=40 where V_Id=8"},
       {"U 8 {\"rowid\":3} → {\"rowid\":40}"}},
      {"rows at both ends of the row ids",
       {"Insert into VOUCHERS_2008_2009 (rowid, V_Id, V_EntryNo, V_AccId) values "
        "(9223372036854775807, 9, 1, 1)",
        "Insert into VOUCHERS_2008_2009 (rowid, V_Id, V_EntryNo, V_AccId) values "
        "(-9223372036854775808, 10, 1, 1)",
        "Update VOUCHERS_2008_2009 set V_Amt=1 where V_Id in (9, 10)"},
       {"I 9 - → {\"V_Id\":9,\"V_AccId\":1,\"V_Amt\":1.0,\"V_EntryNo\":1,\"V_VchFlag\":0,"
        "\"V_Cleared\":0,\"V_Audit\":0}",
        "I 10 - → {\"V_Id\":10,\"V_AccId\":1,\"V_Amt\":1.0,\"V_EntryNo\":1,\"V_VchFlag\":0,"
        "\"V_Cleared\":0,\"V_Audit\":0}"}},
      {"a voucher deleted",
       {"Delete from VOUCHERS_2008_2009 where V_Id=7 and V_EntryNo=2"},
       {"D 7 {\"V_Id\":7,\"V_AccId\":3,\"V_Amt\":1.5,\"V_AmtSign\":\"Cr\",\"V_EntryNo\":2,"
        "\"V_VchFlag\":0,\"V_Cleared\":0,\"V_Audit\":0} → -"}},
  };
  for (const BatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    TwoVouchers();
    const int64_t mark = Mark();
    conn_->BeginTrans();
    for (const std::string& sql : c.sql) Exec(sql);
    EXPECT_EQ(Mark(), mark);  // nothing is written before the commit
    conn_->CommitTrans();
    EXPECT_EQ(After(mark), c.records);
  }
  ExpectVerified();
}

// Every way a change commits through our connection writes its records first; a caller's
// transaction spanning several saves records each of them.
TEST_F(AuditBatchTest, EveryCommitPathWritesTheRecords) {
  struct Path {
    std::string name;
    std::function<void()> write;  // adds account `id`
    std::vector<std::string> accounts;
  };
  int id = 100;
  auto insert = [&](int n) {
    return "Insert into ACC_MASTER_2008_2009 (AM_AccId, AM_AccName, AM_LevelNo, AM_AccType) "
           "values (" +
           std::to_string(n) + ", 'A" + std::to_string(n) + "', 1, 'A')";
  };
  const std::vector<Path> paths = {
      {"a statement outside any transaction", [&] { Exec(insert(id)); }},
      {"a write unit",
       [&] {
         WriteUnit unit(cn_);
         Exec(insert(id));
         unit.Commit();
       }},
      {"the caller's transaction around several units",
       [&] {
         conn_->BeginTrans();
         for (int k = 0; k < 3; ++k) {
           WriteUnit unit(cn_);
           Exec(insert(id + k));
           unit.Commit();
         }
         conn_->CommitTrans();
       }},
      {"BEGIN and COMMIT statements",
       [&] {
         Exec("BEGIN");
         Exec(insert(id));
         Exec("COMMIT");
       }},
      {"END TRANSACTION",
       [&] {
         Exec("begin transaction");
         Exec(insert(id));
         Exec("  end transaction;");
       }},
      {"a savepoint that begins the transaction, released",
       [&] {
         Exec("SAVEPOINT outer_one");
         Exec("SAVEPOINT \"inner\"");
         Exec(insert(id));
         Exec("RELEASE \"inner\"");
         Exec("release savepoint OUTER_ONE");
       }},
      {"a recordset's new row outside any transaction",
       [&] {
         Recordset rs;
         rs.Open("Select * from ACC_MASTER_2008_2009", cn_);
         rs.AddNew();
         rs.SetField("AM_AccId", Variant(int16_t(id)));
         rs.SetField("AM_AccName", Variant("Stock"));
         rs.SetField("AM_LevelNo", Variant(int16_t{1}));
         rs.SetField("AM_AccType", Variant("A"));
         rs.Update();
       }},
  };
  for (const Path& p : paths) {
    SCOPED_TRACE(p.name);
    const int64_t before = Count("ACC_MASTER_2008_2009");
    const int64_t mark = Mark();
    p.write();
    EXPECT_TRUE(sqlite3_get_autocommit(orv::db::SqliteHandleOf(*conn_)));
    const int64_t added = Count("ACC_MASTER_2008_2009") - before;
    EXPECT_GE(added, 1);
    EXPECT_EQ(Count("ORV_AUDIT where seq > " + std::to_string(mark) + " and action='I'"), added);
    id += 10;
  }
  ExpectVerified();
}

// A batch of more records than one insert takes goes in as several, each record with its own
// values in its own place of the chain: deletes, updates and inserts mixed, of different sizes.
TEST_F(AuditBatchTest, ALargeBatchKeepsEachRecordInItsPlace) {
  for (int id = 1; id <= 6; ++id) AddAccount(id, "Account " + std::to_string(id));
  const int64_t mark = Mark();
  conn_->BeginTrans();
  Exec("Delete from ACC_MASTER_2008_2009 where AM_AccId <= 2");
  Exec("Update ACC_MASTER_2008_2009 set AM_AccName=AM_AccName||' renamed' where AM_AccId > 2");
  for (int id = 10; id < 23; ++id) AddAccount(id, std::string(size_t(id), 'x'));
  conn_->CommitTrans();
  std::vector<std::string> expected;
  for (int id = 1; id <= 2; ++id)
    expected.push_back("D " + std::to_string(id) + " {\"AM_AccId\":" + std::to_string(id) +
                       ",\"AM_AccName\":\"Account " + std::to_string(id) +
                       "\",\"AM_LevelNo\":1,\"AM_AccType\":\"A\"} → -");
  for (int id = 3; id <= 6; ++id)
    expected.push_back("U " + std::to_string(id) + " {\"AM_AccName\":\"Account " +
                       std::to_string(id) + "\"} → {\"AM_AccName\":\"Account " +
                       std::to_string(id) + " renamed\"}");
  for (int id = 10; id < 23; ++id)
    expected.push_back("I " + std::to_string(id) + " - → {\"AM_AccId\":" + std::to_string(id) +
                       ",\"AM_AccName\":\"" + std::string(size_t(id), 'x') +
                       "\",\"AM_LevelNo\":1,\"AM_AccType\":\"A\"}");
  EXPECT_EQ(After(mark), expected);
  // Numbered one after another, as the chain's check reads them.
  EXPECT_EQ(int64_t(Scalar("Select max(seq) from ORV_AUDIT").ToDouble()), mark + 19);
  ExpectVerified();
}

// A commit that would pass the recorder (a statement on the engine handle itself) is refused and
// rolled back; so is one whose records cannot be written, until the caller rolls back.
TEST_F(AuditBatchTest, ACommitWithoutItsRecordsIsRefused) {
  sqlite3* db = orv::db::SqliteHandleOf(*conn_);
  const int64_t records = Count("ORV_AUDIT");
  for (const char* sql : {"INSERT INTO ACC_MASTER_2008_2009 (AM_AccId, AM_AccName, AM_LevelNo, "
                          "AM_AccType) VALUES (1, 'Cash', 1, 'A')",
                          "BEGIN; INSERT INTO ACC_MASTER_2008_2009 (AM_AccId, AM_AccName, "
                          "AM_LevelNo, AM_AccType) VALUES (1, 'Cash', 1, 'A'); COMMIT"}) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_CONSTRAINT_COMMITHOOK);
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    EXPECT_EQ(Count("ACC_MASTER_2008_2009"), 0);
  }
  // Through the connection the same statement commits with its record.
  Exec(
      "INSERT INTO ACC_MASTER_2008_2009 (AM_AccId, AM_AccName, AM_LevelNo, AM_AccType) VALUES (1, "
      "'Cash', 1, 'A')");
  EXPECT_EQ(Count("ORV_AUDIT"), records + 1);

  // A value the trail cannot hold: the statement alone leaves nothing; in a caller's
  // transaction the commit fails and only a rollback ends it.
  const std::string blob =
      "INSERT INTO ACC_MASTER_2008_2009 (AM_AccId, AM_AccName, AM_LevelNo, AM_AccType) VALUES (2, "
      "x'00ff', 1, 'A')";
  EXPECT_NE(ErrorTextOf([&] { Exec(blob); }).find("BLOB"), std::string::npos);
  EXPECT_EQ(Count("ACC_MASTER_2008_2009"), 1);
  conn_->BeginTrans();
  Exec(blob);
  EXPECT_NE(ErrorTextOf([&] { conn_->CommitTrans(); }).find("BLOB"), std::string::npos);
  EXPECT_NE(ErrorTextOf([&] { conn_->CommitTrans(); }).find("roll it back"), std::string::npos);
  conn_->RollbackTrans();
  EXPECT_EQ(Count("ACC_MASTER_2008_2009"), 1);
  EXPECT_NE(
      ErrorTextOf([&] { Exec("Update ACC_MASTER_2008_2009 set AM_AccName=x'01'"); }).find("BLOB"),
      std::string::npos);
  Exec("Update ACC_MASTER_2008_2009 set AM_AccName='Cash in hand'");
  EXPECT_EQ(Count("ORV_AUDIT"), records + 2);
  ExpectVerified();
}

// A savepoint rolled back takes back what it changed, and the records show only what stayed.
TEST_F(AuditBatchTest, ARolledBackSavepointLeavesNoRecord) {
  const int64_t mark = Mark();
  conn_->BeginTrans();
  AddAccount(1, "Cash");
  Exec("SAVEPOINT s");
  Exec("Update ACC_MASTER_2008_2009 set AM_AccName='Petty cash' where AM_AccId=1");
  AddAccount(2, "Bank");
  Exec("ROLLBACK TO s");
  AddAccount(3, "Sales");
  Exec("RELEASE s");
  {
    WriteUnit unit(cn_);  // a unit that fails leaves nothing either
    AddAccount(4, "Stock");
  }
  conn_->CommitTrans();
  EXPECT_EQ(
      After(mark),
      (std::vector<std::string>{
          "I 1 - → {\"AM_AccId\":1,\"AM_AccName\":\"Cash\",\"AM_LevelNo\":1,\"AM_AccType\":\"A\"}",
          "I 3 - → "
          "{\"AM_AccId\":3,\"AM_AccName\":\"Sales\",\"AM_LevelNo\":1,\"AM_AccType\":\"A\"}"}));
  ExpectVerified();
}

// A file whose records the recording triggers wrote themselves (the trail's first way) still
// lists, checks and verifies; opened for writing it gets the current triggers and its trail goes
// on from where it was.
TEST_F(AuditBatchTest, AFileWrittenByTheFirstTriggersStillVerifies) {
  conn_->Close();
  const auto file = dir_ / "first.mdb";
  std::filesystem::copy_file(std::filesystem::path(ORV_TEST_DATA) / "trail_written_by_triggers.mdb",
                             file);
  AuditVerifyReport r = VerifyAuditTrail(file);
  EXPECT_TRUE(r.ok) << Joined(r.problems);
  EXPECT_EQ(r.records, 18);
  EXPECT_TRUE(CheckYearDatabase(file).ok) << Joined(CheckYearDatabase(file).problems);
  AuditFilter f;
  f.key = "8";
  const std::string text = FormatAuditTrail(ListAuditTrail(file, f), false);
  EXPECT_NE(text.find("V_Id: 7 → 8"), std::string::npos) << text;
  EXPECT_NE(text.find("rowid: 2 → 40"), std::string::npos) << text;

  conn_->Open(ConnectionStringFor(file), "", "", -1);
  EXPECT_EQ(Count("sqlite_schema where type='trigger' and sql like '%orv_audit_note%'"),
            Count("sqlite_schema where type='trigger' and name like 'orv\\_audit\\_%' escape '\\' "
                  "and name not like 'orv\\_audit\\_keep%' escape '\\'"));
  Exec("Update VOUCHERS_2008_2009 set V_Amt=13 where V_Id=7");
  EXPECT_EQ(Count("ORV_AUDIT"), 19);
  conn_->Close();
  r = VerifyAuditTrail(file);
  EXPECT_TRUE(r.ok) << Joined(r.problems);
  EXPECT_TRUE(CheckYearDatabase(file).ok) << Joined(CheckYearDatabase(file).problems);
  file_ = file;
  conn_->Open(ConnectionStringFor(file_), "", "", -1);
}

// The records the connection writes are those the trail's first triggers wrote, which built each
// record in SQL from the trigger's OLD and NEW rows: the same statements run on two copies of a
// file, one through the connection (the current triggers and the engine's pre-update hook) and
// one through a raw handle whose first triggers write the records themselves, leave the same
// records (all but the time and so the hash, which covers it), and both chains verify.
TEST_F(AuditBatchTest, TheConnectionRecordsWhatTheFirstTriggersRecorded) {
  conn_->Close();
  const auto fixture = std::filesystem::path(ORV_TEST_DATA) / "trail_written_by_triggers.mdb";
  const auto hooked = dir_ / "hooked.mdb", first = dir_ / "first.mdb";
  std::filesystem::copy_file(fixture, hooked);
  std::filesystem::copy_file(fixture, first);
  const std::vector<std::string> statements = {
      "Insert into ACC_MASTER_2008_2009 (AM_AccId, AM_AccName, AM_LevelNo, AM_AccType, "
      "AM_OpeningBal) values (4, 'it''s \"Kotak\"'||char(10)||'₹ ✓', 2, 'L', 0.1)",
      "Update ACC_MASTER_2008_2009 set AM_AccName='CASH IN HAND', AM_Alias='petty', "
      "AM_OpeningBal=-2.5e-300 where AM_AccId=1",
      "Update ACC_MASTER_2008_2009 set AM_Alias=NULL where AM_AccId=1",
      "Update ACC_MASTER_2008_2009 set AM_AccName=AM_AccName where AM_AccId=1",      // no change
      "Update ACC_MASTER_2008_2009 set AM_AccName='cash in hand' where AM_AccId=1",  // case only
      "Update VOUCHERS_2008_2009 set V_Amt=V_Amt*3, V_Remarks=NULL",                 // two rows
      "Update VOUCHERS_2008_2009 set V_Id=9 where V_Id=8",                           // the key
      "Update VOUCHERS_2008_2009 set rowid=41 where rowid=40",                       // the row id
      "Insert into VOUCHERS_2008_2009 (V_Id, V_EntryNo, V_AccId, V_Amt, V_VchFlag) values (10, 1, "
      "4, 9007199254740993, 1)",
      "Delete from VOUCHERS_2008_2009 where V_Id=7",
      "Delete from ACC_MASTER_2008_2009 where AM_AccId=4",
  };
  conn_->Open(ConnectionStringFor(hooked), "", "", -1);
  for (const std::string& sql : statements) Exec(sql);
  conn_->Close();

  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(first.c_str(), &raw), SQLITE_OK);
  AuditIdentity who;
  RegisterAuditFunctions(raw, &who);
  for (const std::string& sql : statements)
    EXPECT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(raw) << " [" << sql << "]";
  sqlite3_close(raw);

  auto records = [&](const std::filesystem::path& f) {
    file_ = f;
    conn_->Open(ConnectionStringFor(f), "", "", -1);
    auto rows = Rows(
        "Select seq, os_user, program, session_user, tbl, row_id, typeof(row_key), row_key, "
        "action, old, new from ORV_AUDIT where seq > 18 order by seq");
    conn_->Close();
    return rows;
  };
  const auto expected = records(first);
  EXPECT_EQ(expected.size(), 11u);  // the two-row update is two records; the no-change none
  EXPECT_EQ(records(hooked), expected);
  for (const auto& f : {hooked, first}) {
    SCOPED_TRACE(f.filename().string());
    const AuditVerifyReport r = VerifyAuditTrail(f);
    EXPECT_TRUE(r.ok) << Joined(r.problems);
    EXPECT_EQ(r.records, 29);
  }
  conn_->Open(ConnectionStringFor(file_), "", "", -1);
}

// The engine's hook sees every change, including those a savepoint or a failed statement takes
// back afterwards; what the commit records is only what stayed, whatever came after the undo.
TEST_F(AuditBatchTest, ChangesTakenBackLeaveNoRecordWhateverFollows) {
  const std::string amount = "Update VOUCHERS_2008_2009 set V_Amt=";
  const std::vector<BatchCase> cases = {
      {"an edit rolled back, then the row edited again",
       {"SAVEPOINT s", amount + "9 where V_Id=8", "ROLLBACK TO s", "RELEASE s",
        amount + "5 where V_Id=8"},
       {"U 8 {\"V_Amt\":4.0} → {\"V_Amt\":5.0}"}},
      {"a delete rolled back, then the row edited",
       {"SAVEPOINT s", "Delete from VOUCHERS_2008_2009 where V_Id=8", "ROLLBACK TO s", "RELEASE s",
        amount + "6 where V_Id=8"},
       {"U 8 {\"V_Amt\":4.0} → {\"V_Amt\":6.0}"}},
      {"an insert rolled back and its row id taken by another",
       {"SAVEPOINT s",
        "Insert into VOUCHERS_2008_2009 (V_Id, V_EntryNo, V_AccId, V_Amt) values (9, 1, 1, 1.0)",
        "ROLLBACK TO s", "RELEASE s",
        "Insert into VOUCHERS_2008_2009 (V_Id, V_EntryNo, V_AccId, V_Amt) values (10, 1, 2, 2.0)"},
       {"I 10 - → {\"V_Id\":10,\"V_AccId\":2,\"V_Amt\":2.0,\"V_EntryNo\":1,\"V_VchFlag\":0,"
        "\"V_Cleared\":0,\"V_Audit\":0}"}},
      {"nested savepoints, the inner one rolled back",
       {"SAVEPOINT a", amount + "7 where V_Id=8", "SAVEPOINT b", amount + "8 where V_Id=7",
        "Delete from VOUCHERS_2008_2009 where V_Id=8", "ROLLBACK TO b", "RELEASE a"},
       {"U 8 {\"V_Amt\":4.0} → {\"V_Amt\":7.0}"}},
      {"everything rolled back to the outer savepoint",
       {"SAVEPOINT a", amount + "7", "Delete from VOUCHERS_2008_2009 where V_Id=7", "ROLLBACK TO a",
        "RELEASE a"},
       {}},
  };
  for (const BatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    TwoVouchers();
    const int64_t mark = Mark();
    conn_->BeginTrans();
    for (const std::string& sql : c.sql) Exec(sql);
    conn_->CommitTrans();
    EXPECT_EQ(After(mark), c.records);
  }
  // A statement the engine refuses halfway (the second row breaks the key) has changed nothing,
  // though the hook saw its first row change.
  TwoVouchers();
  const int64_t mark = Mark();
  conn_->BeginTrans();
  EXPECT_FALSE(
      ErrorTextOf([&] { Exec("Update VOUCHERS_2008_2009 set V_EntryNo=1 where V_Id=7"); }).empty());
  Exec(amount + "3 where V_Id=8");
  conn_->CommitTrans();
  EXPECT_EQ(After(mark), (std::vector<std::string>{"U 8 {\"V_Amt\":4.0} → {\"V_Amt\":3.0}"}));
  ExpectVerified();
}

// A column added to a table after its rows were stored: the engine's hook hands over NULL for
// it, where the row reads as the column's default; the trigger passes the old values of such
// columns, so the records show what the rows read. (The replay cannot follow them: a record
// leaves out a NULL, so the rows recorded before the column came read as NULL there.)
TEST_F(AuditBatchTest, AColumnAddedWithADefaultIsRecordedAsTheRowsRead) {
  TwoVouchers();
  Exec("Alter table VOUCHERS_2008_2009 add column V_Branch TEXT DEFAULT 'HO'");
  Exec("Alter table VOUCHERS_2008_2009 add column V_Rate REAL DEFAULT 1.5");
  const int64_t mark = Mark();
  Exec("Update VOUCHERS_2008_2009 set V_Amt=5 where V_Id=8");
  Exec("Update VOUCHERS_2008_2009 set V_Branch='BR' where V_Id=7 and V_EntryNo=1");
  Exec("Delete from VOUCHERS_2008_2009 where V_Id=7 and V_EntryNo=2");
  EXPECT_EQ(After(mark),
            (std::vector<std::string>{
                "U 8 {\"V_Amt\":4.0} → {\"V_Amt\":5.0}",
                "U 7 {\"V_Branch\":\"HO\"} → {\"V_Branch\":\"BR\"}",
                "D 7 {\"V_Id\":7,\"V_AccId\":3,\"V_Amt\":1.5,\"V_AmtSign\":\"Cr\",\"V_EntryNo\":2,"
                "\"V_VchFlag\":0,\"V_Cleared\":0,\"V_Audit\":0,\"V_Branch\":\"HO\",\"V_Rate\":1.5} "
                "→ -"}));

  // More columns with a default than one call of the trigger names: every call counts.
  Exec("Create table MANY (k INTEGER)");
  Exec("Insert into MANY (k) values (1)");
  for (int c = 0; c < 65; ++c)
    Exec("Alter table MANY add column d" + std::to_string(c) + " INTEGER DEFAULT " +
         std::to_string(c + 100));
  const int64_t wide = Mark();
  Exec("Update MANY set k=2");
  EXPECT_EQ(After(wide), (std::vector<std::string>{"U 2 {\"k\":1} → {\"k\":2}"}));
}

// A file whose recording triggers pass every old value to orv_audit_note (the trail's second
// triggers) is a file with a whole trail: its changes are recorded as the current triggers' are,
// and the first write-open makes its triggers the current ones.
TEST_F(AuditBatchTest, TheSecondTriggersStillRecordAndAreRenewed) {
  const std::string t = "REFERENCE_2008_2009";
  const std::string head = "CREATE TRIGGER \"orv_audit_" + t + "_";
  const std::string on = " ON \"" + t + "\" FOR EACH ROW BEGIN SELECT orv_audit_note('" + t + "', ";
  const std::string old = "0, OLD.\"R_Id\", OLD.\"R_Name\", OLD.\"R_Active\"); END";
  Exec("Insert into REFERENCE_2008_2009 (R_Id, R_Name) values (1, 'Ravi')");
  const int64_t mark = Mark();
  conn_->Close();
  ExecAsOtherTool("DROP TRIGGER \"orv_audit_" + t + "_update\"; DROP TRIGGER \"orv_audit_" + t +
                  "_delete\"; " + head + "update\" AFTER UPDATE" + on +
                  "'U', OLD.rowid, NEW.rowid, " + old + "; " + head + "delete\" AFTER DELETE" + on +
                  "'D', OLD.rowid, NULL, " + old);
  EXPECT_TRUE(CheckYearDatabase(file_).ok) << Joined(CheckYearDatabase(file_).problems);

  // Written through a handle that does not renew them: the records are as ever.
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(file_.c_str(), &raw), SQLITE_OK);
    AuditRecorder recorder;
    recorder.Attach(raw);
    for (const char* sql : {"BEGIN", "Update REFERENCE_2008_2009 set R_Name='Ravi K' where R_Id=1",
                            "Delete from REFERENCE_2008_2009 where R_Id=1"}) {
      EXPECT_EQ(sqlite3_exec(raw, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    }
    recorder.WriteRecords();
    EXPECT_EQ(sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    recorder.Detach();
    sqlite3_close(raw);
  }
  conn_->Open(ConnectionStringFor(file_), "", "", -1);
  EXPECT_EQ(After(mark),
            (std::vector<std::string>{"D 1 {\"R_Id\":1,\"R_Name\":\"Ravi\",\"R_Active\":0} → -"}));
  EXPECT_EQ(Count("sqlite_schema where type='trigger' and name like 'orv\\_audit\\_REFERENCE%' "
                  "escape '\\' and sql like '%OLD.\"R_Name\"%'"),
            0);
  Exec("Insert into REFERENCE_2008_2009 (R_Id, R_Name) values (2, 'Asha')");
  Exec("Update REFERENCE_2008_2009 set R_Name='Asha R' where R_Id=2");
  EXPECT_EQ(Last()[4].ToText(), "{\"R_Name\":\"Asha\"}");
  ExpectVerified();
}

}  // namespace
}  // namespace orv::db::testing

namespace orv::db::testing {
namespace {

// Another tool adds columns with a default to a table that has rows: the rows stored before
// read the default, though no record names it, and the check and the replay accept that; our
// connection then goes on writing to the file, which still verifies. A value stored behind the
// trail in such a column is still found.
TEST_F(AuditTest, ColumnsAddedByAnotherToolStillVerify) {
  const std::string add =
      "ALTER TABLE VOUCHERS_2008_2009 ADD COLUMN V_Branch TEXT DEFAULT 'HO'; "
      "ALTER TABLE VOUCHERS_2008_2009 ADD COLUMN V_Rate REAL DEFAULT 2; ";
  const std::string behind = "DROP TRIGGER \"orv_audit_VOUCHERS_2008_2009_update\"; ";
  struct Case {
    std::string name, sql;
    std::string problem;  // a text the report must hold; empty for a clean file
  };
  const std::vector<Case> cases = {
      {"columns with a default added", add, ""},
      {"a value other than the default stored behind the trail",
       add + behind + "UPDATE VOUCHERS_2008_2009 SET V_Branch='XX' WHERE rowid=1",
       "V_Branch is \"XX\" in the file but null by the trail"},
      {"a column without a default added and filled behind the trail",
       "ALTER TABLE VOUCHERS_2008_2009 ADD COLUMN V_Note TEXT; " + behind +
           "UPDATE VOUCHERS_2008_2009 SET V_Note='HO' WHERE rowid=2",
       "V_Note is \"HO\" in the file but null by the trail"},
  };
  MakeHistory();
  const auto history = dir_ / "history.mdb";
  std::filesystem::copy_file(file_, history);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::copy_file(history, file_, std::filesystem::copy_options::overwrite_existing);
    ExecAsOtherTool(c.sql);
    const AuditVerifyReport r = VerifyAuditTrail(file_);
    if (c.problem.empty()) {
      EXPECT_TRUE(r.ok) << Joined(r.problems);
      EXPECT_TRUE(CheckYearDatabase(file_).ok) << Joined(CheckYearDatabase(file_).problems);
    } else {
      EXPECT_FALSE(r.ok);
      EXPECT_NE(Joined(r.problems).find(c.problem), std::string::npos) << Joined(r.problems);
    }
  }

  // Written to after the columns came: a row stored before them changed, one added, one deleted.
  std::filesystem::copy_file(history, file_, std::filesystem::copy_options::overwrite_existing);
  ExecAsOtherTool(add);
  conn_->Open(ConnectionStringFor(file_), "", "", -1);
  Exec("Update VOUCHERS_2008_2009 set V_Amt=2.5 where V_Id=7 and V_EntryNo=1");
  Exec("Update VOUCHERS_2008_2009 set V_Branch='BR' where V_Id=7 and V_EntryNo=2");
  Exec("Insert into VOUCHERS_2008_2009 (V_Id, V_EntryNo, V_AccId, V_Amt) values (8, 1, 1, 4.0)");
  Exec("Delete from VOUCHERS_2008_2009 where V_Id=7 and V_EntryNo=1");
  conn_->Close();
  const AuditVerifyReport r = VerifyAuditTrail(file_);
  EXPECT_TRUE(r.ok) << Joined(r.problems);
  conn_->Open(ConnectionStringFor(file_), "", "", -1);
}

}  // namespace
}  // namespace orv::db::testing
