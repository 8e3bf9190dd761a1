// clsAccountDetails: one row of ACC_DETAILS, keyed by AD_AccId.
#include "classes.h"
#include "orv/db/recordset.h"
#include "orv/db/sql.h"

namespace orv::masters {
namespace {

using db::FieldSpec;
using namespace db::field_table;

// Property, type, column, read mode, dispatch id (0x68030032 down to 0x68030000).
constexpr FieldSpec kFields[] = {
    {"AccountId", kInt16, "AD_AccId", kNotRead, 0x68030032},  // set from Read's argument
    {"ContactPerson1", kText, "AD_Ct_Person1", kNullTolerant, 0x68030031},
    {"ContactPerson2", kText, "AD_Ct_Person2", kNullTolerant, 0x68030030},
    {"Address", kText, "AD_Address", kNullTolerant, 0x6803002F},
    {"ResidencePhone", kText, "AD_R_Phone", kNullTolerant, 0x6803002E},
    {"ShopPhone", kText, "AD_S_Phone", kNullTolerant, 0x6803002D},
    {"Mobile", kText, "AD_Mobile", kNullTolerant, 0x6803002C},
    {"Fax", kText, "AD_Fax", kNullTolerant, 0x6803002B},
    {"Email", kText, "AD_Email", kNullTolerant, 0x6803002A},
    {"WebPage", kText, "AD_WebPage", kNullTolerant, 0x68030029},
    {"CSTNo", kText, "AD_CST_No", kNullTolerant, 0x68030028},
    {"TINNo", kText, "AD_GST_No", kNullTolerant, 0x68030027},
    {"PANNo", kText, "AD_IT_No", kNullTolerant, 0x68030026},
    {"SalesTaxType", kText, "AD_ST_Type", kNullTolerant, 0x68030025},
    {"PurchaseType", kText, "AD_Purch_Type", kNullTolerant, 0x68030024},
    {"InvoiceType", kText, "AD_InvoiceType", kNullTolerant, 0x68030023},
    {"AgentId", kInt16, "AD_AgentId", kNumeric, 0x68030022},
    {"Transport", kText, "AD_Transport", kNullTolerant, 0x68030021},
    {"UsedInVat", kBool, "AD_UsedInVat", kStrict, 0x68030020},
    {"TaxClassID", kInt16, "AD_TaxClassId", kNumeric, 0x6803001F},
    {"TaxTypeID", kInt16, "AD_TaxTypeId", kNumeric, 0x6803001E},
    {"TaxPerc", kDouble, "AD_TaxPerc", kNumeric, 0x6803001D},
    {"VATType", kText, "AD_VatType", kNullTolerant, 0x6803001C},
    {"VATInvType", kInt16, "AD_VatInvType", kNumeric, 0x6803001B},
    {"AdditionalTaxAcctId", kInt16, "AD_ATVatAccId", kNumeric, 0x6803001A},
    {"Extra1", kText, "AD_Extra1", kNullTolerant, 0x68030019},
    {"Extra2", kText, "AD_Extra2", kNullTolerant, 0x68030018},
    {"Extra3", kText, "AD_Extra3", kNullTolerant, 0x68030017},
    {"Extra4", kText, "AD_Extra4", kNullTolerant, 0x68030016},
    {"ECCNo", kText, "AD_ECCNo", kNullTolerant, 0x68030015},
    {"Range", kText, "AD_Range", kNullTolerant, 0x68030014},
    {"Division", kText, "AD_Div", kNullTolerant, 0x68030013},
    {"Comm", kText, "AD_Comm", kNullTolerant, 0x68030012},
    {"FormType", kText, "AD_FormType", kNullTolerant, 0x68030011},
    {"PaymentDays", kText, "AD_PymtDays", kNullTolerant, 0x68030010},
    {"Limit", kDouble, "AD_Limit", kNumeric, 0x6803000F},
    {"Area", kText, "AD_Area", kNullTolerant, 0x6803000E},
    {"State", kText, "AD_State", kNullTolerant, 0x6803000D},
    {"Pincode", kText, "AD_Pincode", kNullTolerant, 0x6803000C},
    // Saved as Area + Pincode + State at that moment; Read computes it instead of reading it.
    {"PrintAddress", kText, "AD_PrintAddress", kNotRead, 0x6803000B, true},
    {"BillwiseReciept", kBool, "AD_BillwiseReceipt", kStrict, 0x6803000A},
    {"Is_InterestCalculate", kBool, "AD_InterestCalc", kStrict, 0x68030009},
    {"InterestRate", kDouble, "AD_Interest_Rate", kNumeric, 0x68030008},
    {"IS_TDS_Apply", kBool, "AD_TDS", kStrict, 0x68030007},
    {"TDS_Perc", kDouble, "AD_TDS_Perc", kNumeric, 0x68030006},
    {"TDS_Type", kText, "AD_TDS_Type", kNullTolerant, 0x68030005},
    {"Extra11", kText, "AD_Extra11", kNullTolerant, 0x68030004},
    {"Extra12", kText, "AD_Extra12", kNullTolerant, 0x68030003},
    {"Extra13", kText, "AD_Extra13", kNullTolerant, 0x68030002},
    {"Extra14", kText, "AD_Extra14", kNullTolerant, 0x68030001},
    {"Extra15", kText, "AD_Extra15", kNullTolerant, 0x68030000},
};

// Rows of the table the code refers to by position.
constexpr size_t kAccountId = 0;
// Positions of rows in kFields that the code uses directly. The static_asserts below stop the
// build if a row is inserted or moved so that these indices no longer name Area, State, Pincode
// and PrintAddress.
constexpr size_t kArea = 36;
constexpr size_t kState = 37;
constexpr size_t kPincode = 38;
constexpr size_t kPrintAddress = 39;
constexpr size_t kFieldCount = std::size(kFields);

// A row added or removed breaks the build here, so the indices above and the descending dispatch
// ids get rechecked together.
static_assert(kFieldCount == 51);
static_assert(kFields[kArea].property == "Area" && kFields[kState].property == "State" &&
              kFields[kPincode].property == "Pincode" &&
              kFields[kPrintAddress].property == "PrintAddress");

// Joins the three parts with no separator, in the order Area, Pincode, State, which differs from
// the table's order. For example, Area "Ring Road", Pincode "395002" and State "Gujarat" give
// "Ring Road395002Gujarat".
std::string PrintAddressOf(const db::Record& r) {
  return r.Text(kArea) + r.Text(kPincode) + r.Text(kState);
}

// Selects the whole year table. Save and Read append their own AD_AccId filter to it.
std::string SelectDetails(int16_t y1, int16_t y2) {
  return "Select * from ACC_DETAILS" + db::YearSuffix(y1, y2);
}

// The values of new details, copied rather than built field by field.
const db::Record& EmptyValues() {
  // Built once, on the first call, from the field table. Every constructor then copies it, so a
  // new object starts from the table's defaults.
  static const db::Record empty(kFields);
  return empty;
}

}  // namespace

AccountDetails::AccountDetails() : values(EmptyValues()) {}

// Table passes this to AddFieldMembers so that each row becomes a property bound to values.
std::span<const db::FieldSpec> AccountDetails::Fields() {
  return kFields;
}

void AccountDetails::Save(const std::string& save_flag, int16_t account_id, const Variant& cn,
                          int16_t y1, int16_t y2) {
  std::string sql;  // stays empty for a flag other than "New" and "Edit": the open fails
  // "New" opens the whole table and appends a row with AddNew. "Edit" opens only the row of
  // account_id and overwrites the current record.
  if (save_flag == "New")
    sql = SelectDetails(y1, y2);
  else if (save_flag == "Edit")
    sql = SelectDetails(y1, y2) + " where AD_AccId=" + std::to_string(account_id);
  db::Recordset rs;
  rs.Open(sql, cn);
  if (save_flag == "New") rs.AddNew();
  // Columns 0 to 38 go first, and AD_AccId is among them. That column takes the AccountId held in
  // values, while the Edit filter uses the account_id argument.
  db::WriteFields(rs, values, 0, kPrintAddress);
  // The stored PrintAddress is recomputed from the current Area, Pincode and State, so anything
  // put into the PrintAddress property is not written.
  rs.SetField(kFields[kPrintAddress].column, Variant(PrintAddressOf(values)));
  db::WriteFields(rs, values, kPrintAddress + 1, kFieldCount);
  // This opens no WriteUnit of its own. When Account::Save calls it, it runs inside that method's
  // unit.
  rs.Update();
}

void AccountDetails::Read(int16_t account_id, const Variant& cn, int16_t y1, int16_t y2) {
  // The id is set before the lookup, so the object reports the requested id even when no row is
  // found.
  values.Set(kAccountId, Variant(account_id));
  db::Recordset rs;
  const db::KeyValue key[] = {{"AD_AccId", account_id}};
  db::OpenByKey(rs, cn, SelectDetails(y1, y2), key);
  // With no matching row, every other field keeps its previous value. Nothing is reset to the
  // empty record.
  if (rs.Eof()) return;
  // Reading stops before PrintAddress, which is then rebuilt from the Area, Pincode and State just
  // read. Reading resumes after it, up to the last row.
  db::ReadFields(rs, values, kAccountId + 1, kPrintAddress);
  values.Set(kPrintAddress, Variant(PrintAddressOf(values)));
  db::ReadFields(rs, values, kPrintAddress + 1, kFieldCount);
}

const ClassTable<AccountDetails>& AccountDetails::Table() {
  // The lambda runs once, when Table is first called. Later calls return the same table.
  static const ClassTable<AccountDetails> table = [] {
    std::vector<MemberDef<AccountDetails>> defs;
    db::AddFieldMembers(defs, Fields(), &AccountDetails::values);
    // Save's parameters in order. Read reuses them from the second entry on, dropping SaveFlag.
    const std::vector<ParamInfo> params = {{"SaveFlag", VarType::Text},
                                           {"intAccId", VarType::Int16},
                                           {"cn", VarType::Object, true},
                                           {"intY1", VarType::Int16},
                                           {"intY2", VarType::Int16}};
    defs.push_back({{"Save", 0x60030033, kMethod, VarType::Empty, params},
                    nullptr,
                    nullptr,
                    [](AccountDetails& d, std::span<Variant> a) {
                      // The indices follow the params order. The connection at a[2] is passed on
                      // as the Variant itself, without conversion.
                      d.Save(a[0].ToText(), a[1].ToInt16(), a[2], a[3].ToInt16(), a[4].ToInt16());
                      return Variant();
                    }});
    defs.push_back({{"Read", 0x60030034, kMethod, VarType::Empty,
                     std::vector<ParamInfo>(params.begin() + 1, params.end())},
                    nullptr,
                    nullptr,
                    [](AccountDetails& d, std::span<Variant> a) {
                      // Each index is one lower than in Save because Read has no SaveFlag.
                      d.Read(a[0].ToInt16(), a[1], a[2].ToInt16(), a[3].ToInt16());
                      return Variant();
                    }});
    // The class and its interface are each given a name and GUID, as in Account::Table, together
    // with every member definition collected above.
    return ClassTable<AccountDetails>("clsAccountDetails", "{101072EC-FB44-4C9D-85CB-042EA22A6A85}",
                                      "_clsAccountDetails",
                                      "{2CB9B427-1AA2-4334-AA7A-273DE545EF55}", std::move(defs));
  }();
  return table;
}

}  // namespace orv::masters
