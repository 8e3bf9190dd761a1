/*
 * Declares the four multi-leg voucher classes as data for the shared LegVoucher engine. Each
 * class's Layout() names its legs and its fill, save and read steps, and its Table() turns that
 * layout into dispatch members through AddLegVoucherMembers. Receipt and payment share the
 * FiveLegs shape and differ only in leg names, and contra uses two legs. The bank voucher reads
 * row 1 first and then picks a receipt-like or contra layout from the V_VoucherType it found. The
 * layouts and tables are function-local statics built on first use, and every LegVoucher keeps a
 * reference to its class's layout.
 */
#include "classes.h"

#include "orv/db/dialect.h"
#include "orv/db/read_snapshot.h"
#include "orv/db/recordset.h"
#include "orv/db/sql.h"

namespace orv::vouchers {
namespace {

using S = ReadStep;

// The legs of a receipt, which the bank voucher shares.
enum ReceiptLeg : uint8_t { kBank, kSalesReturn, kRateDifference, kDiscount, kCustomer };
// The entries are in ReceiptLeg order, so the enumerators kBank to kCustomer index this list. It
// returns a fresh vector, so the receipt and bank layouts each build their own copy.
std::vector<LegDef> ReceiptLegs() {
  return {
      {"Bank", "BankAccId", "BankAmt", "BankAmtSign"},
      {"SalesReturn", "SalesReturnAccId", "SalesReturnAmt", "SalesReturnAmtSign"},
      {"RateDifference", "RateDiffAccId", "RateDiffAmt", "RateDiffAmtSign"},
      {"Discount", "DiscAccId", "DiscAmt", "DiscAmtSign"},
      {"Customer", "CustomerAccId", "CustomerAmt", "CustomerAmtSign"},
  };
}

// Five legs as entries 1 to 5, filled and saved in leg order; read back in leg order, then
// the trios, then the header from `header_leg`.
Layout FiveLegs(uint8_t header_leg) {
  // The leading {} is the types list, and an empty list matches every V_VoucherType, so this
  // layout applies to any type. Each fill pairs leg i with entry i+1, so Customer (leg 4) gets
  // entry 5. The header step runs last, after every leg has been read.
  return {{},
          {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}},
          {0, 1, 2, 3, 4},
          {{S::kRead, 0, 1},
           {S::kRead, 1, 2},
           {S::kRead, 2, 3},
           {S::kRead, 3, 4},
           {S::kRead, 4, 5},
           {S::kTrio, 0},
           {S::kTrio, 1},
           {S::kTrio, 2},
           {S::kTrio, 3},
           {S::kTrio, 4},
           {S::kHeader, header_leg}}};
}

// Only T::Layout() differs between the classes built this way. The bank voucher assembles its
// table by hand because it appends one more method.
template <class T>
ClassTable<T> MakeTable(std::string_view name, std::string_view clsid, std::string_view iface,
                        std::string_view iid) {
  std::vector<MemberDef<T>> defs;
  AddLegVoucherMembers(defs, T::Layout());
  return ClassTable<T>(name, clsid, iface, iid, std::move(defs));
}

}  // namespace

// ---- clsRcptVoucher

RcptVoucher::RcptVoucher() : LegVoucher(Layout()) {}

const LegLayout& RcptVoucher::Layout() {
  // The function-local static is built once, on the first call, and lives for the rest of the
  // program. The LegVoucher constructor relies on this because it keeps a reference to the layout.
  // With an empty read prefix, the single all-types layout is chosen before anything is read.
  static const LegLayout layout(ReceiptLegs(), {}, {FiveLegs(kCustomer)});
  return layout;
}

const ClassTable<RcptVoucher>& RcptVoucher::Table() {
  static const auto table =
      MakeTable<RcptVoucher>("clsRcptVoucher", "{36117908-93D8-4B98-8D9B-C813C8684ABB}",
                             "_clsRcptVoucher", "{725F0F17-C095-4A5D-A51C-C1A9DE35B693}");
  return table;
}

// ---- clsPymtVoucher

PymtVoucher::PymtVoucher() : LegVoucher(Layout()) {}

const LegLayout& PymtVoucher::Layout() {
  // This has the receipt's shape, with purchase return and TDS legs in place of sales return and
  // rate difference. The header is restored from the Supplier leg at index 4.
  static const LegLayout layout(
      {
          {"Bank", "BankAccId", "BankAmt", "BankAmtSign"},
          {"PurchaseReturn", "PurchaseReturnAccId", "PurchaseReturnAmt", "PurchaseReturnAmtSign"},
          {"TDS", "TDSAccId", "TDSAmt", "TDSAmtSign"},
          {"Discount", "DiscAccId", "DiscAmt", "DiscAmtSign"},
          {"Supplier", "SupplierAccId", "SupplierAmt", "SupplierAmtSign"},
      },
      {}, {FiveLegs(/*Supplier*/ 4)});
  return layout;
}

const ClassTable<PymtVoucher>& PymtVoucher::Table() {
  static const auto table =
      MakeTable<PymtVoucher>("clsPymtVoucher", "{9BA3D3C5-D0EC-41A8-9D67-0C702B723163}",
                             "_clsPymtVoucher", "{D3D715FA-588D-4DC1-ADCC-F031FA22A271}");
  return table;
}

// ---- clsContraVoucher

ContraVoucher::ContraVoucher() : LegVoucher(Layout()) {}

const LegLayout& ContraVoucher::Layout() {
  // These are local indexes into this layout's two legs. Cash is entry 1, is saved first and
  // supplies the header; Bank is entry 2.
  enum : uint8_t { kCash, kBankLeg };
  static const LegLayout layout(
      {
          {"Cash", "CashAccId", "CashAmt", "CashAmtSign"},
          {"Bank", "BankAccId", "BankAmt", "BankAmtSign"},
      },
      {},
      {{{},
        {{kCash, 1}, {kBankLeg, 2}},
        {kCash, kBankLeg},
        {{S::kRead, kCash, 1},
         {S::kRead, kBankLeg, 2},
         {S::kTrio, kCash},
         {S::kTrio, kBankLeg},
         {S::kHeader, kCash}}}});
  return layout;
}

const ClassTable<ContraVoucher>& ContraVoucher::Table() {
  static const auto table =
      MakeTable<ContraVoucher>("clsContraVoucher", "{603833C5-F496-42F8-BD51-3089E3E48080}",
                               "_clsContraVoucher", "{F1C6E47B-854F-453C-AC2F-FA4EF5873CD7}");
  return table;
}

// ---- clsBankVoucher

BankVoucher::BankVoucher() : LegVoucher(Layout()) {}

const LegLayout& BankVoucher::Layout() {
  // Any type other than "Payment", "Receipt" or "Contra" matches no layout. Read then stops after
  // the prefix, and Save writes nothing. In the contra layout the prefix's row-1 read of Bank is
  // overwritten by its row-2 read, so the Bank trio reflects row 2 while the rest of the header
  // stays from row 1.
  static const LegLayout layout(
      ReceiptLegs(),
      // Row 1 decides the layout: it is read into Bank and gives the header.
      {{S::kRead, kBank, 1}, {S::kHeader, kBank}},
      {
          // A bank receipt or payment: the receipt's five legs, header kept from row 1.
          {{"Payment", "Receipt"},
           {{kBank, 1}, {kSalesReturn, 2}, {kRateDifference, 3}, {kDiscount, 4}, {kCustomer, 5}},
           {kBank, kSalesReturn, kRateDifference, kDiscount, kCustomer},
           {{S::kTrio, kBank},
            {S::kRead, kSalesReturn, 2},
            {S::kRead, kRateDifference, 3},
            {S::kRead, kDiscount, 4},
            {S::kRead, kCustomer, 5},
            {S::kTrio, kSalesReturn},
            {S::kTrio, kRateDifference},
            {S::kTrio, kDiscount},
            {S::kTrio, kCustomer}}},
          // A contra entry: Customer is row 1 and Bank row 2, saved bank first; V_VchType3
          // comes from row 2.
          {{"Contra"},
           {{kCustomer, 1}, {kBank, 2}},
           {kBank, kCustomer},
           {{S::kRead, kCustomer, 1},
            {S::kRead, kBank, 2},
            {S::kTrio, kCustomer},
            {S::kHeaderField, kBank, hf::kVchType3},
            {S::kTrio, kBank}}},
      });
  return layout;
}

// Opens the caller's query inside one read snapshot and sizes a1 to the record count plus one. For
// each row it creates a BankVoucher, stores it at the next index and reads it by that row's V_Id.
// Returns the number of rows visited; slots past that number keep their default Variants.
int16_t BankVoucher::Get_Vouchers_With_Details(const std::string& sql, const Variant& cn,
                                               int16_t y1, int16_t y2, Variant& a1) {
  db::ReadSnapshot snapshot(cn);  // the list and every voucher in it from one state of the table
  db::Recordset rs;
  if (!sql.empty()) {
    // The caller's text runs verbatim, so it must be a single statement that only reads.
    rs.OpenCallerQuery(sql, cn, y1, y2);
  }
  // Without a query this fails as a recordset that is not open, before a1 is touched.
  const int32_t count = rs.RecordCount();
  // With three records the array has four slots, 0 to 3. The loop fills slots 0 to 2, and index
  // ends at 3.
  a1 = Variant(SafeArray{0, std::vector<Variant>(size_t(count) + 1)});
  int16_t index = 0;
  while (!rs.Eof()) {
    auto voucher = MakeRef<BankVoucher>();
    // The voucher is placed in a1 before its Read runs, so it is already in the array if that Read
    // throws.
    a1.array().items[size_t(index)] = Variant(voucher);
    const int16_t id = db::ReadAs(rs.Field("V_Id"), db::ReadMode::kStrict, VarType::Int16).int16();
    voucher->Read(id, cn, y1, y2);
    rs.MoveNext();
    // index is both the next slot to fill and the count that is returned.
    index = AddInt16(index, 1);
  }
  return index;
}

const ClassTable<BankVoucher>& BankVoucher::Table() {
  static const ClassTable<BankVoucher> table = [] {
    std::vector<MemberDef<BankVoucher>> defs;
    AddLegVoucherMembers(defs, Layout());
    // This method takes the dispatch id right after Read, which all the multi-leg classes share.
    defs.push_back({{"Get_Vouchers_With_Details",
                     kReadId + 1,
                     kMethod,
                     VarType::Int16,
                     {{"strSQL", VarType::Text},
                      {"cn", VarType::Object, true},
                      {"intYear1", VarType::Int16},
                      {"intYear2", VarType::Int16},
                      {"a1", VarType::Array, true}}},
                    nullptr,
                    nullptr,
                    [](BankVoucher&, std::span<Variant> a) {
                      // The instance argument is unused because the method is called without an
                      // object. a[4] is passed by reference, so the array built into it is what
                      // the caller gets back.
                      return Variant(Get_Vouchers_With_Details(a[0].ToText(), a[1], a[2].ToInt16(),
                                                               a[3].ToInt16(), a[4]));
                    }});
    return ClassTable<BankVoucher>("clsBankVoucher", "{E1B055F6-7100-4477-875E-AAE0ABC1E893}",
                                   "_clsBankVoucher", "{48DBBDEB-DCAD-4183-B2DC-121BDE6AC731}",
                                   std::move(defs));
  }();
  return table;
}

}  // namespace orv::vouchers
