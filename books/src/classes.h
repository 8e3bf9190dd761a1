// The classes of the books component (ORVBooks):
//   clsBooks             the methods: monthly balances and closing balances rebuilt from the
//                        vouchers, the trial balance, an account's ledger, the day book, and the
//                        next fiscal year's database;
//   clsTrialBalanceRow,  one row of a report, handed out in the caller's array. Each row class
//   clsLedgerRow,        keeps its properties in a db::Record driven by one FieldSpec table,
//   clsDayBookRow        which also generates its property members.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "orv/db/record.h"
#include "orv/dispatch.h"

namespace orv::books {

// A report row class: `Kind` names the class and its ids and gives its field table.
template <class Kind>
class ReportRow final : public DispatchObject<ReportRow<Kind>> {
 public:
  ReportRow() : values(Kind::kFields) {}
  static const ClassTable<ReportRow>& Table() {
    static const ClassTable<ReportRow> table = [] {
      std::vector<MemberDef<ReportRow>> defs;
      db::AddFieldMembers(defs, std::span<const db::FieldSpec>(Kind::kFields), &ReportRow::values);
      return ClassTable<ReportRow>(Kind::kClass, Kind::kClsid, Kind::kInterface, Kind::kIid,
                                   std::move(defs));
    }();
    return table;
  }
  static const TypeInfo& Type_() { return Table().type(); }

  db::Record values;
};

// The row kinds a report hands out, in its RowKind property.
namespace row_kind {
inline constexpr const char* kGroup = "G";       // a group with its members' totals
inline constexpr const char* kAccount = "L";     // a posting account
inline constexpr const char* kTotal = "T";       // the report's totals
inline constexpr const char* kDifference = "D";  // what the short side lacks to balance
inline constexpr const char* kOpening = "O";     // a ledger's opening balance
inline constexpr const char* kVoucher = "V";     // a voucher row
inline constexpr const char* kClosing = "C";     // a ledger's closing balance
}  // namespace row_kind

struct TrialBalanceSpec {
  static constexpr const char* kClass = "clsTrialBalanceRow";
  static constexpr const char* kClsid = "{88E1E729-A4C6-4AFB-9DB7-D1377B0F69AB}";
  static constexpr const char* kInterface = "_clsTrialBalanceRow";
  static constexpr const char* kIid = "{886E7B5C-DD68-4CBE-B375-64AC7293B667}";
  enum Field {
    kRowKind,
    kAccountId,
    kAccountName,
    kGroupFlag,
    kLevelNo,
    kAccountType,
    kOpeningDr,
    kOpeningCr,
    kPeriodDr,
    kPeriodCr,
    kClosingDr,
    kClosingCr
  };
  static const db::FieldSpec kFields[12];
};

struct LedgerSpec {
  static constexpr const char* kClass = "clsLedgerRow";
  static constexpr const char* kClsid = "{9B75ACDD-CD68-41CD-BC47-1B6DBD756CCF}";
  static constexpr const char* kInterface = "_clsLedgerRow";
  static constexpr const char* kIid = "{3E900B9D-DD7A-4454-9808-B7733C21CD79}";
  enum Field {
    kRowKind,
    kVoucherDate,
    kVoucherId,
    kEntryNo,
    kVoucherType,
    kVoucherNo,
    kNarration,
    kOtherAccounts,
    kDebit,
    kCredit,
    kBalance,
    kBalanceSign
  };
  static const db::FieldSpec kFields[12];
};

struct DayBookSpec {
  static constexpr const char* kClass = "clsDayBookRow";
  static constexpr const char* kClsid = "{AB70E737-1224-47C3-84BC-421EA5E4665C}";
  static constexpr const char* kInterface = "_clsDayBookRow";
  static constexpr const char* kIid = "{1E536B95-CC97-4F45-A38A-2CF6A5A9D79E}";
  enum Field {
    kRowKind,
    kVoucherDate,
    kVoucherId,
    kEntryNo,
    kVoucherType,
    kVoucherNo,
    kNarration,
    kAccountId,
    kAccountName,
    kDebit,
    kCredit
  };
  static const db::FieldSpec kFields[11];
};

using TrialBalanceRow = ReportRow<TrialBalanceSpec>;
using LedgerRow = ReportRow<LedgerSpec>;
using DayBookRow = ReportRow<DayBookSpec>;

class Books final : public DispatchObject<Books> {
 public:
  static const ClassTable<Books>& Table();
  static const TypeInfo& Type_() { return Table().type(); }

  // Recomputes every account's twelve monthly rows and its closing balance from the year's
  // voucher rows, as one unit; rows that already hold the right values are left alone.
  static void RebuildBalances(const Variant& cn, int16_t y1, int16_t y2);
  // The trial balance as of `as_of` (opening, the period from the first day of the year to
  // `as_of`, closing): one row per account in tree order, then the totals and, when the book
  // does not balance, the difference. Fills `a1` as the list methods do; returns the row count.
  static int16_t TrialBalance(const Variant& as_of, const Variant& cn, int16_t y1, int16_t y2,
                              Variant& a1);
  // The ledger of a posting account from `from` to `to`: the opening balance at `from`, each
  // voucher row with its running balance, and the closing balance.
  static int16_t Ledger(int16_t account_id, const Variant& from, const Variant& to,
                        const Variant& cn, int16_t y1, int16_t y2, Variant& a1);
  // Every voucher dated from `from` to `to` with its legs, then the totals.
  static int16_t DayBook(const Variant& from, const Variant& to, const Variant& cn, int16_t y1,
                         int16_t y2, Variant& a1);
  // Creates the next year's database beside this one, opened with the balances carried
  // forward; returns its path. The year database of `cn` is only read.
  static std::string NewYear(const Variant& cn, int16_t y1, int16_t y2,
                             const std::string& data_path, int16_t profit_account_id);
};

}  // namespace orv::books
