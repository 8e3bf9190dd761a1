#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "orv/db/recordset.h"
#include "test_support.h"

namespace orv::db::testing {
namespace {

using SchemaTest = YearDatabaseTest;

TEST_F(SchemaTest, CreatedFileIsPrivateAndPassesTheCheck) {
  struct stat st {};
  ASSERT_EQ(stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
  const CheckReport r = CheckYearDatabase(file_);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.row_counts.size(), YearTables().size());
  EXPECT_EQ(ErrorNumberOf([&] { CreateYearDatabase(file_, 2008, 2009); }), 3204);
}

TEST_F(SchemaTest, EveryNameAnswersInAnyLetterCase) {
  for (const TableDef& t : YearTables()) {
    for (const std::string& table : {std::string(t.base_name), [&] {
                                       std::string s(t.base_name);
                                       for (char& c : s) c = char(std::tolower(c));
                                       return s;
                                     }()}) {
      std::string sql = "Select ";
      for (size_t i = 0; i < t.columns.size(); ++i) {
        std::string col(t.columns[i].name);
        for (char& c : col) c = char(std::toupper(c));
        sql += (i ? "," : "") + col;
      }
      sql += " from " + table + "_2008_2009";
      EXPECT_EQ(ErrorNumberOf([&] { Scalar(sql); }), err::kNoCurrentRecord) << sql;
    }
  }
  // Texts compare without regard to case, as the original engine did.
  conn_->Execute(
      "Insert into ITEMS_2008_2009 (IM_ItemId, IM_ItemName, IM_GrpFlag) values (1,'a','I')");
  EXPECT_EQ(Scalar("Select count(*) from Items_2008_2009 where IM_GrpFlag='i'").ToInt32(), 1);
}

TEST_F(SchemaTest, BalanceRowsTakeValuesInColumnOrder) {
  conn_->Execute("Insert into ACC_BALANCE_2008_2009 values (15,'200804',0,0)");
  EXPECT_EQ(Scalar("Select AB_Month from ACC_BALANCE_2008_2009 where AB_AccId=15"),
            Variant("200804"));
  // The (account, month) index is not unique: the months an edit left behind under an old id
  // stay beside those of a new account of that id. Lookups still go through the index.
  conn_->Execute("Insert into ACC_BALANCE_2008_2009 values (15,'200804',0,0)");
  EXPECT_EQ(Count("ACC_BALANCE_2008_2009 where AB_AccId=15 and AB_Month='200804'"), 2);
  const Variant plan = Rows(
      "Explain Query Plan Select * from ACC_BALANCE_2008_2009 where AB_AccId=15 and "
      "AB_Month='200804'")[0][3];
  EXPECT_NE(plan.JoinText().find("USING INDEX"), std::string::npos) << plan.JoinText();
}

TEST_F(SchemaTest, CheckFindsMissingPiecesAndDamage) {
  // Another tool removes a table and a column (our connection refuses to: the audit trail's
  // triggers go with them).
  conn_->Close();
  ExecAsOtherTool(
      "Drop table STOCK_2008_2009; Drop trigger orv_audit_ITEMS_2008_2009_insert; "
      "Drop trigger orv_audit_ITEMS_2008_2009_update; Drop trigger "
      "orv_audit_ITEMS_2008_2009_delete; Alter table ITEMS_2008_2009 drop column IM_CutAverage");
  CheckReport r = CheckYearDatabase(file_);
  EXPECT_FALSE(r.ok);
  ASSERT_EQ(r.problems.size(), 5u);
  for (int i = 0; i < 3; ++i)
    EXPECT_NE(r.problems[size_t(i)].find("orv_audit_ITEMS_2008_2009_"), std::string::npos);
  EXPECT_NE(r.problems[3].find("ITEMS_2008_2009.IM_CutAverage"), std::string::npos);
  EXPECT_NE(r.problems[4].find("STOCK_2008_2009"), std::string::npos);

  const auto junk = dir_ / "junk.mdb";
  std::ofstream(junk) << std::string(8192, 'x');
  EXPECT_FALSE(CheckYearDatabase(junk).ok);
  EXPECT_FALSE(CheckYearDatabase(dir_ / "missing.mdb").ok);

  // A damaged page: overwrite the middle of a copy of the file.
  const auto damaged = dir_ / "damaged.mdb";
  std::filesystem::copy_file(file_, damaged);
  {
    std::fstream f(damaged, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(4096 * 3);
    const std::string garbage(4096, '\x5a');
    f.write(garbage.data(), garbage.size());
  }
  EXPECT_FALSE(CheckYearDatabase(damaged).ok);
}

// Files the components cannot rely on although every table is there: the check names what is
// wrong with each. It reads the file without writing it and leaves no -wal or -shm beside it.
TEST_F(SchemaTest, CheckFindsWhatTheComponentsCannotRelyOn) {
  conn_->Close();
  struct Case {
    const char* what;
    std::vector<std::string> tamper;  // statements run on a copy of the file
    const char* problem;              // a piece of the one problem reported
  };
  const Case cases[] = {
      {"nothing changed", {}, nullptr},
      {"password check value altered",
       {"Update ORV_DATABASE set value='0123456789abcdef' where key='password'"},
       "database password"},
      {"unique key dropped",
       {"Drop index ACC_MASTER_2008_2009_key1"},
       "missing unique key ACC_MASTER_2008_2009 (AM_AccId)"},
      {"unique key made a plain index",
       {"Drop index VOUCHERS_2008_2009_key1",
        "Create index v_key on VOUCHERS_2008_2009 (V_Id, V_EntryNo)"},
       "missing unique key VOUCHERS_2008_2009 (V_Id, V_EntryNo)"},
      {"unique key over a column less",
       {"Drop index VOUCHERS_2008_2009_key1",
        "Create unique index v_key on VOUCHERS_2008_2009 (V_Id)"},
       "missing unique key VOUCHERS_2008_2009 (V_Id, V_EntryNo)"},
      {"index dropped",
       {"Drop index STOCK_2008_2009_ix1"},
       "missing index STOCK_2008_2009 (S_AcctId)"},
      {"month index dropped",
       {"Drop index ACC_BALANCE_2008_2009_ix1"},
       "missing index ACC_BALANCE_2008_2009 (AB_AccId, AB_Month)"},
      // Accepted: an index under another name, a unique month index of an older file.
      {"key recreated under another name",
       {"Drop index ITEMS_2008_2009_key1",
        "Create unique index renamed on ITEMS_2008_2009 (IM_ItemId)"},
       nullptr},
      {"unique month index of an older file",
       {"Drop index ACC_BALANCE_2008_2009_ix1",
        "Create unique index old_key on ACC_BALANCE_2008_2009 (AB_AccId, AB_Month)"},
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto copy = dir_ / "copy" / "ACME" / "ACME_2008_2009.mdb";
    std::filesystem::remove_all(dir_ / "copy");
    std::filesystem::create_directories(copy.parent_path());
    std::filesystem::copy_file(file_, copy);
    {
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
      // Another tool that does not fire triggers: the audit trail's replay finds such changes,
      // the check finds what it looks for.
      sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
      for (const std::string& sql : c.tamper)
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
      sqlite3_close_v2(db);
    }
    const std::string bytes = [&] {
      std::ifstream in(copy, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    const CheckReport r = CheckYearDatabase(copy);
    if (c.problem) {
      EXPECT_FALSE(r.ok);
      ASSERT_EQ(r.problems.size(), 1u) << ::testing::PrintToString(r.problems);
      EXPECT_NE(r.problems[0].find(c.problem), std::string::npos) << r.problems[0];
    } else {
      EXPECT_TRUE(r.ok) << ::testing::PrintToString(r.problems);
    }
    EXPECT_FALSE(std::filesystem::exists(copy.string() + "-wal"));
    EXPECT_FALSE(std::filesystem::exists(copy.string() + "-shm"));
    std::ifstream in(copy, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes) << "the check wrote";
  }
}

// Another year's file under this year's name: every table has the right columns for its own
// year, but the company would open it for this one.
TEST_F(SchemaTest, CheckFindsAnotherYearsFileUnderThisYearsName) {
  const auto other = dir_ / "other" / "ACME_2009_2010.mdb";
  CreateYearDatabase(other, 2009, 2010);
  EXPECT_TRUE(CheckYearDatabase(other).ok);
  const auto renamed = dir_ / "other" / "ACME_2008_2009.mdb";
  std::filesystem::rename(other, renamed);
  const CheckReport r = CheckYearDatabase(renamed);
  EXPECT_FALSE(r.ok);
  ASSERT_EQ(r.problems.size(), 1u) << ::testing::PrintToString(r.problems);
  EXPECT_NE(r.problems[0].find("named for the year 2008-2009 but holds the year 2009-2010"),
            std::string::npos)
      << r.problems[0];
  // A name without a year pair says nothing about the year.
  const auto backup = dir_ / "other" / "backup.mdb";
  std::filesystem::rename(renamed, backup);
  EXPECT_TRUE(CheckYearDatabase(backup).ok);
}

// A file in use is checked through its log, and its log files stay as its user left them.
TEST_F(SchemaTest, CheckOfAFileInUseReadsItsLog) {
  conn_->Execute("Insert into STOCK_2008_2009 values (1,1,1,Null)");
  ASSERT_TRUE(std::filesystem::exists(file_.string() + "-wal"));
  const CheckReport r = CheckYearDatabase(file_);
  EXPECT_TRUE(r.ok) << ::testing::PrintToString(r.problems);
  bool counted = false;
  for (const auto& [table, rows] : r.row_counts)
    if (table == "STOCK_2008_2009") counted = rows == 1;
  EXPECT_TRUE(counted);
  conn_->Execute("Insert into STOCK_2008_2009 values (2,1,1,Null)");
  EXPECT_EQ(Count("STOCK_2008_2009"), 2);
}

}  // namespace
}  // namespace orv::db::testing
