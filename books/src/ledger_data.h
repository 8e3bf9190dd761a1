// What the books compute from a year database, shared by every method of clsBooks: the fiscal
// year's dates, amounts as signed paise, the chart of accounts in tree order, and the voucher
// rows summed by the engine.
//
// Amounts are kept in whole paise (Dr positive, Cr negative) from the moment they leave the
// engine: the sums are exact, a balanced book compares equal, and a balance turns back into the
// very double that the same amount typed in rupees and paise gives.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "orv/db/connection.h"
#include "orv/variant.h"

namespace orv::books {

// The source of the component's own errors, and their numbers.
inline constexpr std::string_view kSource = "ORVBooks";
inline constexpr int32_t kBadArgument = 5;    // a date, account or path the caller gave
inline constexpr int32_t kBadRow = 3000;      // a stored row the books cannot read as an amount
inline constexpr int32_t kUnbalanced = 3000;  // a book whose Dr and Cr totals differ
[[noreturn]] void Fail(int32_t number, const std::string& text);

// The fiscal year y1-y2: 1 April y1 to 31 March y2, its tables and its twelve month keys.
struct FiscalYear {
  int16_t y1, y2;
  std::string Table(std::string_view base) const;  // base + "_y1_y2"
  std::string FirstDay() const;                    // "y1-04-01"
  std::string EndDay() const;                      // "y2-04-01", the day after the year
  std::vector<std::string> MonthKeys() const;      // "y104" ... "y112", "y201" ... "y203"
  // The day of `d` as "YYYY-MM-DD" (any time of day dropped); the bad-argument error, naming
  // `what`, when the day is outside the year.
  std::string DayIn(const Variant& d, std::string_view what) const;
};
// "YYYY-MM-DD" of the day after `day`.
std::string NextDay(const std::string& day);

// Amounts.
int64_t ToPaise(double rupees);
double ToRupees(int64_t paise);
// The side of a sign text: +1 for "Dr", -1 for "Cr" (any case, surrounding blanks ignored), 0
// for anything else.
int SideOf(std::string_view sign);
// The SQL expression, over a sign column, that gives 1, -1 or 0 as SideOf does. The usual texts
// are settled by the column's own case-blind comparison; only others are trimmed and lowered.
std::string SideSql(std::string_view column);
// The SQL expression of an amount column in whole paise (Null as 0).
std::string PaiseSql(std::string_view column);

// One row of the chart of accounts.
struct Account {
  int16_t id = 0;
  std::string name;
  std::string group_flag;  // "G" for a group
  int16_t group_no = 0;
  std::string type;
  int64_t opening = 0;        // signed paise
  std::string opening_sign;   // as stored
  double stored_closing = 0;  // AM_ClosingBal as stored (Null as NaN)
  std::string stored_closing_sign;
  bool closing_null = false;
  bool IsGroup() const { return group_flag == "G"; }
  // Income and expense accounts (the type singular or plural, any case); every other type is a
  // balance-sheet account.
  bool IsProfitAndLoss() const;
};

struct Chart {
  std::vector<Account> accounts;              // in id order
  std::unordered_map<int16_t, size_t> index;  // id -> position
  const Account* Find(int16_t id) const;
  // The accounts in tree order: each group followed by its members (by id), depth-first, with
  // their depth (1 for a top group). Rows whose group is missing, or that sit on a loop of
  // groups, are taken as top rows, so that every account appears exactly once.
  std::vector<std::pair<size_t, int16_t>> TreeOrder() const;
};

// Reads the chart; an account with a non-zero opening balance whose sign text is neither side
// is the bad-row error naming the table, the id and the text.
Chart LoadChart(db::IConnection& cn, const FiscalYear& year);

// Dr and Cr sums of voucher rows, in paise.
struct Sums {
  int64_t dr = 0, cr = 0;
};

// The voucher rows of the year summed per account (and per month when `by_month`: index 0 is
// April), counting only rows dated before `end_day`. Every row of the year is checked on the
// way: a row with a non-zero amount whose sign text is neither side, or that is dated outside
// the year, is the bad-row error naming the table, the key and the text.
struct VoucherSums {
  std::unordered_map<int16_t, Sums> by_account;
  std::map<std::pair<int16_t, int>, Sums> by_account_month;
};
VoucherSums SumVouchers(db::IConnection& cn, const FiscalYear& year, const std::string& end_day,
                        bool by_month);

// The first voucher row that `where` (over the row's V_ columns and its side `s` and amount in
// paise `p`) selects, described for an error; empty when there is none.
std::string DescribeBadVoucherRow(db::IConnection& cn, const FiscalYear& year,
                                  const std::string& where);

// A closing (or any) balance as stored: the amount and the sign text of its side, a zero
// balance keeping `zero_sign`.
struct Balance {
  double amount;
  std::string sign;
};
Balance BalanceOf(int64_t paise, const std::string& zero_sign);

}  // namespace orv::books
