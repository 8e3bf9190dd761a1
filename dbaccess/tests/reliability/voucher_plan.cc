/*
 * Every voucher the reliability tests post is derived from its id alone. The code posts those
 * vouchers and their leg accounts through late-bound component calls, then reads a database back
 * and judges each voucher against the same derivation. PlannedRows is the one plan both sides
 * share: Post writes its amounts into the legs, and JudgeRows compares each stored row with it. A
 * voucher is complete only if entry, account, amount, sign, remarks and type all match, row by
 * row. TakeCensus reads rows ordered by id and entry so that this positional comparison holds.
 * RawDatabase opens a plain engine connection for such reads.
 */
#include "voucher_plan.h"

#include <array>
#include <sstream>
#include <stdexcept>

#include "orv/registry.h"

namespace orv::reliability {
namespace {

// The property names of one leg (account id, amount and Dr/Cr sign), which Post sets by name
// through Put.
struct LegNames {
  const char* account;
  const char* amount;
  const char* sign;
};

// The legs of each class in entry order (entry number = position + 1).
constexpr std::array<LegNames, 5> kReceiptLegs = {
    {{"BankAccId", "BankAmt", "BankAmtSign"},
     {"SalesReturnAccId", "SalesReturnAmt", "SalesReturnAmtSign"},
     {"RateDiffAccId", "RateDiffAmt", "RateDiffAmtSign"},
     {"DiscAccId", "DiscAmt", "DiscAmtSign"},
     {"CustomerAccId", "CustomerAmt", "CustomerAmtSign"}}};
// Entry 1, the debit in PlannedRows, is the customer leg for a sale but the bank leg for a
// receipt.
constexpr std::array<LegNames, 5> kSaleLegs = {{{"CustomerAccId", "CustomerAmt", "CustomerAmtSign"},
                                                {"SalesAccId", "SalesAmt", "SalesAmtSign"},
                                                {"VatAccId", "VatAmt", "VatAmtSign"},
                                                {"AddTaxAccId", "AddTaxAmt", "AddTaxAmtSign"},
                                                {"RndOffAccId", "RndOffAmt", "RndOffAmtSign"}}};

int16_t FirstAccount(VoucherKind kind) {
  return kind == VoucherKind::kReceipt ? 101 : 201;
}

// The V_VoucherType text that Post writes and that JudgeRows expects on every row of the voucher.
const char* TypeText(VoucherKind kind) {
  return kind == VoucherKind::kReceipt ? "Receipt" : "Sales";
}

// A sale leaves out one of its legs 2 to 5 (amount 0), a different one from id to id.
int16_t ZeroLegOfSale(int16_t id) {
  // (id / 2) % 4 is 0..3 for a non-negative id, so the leg is 2..5 and entry 1 is never dropped;
  // sales 1, 3, 5, 7 drop legs 2, 3, 4, 5, then id 9 drops leg 2 again.
  return int16_t(2 + (id / 2) % 4);
}

}  // namespace

VoucherKind KindOf(int16_t id) {
  // The parity test also covers 0 and negative ids: an even remainder of 0 makes a receipt, any
  // other remainder a sale.
  return id % 2 == 0 ? VoucherKind::kReceipt : VoucherKind::kSale;
}

std::string RemarksOf(int16_t id) {
  // Every row of a voucher carries this text, so a row from another voucher fails the remarks
  // comparison in JudgeRows.
  return "voucher " + std::to_string(id);
}

std::vector<int16_t> LegAccounts() {
  std::vector<int16_t> ids;
  // Ten ids: 101..105, then 201..205.
  for (VoucherKind kind : {VoucherKind::kReceipt, VoucherKind::kSale})
    for (int16_t e = 0; e < 5; ++e) ids.push_back(int16_t(FirstAccount(kind) + e));
  return ids;
}

std::vector<PlannedRow> PlannedRows(int16_t id) {
  const VoucherKind kind = KindOf(id);
  std::vector<PlannedRow> rows;
  for (int16_t entry = 1; entry <= 5; ++entry) {
    // Quarters are exact in binary, so stored amounts compare exactly.
    const double amount = 100.0 + id + 0.25 * entry;
    // Entries keep their numbers 1..5 even when a sale skips one, so id 3 yields entries 1, 2, 4,
    // 5.
    if (kind == VoucherKind::kSale && entry == ZeroLegOfSale(id)) continue;
    // Entry 1 is the only debit and the account is base + entry - 1; for id 4 (a receipt), entry 3
    // gives account 103, amount 100 + 4 + 0.75 = 104.75, Cr.
    rows.push_back(
        {entry, int16_t(FirstAccount(kind) + entry - 1), amount, entry == 1 ? "Dr" : "Cr"});
  }
  return rows;
}

void Post(int16_t id, const Variant& cn) {
  const VoucherKind kind = KindOf(id);
  // The component is created by name according to the kind; every later step goes through Put and
  // Call by property or method name.
  Ref<Dispatch> v =
      CreateObject(kind == VoucherKind::kReceipt ? "ORVVouchers.clsRcptVoucher" : "ORVVchr.Sales");
  v->Put("V_Id", Variant(id));
  // For a non-negative id the month stays in 4..12 and the day in 1..28, so every day exists in
  // its month.
  v->Put("V_Date", Variant(MakeDate({2008, 4 + id % 9, 1 + id % 28})));
  v->Put("V_VoucherType", Variant(TypeText(kind)));
  v->Put("V_Remarks", Variant(RemarksOf(id)));
  const auto& legs = kind == VoucherKind::kReceipt ? kReceiptLegs : kSaleLegs;
  // Legs not planned (a sale's zero leg) still get their account and sign, with amount 0.
  for (size_t k = 0; k < legs.size(); ++k) {
    // k is the zero-based position, so this account matches PlannedRows' base + entry - 1.
    v->Put(legs[k].account, Variant(int16_t(FirstAccount(kind) + k)));
    v->Put(legs[k].amount, Variant(0.0));
    v->Put(legs[k].sign, Variant(k == 0 ? "Dr" : "Cr"));
  }
  // The planned amounts overwrite the zeros set above, with entry - 1 mapping back to the
  // position; a sale's skipped leg keeps 0.0.
  for (const PlannedRow& r : PlannedRows(id))
    v->Put(legs[size_t(r.entry - 1)].amount, Variant(r.amount));
  // Save is called with the mode "New", the connection and the year pair kY1/kY2.
  v->Call("Save", {Variant("New"), cn, Variant(kY1), Variant(kY2)});
}

void AddLegAccounts(const Variant& cn) {
  for (int16_t id : LegAccounts()) {
    Ref<Dispatch> a = CreateObject("ORVMasters.clsAccount");
    a->Put("AccountId", Variant(id));
    a->Put("AccountName", Variant("Account " + std::to_string(id)));
    a->Put("GroupFlag", Variant("L"));
    // The account id is also written onto the object returned by the AD property, not only onto
    // the account itself.
    AsDispatch(a->Get("AD"))->Put("AccountId", Variant(id));
    a->Call("Save", {Variant("New"), Variant(id), cn, Variant(kY1), Variant(kY2)});
  }
}

// Counts only ids judged kComplete; rows holds the total of all rows read.
int64_t Census::Complete() const {
  int64_t n = 0;
  for (const auto& [id, state] : vouchers)
    if (state == VoucherState::kComplete) ++n;
  return n;
}

Census TakeCensus(sqlite3* db) {
  std::map<int16_t, std::vector<CensusRow>> found;
  sqlite3_stmt* stmt = nullptr;
  // Ordering by id and entry lets JudgeRows compare the i-th row read with the i-th planned row.
  const std::string sql =
      std::string("SELECT V_Id, V_EntryNo, V_AccId, V_Amt, V_AmtSign, V_Remarks, ") +
      "V_VoucherType FROM " + kVoucherTable + " ORDER BY V_Id, V_EntryNo";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
    throw std::runtime_error(std::string("census: ") + sqlite3_errmsg(db));
  auto text = [&](int col) {
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
    // A NULL column reads as "<null>", which matches no planned sign, remarks or type, so a row
    // with one breaks its voucher. The length comes from column_bytes, so embedded NULs are kept.
    return t ? std::string(t, size_t(sqlite3_column_bytes(stmt, col))) : std::string("<null>");
  };
  int rc;
  // Ids enter the map only through rows found, so a voucher with no rows is absent from the census
  // and Has reports false for it.
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
    found[int16_t(sqlite3_column_int(stmt, 0))].push_back(
        {int16_t(sqlite3_column_int(stmt, 1)), int16_t(sqlite3_column_int(stmt, 2)),
         sqlite3_column_double(stmt, 3), text(4), text(5), text(6)});
  // The message is taken before finalize, so the one reported belongs to the failing step.
  const std::string error = sqlite3_errmsg(db);
  sqlite3_finalize(stmt);
  if (rc != SQLITE_DONE) throw std::runtime_error("census: " + error);
  return JudgeRows(found);
}

Census JudgeRows(const std::map<int16_t, std::vector<CensusRow>>& found) {
  Census census;
  for (const auto& [id, rows] : found) {
    // Rows of broken vouchers count too.
    census.rows += int64_t(rows.size());
    const std::vector<PlannedRow> planned = PlannedRows(id);
    // A count mismatch fails at once. Otherwise the loop stops at the first differing row. Amounts
    // compare with ==, which relies on the quarter-exact values.
    bool same = rows.size() == planned.size();
    for (size_t i = 0; same && i < rows.size(); ++i)
      same = rows[i].entry == planned[i].entry && rows[i].account == planned[i].account &&
             rows[i].amount == planned[i].amount && rows[i].sign == planned[i].sign &&
             rows[i].remarks == RemarksOf(id) && rows[i].type == TypeText(KindOf(id));
    census.vouchers[id] = same ? VoucherState::kComplete : VoucherState::kBroken;
    if (!same) {
      std::ostringstream os;
      // For id 3 holding only entries 1, 2 and 4, the line reads "voucher 3 has 3 of its 4 rows
      // (entries 1 2 4) or a row that is not its own".
      os << "voucher " << id << " has " << rows.size() << " of its " << planned.size()
         << " rows (entries";
      for (const CensusRow& r : rows) os << " " << r.entry;
      os << ") or a row that is not its own";
      census.problems.push_back(os.str());
    }
  }
  return census;
}

RawDatabase::RawDatabase(const std::filesystem::path& file, bool read_only) {
  const int flags = read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
  // A failed open can still leave a handle carrying the message, so it is read and then closed; a
  // null handle means none could be allocated.
  if (sqlite3_open_v2(file.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close_v2(db_);
    throw std::runtime_error("cannot open " + file.string() + ": " + message);
  }
  // Waits up to 30 seconds for locks held by other connections instead of failing at once.
  sqlite3_busy_timeout(db_, 30000);
}

RawDatabase::~RawDatabase() {
  sqlite3_close_v2(db_);
}

int64_t RawDatabase::Int(const std::string& sql) const {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
    throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_));
  const int rc = sqlite3_step(stmt);
  // No row yields 0, so an empty result reads the same as a stored 0.
  const int64_t value = rc == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : 0;
  const std::string error = sqlite3_errmsg(db_);
  sqlite3_finalize(stmt);
  // Only a result other than ROW or DONE throws, and only after the statement is finalized.
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw std::runtime_error(sql + ": " + error);
  return value;
}

}  // namespace orv::reliability
