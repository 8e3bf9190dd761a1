// RebuildBalances: monthly rows and closing balances from the voucher rows, the sign rules, and
// what a refused book leaves behind (nothing changed).
#include "fixture.h"
#include "orv/db/sqlite_file.h"

namespace orv::books::testing {
namespace {

// The year tables, named in full with the 2008_2009 suffix that the legacy CSV files also carry.
const std::string kBalance = "ACC_BALANCE_2008_2009";
const std::string kMaster = "ACC_MASTER_2008_2009";
const std::string kVouchers = "VOUCHERS_2008_2009";

using RowsT = std::vector<std::vector<Variant>>;

class BalancesTest : public BooksTest {
 protected:
  // Ordered by account and then month, so that a stored read and a rebuilt read line up row by row
  // in ExpectSameRows.
  RowsT Balances() {
    return Rows("Select AB_AccId, AB_Month, AB_Dr, AB_Cr from " + kBalance +
                " order by AB_AccId, AB_Month");
  }
  RowsT Closing() {
    return Rows("Select AM_AccId, AM_ClosingBal, AM_ClosingBalSign from " + kMaster +
                " order by AM_AccId");
  }
  // sqlite3_total_changes counts the rows written on the handle since it opened; comparing two
  // readings shows whether anything was written between them.
  int Changes() { return sqlite3_total_changes(orv::db::SqliteHandleOf(*conn_)); }
};

// Exact comparison: numbers as the very doubles, texts as they are.
void ExpectSameRows(const RowsT& got, const RowsT& want) {
  // An expected numeric value makes the cell compare as doubles, so 5 and 5.0 match; any other
  // expected value compares as text.
  ASSERT_EQ(got.size(), want.size());
  for (size_t r = 0; r < got.size(); ++r)
    for (size_t c = 0; c < want[r].size(); ++c) {
      const Variant &g = got[r][c], &w = want[r][c];
      if (w.IsNumeric())
        EXPECT_EQ(g.ToDouble(), w.ToDouble())
            << "row " << r << " column " << c << " (account " << want[r][0].ToText() << ")";
      else
        EXPECT_EQ(g.ToText(), w.ToText()) << "row " << r << " column " << c;
    }
}

TEST_F(BalancesTest, ReproducesTheLegacyBooksStoredBalancesExactly) {
  ORV_SQLITE_ONLY();  // the legacy rows are loaded through the file's own handle
  if (!std::filesystem::is_directory(LegacyFolder() / "expected"))
    GTEST_SKIP() << "legacy fixture not found at " << LegacyFolder();
  for (const char* t : {"ACC_MASTER", "ACC_BALANCE", "VOUCHERS"}) LoadLegacyTable(t);
  const RowsT balances = Balances(), closing = Closing();
  // Confirms that the legacy rows loaded fully before they are disturbed.
  ASSERT_EQ(balances.size(), 420u);

  // Blank every balance, lose an account's monthly rows, and leave rows of an account that is
  // gone: the rebuild must put back exactly what the original books stored.
  Exec("Update " + kBalance + " set AB_Dr=0, AB_Cr=0");
  // Account 15 loses all its monthly rows, so the rebuild must add them back.
  Exec("Delete from " + kBalance + " where AB_AccId=15");
  // Account 999 has no master row, so this stray monthly row must be removed.
  Exec("Insert into " + kBalance + " values (999, '200804', 5, 0)");
  // Closing balances and their signs are blanked, so each must be recomputed.
  Exec("Update " + kMaster + " set AM_ClosingBal=0, AM_ClosingBalSign=''");
  Rebuild();
  ExpectSameRows(Balances(), balances);
  ExpectSameRows(Closing(), closing);

  // A book that is already right is left alone: nothing is written.
  const int before = Changes();
  Rebuild();
  EXPECT_EQ(Changes(), before);
}

TEST_F(BalancesTest, MonthlyRowsAndClosingBalancesOfASmallBook) {
  SmallBook();
  // Suspense moves 75.5 Dr in January and 75.5 Cr in March, netting to 0. It therefore has two
  // nonzero months, and it closes at 0 with its opening sign Cr.
  AddAccount(50, "Suspense", "L", 2, "Liabilities", 0, "Cr");  // moves and ends at 0
  AddRow(3, 1, 50, "2009-01-05", 75.5, "Dr");
  AddRow(3, 2, 50, "2009-03-31", 75.5, "Cr");
  Rebuild();
  // Every account, group or not and moved or not, gets twelve monthly rows: nine accounts × 12 =
  // 108.
  EXPECT_EQ(Count(kBalance), 9 * 12);
  const RowsT cash = Rows("Select AB_Month, AB_Dr, AB_Cr from " + kBalance +
                          " where AB_AccId=10 and (AB_Dr<>0 or AB_Cr<>0) order by AB_Month");
  ASSERT_EQ(cash.size(), 2u);
  // Months are YYYYMM text. Cash takes 500 Dr in May and 200 Cr in June, so the nonzero rows are
  // 200805 and 200806.
  EXPECT_EQ(cash[0][0].ToText(), "200805");
  EXPECT_EQ(cash[0][1].ToDouble(), 500);
  EXPECT_EQ(cash[1][0].ToText(), "200806");
  EXPECT_EQ(cash[1][2].ToDouble(), 200);
  const RowsT suspense = Rows("Select AB_Month, AB_Dr, AB_Cr from " + kBalance +
                              " where AB_AccId=50 and (AB_Dr<>0 or AB_Cr<>0) order by AB_Month");
  ASSERT_EQ(suspense.size(), 2u);
  EXPECT_EQ(suspense[0][0].ToText(), "200901");
  EXPECT_EQ(suspense[1][0].ToText(), "200903");

  struct Want {
    int id;
    double amount;
    const char* sign;
  };
  // Groups hold 0 with their opening sign; a zero balance keeps the opening sign text.
  for (const Want& w :
       {Want{1, 0, "Dr"}, Want{2, 0, "Cr"}, Want{10, 1300, "Dr"}, Want{20, 1000, "Cr"},
        Want{30, 500, "Cr"}, Want{40, 200, "Dr"}, Want{50, 0, "Cr"}}) {
    const auto row = Rows("Select AM_ClosingBal, AM_ClosingBalSign from " + kMaster +
                          " where AM_AccId=" + std::to_string(w.id));
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row[0][0].ToDouble(), w.amount) << "account " << w.id;
    EXPECT_EQ(row[0][1].ToText(), w.sign) << "account " << w.id;
  }
}

TEST_F(BalancesTest, DuplicateAndStrayMonthlyRowsGoMissingOnesAreAdded) {
  SmallBook();
  Rebuild();
  // The month key may stand more than once for an account (the month index is not unique).
  Exec("Insert into " + kBalance + " values (10, '200805', 1, 1)");
  Exec("Insert into " + kBalance + " values (10, '200704', 0, 0)");
  Exec("Delete from " + kBalance + " where AB_AccId=40 and AB_Month='200806'");
  Rebuild();
  // Back to eight accounts × 12 = 96 rows: the duplicate and the stray are gone and the deleted
  // rent row is back.
  EXPECT_EQ(Count(kBalance), 8 * 12);
  EXPECT_EQ(Count(kBalance + " where AB_AccId=10 and AB_Month='200805'"), 1);
  EXPECT_EQ(Scalar("Select AB_Dr from " + kBalance + " where AB_AccId=10 and AB_Month='200805'")
                .ToDouble(),
            500);
  EXPECT_EQ(Scalar("Select AB_Dr from " + kBalance + " where AB_AccId=40 and AB_Month='200806'")
                .ToDouble(),
            200);
}

TEST_F(BalancesTest, SignTextsAreReadWithoutRegardToCaseAndBlanksOrRefused) {
  struct Case {
    const char* sign;
    double amount;
    bool accepted;
  };
  // Accepted signs read as Dr or Cr once blanks are trimmed, in any case. An amount of 0 accepts
  // any text, even an empty one. "Debit", a blank sign on 10, and "D r" with an inner space are
  // refused.
  const Case cases[] = {{"Dr", 10, true},      {"DR", 10, true},     {" dr ", 10, true},
                        {"\tCr", 10, true},    {"cR", 10, true},     {"", 0, true},
                        {"anything", 0, true}, {"Debit", 10, false}, {"", 10, false},
                        {"D r", 10, false}};
  SmallBook();
  Rebuild();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("sign '") + c.sign + "'");
    // Removing voucher 7 first leaves only this case's row, since no other SmallBook row touches
    // account 40 in July.
    Exec("Delete from " + kVouchers + " where V_Id=7");
    AddRow(7, 3, 40, "2008-07-01", c.amount, c.sign);
    const std::string dump = Dump();
    const std::string error = ErrorTextOf([&] { Rebuild(); });
    if (c.accepted) {
      EXPECT_EQ(error, "");
      const double dr =
          Scalar("Select AB_Dr from " + kBalance + " where AB_AccId=40 and AB_Month='200807'")
              .ToDouble();
      const double cr =
          Scalar("Select AB_Cr from " + kBalance + " where AB_AccId=40 and AB_Month='200807'")
              .ToDouble();
      // Whichever side the sign picks, Dr plus Cr for that month equals the amount; for a zero
      // amount both sides are 0.
      EXPECT_EQ(dr + cr, c.amount);
    } else {
      EXPECT_NE(error.find(kVouchers), std::string::npos) << error;
      EXPECT_NE(error.find("V_Id=7, V_EntryNo=3"), std::string::npos) << error;
      EXPECT_NE(error.find(std::string("'") + c.sign + "'"), std::string::npos) << error;
      // A second call is refused with error number 3000.
      EXPECT_EQ(ErrorNumberOf([&] { Rebuild(); }), 3000);
      // The refused rebuild leaves every year table exactly as it was dumped.
      EXPECT_EQ(Dump(), dump);
    }
  }
}

TEST_F(BalancesTest, AnOpeningBalanceWithoutASideIsRefusedAndNothingIsWritten) {
  SmallBook();
  // A nonzero opening of 1000 with sign 'Debit' has no side. The error names the master table, the
  // row key and the quoted sign.
  Exec("Update " + kMaster + " set AM_OpeningBalSign='Debit' where AM_AccId=10");
  const std::string dump = Dump();
  const std::string error = ErrorTextOf([&] { Rebuild(); });
  EXPECT_NE(error.find(kMaster + " row AM_AccId=10"), std::string::npos) << error;
  EXPECT_NE(error.find("'Debit'"), std::string::npos) << error;
  EXPECT_EQ(Dump(), dump);
  // The same account with a zero opening balance may have any sign text.
  Exec("Update " + kMaster + " set AM_OpeningBal=0 where AM_AccId=10");
  EXPECT_EQ(ErrorTextOf([&] { Rebuild(); }), "");
}

TEST_F(BalancesTest, RowsDatedOutsideTheYearAreRefused) {
  struct Case {
    const char* date;  // nullptr: no date
    const char* message;
  };
  // The year runs from 2008-04-01 to 2009-03-31. The day after its end is outside it, and so is
  // the last second before its start.
  const Case cases[] = {{"2009-04-01", "is dated 2009-04-01, outside the fiscal year"},
                        {"2008-03-31 23:59:59", "outside the fiscal year"},
                        {nullptr, "has no date"}};
  SmallBook();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date ? c.date : "no date");
    Exec("Delete from " + kVouchers + " where V_Id=9");
    // The row is first inserted with a valid date and then set to NULL, because AddRow always
    // writes its date as quoted text.
    AddRow(9, 1, 10, c.date ? c.date : "2008-04-01", 5, "Dr");
    if (!c.date) Exec("Update " + kVouchers + " set V_Date=NULL where V_Id=9");
    const std::string dump = Dump();
    const std::string error = ErrorTextOf([&] { Rebuild(); });
    EXPECT_NE(error.find("V_Id=9, V_EntryNo=1"), std::string::npos) << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_EQ(Dump(), dump);
  }
}

TEST_F(BalancesTest, RebuildInsideACallersTransactionIsUndoneWithIt) {
  SmallBook();
  conn_->BeginTrans();
  Rebuild();
  // The rebuild's writes join the caller's open transaction, so rolling it back also removes the
  // 96 monthly rows that SmallBook never created.
  EXPECT_EQ(Count(kBalance), 8 * 12);
  conn_->RollbackTrans();
  EXPECT_EQ(Count(kBalance), 0);
}

}  // namespace
}  // namespace orv::books::testing
