// clsItems driven the way a front-end drives it: created through the class registry (which loads
// the component library on demand) and called only by late binding, on a fresh year database.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "comma_locale.h"
#include "orv/db/recordset.h"
#include "orv/db/sql.h"
#include "orv/registry.h"
#include "test_support.h"

namespace orv {
namespace {

using db::testing::ErrorNumberOf;
using db::testing::kY1;
using db::testing::kY2;

// The class id that Items::Table registers for clsItems; creating by it reaches the component
// without going through a name.
constexpr const char* kClsid = "{BEB135E9-079C-4FC6-9C83-9607057CAC1C}";
// The year table the tests query directly to see what the calls wrote. It must be the name the
// component builds as "Items" plus the year suffix for kY1 and kY2, or every check on stored rows
// would look at the wrong table.
constexpr const char* kTable = "Items_2008_2009";

// A property value as a test writes it down.
struct Prop {
  // A property name for Put and Get, or a column name for rs.Field, depending on the list it sits
  // in.
  const char* name;
  // Typed, because Variant comparison tells the types apart: the same 61 is expected as an int16
  // property but as a double column.
  Variant value;
};

// Every writable property with a distinct value: an item of group 50 with brand 61, colour 62,
// size 63 and style 64. IM_GrpFlag and IM_GrpLevel hold values that Save must not use.
std::vector<Prop> ShirtProperties() {
  // There are 27 entries, one per property that Save writes, matching the 27 columns of
  // kSaveOrder. The five name properties are left out because Save never writes them. ItemId 1001
  // is the row most later tests read back, and the quotes in ItemName exercise text with
  // apostrophes.
  return {
      {"IM_Alias", Variant("SH-1")},
      {"IM_GrpFlag", Variant("G")},
      {"IM_GrpNo", Variant(int16_t{50})},
      {"IM_GrpLevel", Variant(int16_t{9})},
      {"IM_OpeningBal", Variant(120.5)},
      {"IM_ClosingBal", Variant(80.25)},
      {"IM_UnitId", Variant(int16_t{3})},
      {"IM_Unit", Variant("Pcs")},
      {"IM_ItemRate", Variant(499.0)},
      {"IM_MRP", Variant(599.0)},
      {"IM_ReOrder", Variant(10.0)},
      {"IM_VatPerc", Variant(12.5)},
      {"IM_HSNCode", Variant("6205")},
      {"IM_CSTPerc", Variant(2.0)},
      {"IM_Remarks", Variant("cotton")},
      {"IM_ItemPurchRate", Variant(350.75)},
      {"IM_Extra2", Variant("x2")},
      {"IM_Extra3", Variant("x3")},
      {"IM_Packing", Variant("box of 10")},
      {"IM_ImagePath", Variant("C:\\img\\shirt.jpg")},
      {"IM_CutAverage", Variant("1.6")},
      {"ItemId", Variant(int16_t{1001})},
      {"ItemName", Variant("Men's 'Classic' shirt")},
      {"BrandId", Variant(int16_t{61})},
      {"StyleId", Variant(int16_t{64})},
      {"ColorId", Variant(int16_t{62})},
      {"SizeId", Variant(int16_t{63})},
  };
}

// Each test gets a fresh year database from the base fixture and one clsItems object in item_.
// Every call to it goes through dispatch by name, as a late-bound caller would make it.
class ItemsTest : public db::testing::YearDatabaseTest {
 protected:
  ItemsTest() : YearDatabaseTest("orv-items") {}
  void SetUp() override {
    YearDatabaseTest::SetUp();
    if (IsSkipped()) return;  // no server to run on
    // Created by class id through the registry, so the component's own ClassTable drives every
    // Get, Put and Call in the tests.
    item_ = CreateObject(kClsid);
  }
  void TearDown() override {
    // The object is released before the base fixture's TearDown runs, so it does not outlive what
    // that teardown removes.
    item_.reset();
    YearDatabaseTest::TearDown();
  }

  // A row as other programs write them: a group, brand, colour, size or style row, or an item.
  void AddRow(int id, const std::string& name, const std::string& flag = "I",
              const std::string& level = "1") {
    // Only seven columns are given. IM_Unit and IM_UnitId are filled because Read reads them in
    // strict mode and a NULL there stops it. The name and flag go through db::Quote, so a name
    // like "O'Neil's cap" is stored as written. `level` is pasted unquoted, so "NULL" stores a SQL
    // null.
    Exec(std::string("Insert into ") + kTable +
         " (IM_ItemId, IM_ItemName, IM_GrpFlag, IM_GrpNo, IM_GrpLevel, IM_UnitId, IM_Unit)"
         " values (" +
         std::to_string(id) + ", " + db::Quote(name) + ", " + db::Quote(flag) + ", 0, " + level +
         ", 1, 'Pcs')");
  }
  // Every row of the item table with the storage type of every value, to show that a call
  // wrote nothing.
  std::string Dump() {
    // Rows are ordered by IM_ItemId, so two dumps of the same table give the same text and a
    // single string comparison shows whether anything changed.
    db::Recordset rs;
    rs.Open(std::string("Select * from ") + kTable + " order by IM_ItemId", cn_);
    std::string out;
    while (!rs.Eof()) {
      for (int i = 0; i < rs.FieldCount(); ++i) {
        const Variant v = rs.Field(i);
        // Each value carries its storage type name as well, so rewriting 61 as 61.0 shows up as a
        // difference even when the text agrees.
        out += std::string(VarTypeName(v.type())) + ":" + v.JoinText() + "|";
      }
      // One line per row; tests split on the newline to compare a single row.
      out += "\n";
      rs.MoveNext();
    }
    return out;
  }

  void Fill(Dispatch& item, const std::vector<Prop>& props) {
    // Put converts each value to the property's type, as NewObjectHoldsZero... checks, so the
    // Variant types here need not match exactly.
    for (const Prop& p : props) item.Put(p.name, p.value);
  }
  Variant Save(Dispatch& item, const char* flag, int16_t id) {
    // Only SaveFlag and intItemId are given. The cn, intY1 and intY2 that follow in the member's
    // parameter list are left to CallWithYear.
    return CallWithYear(item, "Save", {Variant(flag), Variant(id)});
  }
  void Read(Dispatch& item, int16_t id) { CallWithYear(item, "Read", {Variant(id)}); }
  // Get_New_ItemId takes only cn and the years, so the list of its own arguments is empty.
  Variant NewItemId() { return CallWithYear(*item_, "Get_New_ItemId", {}); }
  // Get_Item_With_Details with `list_` as its by-reference array; `list_` holds what the call
  // left there, also when it fails.
  Variant List(const std::string& sql) {
    // Built by hand rather than through CallWithYear, because a1 is a by-reference parameter and
    // the test needs to see what the call left in args[4]. The order follows the member's
    // parameters: strSQL, cn, intYear1, intYear2, a1.
    std::vector<Variant> args{Variant(sql), cn_, Variant(kY1), Variant(kY2), list_};
    struct WriteBack {
      std::vector<Variant>& args;
      Variant& list;
      // Running in a destructor, the copy also happens when Call throws, which lets the failure
      // tests inspect the list a failed call left.
      ~WriteBack() { list = args[4]; }
    } write_back{args, list_};
    // The span hands over the vector's own elements, so a write to the by-reference array lands in
    // args[4].
    return item_->Call("Get_Item_With_Details", std::span<Variant>(args));
  }
  // The rows the item with ShirtProperties() refers to.
  void AddShirtRows() {
    // Group 50 sits at level 2, so a shirt saved under it gets level 3. The flags G, B, C, S and T
    // are not "I", so none of these rows counts toward Get_New_ItemId.
    AddRow(50, "Shirts", "G", "2");
    AddRow(61, "Arrow", "B");
    AddRow(62, "Blue", "C");
    AddRow(63, "XL", "S");
    AddRow(64, "Slim", "T");
  }

  // Stays null when SetUp skipped for lack of a server.
  Ref<Dispatch> item_;
  // Starts as text rather than an array, so a test can tell whether Get_Item_With_Details replaced
  // it.
  Variant list_ = Variant("untouched");
};

TEST_F(ItemsTest, IdentityInterfaceOrderAndDispatchIds) {
  // Creating by the name "ORVItems.clsItems" must reach the same class id as creating by kClsid.
  EXPECT_EQ(CreateObject("ORVItems.clsItems")->Type().clsid, Guid::FromLiteral(kClsid));
  // The lookup is given mixed case and still finds the class, so names are matched without regard
  // to case.
  EXPECT_EQ(Registry::Instance().ClassIdOf("orvitems.CLSITEMS"), Guid::FromLiteral(kClsid));
  const TypeInfo& type = item_->Type();
  EXPECT_EQ(type.class_name, "clsItems");
  EXPECT_EQ(type.interface_name, "_clsItems");
  EXPECT_EQ(type.iid, Guid::FromLiteral("{B006D4EA-F236-4944-A0D6-98DBF5E5C7AB}"));
  EXPECT_NE(item_->QueryInterface(type.iid), nullptr);

  // These are the properties in the order of kFields, which is the interface order.
  const std::vector<std::string> properties = {
      "IM_Alias",         "IM_GrpFlag", "IM_GrpNo",   "IM_GrpLevel", "IM_OpeningBal",
      "IM_ClosingBal",    "IM_UnitId",  "IM_Unit",    "IM_ItemRate", "IM_MRP",
      "IM_ReOrder",       "IM_VatPerc", "IM_HSNCode", "IM_CSTPerc",  "IM_Remarks",
      "IM_ItemPurchRate", "IM_Extra2",  "IM_Extra3",  "IM_Packing",  "IM_ImagePath",
      "IM_CutAverage",    "GroupName",  "BrandName",  "StyleName",   "ColorName",
      "SizeName",         "ItemId",     "ItemName",   "BrandId",     "StyleId",
      "ColorId",          "SizeId"};
  const std::vector<std::string> methods = {"Get_New_ItemId", "Get_ItemName", "Save", "Read",
                                            "Get_Item_With_Details"};
  // That is 32 properties and 5 methods, 37 members in all.
  ASSERT_EQ(type.members.size(), properties.size() + methods.size());
  for (size_t i = 0; i < properties.size(); ++i) {
    SCOPED_TRACE(properties[i]);
    const MemberInfo& m = type.members[i];
    EXPECT_EQ(m.name, properties[i]);
    // Ids count down from 0x6803001F by position; SizeId, at index 31, gets 0x6803001F − 31 =
    // 0x68030000, as kFields gives it.
    EXPECT_EQ(m.id, DispId(0x6803001F - i));
    // Every property, the five names and GrpLevel included, can be both read and written through
    // dispatch.
    EXPECT_EQ(m.kinds, kPropertyGet | kPropertyPut);
  }
  for (size_t i = 0; i < methods.size(); ++i) {
    const MemberInfo& m = type.members[properties.size() + i];
    EXPECT_EQ(m.name, methods[i]);
    // Methods count up from 0x60030020 in the order Table pushes them.
    EXPECT_EQ(m.id, DispId(0x60030020 + i));
    EXPECT_EQ(m.kinds, kMethod);
  }
  // A lower-case name finds the member, so dispatch names also match without regard to case.
  EXPECT_EQ(item_->IdOfName("get_item_with_details"), 0x60030024);
  // `cn` and the array are passed by reference.
  const MemberInfo& list = type.members.back();
  ASSERT_EQ(list.params.size(), 5u);
  EXPECT_TRUE(list.params[1].by_ref);
  EXPECT_TRUE(list.params[4].by_ref);
}

// A new object is a copy of EmptyRecord, so every property starts as 0 of its own type or as empty
// text.
TEST_F(ItemsTest, NewObjectHoldsZeroAndEmptyTextAndPutsConvertToThePropertyType) {
  for (const MemberInfo& m : item_->Type().members) {
    if (m.kinds == kMethod) continue;
    SCOPED_TRACE(std::string(m.name));
    const Variant v = item_->Get(m.name);
    ASSERT_EQ(v.type(), m.type);
    EXPECT_TRUE(v.type() == VarType::Text ? v.text().empty() : v.ToDouble() == 0);
  }
  // Text "12" is converted into BrandId's int16 type.
  item_->Put("BrandId", Variant("12"));
  EXPECT_EQ(item_->Get("BrandId"), Variant(int16_t{12}));
  item_->Put("IM_MRP", Variant(int16_t{5}));
  EXPECT_EQ(item_->Get("IM_MRP"), Variant(5.0));
  // 2.5 becomes 2: the conversion rounds halves to even, as the read-mode test also shows with 2.5
  // giving 2 and 3.5 giving 4.
  item_->Put("ItemId", Variant(2.5));
  EXPECT_EQ(item_->Get("ItemId"), Variant(int16_t{2}));
  // 40000 exceeds the int16 maximum of 32767, so the Put raises the overflow error.
  EXPECT_EQ(ErrorNumberOf([&] { item_->Put("SizeId", Variant(int32_t{40000})); }), err::kOverflow);
  // The failed Put leaves the old value in place.
  EXPECT_EQ(item_->Get("SizeId"), Variant(int16_t{0}));
}

TEST_F(ItemsTest, SaveNewWritesEveryColumnAsAnItemAndReturnsEmpty) {
  // The check below uses SQLite's typeof().
  ORV_SQLITE_ONLY();
  AddShirtRows();
  Fill(*item_, ShirtProperties());
  // The Save member returns an empty Variant.
  EXPECT_TRUE(Save(*item_, "New", 0).IsEmpty());

  db::Recordset rs;
  rs.Open(std::string("Select * from ") + kTable + " where IM_ItemId=1001", cn_);
  ASSERT_FALSE(rs.Eof());
  // Three columns differ from the properties. IM_GrpFlag is "I" although the property holds "G".
  // IM_GrpLevel is 3, group 50's level 2 plus 1, although the property holds 9. The four ids are
  // the int16 values written as doubles.
  const std::vector<Prop> columns = {
      {"IM_ItemId", Variant(int16_t{1001})}, {"IM_ItemName", Variant("Men's 'Classic' shirt")},
      {"IM_Alias", Variant("SH-1")},         {"IM_GrpFlag", Variant("I")},
      {"IM_GrpNo", Variant(int16_t{50})},    {"IM_GrpLevel", Variant(int16_t{3})},
      {"IM_OpeningBal", Variant(120.5)},     {"IM_ClosingBal", Variant(80.25)},
      {"IM_UnitId", Variant(int16_t{3})},    {"IM_Unit", Variant("Pcs")},
      {"IM_ItemRate", Variant(499.0)},       {"IM_MRP", Variant(599.0)},
      {"IM_ReOrder", Variant(10.0)},         {"IM_CSTPerc", Variant(2.0)},
      {"IM_HSNCode", Variant("6205")},       {"IM_VATPerc", Variant(12.5)},
      {"IM_Remarks", Variant("cotton")},     {"IM_ItemPurchRate", Variant(350.75)},
      {"IM_Extra2", Variant("x2")},          {"IM_Extra3", Variant("x3")},
      {"IM_BrandId", Variant(61.0)},         {"IM_ColorId", Variant(62.0)},
      {"IM_SizeId", Variant(63.0)},          {"IM_StyleId", Variant(64.0)},
      {"IM_Packing", Variant("box of 10")},  {"IM_ImagePath", Variant("C:\\img\\shirt.jpg")},
      {"IM_CutAverage", Variant("1.6")},
  };
  // Columns are looked up by name, so the order of this list does not matter.
  for (const Prop& c : columns) EXPECT_EQ(rs.Field(c.name), c.value) << c.name;
  // The list above is the whole table.
  for (const db::TableDef& t : db::YearTables())
    if (t.base_name == "ITEMS") {
      // The ITEMS definition has as many columns as the list above, so no column goes unchecked.
      EXPECT_EQ(t.columns.size(), columns.size());
    }
  // The four ids are stored as doubles.
  EXPECT_EQ(Scalar(std::string("Select typeof(IM_BrandId) || typeof(IM_ColorId) || "
                               "typeof(IM_SizeId) || typeof(IM_StyleId) from ") +
                   kTable + " where IM_ItemId=1001"),
            Variant("realrealrealreal"));
  // Save leaves the object as it was.
  EXPECT_EQ(item_->Get("IM_GrpFlag"), Variant("G"));
  // Save is const: the values it replaced on the way out stay in the object.
  EXPECT_EQ(item_->Get("IM_GrpLevel"), Variant(int16_t{9}));
}

TEST_F(ItemsTest, SavedGroupLevelIsTheGroupRowsLevelPlusOne) {
  struct Case {
    const char* what;
    // "NULL" is pasted as a SQL literal by AddRow, giving a row whose level is null.
    std::string group_level;  // of group row 50; empty: no group row
    int error;
    int16_t level;
  };
  // A missing row makes GetGrpLevel return 0, and 0 + 1 = 1. A level of 32767 + 1 overflows
  // AddInt16. A null level read in strict mode is the invalid-use-of-null error.
  const Case cases[] = {
      {"group at level 2", "2", 0, 3},
      {"group number without a row", "", 0, 1},
      {"group at level 0", "0", 0, 1},
      {"group at the top of the 16-bit range", "32767", err::kOverflow, 0},
      {"group without a level", "NULL", err::kInvalidUseOfNull, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The table is emptied for each case, so a row saved by the previous case cannot clash with
    // 1001.
    Exec(std::string("Delete from ") + kTable);
    if (!c.group_level.empty()) AddRow(50, "Shirts", "G", c.group_level);
    const std::string before = Dump();
    Fill(*item_, ShirtProperties());
    EXPECT_EQ(ErrorNumberOf([&] { Save(*item_, "New", 0); }), c.error);
    // The level is computed in the column loop before rs.Update, so a failing case never reaches
    // the write, and the table must equal its earlier dump.
    if (c.error) {
      EXPECT_EQ(Dump(), before);
    } else {
      EXPECT_EQ(Scalar(std::string("Select IM_GrpLevel from ") + kTable + " where IM_ItemId=1001"),
                Variant(c.level));
    }
  }
}

TEST_F(ItemsTest, SaveEditChangesTheSelectedRowAndTakesTheNumberFromItemId) {
  // Row 1005 is the one to edit. Row 1006 is a bystander whose line in the dump must not change.
  AddRow(1005, "Old shirt");
  AddRow(1006, "Trousers");
  // Dumps are ordered by id, so with rows 1005 and 1006 the text after the first newline is row
  // 1006's line.
  const std::string trousers_before = Dump().substr(Dump().find("\n") + 1);
  Fill(*item_, ShirtProperties());
  // The Edit selects by the intItemId argument, 1005, but Save writes IM_ItemId from this
  // property, so the row is renumbered to 1007.
  item_->Put("ItemId", Variant(int16_t{1007}));
  EXPECT_TRUE(Save(*item_, "Edit", 1005).IsEmpty());

  EXPECT_EQ(Scalar(std::string("Select count(*) from ") + kTable + " where IM_ItemId=1005"),
            Variant(int32_t{0}));
  EXPECT_EQ(Scalar(std::string("Select IM_ItemName from ") + kTable + " where IM_ItemId=1007"),
            Variant("Men's 'Classic' shirt"));
  EXPECT_EQ(Scalar(std::string("Select IM_Unit from ") + kTable + " where IM_ItemId=1007"),
            Variant("Pcs"));
  // There are still two rows: the edit changed the selected row in place rather than adding one.
  EXPECT_EQ(Scalar(std::string("Select count(*) from ") + kTable), Variant(int32_t{2}));
  // The other row is untouched (it sorts first now).
  EXPECT_EQ(Dump().substr(0, Dump().find("\n") + 1), trousers_before);
}

TEST_F(ItemsTest, RefusedSaveWritesNothing) {
  AddRow(1001, "Shirt");
  AddRow(1002, "Trousers");
  struct Case {
    const char* what;
    const char* flag;
    int16_t item_id;  // argument
    int16_t number;   // ItemId property
    int error;
  };
  // The flag is compared exactly, so any spelling other than "New" or "Edit" leaves the source
  // empty and fails on open. An Edit of a missing row has no current record to set. The last two
  // cases are refused by the key on IM_ItemId.
  const Case cases[] = {
      {"flag in lower case", "new", 0, 1003, err::kInvalidArgument},
      {"flag in upper case", "EDIT", 1001, 1001, err::kInvalidArgument},
      {"empty flag", "", 0, 1003, err::kInvalidArgument},
      {"other flag", "Add", 0, 1003, err::kInvalidArgument},
      {"flag with a blank", "New ", 0, 1003, err::kInvalidArgument},
      {"edit of a number without a row", "Edit", 1999, 1999, err::kNoCurrentRecord},
      {"second New of a number in use", "New", 0, 1001, 3022},
      {"edit renumbering onto a number in use", "Edit", 1001, 1002, 3022},
  };
  // One snapshot for all the cases: every refused save must leave exactly these two rows.
  const std::string before = Dump();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh object for each case, so nothing from an earlier failure carries over.
    Ref<Dispatch> item = CreateObject("ORVItems.clsItems");
    Fill(*item, ShirtProperties());
    // ItemId is the number the row would be written under, separate from the item_id argument that
    // selects the row.
    item->Put("ItemId", Variant(c.number));
    EXPECT_EQ(ErrorNumberOf([&] { Save(*item, c.flag, c.item_id); }), c.error);
    EXPECT_EQ(Dump(), before);
  }
  // The refused save did not leave the connection inside a transaction.
  Fill(*item_, ShirtProperties());
  item_->Put("ItemId", Variant(int16_t{1003}));
  // 1003 is unused, so only something left over from the failures could stop this save.
  Save(*item_, "New", 0);
  EXPECT_EQ(Scalar(std::string("Select count(*) from ") + kTable), Variant(int32_t{3}));
}

TEST_F(ItemsTest, ReadRestoresWhatSaveWroteWithTheFiveNames) {
  AddShirtRows();
  Fill(*item_, ShirtProperties());
  Save(*item_, "New", 0);

  Ref<Dispatch> copy = CreateObject(kClsid);
  // A stale value is set first, to show that Read overwrites the names as well as the columns.
  copy->Put("GroupName", Variant("stale"));
  Read(*copy, 1001);
  for (const Prop& p : ShirtProperties()) {
    SCOPED_TRACE(p.name);
    Variant expected = p.value;
    // Read returns what was stored, not what the saving object held.
    if (std::string(p.name) == "IM_GrpFlag") expected = Variant("I");
    if (std::string(p.name) == "IM_GrpLevel") expected = Variant(int16_t{3});  // as computed
    EXPECT_EQ(copy->Get(p.name), expected);
  }
  // Each name is looked up through the number property kLookups pairs it with: GroupName from
  // IM_GrpNo 50, BrandName from BrandId 61, and so on.
  EXPECT_EQ(copy->Get("GroupName"), Variant("Shirts"));
  EXPECT_EQ(copy->Get("BrandName"), Variant("Arrow"));
  EXPECT_EQ(copy->Get("ColorName"), Variant("Blue"));
  EXPECT_EQ(copy->Get("SizeName"), Variant("XL"));
  EXPECT_EQ(copy->Get("StyleName"), Variant("Slim"));
}

// A front-end that sets a comma-decimal locale (every Qt program does) still saves, reads and
// edits 12.5 as 12.5, and a number in a query's text is bound as the number it says.
TEST_F(ItemsTest, RatesKeepTheirFractionUnderACommaDecimalLocale) {
  testing::CommaLocale locale;
  // Without a comma-decimal locale on the machine, the test has nothing to show.
  if (!locale.active()) GTEST_SKIP() << locale.why_not();
  AddShirtRows();
  Fill(*item_, ShirtProperties());
  item_->Put("IM_ItemRate", Variant(12.5));
  Save(*item_, "New", 0);
  Ref<Dispatch> copy = CreateObject(kClsid);
  Read(*copy, 1001);
  EXPECT_EQ(copy->Get("IM_ItemRate"), Variant(12.5));
  EXPECT_EQ(copy->Get("IM_VatPerc"), Variant(12.5));
  EXPECT_EQ(copy->Get("IM_ItemPurchRate"), Variant(350.75));
  // Writing back the values a Read produced under the locale must not change them.
  Save(*copy, "Edit", 1001);  // an edit writes back what the read gave
  const std::string rate = std::string("Select IM_ItemRate from ") + kTable;
  EXPECT_EQ(Scalar(rate + " where IM_ItemId=1001"), Variant(12.5));
  EXPECT_EQ(Scalar(std::string("Select IM_ItemPurchRate from ") + kTable + " where IM_ItemId=1001"),
            Variant(350.75));

  // A second item with rate 12.1, saved under its own number.
  item_->Put("ItemId", Variant(int16_t{1002}));
  item_->Put("IM_ItemRate", Variant(12.1));
  Save(*item_, "New", 0);
  const std::string count = std::string("Select count(*) from ") + kTable + " where IM_GrpFlag='I'";
  // 12.5 and 12.1 fall on either side of 12.2, giving one row each. Had the fraction been lost or
  // the separator read wrongly, the counts would differ.
  EXPECT_EQ(Scalar(count + " and IM_ItemRate > 12.2"), Variant(int32_t{1}));
  EXPECT_EQ(Scalar(count + " and IM_ItemRate < 12.2 and IM_ItemRate > 12.05"), Variant(int32_t{1}));
}

// NaN and the infinities have no stored form: a save of any rate, percentage or balance holding
// one is the overflow error and writes nothing; the largest doubles are kept exactly.
TEST_F(ItemsTest, RatesWithoutAStoredFormAreRefusedAndTheLargestDoubleIsKept) {
  AddShirtRows();
  Fill(*item_, ShirtProperties());
  Save(*item_, "New", 0);
  const std::string before = Dump();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // Eight double properties times three bad values make 24 cases, each checked for both an Edit
  // and a New.
  for (const char* property : {"IM_OpeningBal", "IM_ClosingBal", "IM_ItemRate", "IM_MRP",
                               "IM_ReOrder", "IM_VatPerc", "IM_CSTPerc", "IM_ItemPurchRate"}) {
    for (double bad : {std::nan(""), kInf, -kInf}) {
      SCOPED_TRACE(::testing::Message() << property << " = " << bad);
      // A fresh object each time, so only one property holds a bad value.
      Ref<Dispatch> item = CreateObject(kClsid);
      Fill(*item, ShirtProperties());
      item->Put(property, Variant(bad));
      EXPECT_EQ(ErrorNumberOf([&] { Save(*item, "Edit", 1001); }), err::kOverflow);
      // With the number changed to 1002, the New cannot fail on a duplicate key, so the overflow
      // must come from the bad value.
      item->Put("ItemId", Variant(int16_t{1002}));
      EXPECT_EQ(ErrorNumberOf([&] { Save(*item, "New", 0); }), err::kOverflow);
      EXPECT_EQ(Dump(), before);
    }
  }
  constexpr double kMax = std::numeric_limits<double>::max();
  // The largest finite double, its negation and the smallest subnormal must come back from Read
  // bit for bit.
  item_->Put("IM_ItemRate", Variant(kMax));
  item_->Put("IM_MRP", Variant(-kMax));
  item_->Put("IM_OpeningBal", Variant(std::numeric_limits<double>::denorm_min()));
  Save(*item_, "Edit", 1001);
  Ref<Dispatch> copy = CreateObject(kClsid);
  Read(*copy, 1001);
  EXPECT_EQ(copy->Get("IM_ItemRate"), Variant(kMax));
  EXPECT_EQ(copy->Get("IM_MRP"), Variant(-kMax));
  EXPECT_EQ(copy->Get("IM_OpeningBal"), Variant(std::numeric_limits<double>::denorm_min()));
}

// Read sets ItemId before it opens the row and returns on an empty result, so only ItemId changes.
TEST_F(ItemsTest, ReadOfANumberWithoutARowChangesOnlyItemId) {
  AddShirtRows();
  Fill(*item_, ShirtProperties());
  // A name property is set by hand, and it survives too, because the name lookups run only after a
  // row was found.
  item_->Put("BrandName", Variant("kept"));
  Read(*item_, 4242);
  for (const Prop& p : ShirtProperties())
    if (std::string(p.name) != "ItemId") {
      EXPECT_EQ(item_->Get(p.name), p.value) << p.name;
    }
  EXPECT_EQ(item_->Get("ItemId"), Variant(int16_t{4242}));
  EXPECT_EQ(item_->Get("BrandName"), Variant("kept"));
}

TEST_F(ItemsTest, ReadConvertsEachColumnByItsReadMode) {
  // The stored literals rely on SQLite keeping any value in any column, such as text in a numeric
  // column.
  ORV_SQLITE_ONLY();
  struct Case {
    const char* column;
    const char* stored;  // SQL literal put into the column of item 1001
    const char* property;
    Variant expected;
    int error;
  };
  // Null-tolerant texts read a NULL as empty text. Numeric mode parses a leading number, so "12.5
  // per kg" gives 12.5 and "about ten" gives 0. It reads NULL as 0 and rounds int16 values half to
  // even. Strict mode rejects NULL and overflows past 32767.
  const Case cases[] = {
      {"IM_Alias", "NULL", "IM_Alias", Variant(""), 0},
      {"IM_HSNCode", "NULL", "IM_HSNCode", Variant(""), 0},
      {"IM_GrpFlag", "NULL", "IM_GrpFlag", Variant(""), 0},
      {"IM_OpeningBal", "NULL", "IM_OpeningBal", Variant(0.0), 0},
      {"IM_ItemRate", "'12.5 per kg'", "IM_ItemRate", Variant(12.5), 0},
      {"IM_MRP", "'about ten'", "IM_MRP", Variant(0.0), 0},
      {"IM_VATPerc", "4", "IM_VatPerc", Variant(4.0), 0},
      {"IM_BrandId", "2.5", "BrandId", Variant(int16_t{2}), 0},
      {"IM_ColorId", "3.5", "ColorId", Variant(int16_t{4}), 0},
      {"IM_StyleId", "NULL", "StyleId", Variant(int16_t{0}), 0},
      {"IM_SizeId", "40000", "SizeId", Variant(), err::kOverflow},
      {"IM_GrpLevel", "NULL", "IM_GrpLevel", Variant(int16_t{0}), 0},
      {"IM_Unit", "NULL", "IM_Unit", Variant(), err::kInvalidUseOfNull},
      {"IM_GrpNo", "NULL", "IM_GrpNo", Variant(), err::kInvalidUseOfNull},
      {"IM_UnitId", "40000", "IM_UnitId", Variant(), err::kOverflow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    Exec(std::string("Delete from ") + kTable);
    // AddRow sets IM_Unit and IM_UnitId, so the only column that can fail is the one the case
    // changes.
    AddRow(1001, "Shirt");
    // The Update has no where clause; the table holds just row 1001.
    Exec(std::string("Update ") + kTable + " set " + c.column + "=" + c.stored);
    Ref<Dispatch> item = CreateObject(kClsid);
    EXPECT_EQ(ErrorNumberOf([&] { Read(*item, 1001); }), c.error);
    if (!c.error) {
      EXPECT_EQ(item->Get(c.property), c.expected);
    }
  }
}

TEST_F(ItemsTest, InterruptedReadKeepsThePropertiesAssignedBeforeTheFailingColumn) {
  AddShirtRows();
  Fill(*item_, ShirtProperties());
  Save(*item_, "New", 0);
  // IM_Unit is read strictly at step 8, so the Read stops there.
  Exec(std::string("Update ") + kTable + " set IM_Unit=NULL where IM_ItemId=1001");

  Ref<Dispatch> item = CreateObject(kClsid);
  // Both of these values come after step 8 in Read's order, so they should survive the failure.
  item->Put("IM_ItemRate", Variant(1.0));
  item->Put("GroupName", Variant("before"));
  EXPECT_EQ(ErrorNumberOf([&] { Read(*item, 1001); }), err::kInvalidUseOfNull);
  // Read before IM_Unit: ItemName, IM_Alias, the balances, IM_GrpFlag, IM_GrpNo, IM_UnitId.
  EXPECT_EQ(item->Get("ItemName"), Variant("Men's 'Classic' shirt"));
  EXPECT_EQ(item->Get("IM_Alias"), Variant("SH-1"));
  EXPECT_EQ(item->Get("IM_ClosingBal"), Variant(80.25));
  EXPECT_EQ(item->Get("IM_GrpNo"), Variant(int16_t{50}));
  EXPECT_EQ(item->Get("IM_UnitId"), Variant(int16_t{3}));
  // After it, nothing.
  EXPECT_EQ(item->Get("IM_ItemRate"), Variant(1.0));
  // BrandId is step 19, and the new object's 0 stays.
  EXPECT_EQ(item->Get("BrandId"), Variant(int16_t{0}));
  // The name lookups are steps 27 to 31, so GroupName keeps its value.
  EXPECT_EQ(item->Get("GroupName"), Variant("before"));
}

TEST_F(ItemsTest, NamesOfNumbersWithoutARowAreEmpty) {
  AddShirtRows();
  Fill(*item_, ShirtProperties());
  // Neither 0 nor −7 has a row. Save writes them as the doubles 0.0 and −7.0, and Read gives them
  // back as int16.
  item_->Put("BrandId", Variant(int16_t{0}));
  item_->Put("SizeId", Variant(int16_t{-7}));
  Save(*item_, "New", 0);
  Ref<Dispatch> item = CreateObject(kClsid);
  Read(*item, 1001);
  // The name lookup of a number without a row yields empty text, not an error.
  EXPECT_EQ(item->Get("BrandName"), Variant(""));
  EXPECT_EQ(item->Get("SizeName"), Variant(""));
  EXPECT_EQ(item->Get("ColorName"), Variant("Blue"));
  EXPECT_EQ(item->Get("GroupName"), Variant("Shirts"));
}

TEST_F(ItemsTest, GetItemNameReturnsTheRowsNameOrEmptyTextAndChangesNoProperty) {
  AddRow(61, "Arrow", "B");
  // The apostrophes test that the lookup binds the number and returns the name as stored.
  AddRow(1001, "O'Neil's cap");
  // Get_ItemName needs no object state, so calling it on item_ touches none.
  auto name = [&](int16_t id) { return CallWithYear(*item_, "Get_ItemName", {Variant(id)}); };
  EXPECT_EQ(name(61), Variant("Arrow"));
  EXPECT_EQ(name(1001), Variant("O'Neil's cap"));
  EXPECT_EQ(name(1002), Variant(""));
  // A negative number is looked up like any other and finds no row.
  EXPECT_EQ(name(-1), Variant(""));
  EXPECT_EQ(item_->Get("ItemId"), Variant(int16_t{0}));
  EXPECT_EQ(item_->Get("ItemName"), Variant(""));
}

TEST_F(ItemsTest, NewItemIdIsOneMoreThanTheHighestItemOr1001) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, const char*>> rows;  // number and IM_GrpFlag
    Variant expected;
    int error;
  };
  // The next number is MAX(IM_ItemId) + 1 over rows flagged "I", so gaps are not filled and group
  // row 2000 is ignored. With no item rows the count is 0 and the answer is 1001. From 32767 the
  // result 32768 exceeds INT16_MAX.
  const Case cases[] = {
      {"no rows", {}, Variant(int16_t{1001}), 0},
      {"only rows that are not items", {{5000, "G"}, {61, "B"}}, Variant(int16_t{1001}), 0},
      {"items 1001 to 1005",
       {{1001, "I"}, {1002, "I"}, {1003, "I"}, {1004, "I"}, {1005, "I"}},
       Variant(int16_t{1006}),
       0},
      {"gap below the highest is not reused",
       {{1001, "I"}, {1010, "I"}},
       Variant(int16_t{1011}),
       0},
      {"a higher group row does not count", {{1001, "I"}, {2000, "G"}}, Variant(int16_t{1002}), 0},
      {"item numbered 32767", {{1001, "I"}, {32767, "I"}}, Variant(), err::kOverflow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Exec(std::string("Delete from ") + kTable);
    // Rows other than items take their flag from the case; AddRow's default "I" is not used.
    for (const auto& [id, flag] : c.rows) AddRow(id, "row " + std::to_string(id), flag);
    const std::string before = Dump();
    Variant got;
    EXPECT_EQ(ErrorNumberOf([&] { got = NewItemId(); }), c.error);
    if (!c.error) {
      EXPECT_EQ(got, c.expected);
    }
    // Even the overflowing case only reads.
    EXPECT_EQ(Dump(), before);
  }
}

TEST_F(ItemsTest, ItemListHoldsOneReadItemPerRowInQueryOrderAndAnEmptyLastElement) {
  AddShirtRows();
  for (int16_t id : {1001, 1002, 1003}) {
    // Fill resets every property, so each saved item differs only in number and name.
    Fill(*item_, ShirtProperties());
    item_->Put("ItemId", Variant(id));
    item_->Put("ItemName", Variant("shirt " + std::to_string(id)));
    Save(*item_, "New", 0);
  }
  // A ten-element list shows that the call replaces the array rather than filling the old one.
  list_ = Variant(SafeArray{0, std::vector<Variant>(10, Variant("old"))});
  EXPECT_EQ(List(std::string("Select IM_ItemId from ") + kTable +
                 " where IM_GrpFlag='I' order by IM_ItemId desc"),
            Variant(int16_t{3}));
  ASSERT_EQ(list_.type(), VarType::Array);
  const SafeArray& a = list_.array();
  EXPECT_EQ(a.lower, 0);
  // Three rows give rows + 1 = 4 slots, the last one never filled.
  ASSERT_EQ(a.items.size(), 4u);
  const int16_t expected[] = {1003, 1002, 1001};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // Each element holds a whole clsItems, read from its row by IM_ItemId, so its names are looked
    // up too.
    Ref<Dispatch> element = AsDispatch(a.items[i]);
    EXPECT_EQ(element->Type().class_name, "clsItems");
    EXPECT_EQ(element->Get("ItemId"), Variant(expected[i]));
    EXPECT_EQ(element->Get("ItemName"), Variant("shirt " + std::to_string(expected[i])));
    EXPECT_EQ(element->Get("StyleName"), Variant("Slim"));
    EXPECT_EQ(element->Get("IM_MRP"), Variant(599.0));
  }
  EXPECT_TRUE(a.items[3].IsEmpty());
  // Each row gets its own object.
  EXPECT_NE(a.items[0], a.items[1]);
  // The object the list was called on is unchanged.
  EXPECT_EQ(item_->Get("ItemId"), Variant(int16_t{1003}));
}

// A query without ORDER BY lists the items in key order, not in the order they were saved.
TEST_F(ItemsTest, ItemListWithoutOrderByIsInKeyOrder) {
  // Only ItemId and ItemName are set; every other property stays 0 or empty. A negative number is
  // included so that key order differs from both numeric string order and save order.
  for (int16_t id : {int16_t{30}, int16_t{-4}, int16_t{1000}, int16_t{7}}) {
    item_->Put("ItemId", Variant(id));
    item_->Put("ItemName", Variant("item " + std::to_string(id)));
    Save(*item_, "New", 0);
  }
  // The names are "item 7", "item 30", "item 1000" and "item -4"; compared as text in descending
  // order, '7' > '3' > '1' > '-', which gives 7, 30, 1000, −4.
  const std::pair<std::string, std::vector<int16_t>> cases[] = {
      {std::string("Select * from ") + kTable, {-4, 7, 30, 1000}},
      {std::string("Select IM_ItemId from ") + kTable + " where IM_ItemId > 0", {7, 30, 1000}},
      {std::string("Select TOP 2 IM_ItemId from ") + kTable, {-4, 7}},
      {std::string("Select IM_ItemId from ") + kTable + " order by IM_ItemName desc",
       {7, 30, 1000, -4}},
  };
  for (const auto& [sql, ids] : cases) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(List(sql), Variant(int16_t(ids.size())));
    std::vector<int16_t> got;
    // Stops one short of the end, to skip the empty slot after the last object.
    for (size_t i = 0; i + 1 < list_.array().items.size(); ++i)
      got.push_back(AsDispatch(list_.array().items[i])->Get("ItemId").ToInt16());
    EXPECT_EQ(got, ids);
  }
}

// Front-ends' item queries in the original engine's dialect.
TEST_F(ItemsTest, ItemListTakesTheOriginalDialect) {
  // A digit, a percent sign and an underscore appear in the names to test the wildcard rules
  // below; row 4 is a group so the flag filters can be seen to act.
  AddRow(1, "Shirt 40%", "I");
  AddRow(2, "shirt_xl", "I");
  AddRow(3, "Trousers", "I");
  AddRow(4, "Shirts", "G", "2");
  Exec(std::string("Update ") + kTable + " set IM_ItemRate = 499.5 where IM_ItemId = 1");
  Exec(std::string("Update ") + kTable + " set IM_ItemRate = 250 where IM_ItemId = 3");
  struct Case {
    const char* sql;
    std::vector<int> ids;  // in the query's order
  };
  // '*' matches any run of characters and matching ignores case. '#' is one digit. '_' is an
  // ordinary character, so 'shirt_*' finds only "shirt_xl". A double-quoted "g" is a string. Round
  // turns 499.5 into 500, and Nz turns a null rate into 0.
  const Case cases[] = {
      {"Select IM_ItemId from Items_2008_2009 where IM_GrpFlag = 'I' and IM_ItemName Like "
       "'SHIRT*' order by IM_ItemId",
       {1, 2}},
      {"Select IM_ItemId from Items_2008_2009 where IM_ItemName Like '*#%'", {1}},
      {"Select IM_ItemId from Items_2008_2009 where IM_ItemName Like 'shirt_*'", {2}},
      {"Select IM_ItemId from Items_2008_2009 where IM_ItemName Like '[s-t]*' and "
       "IM_GrpFlag <> \"g\" order by IM_ItemName desc",
       {3, 2, 1}},
      {"Select IM_ItemId from Items_2008_2009 where Round(Nz(IM_ItemRate, 0)) = 500 or "
       "CStr(Int(Nz(IM_ItemRate, 0))) & ' Rs' = '250 Rs' order by 1",
       {1, 3}},
      {"Select IM_ItemId, IM_ItemName from Items_2008_2009 where IM_ItemRate Is Null and "
       "IM_GrpFlag = 'I'",
       {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const Variant n = List(c.sql);
    std::vector<int> ids;
    for (int16_t i = 0; i < n.ToInt16(); ++i)
      ids.push_back(AsDispatch(list_.array().items[size_t(i)])->Get("ItemId").ToInt16());
    EXPECT_EQ(ids, c.ids);
  }
  // Reset, so it can be seen that a refused query does not replace it.
  list_ = Variant("untouched");
  // Nz with no arguments is refused before anything runs, and the list is not touched.
  EXPECT_EQ(ErrorNumberOf([&] { List("Select IM_ItemId from Items_2008_2009 where Nz() = 1"); }),
            err::kUnsafeSqlFragment);
  EXPECT_EQ(list_, Variant("untouched"));
}

TEST_F(ItemsTest, ItemListOfAQueryWithoutRowsIsOneEmptyElement) {
  AddRow(1001, "Shirt");
  // No rows gives a count of 0 and an array of 0 + 1 slots.
  EXPECT_EQ(List(std::string("Select * from ") + kTable + " where IM_ItemId=9"),
            Variant(int16_t{0}));
  ASSERT_EQ(list_.type(), VarType::Array);
  ASSERT_EQ(list_.array().items.size(), 1u);
  EXPECT_TRUE(list_.array().items[0].IsEmpty());
}

// A caller's query runs with its own meaning: positional ORDER BY and GROUP BY refer to the
// caller's columns.
TEST_F(ItemsTest, ItemListKeepsPositionalReferences) {
  AddRow(1001, "Shirt");
  AddRow(1002, "Trousers");
  AddRow(1003, "Cap");
  AddRow(50, "Shirts", "G", "2");
  const std::string t = kTable;
  const std::pair<std::string, std::vector<int16_t>> cases[] = {
      {"Select IM_ItemId, IM_ItemName from " + t + " where IM_GrpFlag='I' order by 2",
       {1003, 1001, 1002}},
      {"Select IM_GrpFlag, max(IM_ItemId) as IM_ItemId from " + t + " group by 1 order by 1",
       {50, 1003}},
  };
  for (const auto& [sql, ids] : cases) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(List(sql), Variant(int16_t(ids.size())));
    std::vector<int16_t> got;
    for (size_t i = 0; i < ids.size(); ++i)
      got.push_back(AsDispatch(list_.array().items[i])->Get("ItemId").ToInt16());
    EXPECT_EQ(got, ids);
  }
}

TEST_F(ItemsTest, ItemListRunsOnlyOneReadOnlyQuery) {
  AddRow(1001, "Shirt");
  AddRow(1002, "Trousers");
  const std::string t = kTable;
  struct Case {
    std::string sql;
    int error;
  };
  // Only the first case reaches RecordCount on an unopened recordset. All the others are refused
  // by OpenCallerQuery before they run, so neither the list nor the table may change.
  const Case cases[] = {
      {"", err::kObjectClosed},  // no query: the count fails, as it always has
      {"Delete from " + t, err::kUnsafeSqlFragment},
      {"Update " + t + " set IM_ItemName='x'", err::kUnsafeSqlFragment},
      {"Insert into " + t + " (IM_ItemId, IM_ItemName) values (7, 'x')", err::kUnsafeSqlFragment},
      {"Drop table " + t, err::kUnsafeSqlFragment},
      {"Select IM_ItemId from " + t + "; Delete from " + t, err::kUnsafeSqlFragment},
      {"Select IM_ItemId from " + t + " where IM_ItemName='x'; Update " + t + " set IM_ItemName=''",
       err::kUnsafeSqlFragment},
      {"Select IM_ItemId from " + t + " where IM_ItemName='Shirt' or 1=1); Delete from " + t +
           " --",
       err::kUnsafeSqlFragment},  // it does not parse: refused before the engine sees it
  };
  // One snapshot serves every case, since none of them may write.
  const std::string before = Dump();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    // Reset for each case, as an earlier case must not set it either.
    list_ = Variant("untouched");
    EXPECT_EQ(ErrorNumberOf([&] { List(c.sql); }), c.error);
    EXPECT_EQ(list_, Variant("untouched"));
    EXPECT_EQ(Dump(), before);
  }
}

TEST_F(ItemsTest, ItemListStopsAtAFailingRowAndKeepsWhatItStored) {
  AddRow(1001, "Shirt");
  AddRow(1002, "Trousers");
  AddRow(1003, "Cap");
  // Row 1002 will fail in the strict read of IM_Unit, step 8 of its Read.
  Exec(std::string("Update ") + kTable + " set IM_Unit=NULL where IM_ItemId=1002");
  EXPECT_EQ(ErrorNumberOf([&] {
              List(std::string("Select IM_ItemId from ") + kTable + " order by IM_ItemId");
            }),
            err::kInvalidUseOfNull);
  // The array was sized for three rows and stored before the loop began, so it is returned even
  // though the call failed.
  ASSERT_EQ(list_.type(), VarType::Array);
  const SafeArray& a = list_.array();
  ASSERT_EQ(a.items.size(), 4u);
  // Row 1001 was read completely before the failure.
  EXPECT_EQ(AsDispatch(a.items[0])->Get("ItemName"), Variant("Shirt"));
  // The failing row's object is stored, read up to the failing column.
  EXPECT_EQ(AsDispatch(a.items[1])->Get("ItemName"), Variant("Trousers"));
  // The failing object keeps its starting empty text for IM_Unit.
  EXPECT_EQ(AsDispatch(a.items[1])->Get("IM_Unit"), Variant(""));
  // The loop stopped at row 1002, so the later slots stay empty.
  EXPECT_TRUE(a.items[2].IsEmpty());
  EXPECT_TRUE(a.items[3].IsEmpty());

  // A query that does not return IM_ItemId fails at the first row.
  EXPECT_EQ(ErrorNumberOf([&] { List(std::string("Select IM_ItemName from ") + kTable); }),
            err::kItemNotFound);
  // The query still matched three rows, so a new array of 4 slots was stored before the first Read
  // failed.
  EXPECT_EQ(list_.array().items.size(), 4u);
}

TEST_F(ItemsTest, TextsWithQuotesSurviveSaveReadAndAQueryBuiltWithQuote) {
  Fill(*item_, ShirtProperties());
  // The remark holds quotes, a semicolon and a statement. Save writes it as a field value, so none
  // of it is run.
  item_->Put("IM_Remarks", Variant("it's 'fine'; Delete from Items"));
  Save(*item_, "New", 0);
  // db::Quote doubles the apostrophes, so the name matches the row as stored.
  EXPECT_EQ(List(std::string("Select IM_ItemId from ") + kTable +
                 " where IM_ItemName=" + db::Quote("Men's 'Classic' shirt")),
            Variant(int16_t{1}));
  Ref<Dispatch> element = AsDispatch(list_.array().items[0]);
  EXPECT_EQ(element->Get("IM_Remarks"), Variant("it's 'fine'; Delete from Items"));
  // The table still holds just the one row, so the text in the remark never ran as a statement.
  EXPECT_EQ(Scalar(std::string("Select count(*) from ") + kTable), Variant(int32_t{1}));
}

}  // namespace
}  // namespace orv
