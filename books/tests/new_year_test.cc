// NewYear: the next year's database with the balances carried forward, and the refusals that
// leave no new year behind and this year as it was. The same cases run on a file and, under the
// label pg, on a PostgreSQL server (the next year is then the company's next schema).
#include <unistd.h>

#include <fstream>

#include "fixture.h"
#include "orv/db/recordset.h"
#include "orv/db/sql.h"

namespace orv::books::testing {
namespace {

class NewYearTest : public BooksTest {
 protected:
  void SetUp() override {
    BooksTest::SetUp();
    if (db::testing::OnServer() && !IsSkipped()) db::testing::DropYearSchema(NextFile());
  }
  void TearDown() override {
    if (db::testing::OnServer() && !file_.empty()) db::testing::DropYearSchema(NextFile());
    BooksTest::TearDown();
  }

  // The data path given to NewYear: the temporary folder, or the server's URI.
  std::string DataPath() { return db::testing::OnServer() ? dir_.string() : dir_.string() + "/"; }
  // Where the next year is: the file beside this one, or the company's schema for 2009-2010.
  std::filesystem::path NextFile() {
    if (!db::testing::OnServer()) return dir_ / "ACME" / "ACME_2009_2010.mdb";
    std::string at = file_.string();
    return at.replace(at.size() - 4, 4, "2010").replace(at.size() - 9, 4, "2009");
  }
  // Whether the next year exists (a schema is never made by opening it).
  bool NextExists() {
    if (!db::testing::OnServer()) return std::filesystem::exists(NextFile());
    return ErrorNumberOf([&] { OpenNext(); }) != 3024;
  }

  // A connection to the new year's file.
  Variant OpenNext() {
    Variant cn(db::NewConnection());
    db::ConnectionOf(cn).Open(db::ConnectionStringFor(NextFile()), "", "", -1);
    return cn;
  }
  static std::vector<std::vector<Variant>> RowsOn(const Variant& cn, const std::string& sql) {
    db::Recordset rs;
    rs.Open(sql, cn);
    std::vector<std::vector<Variant>> rows;
    for (; !rs.Eof(); rs.MoveNext()) {
      auto& row = rows.emplace_back();
      for (int i = 0; i < rs.FieldCount(); ++i) row.push_back(rs.Field(i));
    }
    return rows;
  }
  // AM_OpeningBal and AM_OpeningBalSign of an account in the new year.
  std::pair<double, std::string> NextOpening(const Variant& cn, int id) {
    const auto rows = RowsOn(cn,
                             "Select AM_OpeningBal, AM_OpeningBalSign from "
                             "ACC_MASTER_2009_2010 where AM_AccId=" +
                                 std::to_string(id));
    if (rows.size() != 1) return {-1, "missing"};
    return {rows[0][0].ToDouble(), rows[0][1].ToText()};
  }
};

TEST_F(NewYearTest, CarriesBalanceSheetAccountsAndTheProfitForward) {
  SmallBook();
  Exec("Insert into ACC_DETAILS_2008_2009 (AD_AccId, AD_Email) values (10, 'cash@example.in')");
  // Item rows: a group, a brand, and an item whose closing quantity opens the new year.
  Exec(
      "Insert into ITEMS_2008_2009 (IM_ItemId, IM_ItemName, IM_GrpFlag, IM_GrpNo) values "
      "(1, 'Hosiery', 'G', 0)");
  Exec("Insert into ITEMS_2008_2009 (IM_ItemId, IM_ItemName, IM_GrpFlag) values (101, 'Lux', 'B')");
  Exec(
      "Insert into ITEMS_2008_2009 (IM_ItemId, IM_ItemName, IM_GrpFlag, IM_GrpNo, IM_OpeningBal, "
      "IM_ClosingBal, IM_BrandId, IM_Remarks) values (1001, 'Vest', 'I', 1, 240, 96.5, 101, "
      "'x''y')");
  const std::string before = Dump();

  const Variant path = NewYear(DataPath(), 20);
  EXPECT_EQ(path.ToText(), NextFile().string());
  EXPECT_EQ(Dump(), before);  // this year's file is only read

  const Variant next = OpenNext();
  // Cash 1300 Dr; capital 1000 Cr plus the year's profit of 300 (sales 500, rent 200); income
  // and expense accounts open at 0 with their sign texts; groups at 0.
  EXPECT_EQ(NextOpening(next, 10), (std::pair<double, std::string>{1300, "Dr"}));
  EXPECT_EQ(NextOpening(next, 20), (std::pair<double, std::string>{1300, "Cr"}));
  EXPECT_EQ(NextOpening(next, 30), (std::pair<double, std::string>{0, "Cr"}));
  EXPECT_EQ(NextOpening(next, 40), (std::pair<double, std::string>{0, "Dr"}));
  EXPECT_EQ(NextOpening(next, 1), (std::pair<double, std::string>{0, "Dr"}));
  EXPECT_EQ(
      RowsOn(next, "Select count(*) from ACC_BALANCE_2009_2010 where AB_Dr=0 and AB_Cr=0")[0][0]
          .ToInt32(),
      8 * 12);
  EXPECT_EQ(
      RowsOn(next, "Select min(AB_Month), max(AB_Month) from ACC_BALANCE_2009_2010")[0][1].ToText(),
      "201003");
  EXPECT_EQ(RowsOn(next, "Select AD_Email from ACC_DETAILS_2009_2010")[0][0].ToText(),
            "cash@example.in");
  const auto items =
      RowsOn(next,
             "Select IM_ItemId, IM_OpeningBal, IM_ClosingBal, IM_BrandId, IM_Remarks from "
             "ITEMS_2009_2010 order by IM_ItemId");
  ASSERT_EQ(items.size(), 3u);
  EXPECT_TRUE(items[0][1].IsNull());  // rows that are not items keep what they had
  EXPECT_EQ(items[2][1].ToDouble(), 96.5);
  EXPECT_EQ(items[2][2].ToDouble(), 96.5);
  EXPECT_EQ(items[2][3].ToDouble(), 101);
  EXPECT_EQ(items[2][4].ToText(), "x'y");
  EXPECT_EQ(RowsOn(next, "Select count(*) from VOUCHERS_2009_2010")[0][0].ToInt32(), 0);
}

TEST_F(NewYearTest, ALossIsCarriedAsADebit) {
  SmallBook();
  AddRow(3, 1, 40, "2008-12-01", 800, "Dr", "Payment");
  AddRow(3, 2, 10, "2008-12-01", 800, "Cr", "Payment");
  NewYear(DataPath(), 20);
  const Variant next = OpenNext();
  // Profit 500 - 1000 = a loss of 500 against capital 1000 Cr: 500 Cr.
  EXPECT_EQ(NextOpening(next, 20), (std::pair<double, std::string>{500, "Cr"}));
  EXPECT_EQ(NextOpening(next, 10), (std::pair<double, std::string>{500, "Dr"}));
}

TEST_F(NewYearTest, IncomeAndExpenseTypesAreKnownWhateverTheirSpelling) {
  struct Case {
    const char* type;
    bool profit_and_loss;
  };
  const Case cases[] = {{"Income", true},     {"incomes", true},    {"EXPENSE", true},
                        {" Expenses ", true}, {"Assets", false},    {"Liability", false},
                        {"Capital", false},   {"Income Tax", false}};
  int id = 100;
  SmallBook();
  for (const Case& c : cases) {
    // Each account receives 10 from the capital account.
    AddAccount(++id, c.type, "L", 0, c.type, 0, "Dr");
    AddRow(id, 1, id, "2008-11-01", 10, "Dr");
    AddRow(id, 2, 20, "2008-11-01", 10, "Cr");
  }
  NewYear(DataPath(), 20);
  const Variant next = OpenNext();
  id = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(NextOpening(next, ++id).first, c.profit_and_loss ? 0 : 10);
  }
}

TEST_F(NewYearTest, RefusalsLeaveNoNewFileAndThisYearUntouched) {
  SmallBook();
  // A folder with a file in it; on a server run the data folder is the URI, so one of its own.
  const std::filesystem::path folder =
      db::testing::OnServer() ? std::filesystem::temp_directory_path() /
                                    ("orv-books-new-year-" + std::to_string(::getpid()))
                              : dir_;
  std::filesystem::create_directories(folder);
  struct RemoveFolder {
    std::filesystem::path path;
    ~RemoveFolder() {
      if (db::testing::OnServer()) std::filesystem::remove_all(path);
    }
  } remove_folder{folder};
  std::ofstream(folder / "a-file") << "x";
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string data_path;
    int profit;
    int number;
    const char* message;
  };
  std::vector<Case> cases = {
      {"no account for the profit", [] {}, DataPath(), 0, 5, "profit of 300 needs an account"},
      {"unknown profit account", [] {}, DataPath(), 99, 5, "no account 99"},
      {"income account", [] {}, DataPath(), 30, 5, "must be a balance-sheet account"},
      {"group", [] {}, DataPath(), 2, 5, "must be a balance-sheet account"},
      {"data path is a file", [] {}, (folder / "a-file").string(), 20, 3044, "is a file"},
      {"no such folder", [] {}, (folder / "nowhere/").string(), 20, 3044, "no such data folder"},
  };
  // A new year goes to a place of the kind this year is in: rows are copied within one engine.
  if (db::testing::OnServer()) {
    cases.push_back({"a data folder for a server's year", [] {}, folder.string() + "/", 20, 5,
                     "made on a server"});
    cases.push_back({"a server that is not there", [] {}, "postgresql://orv@/orvtest?host=/nowhere",
                     20, 3151, "/nowhere"});
  } else {
    cases.push_back({"a server's URI for a file's year", [] {},
                     "postgresql://orv@/orvtest?host=/nowhere", 20, 5,
                     "made in a data folder, not on a PostgreSQL server"});
  }
  cases.push_back({"unbalanced", [&] { AddRow(9, 1, 10, "2008-08-01", 5, "Dr"); }, DataPath(), 20,
                   3000, "does not balance"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    const std::string before = Dump();
    const auto call = [&] { NewYear(c.data_path, c.profit); };
    EXPECT_EQ(ErrorNumberOf(call), c.number);
    const std::string text = ErrorTextOf(call);
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
    EXPECT_FALSE(NextExists());
    EXPECT_EQ(Dump(), before);
  }
}

TEST_F(NewYearTest, AFailureMidwayRemovesTheNewYearItMade) {
  SmallBook();
  // Two items with one id: this year lost its key on IM_ItemId, the new year has it, so the
  // copy fails at the second row, after the chart went across.
  Exec("Drop index ITEMS_2008_2009_key1");
  Exec("Insert into ITEMS_2008_2009 (IM_ItemId, IM_ItemName, IM_GrpFlag) values (7, 'a', 'I')");
  Exec("Insert into ITEMS_2008_2009 (IM_ItemId, IM_ItemName, IM_GrpFlag) values (7, 'b', 'I')");
  const std::string before = Dump();
  EXPECT_EQ(ErrorNumberOf([&] { NewYear(DataPath(), 20); }), 3022);
  EXPECT_FALSE(NextExists());
  EXPECT_EQ(Dump(), before);
  // Nothing of the failed attempt stands in the way of the next one.
  Exec("Delete from ITEMS_2008_2009 where IM_ItemName='b'");
  EXPECT_EQ(NewYear(DataPath(), 20).ToText(), NextFile().string());
  EXPECT_EQ(NextOpening(OpenNext(), 10), (std::pair<double, std::string>{1300, "Dr"}));
}

TEST_F(NewYearTest, AnExistingNextYearIsNeverOverwritten) {
  SmallBook();
  NewYear(DataPath(), 20);
  {
    const Variant next = OpenNext();
    db::ConnectionOf(next).Execute(
        "Update ACC_MASTER_2009_2010 set AM_AccName='kept' where AM_AccId=10");
  }
  const std::string before = Dump();
  EXPECT_EQ(ErrorNumberOf([&] { NewYear(DataPath(), 20); }), 3204);
  EXPECT_EQ(Dump(), before);
  EXPECT_EQ(
      RowsOn(OpenNext(), "Select AM_AccName from ACC_MASTER_2009_2010 where AM_AccId=10")[0][0]
          .ToText(),
      "kept");
}

TEST_F(NewYearTest, LegacyBookOpensItsNextYearBalanced) {
  ORV_SQLITE_ONLY();  // the legacy rows are loaded through the file's own handle
  if (!std::filesystem::is_directory(LegacyFolder() / "expected"))
    GTEST_SKIP() << "legacy fixture not found at " << LegacyFolder();
  for (const char* t : {"ACC_MASTER", "ACC_DETAILS", "ACC_BALANCE", "VOUCHERS", "ITEMS", "STOCK"})
    LoadLegacyTable(t);
  if (HasFatalFailure()) return;
  NewYear(DataPath(), 27);
  const Variant next = OpenNext();
  EXPECT_EQ(NextOpening(next, 15), (std::pair<double, std::string>{66153.6, "Dr"}));
  EXPECT_EQ(NextOpening(next, 16), (std::pair<double, std::string>{54036.75, "Cr"}));
  EXPECT_EQ(NextOpening(next, 28), (std::pair<double, std::string>{0, "Cr"}));
  const auto sides = RowsOn(next,
                            "Select sum(case when AM_OpeningBalSign='Dr' then AM_OpeningBal else 0 "
                            "end), sum(case when AM_OpeningBalSign='Cr' then AM_OpeningBal else 0 "
                            "end) from ACC_MASTER_2009_2010");
  EXPECT_NEAR(sides[0][0].ToDouble(), sides[0][1].ToDouble(), 1e-6);
  EXPECT_EQ(RowsOn(next, "Select count(*) from ITEMS_2009_2010")[0][0].ToInt32(), 38);
  EXPECT_EQ(RowsOn(next, "Select IM_OpeningBal from ITEMS_2009_2010 where IM_ItemId=1005")[0][0]
                .ToDouble(),
            395.5);
  EXPECT_EQ(RowsOn(next, "Select count(*) from ACC_DETAILS_2009_2010")[0][0].ToInt32(), 22);
}

}  // namespace
}  // namespace orv::books::testing
