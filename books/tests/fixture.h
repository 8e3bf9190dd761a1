// The books' test fixture: the shared year database of test_support.h, with plain-SQL helpers
// that arrange a chart of accounts and voucher rows behind the components' backs, late-bound
// calls of clsBooks, and a loader of the legacy fixture's CSV rows.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace orv::books::testing {

using db::testing::ErrorNumberOf;
using db::testing::ErrorTextOf;
using db::testing::kY1;
using db::testing::kY2;

class BooksTest : public db::testing::YearDatabaseTest {
 protected:
  BooksTest() : YearDatabaseTest("orv-books") {}
  void SetUp() override;

  // An ACC_MASTER row (no details, no monthly rows).
  void AddAccount(int id, const std::string& name, const std::string& flag, int group,
                  const std::string& type, double opening = 0, const std::string& sign = "Dr");
  // A VOUCHERS row.
  void AddRow(int v_id, int entry, int account, const std::string& date, double amount,
              const std::string& sign, const std::string& type = "Journal",
              const std::string& narration = "");
  // A small balanced book: groups Assets (1), Liabilities (2), Income (3), Expenses (4); cash 10
  // (opening 1000 Dr), capital 20 (1000 Cr), sales 30, rent 40; a sale of 500 in cash on
  // 2008-05-10, rent of 200 paid in cash on 2008-06-15.
  void SmallBook();

  // clsBooks calls, late bound.
  void Rebuild();
  // The rows a report hands out (the objects of a1 before its final Empty element).
  std::vector<Ref<Dispatch>> TrialBalance(const std::string& as_of);
  std::vector<Ref<Dispatch>> Ledger(int account, const std::string& from, const std::string& to);
  std::vector<Ref<Dispatch>> DayBook(const std::string& from, const std::string& to);
  Variant NewYear(const std::string& data_path, int profit_account);

  // Every row of every year table, as text: what a method that only reads must leave unchanged.
  std::string Dump(int16_t y1 = kY1, int16_t y2 = kY2);

  // The legacy fixture's folder (with expected/<table>_2008_2009.csv), and a loader of every row
  // of one of its CSV files into the same table.
  static std::filesystem::path LegacyFolder();
  void LoadLegacyTable(const std::string& base);

  Ref<Dispatch> books_;
};

// A property of a report row.
Variant Prop(const Ref<Dispatch>& row, const char* name);

}  // namespace orv::books::testing
