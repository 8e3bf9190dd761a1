// clsVchr driven as a front-end drives it: created through the registry and called by late
// binding, on a fresh year database.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fixture.h"
#include "orv/registry.h"

namespace orv::trade::testing {
namespace {

// A property name with the value a test puts into it or expects back from it.
struct Prop {
  const char* name;
  Variant value;
};

// A row with a distinct value in every column (flags set, a quote in a text).
std::vector<Prop> FullRow() {
  // Listed in interface order, so the names also give the expected member list; V_PVoucherNo is
  // negative, so it differs from a new object's default.
  return {{"V_Id", int16_t{12}},
          {"V_AccId", int16_t{101}},
          {"V_Date", Day(2008, 5, 17)},
          {"V_Amt", 1234.5},
          {"V_AmtSign", "Dr"},
          {"V_VoucherType", "Sales"},
          {"V_EntryNo", int16_t{2}},
          {"V_Remarks", "sold to O'Brien"},
          {"V_PVoucherNo", int16_t{-7}},
          {"V_PVoucherType", "Order"},
          {"V_VchPrefix", "S"},
          {"V_VchPrefix2", "A"},
          {"V_VchSuffix", "/08"},
          {"V_VchSuffix2", "B"},
          {"V_VchNo", int16_t{345}},
          {"V_StrVchNo", "S-345"},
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

// Each test gets its own clsVchr in row_, created by ProgID.
class VchrTest : public TradeTest {
 protected:
  void SetUp() override {
    TradeTest::SetUp();
    if (IsSkipped()) return;  // no server to run on
    row_ = CreateObject("ORVVchr.clsVchr");
  }

  void Fill(Dispatch& obj, const std::vector<Prop>& props) {
    // Sets the properties in list order through late-bound Put.
    for (const Prop& p : props) obj.Put(p.name, p.value);
  }
  // A row of voucher `id`, entry `entry`, posting `amount` with sign `sign`.
  Ref<Dispatch> Row(int16_t id, int16_t entry, double amount, const char* sign = "Dr") {
    // Only the key, account 101, the date, the amount and the sign are set; every other property
    // keeps its default.
    Ref<Dispatch> r = CreateObject("ORVVchr.clsVchr");
    Fill(*r, {{"V_Id", id},
              {"V_EntryNo", entry},
              {"V_AccId", int16_t{101}},
              {"V_Date", Day(2008, 4, 1)},
              {"V_Amt", amount},
              {"V_AmtSign", sign}});
    return r;
  }
  // One column of one row, picked by voucher id and entry number.
  Variant Column(int16_t id, int16_t entry, const std::string& column) {
    return Scalar("Select " + column + " from VOUCHERS_2008_2009 where V_Id=" + std::to_string(id) +
                  " And V_EntryNo=" + std::to_string(entry));
  }

  // The object for tests that need only one.
  Ref<Dispatch> row_;
};

TEST_F(VchrTest, IdentityMembersAndDefaults) {
  const TypeInfo& t = row_->Type();
  EXPECT_EQ(t.class_name, "clsVchr");
  EXPECT_EQ(t.clsid, Guid::FromLiteral("{DF2700EC-1DE4-453F-8C29-097E8EFC7D95}"));
  EXPECT_EQ(t.interface_name, "_clsVchr");
  EXPECT_EQ(t.iid, Guid::FromLiteral("{CF6709E1-4B78-439C-B5FE-BF0A93045A41}"));
  // Creating the object by its CLSID string gives the same class as creating it by ProgID.
  EXPECT_EQ(CreateObject("{DF2700EC-1DE4-453F-8C29-097E8EFC7D95}")->Type().class_name, "clsVchr");

  std::vector<std::string_view> expected;
  for (const Prop& p : FullRow()) expected.push_back(p.name);
  // After the 27 stored columns come the get-only account name and then Save and Read, matching
  // kFields followed by the two methods that Table adds.
  expected.insert(expected.end(), {"V_AccountName", "Save", "Read"});
  std::vector<std::string_view> names;
  for (const MemberInfo& m : t.members) names.push_back(m.name);
  EXPECT_EQ(names, expected);
  // Name lookup ignores case: "v_id" finds V_Id.
  EXPECT_EQ(row_->IdOfName("v_id"), 0x40030000);
  EXPECT_EQ(row_->IdOfName("V_Extra5"), 0x4003001A);
  // The account name's id stands apart from the 0x4003 ids of the columns.
  EXPECT_EQ(row_->IdOfName("V_AccountName"), 0x68030000);
  EXPECT_EQ(row_->IdOfName("Save"), 0x60030001);
  EXPECT_EQ(row_->IdOfName("Read"), 0x60030002);

  // A new row: zero, empty text, day 0 and false, each of its property's type.
  for (const Prop& p : FullRow()) {
    // Each default has its property's type and equals an empty Variant converted to it.
    const Variant v = row_->Get(p.name);
    EXPECT_EQ(v.type(), p.value.type()) << p.name;
    EXPECT_EQ(v, Variant().ConvertTo(p.value.type())) << p.name;
  }
  EXPECT_EQ(row_->Get("V_AccountName"), Variant(""));
  // V_AccountName has no put, so assigning to it fails with no such member.
  EXPECT_EQ(ErrorNumberOf([&] { row_->Put("V_AccountName", Variant("x")); }), err::kNoSuchMember);
}

TEST_F(VchrTest, SaveWritesEveryColumnAndReadGivesEveryPropertyBack) {
  // Account 101 is named so that Read has a name to fetch.
  AddAccount(101, "Ramesh Traders");
  Fill(*row_, FullRow());
  EXPECT_EQ(Save(*row_), Variant(int16_t{0}));
  for (const Prop& p : FullRow()) EXPECT_EQ(Column(12, 2, p.name), p.value) << p.name;
  EXPECT_EQ(Column(12, 2, "V_Cleared * 1"), Variant(int32_t{-1}));  // booleans are stored as -1

  Ref<Dispatch> back = CreateObject("ORVVchr.clsVchr");
  // The key is given as the id and the entry number.
  Read(*back, {Variant(int16_t{12}), Variant(int16_t{2})});
  for (const Prop& p : FullRow()) EXPECT_EQ(back->Get(p.name), p.value) << p.name;
  // The name comes from the account master, since no column holds it.
  EXPECT_EQ(back->Get("V_AccountName"), Variant("Ramesh Traders"));
}

TEST_F(VchrTest, OnlyAPositiveAmountIsStoredWhateverTheFlag) {
  struct Case {
    double amount;
    const char* flag;
    bool stored;
  };
  // Any amount above zero is stored, even 1e-9, while zero and negative amounts never are; flags
  // such as "" and "anything" show that the flag text is not looked at.
  const Case cases[] = {
      {100, "New", true}, {0.01, "Edit", true}, {1e-9, "", true},
      {0, "New", false},  {-5, "Edit", false},  {-0.01, "anything", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.amount << " " << c.flag);
    // Each case starts from an empty table.
    Exec("Delete from VOUCHERS_2008_2009");
    Save(*Row(5, 2, 40, "old"));  // the row the save replaces
    // Entry 3 is a neighbour that must survive every case.
    Save(*Row(5, 3, 60, "other"));
    Ref<Dispatch> r = Row(5, 2, c.amount, "new");
    EXPECT_EQ(Save(*r, c.flag), Variant(int16_t{0}));
    if (c.stored) {
      // The replacement leaves one row for (5, 2), not a second one beside the old row.
      EXPECT_EQ(EntriesOf(5), (std::vector<int>{2, 3}));
      EXPECT_EQ(Column(5, 2, "V_AmtSign"), Variant("new"));
      EXPECT_EQ(Column(5, 2, "V_Amt"), Variant(c.amount));
    } else {
      // A non-positive amount deletes the old row and inserts nothing.
      EXPECT_EQ(EntriesOf(5), (std::vector<int>{3}));
    }
    // Saving it again on a missing or present key gives the same single row or none.
    Save(*r, "Edit");
    EXPECT_EQ(EntriesOf(5).size(), c.stored ? 2u : 1u);
  }
}

TEST_F(VchrTest, KeysAreMatchedExactlyIncludingNegativeIds) {
  Save(*Row(-3, 1, 10, "minus three"));
  Save(*Row(3, 1, 20, "three"));
  Save(*Row(-3, -1, 30, "minus one"));
  Save(*Row(-3, 1, 0));  // removes only (-3, 1)
  // Only (-3, -1) remains, since the key condition writes each number with its sign and so matches
  // neither 3 nor -1 by mistake.
  EXPECT_TRUE(EntriesOf(-3) == std::vector<int>{-1});
  EXPECT_EQ(Column(3, 1, "V_AmtSign"), Variant("three"));

  // A negative key is read back exactly.
  Read(*row_, {Variant(int16_t{-3}), Variant(int16_t{-1})});
  EXPECT_EQ(row_->Get("V_AmtSign"), Variant("minus one"));
  EXPECT_EQ(row_->Get("V_Id"), Variant(int16_t{-3}));
}

TEST_F(VchrTest, ReadOfAMissingKeyChangesOnlyTheKey) {
  AddAccount(101, "Ramesh Traders");
  Fill(*row_, FullRow());
  Save(*row_);
  // This read fills V_AccountName from the master.
  Read(*row_, {Variant(int16_t{12}), Variant(int16_t{2})});
  row_->Put("V_Remarks", Variant("kept"));

  // Entry 9 has no row: Load sets the key and returns at Eof, before ReadFields and the account
  // lookup, so every other property stays as it was.
  Read(*row_, {Variant(int16_t{12}), Variant(int16_t{9})});
  EXPECT_EQ(row_->Get("V_Id"), Variant(int16_t{12}));
  EXPECT_EQ(row_->Get("V_EntryNo"), Variant(int16_t{9}));
  EXPECT_EQ(row_->Get("V_Remarks"), Variant("kept"));
  EXPECT_EQ(row_->Get("V_Amt"), Variant(1234.5));
  EXPECT_EQ(row_->Get("V_AccountName"), Variant("Ramesh Traders"));
}

TEST_F(VchrTest, ReadModesOfTheColumns) {
  ORV_SQLITE_ONLY();
  struct Case {
    const char* what;
    const char* column;
    const char* stored;  // SQL literal
    const char* property;
    Variant expected;  // when no error
    int error;
  };
  // Null-tolerant texts read a Null as ""; V_VchNo reads a Null or 'abc' as 0, '12abc' as 12 and
  // '2.5' as 2; 40000 overflows a 16-bit column; strict columns refuse a Null.
  const Case cases[] = {
      {"null narration", "V_Remarks", "NULL", "V_Remarks", "", 0},
      {"null second suffix", "V_VchSuffix2", "NULL", "V_VchSuffix2", "", 0},
      {"null spare text", "V_Extra3", "NULL", "V_Extra3", "", 0},
      {"null voucher number", "V_VchNo", "NULL", "V_VchNo", int16_t{0}, 0},
      {"voucher number with text after it", "V_VchNo", "'12abc'", "V_VchNo", int16_t{12}, 0},
      {"voucher number with a half", "V_VchNo", "'2.5'", "V_VchNo", int16_t{2}, 0},
      {"voucher number that is no number", "V_VchNo", "'abc'", "V_VchNo", int16_t{0}, 0},
      {"voucher number out of range", "V_VchNo", "40000", "V_VchNo", {}, err::kOverflow},
      {"account out of range", "V_AccId", "40000", "V_AccId", {}, err::kOverflow},
      {"null sign", "V_AmtSign", "NULL", "V_AmtSign", {}, err::kInvalidUseOfNull},
      {"null date", "V_Date", "NULL", "V_Date", {}, err::kInvalidUseOfNull},
      {"null account", "V_AccId", "NULL", "V_AccId", {}, err::kInvalidUseOfNull},
      {"null related type", "V_PVoucherType", "NULL", "V_PVoucherType", {}, err::kInvalidUseOfNull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Exec("Delete from VOUCHERS_2008_2009");
    // The strict text columns are filled so that only the column changed below can fail.
    Ref<Dispatch> r = Row(8, 1, 75);
    Fill(*r, {{"V_VoucherType", "Sales"}, {"V_PVoucherType", "Order"}, {"V_VchNo", int16_t{4}}});
    Save(*r);
    // The update has no condition, so it changes every row, and the table holds only (8, 1).
    Exec("Update VOUCHERS_2008_2009 set " + std::string(c.column) + "=" + c.stored);

    Ref<Dispatch> back = CreateObject("ORVVchr.clsVchr");
    // Values set on the reader beforehand show which properties Read reached.
    back->Put("V_VoucherType", Variant("before"));
    back->Put("V_Extra5", Variant("before"));
    const int error = ErrorNumberOf([&] {
      Read(*back, {Variant(int16_t{8}), Variant(int16_t{1})});
    });
    EXPECT_EQ(error, c.error);
    if (c.error == 0) {
      EXPECT_EQ(back->Get(c.property), c.expected);
      // V_Extra5 is the last column, so a read without error replaces "before" with the stored "".
      EXPECT_EQ(back->Get("V_Extra5"), Variant(""));
    } else {
      // The columns before the failing one are read, those after it are not.
      EXPECT_EQ(back->Get("V_Id"), Variant(int16_t{8}));
      // The key is set from the arguments before the row is read, but V_Extra5, which comes after
      // every failing column, keeps "before".
      EXPECT_EQ(back->Get("V_Extra5"), Variant("before"));
    }
  }
}

TEST_F(VchrTest, RowsOfTheVoucherComponentReadWithoutTheThreeFurtherColumns) {
  // The voucher component writes every column but V_VchSuffix2, V_Cleared and V_Audit.
  Exec(
      "Insert into VOUCHERS_2008_2009 (V_Id, V_AccId, V_Date, V_Amt, V_AmtSign, V_VoucherType, "
      "V_EntryNo, V_Remarks, V_PVoucherNo, V_PVoucherType, V_VchPrefix, V_VchPrefix2, "
      "V_VchSuffix, V_VchNo, V_StrVchNo, V_VchType1, V_VchType2, V_VchType3, V_VchFlag, "
      "V_Extra1, V_Extra2, V_Extra3, V_Extra4, V_Extra5) values (31, 101, '2008-06-30', 500, "
      "'Cr', 'Receipt', 1, 'by cheque', 0, '', 'R', '', '', 9, 'R9', '', '', '', -1, '', '', '', "
      "'', '')");
  // Values set beforehand that Read must replace, for the three columns the insert leaves out.
  Fill(*row_, {{"V_VchSuffix2", "old"}, {"V_Cleared", true}, {"V_Audit", true}});
  Read(*row_, {Variant(int16_t{31}), Variant(int16_t{1})});
  EXPECT_EQ(row_->Get("V_VchSuffix2"), Variant(""));
  EXPECT_EQ(row_->Get("V_Cleared"), Variant(false));
  EXPECT_EQ(row_->Get("V_Audit"), Variant(false));
  // The -1 written into V_VchFlag reads back as true.
  EXPECT_EQ(row_->Get("V_VchFlag"), Variant(true));
  EXPECT_EQ(row_->Get("V_Amt"), Variant(500.0));
  // The date text reads back as that day.
  EXPECT_EQ(row_->Get("V_Date"), Day(2008, 6, 30));
}

TEST_F(VchrTest, AccountNameComesFromTheAccountMaster) {
  AddAccount(101, "Ramesh Traders");
  AddAccount(102, "Sales A/c");
  struct Case {
    int16_t account;
    const char* name;
  };
  // Account 999 is not in the master, so its name reads as empty; each case reuses the key (4, 1),
  // so every Read replaces the name from the previous case.
  for (const Case& c : {Case{102, "Sales A/c"}, Case{101, "Ramesh Traders"}, Case{999, ""}}) {
    Ref<Dispatch> r = Row(4, 1, 10);
    r->Put("V_AccId", Variant(c.account));
    Save(*r);
    Read(*row_, {Variant(int16_t{4}), Variant(int16_t{1})});
    EXPECT_EQ(row_->Get("V_AccountName"), Variant(c.name)) << c.account;
  }
}

TEST_F(VchrTest, AFailedInsertLeavesTheOldRow) {
  Save(*Row(6, 1, 80, "Dr"));
  // From here on, rows signed "refused" are rejected.
  RefuseRowsSigned("refused");
  Ref<Dispatch> r = Row(6, 1, 90, "refused");
  // The engine's own error reaches the caller.
  EXPECT_THAT(ErrorTextOf([&] { Save(*r); }), ::testing::HasSubstr("row refused"));
  // The old row is intact because Save runs the delete and the insert inside one write unit, which
  // is committed only after both succeed.
  EXPECT_EQ(EntriesOf(6), (std::vector<int>{1}));
  EXPECT_EQ(Column(6, 1, "V_Amt"), Variant(80.0));
  EXPECT_EQ(Column(6, 1, "V_AmtSign"), Variant("Dr"));

  // A zero amount inserts nothing, so the refusal does not matter to it.
  r->Put("V_Amt", Variant(0.0));
  EXPECT_EQ(Save(*r), Variant(int16_t{0}));
  // The delete still takes effect when the amount is zero.
  EXPECT_TRUE(EntriesOf(6).empty());
}

// The flag is text: a Null, an object or an array is refused as the other classes refuse it,
// and an amount without a stored form is the overflow error; neither writes anything (a NaN
// amount, not being positive, would otherwise delete the row and store nothing).
TEST_F(VchrTest, ABadFlagOrAnAmountWithoutAStoredFormChangesNothing) {
  Save(*Row(8, 1, 50, "old"));
  const auto before = Rows("Select * from VOUCHERS_2008_2009");
  struct Case {
    const char* what;
    Variant flag;
    double amount;
    int error;
  };
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // A one-element array used as the flag.
  SafeArray array;
  array.items = {Variant("New")};
  const Case cases[] = {
      {"Null flag", Variant::MakeNull(), 70, err::kInvalidUseOfNull},
      {"object flag", Variant(CreateObject("ORVVchr.clsVchr")), 70, err::kTypeMismatch},
      {"array flag", Variant(array), 70, err::kTypeMismatch},
      {"NaN amount", Variant("New"), std::nan(""), err::kOverflow},
      {"infinite amount", Variant("Edit"), kInf, err::kOverflow},
      {"negative infinite amount", Variant("New"), -kInf, err::kOverflow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The amount goes into V_Amt of the row with key (8, 1), the same key as the stored row.
    Ref<Dispatch> r = Row(8, 1, c.amount, "new");
    EXPECT_EQ(ErrorNumberOf([&] {
                // Save is called directly through late binding so that the flag can be any
                // Variant.
                r->Call("Save", {c.flag, cn_, Variant(kY1), Variant(kY2)});
              }),
              c.error);
    // The whole table is unchanged after each failure.
    EXPECT_EQ(Rows("Select * from VOUCHERS_2008_2009"), before);
  }
  // The largest double is stored and read back exactly.
  constexpr double kMax = std::numeric_limits<double>::max();
  // The largest double is finite and positive, so it passes the refusal of non-finite values and
  // is stored.
  Save(*Row(8, 1, kMax, "max"));
  EXPECT_EQ(Column(8, 1, "V_Amt"), Variant(kMax));
  Ref<Dispatch> back = CreateObject("ORVVchr.clsVchr");
  Read(*back, {Variant(int16_t{8}), Variant(int16_t{1})});
  EXPECT_EQ(back->Get("V_Amt"), Variant(kMax));
}

TEST_F(VchrTest, ErrorsReachTheCaller) {
  Ref<Dispatch> r = Row(7, 1, 10);
  EXPECT_EQ(ErrorNumberOf([&] {
              // An empty Variant given as the connection fails with object not set.
              r->Call("Save", {Variant("New"), Variant(), Variant(kY1), Variant(kY2)});
            }),
            err::kObjectNotSet);
  EXPECT_EQ(ErrorNumberOf([&] {
              // A clsVchr is an object but not a connection, so the call fails with a type
              // mismatch.
              r->Call("Save", {Variant("New"), Variant(CreateObject("ORVVchr.clsVchr")),
                               Variant(kY1), Variant(kY2)});
            }),
            err::kTypeMismatch);
  // A year without tables.
  EXPECT_EQ(
      ErrorNumberOf([&] {
        // The years 2010 to 2011 have no voucher table, so the call fails with a database error.
        r->Call("Save", {Variant("New"), cn_, Variant(int16_t{2010}), Variant(int16_t{2011})});
      }),
      err::kDatabaseError);
  EXPECT_EQ(ErrorNumberOf([&] {
              r->Call("Read", {Variant(int16_t{7}), Variant(int16_t{1}), cn_,
                               Variant(int16_t{2010}), Variant(int16_t{2011})});
            }),
            err::kDatabaseError);
  EXPECT_EQ(
      ErrorNumberOf([&] {
        // 40000.0 does not fit the 16-bit intVId, so the call fails with overflow.
        r->Call("Read", {Variant(40000.0), Variant(int16_t{1}), cn_, Variant(kY1), Variant(kY2)});
      }),
      err::kOverflow);
  EXPECT_EQ(ErrorNumberOf([&] {
              // Two arguments where Save takes four.
              r->Call("Save", {Variant("New"), cn_});
            }),
            err::kWrongArgumentCount);
}

}  // namespace
}  // namespace orv::trade::testing
