// Sales and Purchase driven by late binding; every test runs for both classes, which differ
// only in their identities and in the names of the VAT flag and the first two legs.
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fixture.h"
#include "orv/registry.h"

namespace orv::trade::testing {
namespace {

// Names that tell Sales and Purchase apart; each TEST_P below runs once with kSales and once with
// kPurchase, and GetParam() returns the one in use.
struct ClassNames {
  const char* prog_id;
  const char* class_name;
  const char* clsid;
  const char* interface_name;
  const char* iid;
  // Name of the boolean VAT property, which a new object holds as false and which, as
  // TheVatFlagIsHeldOnly checks, neither reaches the stored rows nor is changed by Read.
  const char* vat_flag;
  // Per leg (entry numbers 1 to 5): account, name, amount, sign.
  std::array<std::array<const char*, 4>, 5> legs;
};

// For each entry number 1 to 5 the legs table gives four property names in the order account,
// name, amount, sign, which LegName indexes as [leg][part].
const ClassNames kSales{"ORVVchr.Sales",
                        "Sales",
                        "{088B7CD0-BF09-460F-922E-0D5A8516B265}",
                        "_Sales",
                        "{4174527F-ABC9-4C27-80B8-50C152409584}",
                        "IsVatSales",
                        {{{"CustomerAccId", "CustomerName", "CustomerAmt", "CustomerAmtSign"},
                          {"SalesAccId", "SalesAccName", "SalesAmt", "SalesAmtSign"},
                          {"VatAccId", "VatAccName", "VatAmt", "VatAmtSign"},
                          {"AddTaxAccId", "AddTaxAccName", "AddTaxAmt", "AddTaxAmtSign"},
                          {"RndOffAccId", "RndOffAccName", "RndOffAmt", "RndOffAmtSign"}}}};

// Only the party and second-leg quartets and the VAT flag are named differently from Sales; the
// VAT, added-tax and round-off quartets have the same names.
const ClassNames kPurchase{"ORVVchr.Purchase",
                           "Purchase",
                           "{36D88836-8ECF-48EE-9082-64A81949C4A4}",
                           "_Purchase",
                           "{CA44331E-C4D8-4A80-B264-1E9FE776D44D}",
                           "IsVatPurchase",
                           {{{"SupplierAccId", "SupplierName", "SupplierAmt", "SupplierAmtSign"},
                             {"PurchaseAccId", "PurchaseAccName", "PurchaseAmt", "PurchaseAmtSign"},
                             {"VatAccId", "VatAccName", "VatAmt", "VatAmtSign"},
                             {"AddTaxAccId", "AddTaxAccName", "AddTaxAmt", "AddTaxAmtSign"},
                             {"RndOffAccId", "RndOffAccName", "RndOffAmt", "RndOffAmtSign"}}}};

// Lets gtest print the parameter as its class name in failure messages instead of dumping the
// struct's bytes.
void PrintTo(const ClassNames& n, std::ostream* os) {
  *os << n.class_name;
}

// A property name with the value a test puts into it or expects back from it.
struct Prop {
  const char* name;
  Variant value;
};

// The header in interface order, with a distinct value in each property.
std::vector<Prop> Header(int16_t id) {
  // V_AccId, V_Amt, V_AmtSign and V_EntryNo are absent because they come from the legs; each
  // value's type also fixes the default that IdentityMembersAndDefaults expects for that property.
  return {{"V_Id", id},
          {"V_Date", Day(2008, 7, 14)},
          {"V_VoucherType", "Sales"},
          {"V_Remarks", "bill 17, 'credit'"},
          {"V_PVoucherNo", int16_t{3}},
          {"V_PVoucherType", "Order"},
          {"V_VchPrefix", "S"},
          {"V_VchPrefix2", "A"},
          {"V_VchSuffix", "/08"},
          {"V_VchSuffix2", "B"},
          {"V_VchNo", int16_t{17}},
          {"V_StrVchNo", "S-17"},
          {"V_VchType1", "t1"},
          {"V_VchType2", "t2"},
          {"V_VchType3", "t3"},
          {"V_VchFlag", true},
          {"V_Cleared", true},
          {"V_Audit", true},
          {"V_Extra1", "e1"},
          {"V_Extra2", "e2"},
          {"V_Extra3", "e3"},
          {"V_Extra4", "e4"},
          {"V_Extra5", "e5"}};
}

// The three header flags that the saved rows hold as true but that Read leaves at the reading
// object's own value.
bool KeptByRead(std::string_view name) {
  return name == "V_VchFlag" || name == "V_Cleared" || name == "V_Audit";
}

// One leg of a test voucher: its account id, its amount and its sign.
struct Leg {
  int16_t account;
  double amount;
  const char* sign;
};
// All five amounts are positive, so each leg gets a row; the debit 1180 equals the credits 1000 +
// 125 + 50 + 5, and AddLegAccounts names accounts 201 to 205.
constexpr std::array<Leg, 5> kLegs = {
    {{201, 1180, "Dr"}, {202, 1000, "Cr"}, {203, 125, "Cr"}, {204, 50, "Cr"}, {205, 5, "Cr"}}};

class TradeVoucherTest : public TradeTest, public ::testing::WithParamInterface<ClassNames> {
 protected:
  // Creates the class under test by its ProgID.
  Ref<Dispatch> New() { return CreateObject(GetParam().prog_id); }

  // Part 0 is the account, 1 the name, 2 the amount and 3 the sign.
  const char* LegName(size_t leg, size_t part) { return GetParam().legs[leg][part]; }

  // A voucher with the full header and the given legs; names set that Save must not store.
  Ref<Dispatch> Voucher(int16_t id, const std::array<Leg, 5>& legs) {
    Ref<Dispatch> v = New();
    for (const Prop& p : Header(id)) v->Put(p.name, p.value);
    for (size_t k = 0; k < legs.size(); ++k) SetLeg(*v, k, legs[k]);
    return v;
  }
  void SetLeg(Dispatch& v, size_t k, const Leg& leg) {
    v.Put(LegName(k, 0), Variant(leg.account));
    // The name gets text that the account master never holds, so the tests can tell a stored or
    // read-back name from the one typed here.
    v.Put(LegName(k, 1), Variant("typed by the user"));
    v.Put(LegName(k, 2), Variant(leg.amount));
    v.Put(LegName(k, 3), Variant(leg.sign));
  }
  // Gives each kLegs account a name in the master; for example 203 becomes "Account 203".
  void AddLegAccounts() {
    for (const Leg& l : kLegs) AddAccount(l.account, "Account " + std::to_string(l.account));
  }

  // Every property of the voucher, in interface order.
  std::vector<Variant> Snapshot(Dispatch& v) {
    std::vector<Variant> all;
    // Only members with a property getter are collected, so Save and Read are skipped and the
    // vector follows the properties in interface order.
    for (const MemberInfo& m : v.Type().members)
      if (m.kinds & kPropertyGet) all.push_back(v.Get(m.name));
    return all;
  }
  // Every column of the voucher's rows, in entry order.
  std::vector<std::vector<Variant>> Stored(int16_t id) {
    // Ordering by V_EntryNo lets two results be compared row by row.
    return Rows("Select * from VOUCHERS_2008_2009 where V_Id=" + std::to_string(id) +
                " order by V_EntryNo");
  }
  // One column of one row, picked by voucher id and entry number.
  Variant Column(int16_t id, int entry, const std::string& column) {
    return Scalar("Select " + column + " from VOUCHERS_2008_2009 where V_Id=" + std::to_string(id) +
                  " And V_EntryNo=" + std::to_string(entry));
  }
};

TEST_P(TradeVoucherTest, IdentityMembersAndDefaults) {
  const ClassNames& n = GetParam();
  Ref<Dispatch> v = New();
  const TypeInfo& t = v->Type();
  EXPECT_EQ(t.class_name, n.class_name);
  EXPECT_EQ(t.clsid, Guid::FromLiteral(n.clsid));
  EXPECT_EQ(t.interface_name, n.interface_name);
  EXPECT_EQ(t.iid, Guid::FromLiteral(n.iid));
  // Creating the object by its CLSID string must give the same class as creating it by ProgID.
  EXPECT_EQ(CreateObject(n.clsid)->Type().class_name, n.class_name);

  // Header, VAT flag, the quartets, Save, Read; the leg objects are not members.
  std::vector<std::string_view> expected;
  // Header(0) is used here only for its names.
  for (const Prop& p : Header(0)) expected.push_back(p.name);
  expected.push_back(n.vat_flag);
  for (const auto& leg : n.legs) expected.insert(expected.end(), leg.begin(), leg.end());
  expected.insert(expected.end(), {"Save", "Read"});
  std::vector<std::string_view> names;
  for (const MemberInfo& m : t.members) names.push_back(m.name);
  EXPECT_EQ(names, expected);
  // Pins the dispatch ids of this class's two methods.
  EXPECT_EQ(v->IdOfName("Save"), 0x60030000);
  EXPECT_EQ(v->IdOfName("Read"), 0x60030001);

  // Header(5) serves only for names and types: each header property of a new object equals an
  // empty Variant converted to that type, for example 0 for V_VchNo, "" for V_Remarks and false
  // for V_Audit.
  for (const Prop& p : Header(5)) EXPECT_EQ(v->Get(p.name), Variant().ConvertTo(p.value.type()));
  EXPECT_EQ(v->Get(n.vat_flag), Variant(false));
  // Every leg of a new object starts with account 0, an empty name, amount 0.0 and an empty sign.
  for (size_t k = 0; k < 5; ++k) {
    EXPECT_EQ(v->Get(LegName(k, 0)), Variant(int16_t{0}));
    EXPECT_EQ(v->Get(LegName(k, 1)), Variant(""));
    EXPECT_EQ(v->Get(LegName(k, 2)), Variant(0.0));
    EXPECT_EQ(v->Get(LegName(k, 3)), Variant(""));
  }
}

TEST_P(TradeVoucherTest, SaveWritesFiveRowsEachWithTheHeaderAndItsLeg) {
  Ref<Dispatch> v = Voucher(21, kLegs);
  const std::vector<Variant> before = Snapshot(*v);
  EXPECT_EQ(Save(*v), Variant(int16_t{0}));
  EXPECT_EQ(Snapshot(*v), before);  // Save changes none of the voucher's properties

  // One row per leg, with entry numbers 1 to 5 in leg order.
  EXPECT_EQ(EntriesOf(21), (std::vector<int>{1, 2, 3, 4, 5}));
  for (int entry = 1; entry <= 5; ++entry) {
    SCOPED_TRACE(entry);
    // Every row repeats the whole header, including the remarks that contain quote characters.
    for (const Prop& p : Header(21)) EXPECT_EQ(Column(21, entry, p.name), p.value) << p.name;
    // Entry n carries kLegs[n - 1].
    const Leg& leg = kLegs[size_t(entry - 1)];
    EXPECT_EQ(Column(21, entry, "V_AccId"), Variant(leg.account));
    EXPECT_EQ(Column(21, entry, "V_Amt"), Variant(leg.amount));
    EXPECT_EQ(Column(21, entry, "V_AmtSign"), Variant(leg.sign));
  }
}

TEST_P(TradeVoucherTest, LegsWithoutAPositiveAmountHaveNoRow) {
  Save(*Voucher(22, kLegs));  // a neighbour that no save of voucher 21 may touch
  // Voucher 22's rows are kept here so the test can check at the end that no save of voucher 21
  // touched them.
  const auto neighbour = Stored(22);

  std::array<Leg, 5> legs = kLegs;
  // The VAT, added-tax and round-off legs get amount 0, so only entries 1 and 2 are stored.
  for (size_t k = 2; k < 5; ++k) legs[k].amount = 0;
  Ref<Dispatch> v = Voucher(21, legs);
  Save(*v);
  EXPECT_EQ(EntriesOf(21), (std::vector<int>{1, 2}));

  v->Put(LegName(2, 2), Variant(125.0));  // VAT now charged
  // The flag text changes from save to save, but the expected entries show that only the amounts
  // decide which rows exist.
  Save(*v, "Edit");
  EXPECT_EQ(EntriesOf(21), (std::vector<int>{1, 2, 3}));

  v->Put(LegName(1, 2), Variant(0.0));   // the sales (purchase) leg dropped
  v->Put(LegName(0, 2), Variant(-3.0));  // and the party's amount negative
  v->Put("V_Remarks", Variant("changed"));
  Save(*v, "New");
  // Entries 1 and 2 are removed because 0 and -3 are not positive, and entry 3 is rewritten with
  // the new remarks.
  EXPECT_EQ(EntriesOf(21), (std::vector<int>{3}));
  EXPECT_EQ(Column(21, 3, "V_Remarks"), Variant("changed"));
  EXPECT_EQ(Stored(22), neighbour);
}

TEST_P(TradeVoucherTest, ABadFlagOrAnAmountWithoutAStoredFormChangesNothing) {
  // Voucher 23's five rows are the state that every failing case must leave untouched.
  Save(*Voucher(23, kLegs));
  const auto before = Rows("Select * from VOUCHERS_2008_2009");
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    Variant flag;
    size_t leg;  // whose amount is `amount`
    double amount;
    int error;
  };
  // The Null and object flags fail when the flag is turned into text; a NaN or infinite amount in
  // any leg fails with overflow.
  const Case cases[] = {
      {"Null flag", Variant::MakeNull(), 0, 1180, err::kInvalidUseOfNull},
      {"object flag", Variant(New()), 0, 1180, err::kTypeMismatch},
      {"NaN party amount", Variant("New"), 0, std::nan(""), err::kOverflow},
      {"NaN round-off", Variant("Edit"), 4, std::nan(""), err::kOverflow},
      {"infinite VAT", Variant("New"), 2, kInf, err::kOverflow},
      {"negative infinite tax", Variant("New"), 3, -kInf, err::kOverflow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh voucher for each case, with changed remarks, so a partial write would show in the
    // rows.
    Ref<Dispatch> v = Voucher(23, kLegs);
    v->Put("V_Remarks", Variant("changed"));
    v->Put(LegName(c.leg, 2), Variant(c.amount));
    EXPECT_EQ(ErrorNumberOf([&] {
                // Save is called directly through late binding so that the flag can be any
                // Variant.
                v->Call("Save", {c.flag, cn_, Variant(kY1), Variant(kY2)});
              }),
              c.error);
    // After each failure the whole table, not only voucher 23, equals the snapshot.
    EXPECT_EQ(Rows("Select * from VOUCHERS_2008_2009"), before);
  }
}

TEST_P(TradeVoucherTest, TheVatFlagIsHeldOnly) {
  // The accounts need names so that Read has names to fill in.
  AddLegAccounts();
  std::vector<std::vector<std::vector<Variant>>> stored;
  std::vector<std::vector<Variant>> read;
  // The voucher is saved and read back once with the flag false and once with it true.
  for (bool vat : {false, true}) {
    Ref<Dispatch> v = Voucher(21, kLegs);
    v->Put(GetParam().vat_flag, Variant(vat));
    Save(*v);
    stored.push_back(Stored(21));
    Ref<Dispatch> back = New();
    // The reading object starts with the opposite flag, and Read must leave it that way.
    back->Put(GetParam().vat_flag, Variant(!vat));
    Read(*back, {Variant(int16_t{21})});
    EXPECT_EQ(back->Get(GetParam().vat_flag), Variant(!vat));
    // The flag is reset before the snapshot so that the two read-backs can be compared on
    // everything else.
    back->Put(GetParam().vat_flag, Variant(false));
    read.push_back(Snapshot(*back));
  }
  // The rows stored with the flag on and with it off are identical, so the flag is never written.
  EXPECT_EQ(stored[0], stored[1]);
  EXPECT_EQ(read[0], read[1]);
}

TEST_P(TradeVoucherTest, ReadGivesBackHeaderLegsAndAccountNamesButNotTheThreeFlags) {
  AddLegAccounts();
  std::array<Leg, 5> legs = kLegs;
  legs[3] = {999, 7.5, "Cr"};  // no such account
  legs[4].amount = 0;          // no row
  Save(*Voucher(21, legs));

  // The rows hold true in the three flags; the reading object keeps its false.
  Ref<Dispatch> back = New();
  // Only the voucher id is given, and all of its stored legs come back.
  Read(*back, {Variant(int16_t{21})});
  for (const Prop& p : Header(21))
    EXPECT_EQ(back->Get(p.name), KeptByRead(p.name) ? Variant(false) : p.value) << p.name;
  // Accounts 201 to 203 have names in the master; 999 has none, so its name reads as empty, and
  // the round-off leg has no row at all.
  const char* names[] = {"Account 201", "Account 202", "Account 203", "", ""};
  // The four legs that have rows return their account, amount and sign.
  for (size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(back->Get(LegName(k, 0)), Variant(legs[k].account));
    EXPECT_EQ(back->Get(LegName(k, 1)), Variant(names[k]));
    EXPECT_EQ(back->Get(LegName(k, 2)), Variant(legs[k].amount));
    EXPECT_EQ(back->Get(LegName(k, 3)), Variant(legs[k].sign));
  }
  // The round-off leg has no row: a new object's leg gives its defaults.
  EXPECT_EQ(back->Get(LegName(4, 0)), Variant(int16_t{0}));
  EXPECT_EQ(back->Get(LegName(4, 1)), Variant(""));
  EXPECT_EQ(back->Get(LegName(4, 2)), Variant(0.0));
  EXPECT_EQ(back->Get(LegName(4, 3)), Variant(""));
}

TEST_P(TradeVoucherTest, ReadOfAVoucherWithoutRows) {
  Ref<Dispatch> fresh = New();
  // The expected snapshot is a fresh one with only its first property, V_Id, set to 77.
  std::vector<Variant> expected = Snapshot(*fresh);
  expected[0] = Variant(int16_t{77});
  Read(*fresh, {Variant(int16_t{77})});
  // Reading a voucher that has no rows changes nothing but the id.
  EXPECT_EQ(Snapshot(*fresh), expected);

  // On a voucher just saved, a leg without a row keeps what Save put into it (its account and
  // sign, amount 0) and an empty name.
  AddLegAccounts();
  std::array<Leg, 5> legs = kLegs;
  legs[2].amount = 0;
  Ref<Dispatch> v = Voucher(21, legs);
  Save(*v);
  // The object just saved is read back into itself.
  Read(*v, {Variant(int16_t{21})});
  EXPECT_EQ(v->Get(LegName(2, 0)), Variant(int16_t{203}));
  EXPECT_EQ(v->Get(LegName(2, 1)), Variant(""));
  EXPECT_EQ(v->Get(LegName(2, 2)), Variant(0.0));
  EXPECT_EQ(v->Get(LegName(2, 3)), Variant("Cr"));
  // A leg that has a row gets its name from the master, unlike the VAT leg above.
  EXPECT_EQ(v->Get(LegName(1, 1)), Variant("Account 202"));
}

TEST_P(TradeVoucherTest, ASaveThatFailsAtAnyLegLeavesTheOldVoucher) {
  ORV_SQLITE_ONLY();
  // The refused leg is the first, the fourth or the last, so the failure can come before or after
  // other legs have been written.
  for (size_t failing : {0u, 3u, 4u}) {
    SCOPED_TRACE(failing);
    // Each round starts from an empty table and removes the refusing trigger left by the previous
    // round, so the first save of the round succeeds.
    Exec("Delete from VOUCHERS_2008_2009");
    Exec("Drop Trigger If Exists refuse_sign");
    Save(*Voucher(21, kLegs));
    const auto old_rows = Stored(21);

    // From here on, rows signed "refused" are rejected, with an error text that contains "row
    // refused".
    RefuseRowsSigned("refused");
    std::array<Leg, 5> legs = kLegs;
    // Every amount is doubled and the second leg is dropped, so a save that went through would
    // change every row and the row count.
    for (Leg& l : legs) l.amount *= 2;
    legs[1].amount = 0;  // a leg the new voucher drops
    legs[failing].sign = "refused";
    Ref<Dispatch> v = Voucher(21, legs);
    EXPECT_THAT(ErrorTextOf([&] { Save(*v); }), ::testing::HasSubstr("row refused"));
    // None of the old voucher's rows is lost and none of the new voucher's rows is kept.
    EXPECT_EQ(Stored(21), old_rows);
  }
}

TEST_P(TradeVoucherTest, SaveAndReadNestInACallersTransaction) {
  if (db::testing::OnServer())
    GTEST_SKIP() << "the refusing trigger is made from a second connection, which the caller's "
                    "open transaction keeps waiting on the server";
  AddLegAccounts();
  // The connection is used as a dispatch object so that its transaction methods can be called.
  Ref<Dispatch> cn = AsDispatch(cn_);
  // The caller's transaction stays open across every save and read below.
  cn->Call("BeginTrans", {});
  Save(*Voucher(21, kLegs));
  Ref<Dispatch> back = New();
  Read(*back, {Variant(int16_t{21})});  // sees the caller's own, uncommitted rows
  EXPECT_EQ(back->Get(LegName(4, 1)), Variant("Account 205"));
  const auto saved = Stored(21);

  // A failing save undoes only its own writes; the caller's transaction goes on.
  RefuseRowsSigned("refused");
  std::array<Leg, 5> legs = kLegs;
  // The party amount is changed so that any row written before the failure at the last leg would
  // show in Stored.
  legs[0].amount = 9;
  legs[4].sign = "refused";
  EXPECT_NE(ErrorNumberOf([&] { Save(*Voucher(21, legs)); }), 0);
  // Only the failing save's own writes are undone; the rows saved earlier in the caller's
  // transaction remain.
  EXPECT_EQ(Stored(21), saved);
  // The caller's transaction is still usable: another voucher saves all five rows.
  Save(*Voucher(22, kLegs));
  EXPECT_EQ(EntriesOf(22).size(), 5u);

  // Rolling back removes both vouchers, so nothing the saves did outlives the caller's
  // transaction.
  cn->Call("RollbackTrans", {});
  EXPECT_TRUE(EntriesOf(21).empty());
  EXPECT_TRUE(EntriesOf(22).empty());
}

TEST_P(TradeVoucherTest, AFailedReadLeavesTheVoucherUnchanged) {
  Save(*Voucher(21, kLegs));
  // Puts a Null into entry 3's sign column, which Read refuses as an invalid use of Null.
  Exec("Update VOUCHERS_2008_2009 set V_AmtSign=NULL where V_Id=21 And V_EntryNo=3");
  Ref<Dispatch> v = Voucher(30, kLegs);
  // The party amount is set to 1.0 instead of 1180 so that reading entry 1's row into the object
  // would show.
  v->Put(LegName(0, 2), Variant(1.0));
  const std::vector<Variant> before = Snapshot(*v);
  EXPECT_EQ(ErrorNumberOf([&] { Read(*v, {Variant(int16_t{21})}); }), err::kInvalidUseOfNull);
  // Every property is as before, including the legs whose rows are valid.
  EXPECT_EQ(Snapshot(*v), before);
}

// Names each instance after its class, for example .../Sales and .../Purchase.
INSTANTIATE_TEST_SUITE_P(Both, TradeVoucherTest, ::testing::Values(kSales, kPurchase),
                         [](const auto& info) { return std::string(info.param.class_name); });

}  // namespace
}  // namespace orv::trade::testing
