// RebuildBalances: the monthly rows (ACC_BALANCE) and the closing balances (AM_ClosingBal,
// AM_ClosingBalSign) recomputed from the year's voucher rows.
//
// The engine sums the vouchers per account and month in one pass; the rows are then compared
// with what is stored and only the ones that differ are written, so a rebuild of a book that is
// already right writes nothing. Duplicate monthly rows, rows of months outside the year and rows
// of accounts that no longer exist are deleted; missing ones are added.
#include <cmath>
#include <map>
#include <set>

#include "classes.h"
#include "ledger_data.h"
#include "orv/db/schema.h"
#include "orv/db/unit.h"
#include "statement.h"

namespace orv::books {
namespace {

// A stored amount that is Null, or not the very double computed, is written again.
bool Same(const Statement& s, int col, double want) {
  return !s.IsNull(col) && s.Double(col) == want;
}

void WriteMonthlyRows(db::IConnection& cn, const FiscalYear& year, const Chart& chart,
                      const VoucherSums& sums) {
  const std::string table = year.Table("ACC_BALANCE");
  const std::vector<std::string> months = year.MonthKeys();
  std::map<std::string, int> month_index;
  for (size_t i = 0; i < months.size(); ++i) month_index[months[i]] = int(i);
  // Rows are told apart by the engine's row id (the server's hidden column, which a result
  // shows only under a name of its own), as duplicates and strays share their keys.
  const std::string rowid_column = db::RowIdColumn(cn);

  std::set<std::pair<int16_t, int>> present;
  std::vector<int64_t> remove;
  std::vector<std::tuple<int64_t, double, double>> change;  // rowid, dr, cr
  {
    Statement rows(cn, "SELECT " + rowid_column +
                           " AS balance_row, AB_AccId, AB_Month, AB_Dr, AB_Cr FROM " + table +
                           " ORDER BY " + rowid_column);
    while (rows.Step()) {
      const int64_t rowid = rows.Int(0);
      const auto id = int16_t(rows.Int(1));
      const auto m = month_index.find(rows.Text(2));
      // Rows of unknown accounts, of other months, and second rows of a month go.
      if (rows.IsNull(1) || rows.Int(1) != id || !chart.Find(id) || m == month_index.end() ||
          !present.insert({id, m->second}).second) {
        remove.push_back(rowid);
        continue;
      }
      Sums want;
      if (auto it = sums.by_account_month.find({id, m->second}); it != sums.by_account_month.end())
        want = it->second;
      const double dr = ToRupees(want.dr), cr = ToRupees(want.cr);
      if (!Same(rows, 3, dr) || !Same(rows, 4, cr)) change.emplace_back(rowid, dr, cr);
    }
  }
  if (!remove.empty()) {
    Statement del(cn, "DELETE FROM " + table + " WHERE " + rowid_column + " = ?");
    for (int64_t rowid : remove) del.Bind(1, rowid).Run();
  }
  if (!change.empty()) {
    Statement upd(cn,
                  "UPDATE " + table + " SET AB_Dr = ?, AB_Cr = ? WHERE " + rowid_column + " = ?");
    for (const auto& [rowid, dr, cr] : change) upd.Bind(1, dr).Bind(2, cr).Bind(3, rowid).Run();
  }
  // The four columns in table order, as every monthly row is inserted.
  Statement ins(cn, "INSERT INTO " + table + " VALUES (?, ?, ?, ?)");
  for (const Account& a : chart.accounts)
    for (int m = 0; m < int(months.size()); ++m) {
      if (present.count({a.id, m})) continue;
      Sums want;
      if (auto it = sums.by_account_month.find({a.id, m}); it != sums.by_account_month.end())
        want = it->second;
      ins.Bind(1, int64_t{a.id})
          .Bind(2, months[size_t(m)])
          .Bind(3, ToRupees(want.dr))
          .Bind(4, ToRupees(want.cr))
          .Run();
    }
}

void WriteClosingBalances(db::IConnection& cn, const FiscalYear& year, const Chart& chart,
                          const VoucherSums& sums) {
  Statement upd(cn, "UPDATE " + year.Table("ACC_MASTER") +
                        " SET AM_ClosingBal = ?, AM_ClosingBalSign = ? WHERE AM_AccId = ?");
  for (const Account& a : chart.accounts) {
    int64_t closing = 0;  // a group's own closing balance is 0, its members hold the amounts
    if (!a.IsGroup()) {
      closing = a.opening;
      if (auto it = sums.by_account.find(a.id); it != sums.by_account.end())
        closing += it->second.dr - it->second.cr;
    }
    const Balance b = BalanceOf(closing, a.opening_sign);
    if (!a.closing_null && a.stored_closing == b.amount && a.stored_closing_sign == b.sign)
      continue;
    upd.Bind(1, b.amount).Bind(2, b.sign).Bind(3, int64_t{a.id}).Run();
  }
}

}  // namespace

void Books::RebuildBalances(const Variant& cn, int16_t y1, int16_t y2) {
  db::IConnection& c = db::ConnectionOf(cn);
  const FiscalYear year{y1, y2};
  // Everything is read and checked inside the unit, so no posting slips in between the sums and
  // the rows written from them.
  db::WriteUnit unit(c);
  const Chart chart = LoadChart(c, year);
  const VoucherSums sums = SumVouchers(c, year, year.EndDay(), true);
  WriteMonthlyRows(c, year, chart, sums);
  WriteClosingBalances(c, year, chart, sums);
  unit.Commit();
}

}  // namespace orv::books
