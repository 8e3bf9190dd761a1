/*
 * Maps one voucher row onto a late-bound object: kFields gives each property its column, type and
 * read mode, and that one table drives the property members, the insert and the read. Save wraps
 * Write in a write unit, so the delete of the (V_Id, V_EntryNo) row and the insert of its
 * replacement go together. Write can also reuse one recordset across several legs through
 * SharedWrite. Read runs under a read snapshot: it sets the key, fills the properties in field
 * order, then looks up the account name through an account object that can be shared.
 */
#include "voucher.h"

#include <string>

#include "orv/db/account_lookup.h"
#include "orv/db/read_snapshot.h"
#include "orv/db/recordset.h"
#include "orv/db/sql.h"
#include "orv/db/unit.h"

namespace orv::vouchers {
namespace {

using db::FieldSpec;
using namespace db::field_table;

// V_Id and V_EntryNo are written but never read from their columns: Read takes them from its
// arguments. V_AccountName is not a column.
constexpr FieldSpec kFields[] = {
    {"V_Id", kInt16, "V_Id", kNotRead, 0x40030000},
    {"V_AccId", kInt16, "V_AccId", kStrict, 0x40030001},
    {"V_Date", kDate, "V_Date", kStrict, 0x40030002},
    {"V_Amt", kDouble, "V_Amt", kStrict, 0x40030003},
    {"V_AmtSign", kText, "V_AmtSign", kStrict, 0x40030004},
    {"V_VoucherType", kText, "V_VoucherType", kStrict, 0x40030005},
    {"V_EntryNo", kInt16, "V_EntryNo", kNotRead, 0x40030006},
    {"V_Remarks", kText, "V_Remarks", kNullTolerant, 0x40030007},
    {"V_PVoucherNo", kInt16, "V_PVoucherNo", kStrict, 0x40030008},
    {"V_PVoucherType", kText, "V_PVoucherType", kStrict, 0x40030009},
    {"V_VchPrefix", kText, "V_VchPrefix", kNullTolerant, 0x4003000A},
    {"V_VchPrefix2", kText, "V_VchPrefix2", kNullTolerant, 0x4003000B},
    {"V_VchSuffix", kText, "V_VchSuffix", kNullTolerant, 0x4003000C},
    {"V_VchNo", kInt16, "V_VchNo", kNumeric, 0x4003000D},
    {"V_StrVchNo", kText, "V_StrVchNo", kNullTolerant, 0x4003000E},
    {"V_VchType1", kText, "V_VchType1", kNullTolerant, 0x4003000F},
    {"V_VchType2", kText, "V_VchType2", kNullTolerant, 0x40030010},
    {"V_VchType3", kText, "V_VchType3", kNullTolerant, 0x40030011},
    {"V_VchFlag", kBool, "V_VchFlag", kStrict, 0x40030012},
    {"V_Extra1", kText, "V_Extra1", kNullTolerant, 0x40030013},
    {"V_Extra2", kText, "V_Extra2", kNullTolerant, 0x40030014},
    {"V_Extra3", kText, "V_Extra3", kNullTolerant, 0x40030015},
    {"V_Extra4", kText, "V_Extra4", kNullTolerant, 0x40030016},
    {"V_Extra5", kText, "V_Extra5", kNullTolerant, 0x40030017},
    {"V_AccountName", kText, "", kNotRead, 0x68030000, /*get_only=*/true},
};
// Only the count is checked here. The order of kFields must match the vf positions by hand,
// because row.Int16(vf::kAccId) and the other lookups index this table by position.
static_assert(std::size(kFields) == vf::kCount);

std::string TableName(int16_t y1, int16_t y2) {
  // Each year pair has its own table. A pair with no table reaches the database and fails there.
  return "VOUCHERS" + db::YearSuffix(y1, y2);
}

// The values of a new row, copied rather than built field by field.
const db::Record& EmptyRow() {
  // A function-local static, built once on the first call and then shared by every constructor.
  static const db::Record empty(kFields);
  return empty;
}

}  // namespace

std::span<const db::FieldSpec> VoucherFields() {
  return kFields;
}

const Guid Voucher::kRowIid = Guid::FromLiteral("{8C1F0A52-6B3E-4D27-9E48-2F5A7C9B1D06}");

// Every property starts at its field's default. A Read of a missing key therefore leaves all but
// the key at these values.
Voucher::Voucher() : row(EmptyRow()) {}

void* Voucher::QueryInterface(const Guid& iid) noexcept {
  // Returning the object itself for kRowIid is what lets VoucherOf get the concrete Voucher back
  // from a late-bound reference. Any other id goes to the base.
  if (iid == kRowIid) return this;
  return Dispatch::QueryInterface(iid);
}

void Voucher::Write(const Variant& cn, int16_t y1, int16_t y2) {
  // The shared state is fresh on each call, so its recordset serves this one write and goes when
  // the call ends.
  SharedWrite shared;
  Write(cn, y1, y2, shared);
}

void Voucher::Write(const Variant& cn, int16_t y1, int16_t y2, SharedWrite& shared) {
  const std::string table = TableName(y1, y2);
  // The key comes from the current properties, not from arguments, so a Put of V_Id or V_EntryNo
  // before Save picks the row that is replaced.
  const db::KeyValue key[] = {{"V_Id", row.Int16(vf::kId)}, {"V_EntryNo", row.Int16(vf::kEntryNo)}};
  // The old row goes first, which turns the insert into a replace. When no row has the key, the
  // delete removes nothing.
  db::DeleteByKey(cn, "Delete from " + table, key);
  db::Recordset& rs = shared.rows;
  // 14 is the length of "Select * from ". The recordset is reused only while it is open on exactly
  // that prefix followed by this table's name. A change of year pair, or a first leg, reopens it.
  if (rs.State() != db::kStateOpen || shared.select.size() != table.size() + 14 ||
      shared.select.compare(14, std::string::npos, table) != 0) {
    rs.Close();
    shared.select = "Select * from " + table;
    rs.Open(shared.select, cn);
  }
  rs.AddNew();
  // Copies the properties into the staged row in vf order, from 0 up to kCount.
  db::WriteFields(rs, row, 0, vf::kCount);
  rs.Update();
}

int16_t Voucher::Save(const Variant& cn, int16_t y1, int16_t y2) {
  db::WriteUnit unit(cn);
  // If Write throws, Commit is never reached and the unit is left uncommitted. The header's
  // both-or-neither rule depends on this.
  Write(cn, y1, y2);
  unit.Commit();
  // The result is always 0; failures reach the caller as exceptions.
  return 0;
}

void Voucher::Read(int16_t id, int16_t entry_no, const Variant& cn, int16_t y1, int16_t y2) {
  db::ReadSnapshot snapshot(cn);  // the row and its account's name
  SharedRead shared;              // given back before the snapshot ends
  Read(id, entry_no, cn, y1, y2, shared);
}

void Voucher::Read(int16_t id, int16_t entry_no, const Variant& cn, int16_t y1, int16_t y2,
                   SharedRead& shared) {
  // The account object comes first: when it cannot be created nothing has changed.
  if (!shared.account) shared.account = db::NewAccountObject();
  // The key is set before the select, so a key with no row still changes these two properties
  // while every other one keeps its value.
  row.Set(vf::kId, Variant(id));
  row.Set(vf::kEntryNo, Variant(entry_no));
  const db::KeyValue key[] = {{"V_Id", id}, {"V_EntryNo", entry_no}};
  db::ReopenByKey(shared.rows, cn, "Select * from " + TableName(y1, y2), key);
  // With no row, the fields and the account name stay as they were.
  if (shared.rows.Eof()) return;
  // A column that fails to convert throws here, and the properties filled before it keep their new
  // values.
  db::ReadFields(shared.rows, row, 0, vf::kCount);
  // The lookup comes last because it needs the V_AccId just read. The names statement in `shared`
  // is reused by later legs.
  row.Set(vf::kAccountName, Variant(db::AccountName(*shared.account, row.Int16(vf::kAccId), cn, y1,
                                                    y2, &shared.names)));
}

Ref<Voucher> VoucherOf(const Variant& v) {
  Ref<Object> obj = v.ToObject();
  // An Empty or Nothing value gives nullptr rather than an error.
  if (!obj) return nullptr;
  auto* row = static_cast<Voucher*>(obj->QueryInterface(Voucher::kRowIid));
  if (!row) ThrowTypeMismatch();
  return Ref<Voucher>(row);
}

const ClassTable<Voucher>& Voucher::Table() {
  static const ClassTable<Voucher> table = [] {
    std::vector<MemberDef<Voucher>> defs;
    // The field properties are added first, so the member order is every field in kFields order,
    // then Save, then Read.
    db::AddFieldMembers(defs, VoucherFields(), &Voucher::row);
    const ParamInfo cn{"cn", VarType::Object, true}, y1{"intY1", VarType::Int16},
        y2{"intY2", VarType::Int16};
    defs.push_back(
        {{"Save", 0x60030001, kMethod, VarType::Int16, {{"SaveFlag", VarType::Text}, cn, y1, y2}},
         nullptr,
         nullptr,
         [](Voucher& v, std::span<Variant> a) {
           a[0].ToText();  // the flag is not looked at; every text replaces the row
           // Argument order follows the declared parameters: flag, connection, then the two years.
           return Variant(v.Save(a[1], a[2].ToInt16(), a[3].ToInt16()));
         }});
    defs.push_back({{"Read",
                     0x60030002,
                     kMethod,
                     VarType::Empty,
                     {{"intVId", VarType::Int16}, {"VEntryNo", VarType::Int16}, cn, y1, y2}},
                    nullptr,
                    nullptr,
                    [](Voucher& v, std::span<Variant> a) {
                      // Read returns nothing, so the late-bound call yields an Empty variant.
                      v.Read(a[0].ToInt16(), a[1].ToInt16(), a[2], a[3].ToInt16(), a[4].ToInt16());
                      return Variant();
                    }});
    return ClassTable<Voucher>("clsVoucher", "{A10982FC-61F1-4C4B-863F-FFB2112009BE}",
                               "_clsVoucher", "{EA414491-0941-4AD7-B50E-7A7DA4D322F8}",
                               std::move(defs));
  }();
  return table;
}

}  // namespace orv::vouchers
