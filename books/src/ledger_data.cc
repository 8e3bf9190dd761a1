#include "ledger_data.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <unordered_set>

#include "orv/db/connection_string.h"
#include "orv/db/sql.h"
#include "orv/error.h"
#include "statement.h"

namespace orv::books {
namespace {

std::string Trimmed(std::string_view s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  const size_t e = s.find_last_not_of(" \t");
  return db::LowerAscii(s.substr(b, e - b + 1));
}

std::string TwoDigits(int n) {
  return (n < 10 ? "0" : "") + std::to_string(n);
}

std::string DayText(int y, int m, int d) {
  return std::to_string(y) + "-" + TwoDigits(m) + "-" + TwoDigits(d);
}

// Position 0..11 of a month key among the year's keys ("200804" is 0, "200903" is 11); -1 when
// the key is not a month of the year.
int MonthIndex(const std::vector<std::string>& keys, const std::string& key) {
  const auto it = std::find(keys.begin(), keys.end(), key);
  return it == keys.end() ? -1 : int(it - keys.begin());
}

// The voucher rows with their amount in paise (p), their side (s) and whether they are dated
// outside the year (outside); ?1 is the first day of the year, ?2 the day after it.
std::string VoucherRowsSql(const FiscalYear& year) {
  return "SELECT *, " + PaiseSql("V_Amt") + " AS p, " + SideSql("V_AmtSign") +
         " AS s, (V_Date IS NULL OR V_Date < ?1 OR V_Date >= ?2) AS outside FROM " +
         year.Table("VOUCHERS");
}

// The conditions, over VoucherRowsSql, of a row that is not read as an amount.
constexpr std::string_view kBadSign = "p<>0 AND s=0";
constexpr std::string_view kOutside = "p<>0 AND outside";

}  // namespace

void Fail(int32_t number, const std::string& text) {
  ThrowError(number, std::string(kSource), text);
}

std::string FiscalYear::Table(std::string_view base) const {
  return std::string(base) + db::YearSuffix(y1, y2);
}

std::string FiscalYear::FirstDay() const {
  return DayText(y1, 4, 1);
}

std::string FiscalYear::EndDay() const {
  return DayText(y2, 4, 1);
}

std::vector<std::string> FiscalYear::MonthKeys() const {
  std::vector<std::string> keys;
  for (int m = 4; m <= 12; ++m) keys.push_back(std::to_string(y1) + TwoDigits(m));
  for (int m = 1; m <= 3; ++m) keys.push_back(std::to_string(y2) + TwoDigits(m));
  return keys;
}

std::string FiscalYear::DayIn(const Variant& d, std::string_view what) const {
  const DateParts p = SplitDate(d.ToDate());
  const std::string day = DayText(p.year, p.month, p.day);
  if (day < FirstDay() || day >= EndDay())
    Fail(kBadArgument, std::string(what) + " " + day + " is outside the fiscal year " + FirstDay() +
                           " to " + DayText(y2, 3, 31) + ".");
  return day;
}

std::string NextDay(const std::string& day) {
  Date d;
  ParseDate(day, &d);
  const DateParts p = SplitDate(Date{std::floor(d.value) + 1});
  return DayText(p.year, p.month, p.day);
}

int64_t ToPaise(double rupees) {
  return std::llround(rupees * 100.0);
}

double ToRupees(int64_t paise) {
  // An exact whole number divided once: the double nearest to the amount in rupees and paise.
  return double(paise) / 100.0;
}

int SideOf(std::string_view sign) {
  const std::string s = Trimmed(sign);
  if (s == "dr") return 1;
  if (s == "cr") return -1;
  return 0;
}

std::string SideSql(std::string_view column) {
  const std::string c(column);
  return "CASE WHEN " + c + " = 'Dr' THEN 1 WHEN " + c + " = 'Cr' THEN -1 ELSE CASE lower(trim(" +
         "coalesce(" + c + ",''), ' \t')) WHEN 'dr' THEN 1 WHEN 'cr' THEN -1 ELSE 0 END END";
}

std::string PaiseSql(std::string_view column) {
  return "CAST(round(coalesce(" + std::string(column) + ",0)*100) AS INTEGER)";
}

bool Account::IsProfitAndLoss() const {
  const std::string t = Trimmed(type);
  return t == "income" || t == "incomes" || t == "expense" || t == "expenses";
}

const Account* Chart::Find(int16_t id) const {
  const auto it = index.find(id);
  return it == index.end() ? nullptr : &accounts[it->second];
}

std::vector<std::pair<size_t, int16_t>> Chart::TreeOrder() const {
  std::unordered_map<int16_t, std::vector<size_t>> members;
  std::vector<size_t> tops;
  for (size_t i = 0; i < accounts.size(); ++i) {
    const Account& a = accounts[i];
    if (a.group_no != a.id && Find(a.group_no))
      members[a.group_no].push_back(i);
    else
      tops.push_back(i);
  }
  std::vector<std::pair<size_t, int16_t>> order;
  std::vector<bool> seen(accounts.size(), false);
  const std::function<void(size_t, int16_t)> visit = [&](size_t i, int16_t depth) {
    if (seen[i]) return;
    seen[i] = true;
    order.emplace_back(i, depth);
    if (auto it = members.find(accounts[i].id); it != members.end())
      for (size_t m : it->second) visit(m, int16_t(depth + 1));
  };
  for (size_t i : tops) visit(i, 1);
  // What is left sits on a loop of groups: each such row starts a tree of its own.
  for (size_t i = 0; i < accounts.size(); ++i)
    if (!seen[i]) visit(i, 1);
  return order;
}

Chart LoadChart(db::IConnection& cn, const FiscalYear& year) {
  const std::string table = year.Table("ACC_MASTER");
  Chart chart;
  Statement s(cn,
              "SELECT AM_AccId, AM_AccName, AM_GrpFlag, AM_GrpNo, AM_AccType, AM_OpeningBal, "
              "AM_OpeningBalSign, AM_ClosingBal, AM_ClosingBalSign FROM " +
                  table + " ORDER BY AM_AccId");
  while (s.Step()) {
    Account a;
    a.id = int16_t(s.Int(0));
    a.name = s.Text(1);
    a.group_flag = Trimmed(s.Text(2)) == "g" ? "G" : s.Text(2);
    a.group_no = int16_t(s.Int(3));
    a.type = s.Text(4);
    a.opening_sign = s.Text(6);
    const int64_t amount = ToPaise(s.Double(5));
    if (amount != 0) {
      const int side = SideOf(a.opening_sign);
      if (side == 0)
        Fail(kBadRow, table + " row AM_AccId=" + std::to_string(a.id) + " has the sign text '" +
                          a.opening_sign + "' with the opening balance " + s.Text(5) +
                          ": a sign must be Dr or Cr.");
      a.opening = side * amount;
    }
    a.closing_null = s.IsNull(7);
    a.stored_closing = s.Double(7);
    a.stored_closing_sign = s.Text(8);
    chart.index.emplace(a.id, chart.accounts.size());
    chart.accounts.push_back(std::move(a));
  }
  return chart;
}

std::string DescribeBadVoucherRow(db::IConnection& cn, const FiscalYear& year,
                                  const std::string& where) {
  const std::string table = year.Table("VOUCHERS");
  Statement s(cn, "SELECT V_Id, V_EntryNo, V_AccId, V_Date, V_Amt, V_AmtSign, p, s FROM (" +
                      VoucherRowsSql(year) + ") AS v WHERE " + where +
                      " ORDER BY V_Id, V_EntryNo LIMIT ?3");
  s.Bind(1, year.FirstDay()).Bind(2, year.EndDay()).Bind(3, int64_t{1});
  if (!s.Step()) return {};
  const std::string key = table + " row V_Id=" + s.Text(0) + ", V_EntryNo=" + s.Text(1) +
                          " (account " + s.Text(2) + ", amount " + s.Text(4) + ")";
  if (s.Int(7) == 0)
    return key + " has the sign text '" + s.Text(5) + "': a sign must be Dr or Cr.";
  if (s.IsNull(3)) return key + " has no date.";
  // A date without a time is shown as a day, whether the engine keeps it as text or as its
  // date-time type (whose text always carries the time).
  std::string date = s.Text(3);
  if (date.size() == 19 && date.ends_with(" 00:00:00")) date.resize(10);
  return key + " is dated " + date + ", outside the fiscal year " + year.FirstDay() + " to " +
         DayText(year.y2, 3, 31) + ".";
}

VoucherSums SumVouchers(db::IConnection& cn, const FiscalYear& year, const std::string& end_day,
                        bool by_month) {
  // One pass over the table in its own order (grouping by the account's index would visit the
  // rows by index, one lookup each), each row's side worked out once: the sums come back per
  // account, month and side, with the largest amount of the group (for a group without a side)
  // and the largest amount dated outside the year.
  // The date's text (the server's date type is no text) gives the month key "YYYYMM".
  const std::string month = "substr(CAST(V_Date AS TEXT),1,4)||substr(CAST(V_Date AS TEXT),6,2)";
  // The account is grouped by as +V_AccId, an expression, so that SQLite does not walk the
  // account's index instead of the table.
  Statement s(cn, "SELECT +V_AccId, " + (by_month ? month : std::string("''")) +
                      ", s, sum(CASE WHEN V_Date < ?3 THEN a ELSE 0.0 END), max(abs(a)), "
                      "max(CASE WHEN outside THEN abs(a) ELSE 0 END) FROM (SELECT V_AccId, V_Date, "
                      "coalesce(V_Amt,0) AS a, " +
                      SideSql("V_AmtSign") +
                      " AS s, (V_Date IS NULL OR V_Date < ?1 OR V_Date >= ?2) AS outside FROM " +
                      year.Table("VOUCHERS") + ") AS v GROUP BY 1, 2, 3");
  s.Bind(1, year.FirstDay()).Bind(2, year.EndDay()).Bind(3, end_day);
  VoucherSums out;
  const std::vector<std::string> months = year.MonthKeys();
  bool bad_sign = false, bad_date = false;
  while (s.Step()) {
    const int side = int(s.Int(2));
    if (side == 0 && ToPaise(s.Double(4)) != 0) bad_sign = true;
    if (ToPaise(s.Double(5)) != 0) bad_date = true;
    if (side == 0 || bad_sign || bad_date) continue;
    const auto id = int16_t(s.Int(0));
    const int64_t amount = ToPaise(s.Double(3));
    Sums& total = out.by_account[id];
    (side > 0 ? total.dr : total.cr) += amount;
    if (by_month) {
      const int m = MonthIndex(months, s.Text(1));
      if (m >= 0) {
        Sums& in_month = out.by_account_month[{id, m}];
        (side > 0 ? in_month.dr : in_month.cr) += amount;
      }
    }
  }
  if (bad_sign) Fail(kBadRow, DescribeBadVoucherRow(cn, year, std::string(kBadSign)));
  if (bad_date) Fail(kBadRow, DescribeBadVoucherRow(cn, year, std::string(kOutside)));
  return out;
}

Balance BalanceOf(int64_t paise, const std::string& zero_sign) {
  if (paise > 0) return {ToRupees(paise), "Dr"};
  if (paise < 0) return {ToRupees(-paise), "Cr"};
  return {0.0, zero_sign};
}

}  // namespace orv::books
