// The reports: trial balance, ledger and day book. Each fills the caller's array as the list
// methods of the other components do (count + 1 elements, the last Empty) with one row object
// per line, and returns the count.
#include <cstdlib>

#include "classes.h"
#include "ledger_data.h"
#include "orv/db/read_snapshot.h"
#include "statement.h"

namespace orv::books {
namespace {

// Collects rows of one class and hands them to the caller's array at the end, so that a failing
// report leaves the array as it was.
template <class Row>
class RowList {
 public:
  Row& Add(const char* kind) {
    rows_.push_back(MakeRef<Row>());
    Row& r = *rows_.back();
    r.values.Set(0, Variant(kind));
    return r;
  }
  int16_t HandTo(Variant& a1) {
    if (rows_.size() > 32767) ThrowOverflow();
    SafeArray list;
    list.items.reserve(rows_.size() + 1);
    for (auto& r : rows_) list.items.emplace_back(r);
    list.items.emplace_back();
    a1 = Variant(std::move(list));
    return int16_t(rows_.size());
  }

 private:
  std::vector<Ref<Row>> rows_;
};

// An amount in paise on the Dr or Cr field pair of a row: the side it falls on gets it, the other
// side 0.
template <class Row>
void PutSided(Row& r, size_t dr_field, size_t cr_field, int64_t paise) {
  r.values.Set(dr_field, Variant(paise > 0 ? ToRupees(paise) : 0.0));
  r.values.Set(cr_field, Variant(paise < 0 ? ToRupees(-paise) : 0.0));
}

Variant DateOf(const std::string& text) {
  Date d;
  if (!ParseDate(text, &d)) return Variant(Date{});
  return Variant(d);
}

// The voucher's own columns, which ledger and day-book rows share, from the first six columns
// of their statements: date, id, entry number, type, number text and narration.
template <class F, class Row>
void SetVoucherColumns(Row& r, Statement& s) {
  r.values.Set(F::kVoucherDate, DateOf(s.Text(0)));
  r.values.Set(F::kVoucherId, Variant(int16_t(s.Int(1))));
  r.values.Set(F::kEntryNo, Variant(int16_t(s.Int(2))));
  r.values.Set(F::kVoucherType, Variant(s.Text(3)));
  r.values.Set(F::kVoucherNo, Variant(s.Text(4)));
  r.values.Set(F::kNarration, Variant(s.Text(5)));
}

// The from and to days of a report, checked: both inside the year, from not after to.
std::pair<std::string, std::string> Period(const FiscalYear& year, const Variant& from,
                                           const Variant& to) {
  std::string first = year.DayIn(from, "The from-date");
  std::string last = year.DayIn(to, "The to-date");
  if (first > last)
    Fail(kBadArgument, "The from-date " + first + " is after the to-date " + last + ".");
  return {std::move(first), std::move(last)};
}

}  // namespace

// Figures of one line of the trial balance, in paise.
struct Figures {
  int64_t opening = 0, dr = 0, cr = 0;
  int64_t Closing() const { return opening + dr - cr; }
  void Add(const Figures& o) {
    opening += o.opening;
    dr += o.dr;
    cr += o.cr;
  }
};

int16_t Books::TrialBalance(const Variant& as_of, const Variant& cn, int16_t y1, int16_t y2,
                            Variant& a1) {
  db::IConnection& c = db::ConnectionOf(cn);
  const FiscalYear year{y1, y2};
  const std::string day = year.DayIn(as_of, "The date of the trial balance");
  db::ReadSnapshot snapshot(cn);
  const Chart chart = LoadChart(c, year);
  const VoucherSums sums = SumVouchers(c, year, NextDay(day), false);

  // Each account's own figures, then each group's with its members' added (deepest first).
  std::vector<Figures> own(chart.accounts.size()), shown(chart.accounts.size());
  Figures total;
  for (size_t i = 0; i < chart.accounts.size(); ++i) {
    const Account& a = chart.accounts[i];
    own[i].opening = a.opening;
    if (auto it = sums.by_account.find(a.id); it != sums.by_account.end()) {
      own[i].dr = it->second.dr;
      own[i].cr = it->second.cr;
    }
    total.Add(own[i]);
  }
  const auto order = chart.TreeOrder();
  std::vector<int> parent(chart.accounts.size(), -1);
  {
    std::vector<size_t> path;  // the open groups of the walk, by depth
    for (const auto& [i, depth] : order) {
      path.resize(size_t(depth - 1));
      if (!path.empty()) parent[i] = int(path.back());
      path.push_back(i);
    }
  }
  shown = own;
  for (auto it = order.rbegin(); it != order.rend(); ++it)
    if (parent[it->first] >= 0) shown[size_t(parent[it->first])].Add(shown[it->first]);

  // The side totals of the opening and closing columns are the sums of each account's own line.
  int64_t odr = 0, ocr = 0, cdr = 0, ccr = 0;
  for (const Figures& f : own) {
    (f.opening > 0 ? odr : ocr) += std::llabs(f.opening);
    (f.Closing() > 0 ? cdr : ccr) += std::llabs(f.Closing());
  }

  using F = TrialBalanceSpec;
  RowList<TrialBalanceRow> rows;
  for (const auto& [i, depth] : order) {
    const Account& a = chart.accounts[i];
    TrialBalanceRow& r = rows.Add(a.IsGroup() ? row_kind::kGroup : row_kind::kAccount);
    r.values.Set(F::kAccountId, Variant(a.id));
    r.values.Set(F::kAccountName, Variant(a.name));
    r.values.Set(F::kGroupFlag, Variant(a.group_flag));
    r.values.Set(F::kLevelNo, Variant(depth));
    r.values.Set(F::kAccountType, Variant(a.type));
    PutSided(r, F::kOpeningDr, F::kOpeningCr, shown[i].opening);
    r.values.Set(F::kPeriodDr, Variant(ToRupees(shown[i].dr)));
    r.values.Set(F::kPeriodCr, Variant(ToRupees(shown[i].cr)));
    PutSided(r, F::kClosingDr, F::kClosingCr, shown[i].Closing());
  }
  TrialBalanceRow& t = rows.Add(row_kind::kTotal);
  t.values.Set(F::kAccountName, Variant("Total"));
  t.values.Set(F::kOpeningDr, Variant(ToRupees(odr)));
  t.values.Set(F::kOpeningCr, Variant(ToRupees(ocr)));
  t.values.Set(F::kPeriodDr, Variant(ToRupees(total.dr)));
  t.values.Set(F::kPeriodCr, Variant(ToRupees(total.cr)));
  t.values.Set(F::kClosingDr, Variant(ToRupees(cdr)));
  t.values.Set(F::kClosingCr, Variant(ToRupees(ccr)));
  if (odr != ocr || total.dr != total.cr || cdr != ccr) {
    // The difference stands on the short side of each pair, so that each pair then adds up.
    TrialBalanceRow& d = rows.Add(row_kind::kDifference);
    d.values.Set(F::kAccountName, Variant("Difference"));
    PutSided(d, F::kOpeningDr, F::kOpeningCr, ocr - odr);
    PutSided(d, F::kPeriodDr, F::kPeriodCr, total.cr - total.dr);
    PutSided(d, F::kClosingDr, F::kClosingCr, ccr - cdr);
  }
  return rows.HandTo(a1);
}

int16_t Books::Ledger(int16_t account_id, const Variant& from, const Variant& to, const Variant& cn,
                      int16_t y1, int16_t y2, Variant& a1) {
  db::IConnection& c = db::ConnectionOf(cn);
  const FiscalYear year{y1, y2};
  const auto [first, last] = Period(year, from, to);
  db::ReadSnapshot snapshot(cn);
  const Chart chart = LoadChart(c, year);
  const Account* account = chart.Find(account_id);
  if (!account)
    Fail(kBadArgument, "There is no account " + std::to_string(account_id) + " in " +
                           year.Table("ACC_MASTER") + ".");
  if (account->IsGroup())
    Fail(kBadArgument, "Account " + std::to_string(account_id) + " (" + account->name +
                           ") is a group: a ledger is kept for posting accounts.");
  const std::string vouchers = year.Table("VOUCHERS");
  const std::string end = NextDay(last);

  // One pass over the account's rows of the year, by its index: the balance moved before the
  // from-date, and the largest amount of a row without a side or dated outside the year.
  int64_t balance = account->opening;
  {
    Statement summary(
        c,
        "SELECT coalesce(sum(CASE WHEN V_Date < ?4 THEN s * a ELSE 0 END), 0), max(CASE "
        "WHEN s = 0 OR outside THEN abs(a) ELSE 0 END) FROM (SELECT coalesce("
        "V_Amt,0) AS a, " +
            SideSql("V_AmtSign") +
            " AS s, V_Date, (V_Date IS NULL OR V_Date < ?2 OR V_Date >= ?3) AS "
            "outside FROM " +
            vouchers + " WHERE V_AccId = ?1) AS v");
    summary.Bind(1, int64_t{account_id})
        .Bind(2, year.FirstDay())
        .Bind(3, year.EndDay())
        .Bind(4, first);
    if (summary.Step()) {
      if (ToPaise(summary.Double(1)) != 0)
        Fail(kBadRow, DescribeBadVoucherRow(c, year,
                                            "V_AccId = " + std::to_string(account_id) +
                                                " AND p<>0 AND (s = 0 OR outside)"));
      balance += ToPaise(summary.Double(0));
    }
  }

  using F = LedgerSpec;
  RowList<LedgerRow> rows;
  const auto put_balance = [&](LedgerRow& r) {
    const Balance b = BalanceOf(balance, account->opening_sign);
    r.values.Set(F::kBalance, Variant(b.amount));
    r.values.Set(F::kBalanceSign, Variant(b.sign));
  };
  LedgerRow& opening = rows.Add(row_kind::kOpening);
  opening.values.Set(F::kVoucherDate, DateOf(first));
  opening.values.Set(F::kNarration, Variant("Opening balance"));
  put_balance(opening);

  // The account's rows of the period with an amount, in date and voucher order.
  Statement s(c,
              "SELECT v.V_Date, v.V_Id, v.V_EntryNo, v.V_VoucherType, v.V_StrVchNo, "
              "v.V_Remarks, " +
                  PaiseSql("v.V_Amt") + ", " + SideSql("v.V_AmtSign") + ", v.V_AccId FROM " +
                  vouchers +
                  " v WHERE v.V_AccId = ?1 AND v.V_Date >= ?2 AND "
                  "v.V_Date < ?3 AND " +
                  PaiseSql("v.V_Amt") +
                  " <> 0 "
                  "ORDER BY v.V_Date, v.V_Id, v.V_EntryNo");
  s.Bind(1, int64_t{account_id}).Bind(2, first).Bind(3, end);
  // The other accounts of a voucher are its other legs with an amount, in entry order, read per
  // row: the engines have no common aggregate that joins texts in a given order.
  Statement others(c, "SELECT coalesce(m.AM_AccName, 'account ' || o.V_AccId) FROM " + vouchers +
                          " o LEFT JOIN " + year.Table("ACC_MASTER") +
                          " m ON m.AM_AccId = o.V_AccId WHERE o.V_Id = ?1 AND o.V_AccId <> ?2 "
                          "AND coalesce(o.V_Amt,0) <> 0 ORDER BY o.V_EntryNo");
  std::string names;
  int64_t dr = 0, cr = 0;
  while (s.Step()) {
    const int64_t amount = s.Int(6);
    const bool debit = s.Int(7) > 0;
    (debit ? dr : cr) += amount;
    balance += debit ? amount : -amount;
    LedgerRow& r = rows.Add(row_kind::kVoucher);
    SetVoucherColumns<F>(r, s);
    names.clear();
    others.Reset();
    others.Bind(1, s.Int(1)).Bind(2, s.Int(8));
    while (others.Step()) {
      if (!names.empty()) names += ", ";
      names += others.Text(0);
    }
    r.values.Set(F::kOtherAccounts, Variant(names));
    r.values.Set(F::kDebit, Variant(debit ? ToRupees(amount) : 0.0));
    r.values.Set(F::kCredit, Variant(debit ? 0.0 : ToRupees(amount)));
    put_balance(r);
  }
  LedgerRow& closing = rows.Add(row_kind::kClosing);
  closing.values.Set(F::kVoucherDate, DateOf(last));
  closing.values.Set(F::kNarration, Variant("Closing balance"));
  closing.values.Set(F::kDebit, Variant(ToRupees(dr)));
  closing.values.Set(F::kCredit, Variant(ToRupees(cr)));
  put_balance(closing);
  return rows.HandTo(a1);
}

int16_t Books::DayBook(const Variant& from, const Variant& to, const Variant& cn, int16_t y1,
                       int16_t y2, Variant& a1) {
  db::IConnection& c = db::ConnectionOf(cn);
  const FiscalYear year{y1, y2};
  const auto [first, last] = Period(year, from, to);
  db::ReadSnapshot snapshot(cn);
  const std::string vouchers = year.Table("VOUCHERS");
  Statement s(c,
              "SELECT v.V_Date, v.V_Id, v.V_EntryNo, v.V_VoucherType, v.V_StrVchNo, "
              "v.V_Remarks, v.V_AccId, coalesce(m.AM_AccName, ''), " +
                  PaiseSql("v.V_Amt") + ", " + SideSql("v.V_AmtSign") + ", v.V_AmtSign FROM " +
                  vouchers + " v LEFT JOIN " + year.Table("ACC_MASTER") +
                  " m ON m.AM_AccId = v.V_AccId "
                  "WHERE v.V_Date >= ?1 AND v.V_Date < ?2 ORDER BY v.V_Date, v.V_Id, v.V_EntryNo");
  s.Bind(1, first).Bind(2, NextDay(last));
  using F = DayBookSpec;
  RowList<DayBookRow> rows;
  int64_t dr = 0, cr = 0;
  while (s.Step()) {
    const int64_t amount = s.Int(8);
    if (amount == 0) continue;  // an unused leg
    const int64_t side = s.Int(9);
    if (side == 0)
      Fail(kBadRow, vouchers + " row V_Id=" + s.Text(1) + ", V_EntryNo=" + s.Text(2) +
                        " (account " + s.Text(6) + ", amount " + s.Text(8) +
                        " paise) has the sign text '" + s.Text(10) + "': a sign must be Dr or Cr.");
    (side > 0 ? dr : cr) += amount;
    DayBookRow& r = rows.Add(row_kind::kVoucher);
    SetVoucherColumns<F>(r, s);
    r.values.Set(F::kAccountId, Variant(int16_t(s.Int(6))));
    r.values.Set(F::kAccountName, Variant(s.Text(7)));
    r.values.Set(F::kDebit, Variant(side > 0 ? ToRupees(amount) : 0.0));
    r.values.Set(F::kCredit, Variant(side < 0 ? ToRupees(amount) : 0.0));
  }
  DayBookRow& t = rows.Add(row_kind::kTotal);
  t.values.Set(F::kNarration, Variant("Total"));
  t.values.Set(F::kDebit, Variant(ToRupees(dr)));
  t.values.Set(F::kCredit, Variant(ToRupees(cr)));
  return rows.HandTo(a1);
}

}  // namespace orv::books
