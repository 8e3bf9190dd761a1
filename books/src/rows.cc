// The field tables of the report row classes. No property is stored in a column: the rows are
// filled by the reports and only read by callers.
#include "classes.h"

namespace orv::books {

using namespace db::field_table;

// Each entry gives a name, a field type, an empty string, kNotRead and a number. The numbers rise
// by one per entry from the first, so the twelfth entry ends in 0B, and the array bound must match
// the number of entries.
const db::FieldSpec TrialBalanceSpec::kFields[12] = {
    {"RowKind", kText, "", kNotRead, 0x68030000},
    {"AccountId", kInt16, "", kNotRead, 0x68030001},
    {"AccountName", kText, "", kNotRead, 0x68030002},
    {"GroupFlag", kText, "", kNotRead, 0x68030003},
    {"LevelNo", kInt16, "", kNotRead, 0x68030004},
    {"AccountType", kText, "", kNotRead, 0x68030005},
    {"OpeningDr", kDouble, "", kNotRead, 0x68030006},
    {"OpeningCr", kDouble, "", kNotRead, 0x68030007},
    {"PeriodDr", kDouble, "", kNotRead, 0x68030008},
    {"PeriodCr", kDouble, "", kNotRead, 0x68030009},
    {"ClosingDr", kDouble, "", kNotRead, 0x6803000A},
    {"ClosingCr", kDouble, "", kNotRead, 0x6803000B},
};

// Ledger reuses the same run of numbers as the trial balance, so a number marks a position within
// its own table only. RowKind opens this table as it opens the other two.
const db::FieldSpec LedgerSpec::kFields[12] = {
    {"RowKind", kText, "", kNotRead, 0x68030000},
    {"Date", kDate, "", kNotRead, 0x68030001},
    {"VoucherId", kInt16, "", kNotRead, 0x68030002},
    {"EntryNo", kInt16, "", kNotRead, 0x68030003},
    {"VoucherType", kText, "", kNotRead, 0x68030004},
    {"VoucherNo", kText, "", kNotRead, 0x68030005},
    {"Narration", kText, "", kNotRead, 0x68030006},
    {"OtherAccounts", kText, "", kNotRead, 0x68030007},
    {"Debit", kDouble, "", kNotRead, 0x68030008},
    {"Credit", kDouble, "", kNotRead, 0x68030009},
    {"Balance", kDouble, "", kNotRead, 0x6803000A},
    {"BalanceSign", kText, "", kNotRead, 0x6803000B},
};

// Eleven entries, ending at 0x0A. From position 7 the names part from the ledger's: AccountId and
// AccountName stand where the ledger has OtherAccounts and Debit, so a shared name such as Debit
// sits at a different number here.
const db::FieldSpec DayBookSpec::kFields[11] = {
    {"RowKind", kText, "", kNotRead, 0x68030000},
    {"Date", kDate, "", kNotRead, 0x68030001},
    {"VoucherId", kInt16, "", kNotRead, 0x68030002},
    {"EntryNo", kInt16, "", kNotRead, 0x68030003},
    {"VoucherType", kText, "", kNotRead, 0x68030004},
    {"VoucherNo", kText, "", kNotRead, 0x68030005},
    {"Narration", kText, "", kNotRead, 0x68030006},
    {"AccountId", kInt16, "", kNotRead, 0x68030007},
    {"AccountName", kText, "", kNotRead, 0x68030008},
    {"Debit", kDouble, "", kNotRead, 0x68030009},
    {"Credit", kDouble, "", kNotRead, 0x6803000A},
};

}  // namespace orv::books
