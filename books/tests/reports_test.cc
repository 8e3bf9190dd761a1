// The trial balance, the ledger and the day book: their rows, their order and totals, and the
// arguments they refuse.
#include "fixture.h"

namespace orv::books::testing {
namespace {

class ReportsTest : public BooksTest {};

// D and T read one named property of a report row late-bound, as a double or as text.
double D(const Ref<Dispatch>& row, const char* name) {
  return Prop(row, name).ToDouble();
}
std::string T(const Ref<Dispatch>& row, const char* name) {
  return Prop(row, name).ToText();
}

// Group 5 is put between group 1 and cash, so cash sits at level 3 and both groups roll up its
// 1300 Dr. Cash: opening 1000, period Dr 500 (sale) and Cr 200 (rent), closing 1300 Dr. The period
// totals are 500 + 200 = 700 on each side.
TEST_F(ReportsTest, TrialBalanceListsTheTreeWithGroupTotalsAndBalancedTotals) {
  SmallBook();
  AddAccount(5, "Current Assets", "G", 1, "Assets");
  Exec("Update ACC_MASTER_2008_2009 set AM_GrpNo=5 where AM_AccId=10");
  const auto rows = TrialBalance("2009-03-31");
  struct Want {
    const char* kind;
    int id;
    int level;
    double closing_dr, closing_cr;
  };
  // Rows come depth-first: each group followed by its members. The final "T" row has account 0 and
  // level 0.
  const Want want[] = {{"G", 1, 1, 1300, 0},   {"G", 5, 2, 1300, 0},  {"L", 10, 3, 1300, 0},
                       {"G", 2, 1, 0, 1000},   {"L", 20, 2, 0, 1000}, {"G", 3, 1, 0, 500},
                       {"L", 30, 2, 0, 500},   {"G", 4, 1, 200, 0},   {"L", 40, 2, 200, 0},
                       {"T", 0, 0, 1500, 1500}};
  ASSERT_EQ(rows.size(), std::size(want));
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    EXPECT_EQ(T(rows[i], "RowKind"), want[i].kind);
    EXPECT_EQ(Prop(rows[i], "AccountId").ToInt32(), want[i].id);
    EXPECT_EQ(Prop(rows[i], "LevelNo").ToInt32(), want[i].level);
    EXPECT_EQ(D(rows[i], "ClosingDr"), want[i].closing_dr);
    EXPECT_EQ(D(rows[i], "ClosingCr"), want[i].closing_cr);
  }
  const auto& total = rows.back();
  EXPECT_EQ(D(total, "OpeningDr"), 1000);
  EXPECT_EQ(D(total, "OpeningCr"), 1000);
  EXPECT_EQ(D(total, "PeriodDr"), 700);
  EXPECT_EQ(D(total, "PeriodCr"), 700);
  EXPECT_EQ(D(rows[2], "OpeningDr"), 1000);
  EXPECT_EQ(D(rows[2], "PeriodDr"), 500);
  EXPECT_EQ(D(rows[2], "PeriodCr"), 200);
}

// Before the June rent: cash 1500 Dr against capital 1000 plus sales 500 Cr.
TEST_F(ReportsTest, TrialBalanceAsOfADateLeavesOutLaterVouchers) {
  SmallBook();
  const auto rows = TrialBalance("2008-05-31");
  const auto& total = rows.back();
  EXPECT_EQ(D(total, "PeriodDr"), 500);
  EXPECT_EQ(D(total, "ClosingDr"), 1500);  // cash 1500, rent not yet paid
  EXPECT_EQ(D(total, "ClosingCr"), 1500);
  // A voucher dated on the day itself, with a time of day, counts.
  AddRow(3, 1, 40, "2008-05-31 18:30:00", 10, "Dr");
  AddRow(3, 2, 10, "2008-05-31 18:30:00", 10, "Cr");
  EXPECT_EQ(D(TrialBalance("2008-05-31").back(), "PeriodDr"), 510);
}

// A single 50 Dr leg leaves the totals at 1550 Dr and 1500 Cr. A "D" row follows the totals and
// puts the difference of 50 on the short, credit side, in both the period and closing columns.
TEST_F(ReportsTest, AnUnbalancedBookIsReportedWithItsDifference) {
  SmallBook();
  AddRow(3, 1, 10, "2008-08-01", 50, "Dr");  // a voucher with one leg
  const auto rows = TrialBalance("2009-03-31");
  ASSERT_GE(rows.size(), 2u);
  const auto& total = rows[rows.size() - 2];
  const auto& diff = rows.back();
  EXPECT_EQ(T(total, "RowKind"), "T");
  EXPECT_EQ(D(total, "ClosingDr"), 1550);
  EXPECT_EQ(D(total, "ClosingCr"), 1500);
  EXPECT_EQ(T(diff, "RowKind"), "D");
  EXPECT_EQ(D(diff, "ClosingCr"), 50);
  EXPECT_EQ(D(diff, "ClosingDr"), 0);
  EXPECT_EQ(D(diff, "PeriodCr"), 50);
}

// Account 60 names a group that does not exist, and groups 70 and 71 name each other, so no chain
// reaches a root. The sorted id list shows each account exactly once, a duplicate would show
// twice, and the report still returns.
TEST_F(ReportsTest, AccountsOutsideTheTreeAreTopRowsAndAppearOnce) {
  SmallBook();
  AddAccount(60, "Orphan", "L", 77, "Assets", 0, "Dr");  // its group does not exist
  AddAccount(70, "Loop A", "G", 71, "Assets", 0, "Dr");  // two groups naming each other
  AddAccount(71, "Loop B", "G", 70, "Assets", 0, "Dr");
  const auto rows = TrialBalance("2009-03-31");
  std::vector<int> ids;
  for (const auto& r : rows)
    if (T(r, "RowKind") != "T") ids.push_back(Prop(r, "AccountId").ToInt32());
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4, 10, 20, 30, 40, 60, 70, 71}));
}

TEST_F(ReportsTest, LegacyBookBalances) {
  ORV_SQLITE_ONLY();  // the legacy rows are loaded through the file's own handle
  if (!std::filesystem::is_directory(LegacyFolder() / "expected"))
    GTEST_SKIP() << "legacy fixture not found at " << LegacyFolder();
  for (const char* t : {"ACC_MASTER", "VOUCHERS"}) LoadLegacyTable(t);
  if (HasFatalFailure()) return;
  const auto rows = TrialBalance("2009-03-31");
  // A difference row would make 37 rows.
  ASSERT_EQ(rows.size(), 36u);  // 35 accounts and the totals: no difference
  const auto& total = rows.back();
  EXPECT_EQ(D(total, "OpeningDr"), 301351.35);
  EXPECT_EQ(D(total, "OpeningCr"), 301351.35);
  EXPECT_EQ(D(total, "PeriodDr"), D(total, "PeriodCr"));
  EXPECT_EQ(D(total, "ClosingDr"), D(total, "ClosingCr"));
  // The day book of the whole year balances too, leg by leg.
  const auto day = DayBook("2008-04-01", "2009-03-31");
  EXPECT_EQ(D(day.back(), "Debit"), D(total, "PeriodDr"));
  EXPECT_EQ(D(day.back(), "Credit"), D(total, "PeriodCr"));
}

// The opening row gives 1000 + 500 (May sale) = 1500 Dr on 2008-06-01. Rent 200 Cr leaves 1300,
// voucher 4's 20 Cr leaves 1280, and voucher 5's 30 Dr gives 1310. The "C" row sums the period, Dr
// 30 and Cr 200 + 20 = 220, and is dated the to-date.
TEST_F(ReportsTest, LedgerRunsFromTheOpeningBalanceAtTheFromDate) {
  SmallBook();
  // Two vouchers on one day, stored out of order: the ledger goes by date, then voucher.
  AddRow(5, 1, 10, "2008-09-01", 30, "Dr", "Receipt", "second");
  AddRow(5, 2, 20, "2008-09-01", 30, "Cr", "Receipt", "second");
  AddRow(4, 1, 10, "2008-09-01", 20, "Cr", "Payment", "first");
  AddRow(4, 2, 40, "2008-09-01", 20, "Dr", "Payment", "first");
  const auto rows = Ledger(10, "2008-06-01", "2008-12-31");
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(T(rows[0], "RowKind"), "O");
  EXPECT_EQ(D(rows[0], "Balance"), 1500);  // 1000 + the sale of May
  EXPECT_EQ(T(rows[0], "BalanceSign"), "Dr");
  EXPECT_EQ(T(rows[1], "Narration"), "rent for June");
  EXPECT_EQ(T(rows[1], "OtherAccounts"), "Rent");
  EXPECT_EQ(T(rows[1], "VoucherType"), "Payment");
  EXPECT_EQ(T(rows[1], "VoucherNo"), "P/2");
  EXPECT_EQ(D(rows[1], "Credit"), 200);
  EXPECT_EQ(D(rows[1], "Balance"), 1300);
  EXPECT_EQ(Prop(rows[2], "VoucherId").ToInt32(), 4);
  EXPECT_EQ(D(rows[2], "Balance"), 1280);
  EXPECT_EQ(Prop(rows[3], "VoucherId").ToInt32(), 5);
  EXPECT_EQ(T(rows[3], "OtherAccounts"), "Capital");
  EXPECT_EQ(D(rows[3], "Balance"), 1310);
  EXPECT_EQ(T(rows[4], "RowKind"), "C");
  EXPECT_EQ(D(rows[4], "Debit"), 30);
  EXPECT_EQ(D(rows[4], "Credit"), 220);
  EXPECT_EQ(D(rows[4], "Balance"), 1310);
  EXPECT_EQ(FormatDate(Prop(rows[4], "Date").ToDate()), "2008-12-31");
}

TEST_F(ReportsTest, LedgerBalanceChangesSide) {
  SmallBook();
  // 1000 + 500 - 200 - 1500 = -200, shown as 200 with the sign Cr.
  AddRow(3, 1, 10, "2008-07-01", 1500, "Cr", "Payment");
  AddRow(3, 2, 40, "2008-07-01", 1500, "Dr", "Payment");
  const auto rows = Ledger(10, "2008-04-01", "2009-03-31");
  EXPECT_EQ(D(rows.back(), "Balance"), 200);
  EXPECT_EQ(T(rows.back(), "BalanceSign"), "Cr");
}

TEST_F(ReportsTest, ReportsRefuseBadArguments) {
  SmallBook();
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* message;
  };
  const Case cases[] = {
      {"unknown account", [&] { Ledger(99, "2008-04-01", "2009-03-31"); }, "no account 99"},
      {"group account", [&] { Ledger(1, "2008-04-01", "2009-03-31"); }, "is a group"},
      {"from after to", [&] { Ledger(10, "2008-09-02", "2008-09-01"); }, "is after the to-date"},
      {"from before the year", [&] { Ledger(10, "2008-03-31", "2008-09-01"); },
       "from-date 2008-03-31 is outside the fiscal year"},
      {"to after the year", [&] { Ledger(10, "2008-04-01", "2009-04-01"); },
       "to-date 2009-04-01 is outside the fiscal year"},
      {"day book from after to", [&] { DayBook("2008-09-02", "2008-09-01"); }, "is after"},
      {"day book outside", [&] { DayBook("2007-04-01", "2008-09-01"); }, "outside the fiscal"},
      {"trial balance outside", [&] { TrialBalance("2009-04-01"); }, "outside the fiscal year"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every refusal here uses error number 5; the text names the bad argument.
    EXPECT_EQ(ErrorNumberOf(c.call), 5);
    const std::string text = ErrorTextOf(c.call);
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
  }
  // The caller's array is left as it was by a refused report.
  std::vector<Variant> args = {
      Variant(int16_t{99}), Variant("2008-04-01"), Variant("2009-03-31"), cn_,
      Variant(kY1),         Variant(kY2),          Variant("untouched")};
  // A refused call must write none of args; the last element is checked.
  EXPECT_NE(ErrorNumberOf([&] { books_->Call("Ledger", args); }), 0);
  EXPECT_EQ(args[6].ToText(), "untouched");
}

// The bad leg is dated in July, outside the April range asked for, and it is still refused. The
// message names the row by V_Id and V_EntryNo and quotes the sign.
TEST_F(ReportsTest, LedgerRefusesAnAccountsRowWithoutASide) {
  SmallBook();
  AddRow(3, 1, 10, "2008-07-01", 5, "Dr?");
  const std::string text = ErrorTextOf([&] { Ledger(10, "2008-04-01", "2008-04-30"); });
  EXPECT_NE(text.find("V_Id=3, V_EntryNo=1"), std::string::npos) << text;
  EXPECT_NE(text.find("'Dr?'"), std::string::npos) << text;
}

TEST_F(ReportsTest, DayBookListsEveryLegInTheRangeWithTotals) {
  SmallBook();
  AddRow(3, 1, 0, "2008-06-15", 0, "");  // an unused leg
  AddRow(4, 1, 40, "2008-10-27 16:45:30", 7.5, "Dr", "Payment", "evening");
  AddRow(4, 2, 10, "2008-10-27 16:45:30", 7.5, "Cr", "Payment", "evening");
  const auto rows = DayBook("2008-06-01", "2008-10-27");
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(Prop(rows[0], "VoucherId").ToInt32(), 2);
  EXPECT_EQ(T(rows[0], "AccountName"), "Rent");
  EXPECT_EQ(D(rows[0], "Debit"), 200);
  EXPECT_EQ(T(rows[1], "AccountName"), "Cash");
  EXPECT_EQ(D(rows[1], "Credit"), 200);
  EXPECT_EQ(T(rows[2], "Narration"), "evening");
  EXPECT_EQ(T(rows[4], "RowKind"), "T");
  EXPECT_EQ(D(rows[4], "Debit"), 207.5);
  EXPECT_EQ(D(rows[4], "Credit"), 207.5);
}

}  // namespace
}  // namespace orv::books::testing
