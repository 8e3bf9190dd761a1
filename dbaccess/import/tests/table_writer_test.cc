// The writing stage on values the year database cannot hold as they stand: by default the
// import stops naming table, row, key and column; the options repair or leave out the row and
// list it.
#include "orv/import/table_writer.h"

#include <gtest/gtest.h>

#include "import_support.h"
#include "test_support.h"

namespace orv::imp {
namespace {

// Position 0, AM_AccId, is also the natural key Writer passes, so messages name rows as
// "(AM_AccId=<id>)".
const std::vector<std::string> kMasterColumns = {"AM_AccId", "AM_AccName", "AM_LevelNo",
                                                 "AM_AccType", "AM_GrpNo"};

// Builds an ACC_MASTER row in kMasterColumns order with a fixed level and type; only the id, the
// name and the group change between cases.
std::vector<Variant> Master(int16_t id, Variant name, Variant group = Variant(int16_t{1})) {
  return {Variant(id), std::move(name), Variant(int16_t{2}), Variant("Assets"), std::move(group)};
}

class TableWriterTest : public db::testing::YearDatabaseTest {
 protected:
  TableWriterTest() : YearDatabaseTest("orv-import-writer") {}
  // Every writer reports its repairs and left-out rows into the fixture's one fixes_ list, so a
  // test sees all of them together.
  TableWriter Writer(WriteOptions o = {}) {
    return TableWriter(*conn_, "ACC_MASTER_2008_2009", kMasterColumns, {"AM_AccId"}, o, &fixes_);
  }
  std::vector<std::string> fixes_;
};

TEST_F(TableWriterTest, StopsAtAValueTheYearCannotHoldNamingRowKeyAndColumn) {
  struct Case {
    const char* what;
    std::vector<Variant> row;
    const char* message;
  };
  const Case cases[] = {
      {"Null where required", Master(5, Variant::MakeNull()),
       "row 2 (AM_AccId=5), column AM_AccName: Null where the year database requires a value"},
      {"16-bit overflow", Master(5, Variant("Bank"), Variant(int32_t{70000})),
       "row 2 (AM_AccId=5), column AM_GrpNo: 70000 cannot be stored"},
      {"fraction in a whole number", Master(5, Variant("Bank"), Variant(2.5)),
       "row 2 (AM_AccId=5), column AM_GrpNo: 2.5 cannot be stored"},
      {"duplicate natural key", Master(1, Variant("Again")),
       "row 2 (AM_AccId=1): its natural key is already taken"},
  };
  for (const Case& c : cases) {
    // The table is emptied and a new writer made for each case, so id 1 is always the only earlier
    // row: that gives the duplicate case its clash and every case an expected count of one.
    Exec("Delete from ACC_MASTER_2008_2009");
    TableWriter w = Writer();
    // The second argument to Write is the row number that messages quote as "row N"; row 1 goes in
    // first, so row 2 is the one refused.
    ASSERT_TRUE(w.Write(Master(1, Variant("Cash")), 1));
    const auto e = testing::RaisedBy([&] { w.Write(c.row, 2); });
    EXPECT_EQ(e.number, 3022) << c.what;
    EXPECT_NE(e.description.find("table ACC_MASTER_2008_2009, " + std::string(c.message)),
              std::string::npos)
        << c.what << ": " << e.description;
    // The refused row leaves nothing stored: only row 1 remains.
    EXPECT_EQ(Count("ACC_MASTER_2008_2009"), 1) << c.what;
  }
  // Without options nothing is repaired or left out, so no fix is listed.
  EXPECT_TRUE(fixes_.empty());
}

TEST_F(TableWriterTest, DefaultsForNullStoreTheColumnsDefaultAndListTheRow) {
  TableWriter w = Writer({.defaults_for_null = true});
  // With defaults_for_null the Null name is stored as the empty text, Write still returns true,
  // and the repair is listed with its row, key and column.
  EXPECT_TRUE(w.Write(Master(7, Variant::MakeNull()), 3));
  EXPECT_EQ(Scalar("Select AM_AccName from ACC_MASTER_2008_2009 where AM_AccId=7"), Variant(""));
  ASSERT_EQ(fixes_.size(), 1u);
  EXPECT_NE(fixes_[0].find("row 3 (AM_AccId=7), column AM_AccName: Null stored as ''"),
            std::string::npos)
      << fixes_[0];
  // A required flag takes its declared default, 0.
  TableWriter flags(*conn_, "VOUCHERS_2008_2009", {"V_Id", "V_EntryNo", "V_Cleared"},
                    {"V_Id", "V_EntryNo"}, {.defaults_for_null = true}, &fixes_);
  // This table has a two-column key; the Null given for the required flag becomes its default 0
  // and adds a second entry to fixes_.
  EXPECT_TRUE(flags.Write({Variant(int16_t{1}), Variant(int16_t{1}), Variant::MakeNull()}, 1));
  EXPECT_EQ(Scalar("Select V_Cleared from VOUCHERS_2008_2009").ToInt32(), 0);
  EXPECT_EQ(fixes_.size(), 2u);
}

TEST_F(TableWriterTest, SkipDuplicateKeysLeavesTheRowOutAndGoesOn) {
  TableWriter w = Writer({.skip_duplicate_keys = true});
  EXPECT_TRUE(w.Write(Master(1, Variant("Cash")), 1));
  // A duplicate key under skip_duplicate_keys gives false instead of an error, and the first row's
  // name stays unchanged.
  EXPECT_FALSE(w.Write(Master(1, Variant("Cash again")), 2));
  EXPECT_TRUE(w.Write(Master(2, Variant("Bank")), 3));  // the writer is usable after a refusal
  EXPECT_EQ(Count("ACC_MASTER_2008_2009"), 2);
  EXPECT_EQ(Scalar("Select AM_AccName from ACC_MASTER_2008_2009 where AM_AccId=1"),
            Variant("Cash"));
  ASSERT_EQ(fixes_.size(), 1u);
  EXPECT_NE(fixes_[0].find("row 2 (AM_AccId=1): left out"), std::string::npos) << fixes_[0];
}

TEST_F(TableWriterTest, RefusesATableWithoutAColumnItNeeds) {
  const auto e = testing::RaisedBy([&] {
    // The column check happens in the constructor, before any row is written.
    TableWriter w(*conn_, "ACC_MASTER_2008_2009", {"AM_AccId", "AM_NoSuchColumn"}, {}, {}, &fixes_);
  });
  EXPECT_EQ(e.number, 3265);
  EXPECT_NE(e.description.find("AM_NoSuchColumn"), std::string::npos) << e.description;
  // AM_AccName is required and has no default: a source without it could never be written.
  const auto missing = testing::RaisedBy([&] {
    // Every named column exists here, yet the writer is still refused, because the list leaves out
    // a required column that has no default.
    TableWriter w(*conn_, "ACC_MASTER_2008_2009", {"AM_AccId", "AM_LevelNo", "AM_AccType"}, {}, {},
                  &fixes_);
  });
  EXPECT_NE(missing.description.find("needs a column AM_AccName"), std::string::npos)
      << missing.description;
}

// A table the year's definitions do not describe (the import made it in a file): its columns are
// typed, required and defaulted as the import declared them.
TEST_F(TableWriterTest, ColumnsTheDefinitionsDoNotDescribeFollowTheirDeclaration) {
  ORV_SQLITE_ONLY();
  Exec(
      "Create table EXTRA_2008_2009 (E_Id SMALLINT, E_Flag BOOLEAN NOT NULL DEFAULT 0, E_Note "
      "TEXT)");
  const std::vector<std::string> columns = {"E_Id", "E_Flag", "E_Note"};
  const std::vector<std::string> declared = {"SMALLINT", "BOOLEAN NOT NULL DEFAULT 0",
                                             "TEXT COLLATE NOCASE"};
  TableWriter w(*conn_, "EXTRA_2008_2009", columns, {"E_Id"}, {.defaults_for_null = true}, &fixes_,
                declared);
  // E_Flag's Null takes the default from the declared text, and the double 12.0 given for E_Note
  // is stored as the text "12".
  EXPECT_TRUE(w.Write({Variant(int16_t{1}), Variant::MakeNull(), Variant(12.0)}, 1));
  const auto rows = Rows("Select E_Flag, E_Note from EXTRA_2008_2009");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0].ToInt32(), 0);
  EXPECT_EQ(rows[0][1].ToText(), "12");
  ASSERT_EQ(fixes_.size(), 1u);
  EXPECT_NE(fixes_[0].find("column E_Flag: Null stored as 0"), std::string::npos) << fixes_[0];
  const auto e = testing::RaisedBy([&] {
    // The declared SMALLINT still bounds E_Id, so 70000 is refused with the same message form the
    // year tables give.
    w.Write({Variant(int32_t{70000}), Variant(true), Variant::MakeNull()}, 2);
  });
  EXPECT_NE(e.description.find("column E_Id: 70000 cannot be stored"), std::string::npos)
      << e.description;
}

}  // namespace
}  // namespace orv::imp
