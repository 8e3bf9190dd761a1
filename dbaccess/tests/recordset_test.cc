#include "orv/db/recordset.h"

#include <cmath>

#include "orv/db/read_mode.h"
#include "orv/db/record.h"
#include "orv/db/sql.h"
#include "orv/db/unit.h"
#include "test_support.h"

namespace orv::db::testing {
namespace {

using RecordsetTest = YearDatabaseTest;

constexpr const char* kVouchers = "Select * from VOUCHERS_2008_2009";

void AddVoucherRow(const Variant& cn, int16_t id, int16_t entry, const Variant& remarks) {
  Recordset rs;
  rs.Open(kVouchers, cn);
  rs.AddNew();
  rs.SetField("V_Id", Variant(id));
  rs.SetField("V_AccId", Variant(int16_t{14}));
  rs.SetField("V_Date", Variant(MakeDate({2008, 10, 27, 16, 45, 30})));
  rs.SetField("V_Amt", Variant(0.01));
  rs.SetField("V_AmtSign", Variant("Dr"));
  rs.SetField("V_EntryNo", Variant(entry));
  rs.SetField("V_Remarks", remarks);
  rs.SetField("V_VchFlag", Variant(true));
  rs.Update();
}

TEST_F(RecordsetTest, AddedRowReadsBackWithItsTypes) {
  static constexpr char kRemarks[] = "O'Brien; -- \"x\"\r\n\0end \xe0\xa4\xac";
  const std::string remarks(kRemarks, sizeof kRemarks - 1);  // the NUL inside is kept
  AddVoucherRow(cn_, 22, 1, Variant(remarks));
  Recordset rs;
  rs.Open("Select * from vouchers_2008_2009 where V_Id=22 and V_EntryNo=1", cn_);
  ASSERT_FALSE(rs.Eof());
  EXPECT_EQ(rs.Field("V_Id"), Variant(int16_t{22}));
  EXPECT_EQ(rs.Field("v_amt"), Variant(0.01));
  EXPECT_EQ(rs.Field("V_Remarks").text(), remarks);
  EXPECT_EQ(rs.Field("V_Date").type(), VarType::Date);
  EXPECT_EQ(FormatDate(rs.Field("V_Date").ToDate()), "2008-10-27 16:45:30");
  EXPECT_EQ(rs.Field("V_VchFlag"), Variant(true));
  // Flags left out of the insert hold false, never Null; texts left out are Null.
  EXPECT_EQ(rs.Field("V_Cleared"), Variant(false));
  EXPECT_TRUE(rs.Field("V_VchSuffix2").IsNull());
  EXPECT_EQ(Scalar("Select V_VchFlag from VOUCHERS_2008_2009").ToInt32(), -1);
  EXPECT_EQ(Scalar("Select V_Date from VOUCHERS_2008_2009 where V_Id=22").ToText(),
            "2008-10-27 16:45:30");
}

TEST_F(RecordsetTest, KeyedEditChangesOnlyTheRowRead) {
  AddVoucherRow(cn_, 1, 1, Variant("a"));
  AddVoucherRow(cn_, 1, 2, Variant("b"));
  {
    Recordset rs;
    rs.Open("Select * from VOUCHERS_2008_2009 where V_Id=1 and V_EntryNo=2", cn_);
    rs.SetField("V_Remarks", Variant("changed"));
    EXPECT_EQ(rs.Field("V_Remarks"), Variant("changed"));
    rs.Update();
  }
  EXPECT_EQ(Scalar("Select V_Remarks from VOUCHERS_2008_2009 where V_EntryNo=1"), Variant("a"));
  EXPECT_EQ(Scalar("Select V_Remarks from VOUCHERS_2008_2009 where V_EntryNo=2"),
            Variant("changed"));
}

// A row added through the recordset counts once, whether its read later returns it too (added
// before the read began or while it was under way) or not (added after the read ended).
TEST_F(RecordsetTest, AddedRowsCountOnce) {
  AddVoucherRow(cn_, 1, 1, Variant("a"));
  AddVoucherRow(cn_, 2, 1, Variant("b"));
  const auto add = [](Recordset& rs, int16_t id) {
    rs.AddNew();
    rs.SetField("V_Id", Variant(id));
    rs.SetField("V_EntryNo", Variant(int16_t{1}));
    rs.SetField("V_AmtSign", Variant("Dr"));
    rs.Update();
  };
  struct Case {
    const char* name;
    int rows_read_first;  // rows read before the add; -1 reads to the end
  } const cases[] = {{"before the read", 0}, {"during the read", 1}, {"after the read", -1}};
  int16_t id = 10;
  int32_t stored = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recordset rs;
    rs.Open(kVouchers, cn_);
    if (c.rows_read_first < 0) {
      ASSERT_EQ(rs.RecordCount(), stored);
    } else {
      for (int i = 0; i < c.rows_read_first; ++i) rs.MoveNext();
    }
    add(rs, ++id);
    add(rs, ++id);
    stored += 2;
    EXPECT_EQ(rs.RecordCount(), stored);
    EXPECT_EQ(Scalar("Select count(*) from VOUCHERS_2008_2009").ToInt32(), stored);
  }
}

TEST_F(RecordsetTest, NoCurrentRowAndUnknownColumnsAreErrors) {
  Recordset rs;
  rs.Open("Select * from ACC_MASTER_2008_2009 where AM_AccId=5", cn_);
  EXPECT_TRUE(rs.Eof());
  EXPECT_EQ(ErrorNumberOf([&] { rs.SetField("AM_AccId", Variant(int16_t{5})); }),
            err::kNoCurrentRecord);
  EXPECT_EQ(ErrorNumberOf([&] { rs.Field("AM_AccName"); }), err::kNoCurrentRecord);
  EXPECT_EQ(ErrorNumberOf([&] { rs.MoveNext(); }), err::kNoCurrentRecord);
  EXPECT_EQ(ErrorNumberOf([&] { rs.Field("AM_Nope"); }), err::kItemNotFound);
  Recordset empty;
  EXPECT_EQ(ErrorNumberOf([&] { empty.Open("", cn_); }), err::kInvalidArgument);
  EXPECT_EQ(ErrorNumberOf([&] { empty.RecordCount(); }), err::kObjectClosed);
  EXPECT_EQ(ErrorNumberOf([&] { empty.Open("Select * from NOPE_2008_2009", cn_); }),
            err::kDatabaseError);
}

TEST_F(RecordsetTest, CountsScalarsAndSums) {
  for (int16_t i = 1; i <= 3; ++i) AddVoucherRow(cn_, i, 1, Variant("x"));
  Recordset rs;
  rs.Open("Select * from VOUCHERS_2008_2009 where V_Id>=2", cn_);
  EXPECT_EQ(rs.RecordCount(), 2);
  int seen = 0;
  while (!rs.Eof()) {
    ++seen;
    rs.MoveNext();
  }
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(Scalar("Select count(*) from VOUCHERS_2008_2009"), Variant(int32_t{3}));
  EXPECT_DOUBLE_EQ(Scalar("Select SUM(V_Amt) from VOUCHERS_2008_2009").ToDouble(), 0.03);
  EXPECT_TRUE(Scalar("Select SUM(V_Amt) from VOUCHERS_2008_2009 where V_Id>9").IsNull());
}

TEST_F(RecordsetTest, TypesAreCheckedWhenWritten) {
  Recordset rs;
  rs.Open(kVouchers, cn_);
  rs.AddNew();
  EXPECT_EQ(ErrorNumberOf([&] {
              rs.SetField("V_Id", Variant(int32_t{40000}));
              rs.Update();
            }),
            err::kOverflow);
  EXPECT_EQ(Scalar("Select count(*) from VOUCHERS_2008_2009").ToInt32(), 0);
}

TEST_F(RecordsetTest, DuplicateKeyIsRefusedAndAUnitLeavesNothing) {
  AddVoucherRow(cn_, 7, 1, Variant("first"));
  EXPECT_EQ(ErrorNumberOf([&] {
              WriteUnit unit(cn_);
              conn_->Execute("Delete from VOUCHERS_2008_2009 where V_Id=7");
              AddVoucherRow(cn_, 8, 1, Variant("other"));
              AddVoucherRow(cn_, 8, 1, Variant("duplicate"));
              unit.Commit();
            }),
            3022);
  EXPECT_EQ(Scalar("Select V_Remarks from VOUCHERS_2008_2009"), Variant("first"));
  EXPECT_EQ(Scalar("Select count(*) from VOUCHERS_2008_2009").ToInt32(), 1);
}

TEST_F(RecordsetTest, StatementsDifferingOnlyInKeysShareACachedPreparation) {
  for (int16_t i = 1; i <= 50; ++i) AddVoucherRow(cn_, i, 1, Variant(std::to_string(i)));
  for (int16_t i = 1; i <= 50; ++i) {
    Recordset rs;
    rs.Open("Select * from VOUCHERS_2008_2009 where V_Id=" + std::to_string(i) +
                " and V_Remarks='" + std::to_string(i) + "'",
            cn_);
    ASSERT_FALSE(rs.Eof());
    EXPECT_EQ(rs.Field("V_Id").ToInt16(), i);
  }
}

TEST(ReadModes, ConvertColumnValues) {
  struct Case {
    Variant in;
    ReadMode mode;
    VarType type;
    Variant out;
    int error;
  };
  const Case cases[] = {
      {Variant(int16_t{5}), ReadMode::kStrict, VarType::Text, Variant("5"), 0},
      {Variant(2.5), ReadMode::kStrict, VarType::Int16, Variant(int16_t{2}), 0},
      {Variant(int32_t{2}), ReadMode::kStrict, VarType::Bool, Variant(true), 0},
      {Variant::MakeNull(), ReadMode::kStrict, VarType::Text, Variant(), err::kInvalidUseOfNull},
      {Variant(int32_t{32768}), ReadMode::kStrict, VarType::Int16, Variant(), err::kOverflow},
      {Variant::MakeNull(), ReadMode::kNullTolerant, VarType::Text, Variant(""), 0},
      {Variant(1.5), ReadMode::kNullTolerant, VarType::Text, Variant("1.5"), 0},
      {Variant::MakeNull(), ReadMode::kNumeric, VarType::Double, Variant(0.0), 0},
      {Variant("12abc"), ReadMode::kNumeric, VarType::Double, Variant(12.0), 0},
      {Variant("3.5"), ReadMode::kNumeric, VarType::Int16, Variant(int16_t{4}), 0},
      {Variant("40000"), ReadMode::kNumeric, VarType::Int16, Variant(), err::kOverflow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in.JoinText());
    if (c.error)
      EXPECT_EQ(ErrorNumberOf([&] { ReadAs(c.in, c.mode, c.type); }), c.error);
    else
      EXPECT_EQ(ReadAs(c.in, c.mode, c.type), c.out);
  }
}

// A keyed delete removes exactly its row, inside a transaction (by parameters) and outside one
// (by Execute, in a transaction of its own); a failing text reports the error of the text with
// the key written in, and a rolled-back transaction takes the delete back.
TEST_F(RecordsetTest, KeyedDeleteRemovesItsRowInsideAndOutsideATransaction) {
  for (int16_t entry = 1; entry <= 3; ++entry) AddVoucherRow(cn_, -5, entry, Variant("r"));
  const auto count = [&] { return Scalar("Select count(*) from VOUCHERS_2008_2009").ToInt32(); };
  const KeyValue second[] = {{"V_Id", -5}, {"V_EntryNo", 2}};
  const KeyValue third[] = {{"V_Id", -5}, {"V_EntryNo", 3}};
  EXPECT_EQ(DeleteByKey(cn_, "Delete from VOUCHERS_2008_2009", second), 1);  // outside
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(DeleteByKey(cn_, "Delete from VOUCHERS_2008_2009", second), 0);
  conn_->BeginTrans();
  EXPECT_EQ(DeleteByKey(cn_, "Delete from VOUCHERS_2008_2009", third), 1);  // inside
  EXPECT_EQ(count(), 1);
  conn_->RollbackTrans();
  EXPECT_EQ(count(), 2);
  conn_->BeginTrans();
  EXPECT_EQ(DeleteByKey(cn_, "Delete from VOUCHERS_2008_2009", third), 1);
  conn_->CommitTrans();
  EXPECT_EQ(Scalar("Select V_EntryNo from VOUCHERS_2008_2009").ToInt32(), 1);
  for (bool inside : {false, true}) {
    SCOPED_TRACE(inside);
    if (inside) conn_->BeginTrans();
    try {
      DeleteByKey(cn_, "Delete from VOUCHERS_2009_2010", third);
      ADD_FAILURE() << "a missing table was written";
    } catch (const AutomationError& e) {
      EXPECT_EQ(e.number(), err::kDatabaseError);
      EXPECT_NE(e.description().find("where V_Id=-5 And V_EntryNo=3"), std::string::npos)
          << e.description();
    }
    if (inside) conn_->RollbackTrans();
  }
  EXPECT_EQ(count(), 1);
}

// A numeric read of a number gives what the read of its text form gives (the text form has
// fifteen significant digits), whether or not it takes the way through the text.
TEST(ReadModes, NumericReadsOfNumbersEqualTheReadsOfTheirText) {
  const Variant values[] = {
      Variant(int16_t{-7}),
      Variant(int32_t{100000}),
      Variant(10.5),
      Variant(-20.25),
      Variant(2.5),
      Variant(3.5),
      Variant(-0.0),
      Variant(0.1),
      Variant(1.0 / 3),
      Variant(123456789.0625),
      Variant(9999999999.9375),
      Variant(12345678901.5),
      Variant(1e15 + 2),
      Variant(0.0625),
      Variant(-32768.5),
      Variant(32767.5),
      Variant::MakeNull(),
      Variant(true),
  };
  for (const Variant& v : values) {
    SCOPED_TRACE(v.IsNull() ? "Null" : v.ToText());
    const Variant text(v.JoinText());
    for (VarType t : {VarType::Double, VarType::Int16, VarType::Text, VarType::Int32}) {
      SCOPED_TRACE(int(t));
      Variant direct, through_text;
      const int direct_error = ErrorNumberOf([&] { direct = ReadAs(v, ReadMode::kNumeric, t); });
      const int text_error =
          ErrorNumberOf([&] { through_text = ReadAs(text, ReadMode::kNumeric, t); });
      EXPECT_EQ(direct_error, text_error);
      EXPECT_EQ(direct, through_text);
      if (t == VarType::Double && !direct_error) {
        EXPECT_EQ(std::signbit(direct.dbl()), std::signbit(through_text.dbl()));
      }
    }
  }
}

// A front-end's own query: its rules end with it, its rows cannot be changed, and a query
// without end is stopped by the row limit or the time budget with nothing changed.
class CallerQueryTest : public YearDatabaseTest {
 protected:
  // The error number of opening `sql` as a caller's query and counting its rows.
  int CountError(const std::string& sql) {
    return ErrorNumberOf([&] {
      Recordset rs;
      rs.OpenCallerQuery(sql, cn_, kY1, kY2);
      rs.RecordCount();
    });
  }
  // The connection is out of the rules: it writes, and runs what the rules refuse.
  void ExpectConnectionUnrestricted() {
    EXPECT_EQ(ErrorNumberOf([&] {
                conn_->Execute("Insert into STOCK_2008_2009 values (99,1,1,'2008-04-01')");
                conn_->Execute("Delete from STOCK_2008_2009 where S_AcctId=99");
              }),
              0);
    // The year's ten tables, its description and its audit trail.
    EXPECT_EQ(Scalar("Select count(*) from sqlite_master where type='table'").ToInt32(), 12);
  }
};

constexpr const char* kEndless =
    "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM n) SELECT x AS AM_AccId FROM n";

TEST_F(CallerQueryTest, RowsPastTheListLimitOverflowInsteadOfReadingForever) {
  const std::string upto = "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM n LIMIT ";
  Recordset rs;
  rs.OpenCallerQuery(upto + "32767) SELECT x FROM n", cn_, kY1, kY2);
  EXPECT_EQ(rs.RecordCount(), 32767);
  EXPECT_EQ(CountError(upto + "32768) SELECT x FROM n"), err::kOverflow);
  EXPECT_EQ(CountError(kEndless), err::kOverflow);
  // Read row by row, the row past the limit fails the same way.
  Recordset lazy;
  lazy.OpenCallerQuery(kEndless, cn_, kY1, kY2);
  EXPECT_EQ(ErrorNumberOf([&] {
              for (int i = 0; i < 40000 && !lazy.Eof(); ++i) lazy.MoveNext();
            }),
            err::kOverflow);
  ExpectConnectionUnrestricted();
}

TEST_F(CallerQueryTest, AQueryPastItsTimeBudgetStopsAndLeavesTheTransaction) {
  Ref<Dispatch> cn = AsDispatch(cn_);
  EXPECT_EQ(cn->Get("CommandTimeout"), Variant(int32_t{kDefaultCommandTimeout}));
  EXPECT_EQ(ErrorNumberOf([&] { cn->Put("CommandTimeout", Variant(int32_t{-1})); }),
            err::kInvalidArgument);
  cn->Put("CommandTimeout", Variant(int32_t{1}));
  // A caller's transaction with a row written is still there after the stopped query.
  conn_->BeginTrans();
  conn_->Execute("Insert into STOCK_2008_2009 values (7,1,1,'2008-04-01')");
  const std::string count_forever =
      "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM n) SELECT count(*) FROM n";
  std::string message;
  EXPECT_EQ(ErrorNumberOf([&] {
              try {
                Recordset rs;
                rs.OpenCallerQuery(count_forever, cn_, kY1, kY2);
                rs.Eof();
              } catch (const AutomationError& e) {
                message = e.description();
                throw;
              }
            }),
            err::kQueryTimeout);
  EXPECT_NE(message.find("CommandTimeout (1 s)"), std::string::npos) << message;
  conn_->CommitTrans();
  EXPECT_EQ(Scalar("Select count(*) from STOCK_2008_2009 where S_AcctId=7").ToInt32(), 1);
  ExpectConnectionUnrestricted();
}

TEST_F(CallerQueryTest, RefusedQueriesLeaveTheConnectionUnrestrictedAndRowsAreReadOnly) {
  EXPECT_EQ(CountError("Select * from pragma_optimize"), err::kUnsafeSqlFragment);
  EXPECT_EQ(CountError("Select fts3_tokenizer('simple')"), err::kUnsafeSqlFragment);
  EXPECT_EQ(CountError(""), err::kInvalidArgument);
  ExpectConnectionUnrestricted();
  EXPECT_EQ(Scalar("Select count(*) from sqlite_master where name like 'sqlite_stat%'").ToInt32(),
            0);

  AddVoucherRow(cn_, 1, 1, Variant("a"));
  Recordset rs;
  rs.OpenCallerQuery("Select * from VOUCHERS_2008_2009", cn_, kY1, kY2);
  ASSERT_EQ(rs.RecordCount(), 1);
  EXPECT_EQ(rs.Field("V_Remarks"), Variant("a"));
  EXPECT_EQ(ErrorNumberOf([&] {
              rs.SetField("V_Remarks", Variant("b"));
              rs.Update();
            }),
            3251);
  EXPECT_EQ(ErrorNumberOf([&] { rs.AddNew(); }), 3251);
  EXPECT_EQ(Scalar("Select V_Remarks from VOUCHERS_2008_2009"), Variant("a"));
}

// Texts with a '?', a NUL or a blob literal find their rows through the statement cache.
TEST_F(RecordsetTest, KeysWithMarksNulsAndBlobLiteralsFindTheirRows) {
  const std::string odd("why?\0not", 8);
  AddVoucherRow(cn_, 1, 1, Variant(odd));
  AddVoucherRow(cn_, 2, 1, Variant("Mid"));
  const std::pair<std::string, int16_t> cases[] = {
      {"Select * from VOUCHERS_2008_2009 where V_Remarks=" + Quote(odd), 1},
      {"Select * from VOUCHERS_2008_2009 where V_Remarks=CAST(x'4D6964' AS TEXT)", 2},
      {"Select * from VOUCHERS_2008_2009 where V_Remarks=CAST(X'4d6964' AS TEXT) and V_Id=2", 2},
  };
  for (const auto& [sql, id] : cases) {
    SCOPED_TRACE(sql);
    Recordset rs;
    rs.Open(sql, cn_);
    ASSERT_EQ(rs.RecordCount(), 1);
    EXPECT_EQ(rs.Field("V_Id"), Variant(id));
  }
}

// An editable recordset reads the row id after the columns the text names: positional
// references keep their meaning and an edit still reaches exactly its row.
TEST_F(RecordsetTest, TheRowIdDoesNotShiftTheQuerysColumns) {
  for (int16_t id : {30, 10, 20}) AddVoucherRow(cn_, id, 1, Variant(std::to_string(id)));
  Recordset rs;
  rs.Open("Select V_Id, V_Remarks from VOUCHERS_2008_2009 where V_EntryNo=1 order by 1", cn_);
  ASSERT_EQ(rs.FieldCount(), 2);
  EXPECT_EQ(rs.FieldName(0), "V_Id");
  EXPECT_EQ(rs.Field(0), Variant(int16_t{10}));
  rs.MoveNext();
  rs.SetField(1, Variant("edited"));
  rs.Update();
  EXPECT_EQ(Scalar("Select V_Remarks from VOUCHERS_2008_2009 where V_Id=20"), Variant("edited"));
  EXPECT_EQ(Count("VOUCHERS_2008_2009 where V_Remarks='edited'"), 1);
}

// Record tables write and read by column positions worked out once per statement. A statement
// kept by the connection's cache across a change of schema (made through Execute, or by another
// tool) must neither miss a column that was added nor take another column's value for one that
// was dropped or renamed.
constexpr FieldSpec kRecordFields[] = {
    {"A", VarType::Int16, "a", ReadMode::kStrict, 1},
    {"Note", VarType::Text, "", ReadMode::kNone, 2},  // not stored
    {"B", VarType::Text, "b", ReadMode::kNullTolerant, 3},
    {"C", VarType::Text, "c", ReadMode::kNullTolerant, 4},
};
constexpr size_t kBeforeC = 3;  // the fields whose columns the table has at first

TEST_F(RecordsetTest, RecordTablesFollowSchemaChangesOfCachedStatements) {
  struct Case {
    const char* change;   // on the table R
    bool other_tool;      // made by another tool's connection, else through Execute
    int32_t write_error;  // of writing every field afterwards (through Execute only)
    int32_t read_error;   // of reading every field afterwards
  };
  const Case kCases[] = {
      {"ALTER TABLE R ADD COLUMN c TEXT", false, 0, 0},
      {"ALTER TABLE R RENAME COLUMN b TO c", false, err::kItemNotFound, err::kItemNotFound},
      {"ALTER TABLE R ADD COLUMN c TEXT", true, 0, 0},
      {"ALTER TABLE R RENAME COLUMN b TO c", true, 0, err::kItemNotFound},
  };
  int n = 0;
  for (const Case& c : kCases) {
    // A table of its own per case: the connection does not drop a table under the trail.
    const std::string table = "R" + std::to_string(++n) + "_2008_2009";
    std::string change = c.change;
    change.replace(change.find(" R ") + 1, 1, table);
    SCOPED_TRACE(change + (c.other_tool ? " (other tool)" : ""));
    const auto write = [&](const Record& r, size_t fields) {
      Recordset rs;
      rs.Open("Select * from " + table, cn_);
      rs.AddNew();
      WriteFields(rs, r, 0, fields);
      rs.Update();
    };
    const auto read = [&](Record& r, size_t fields) {
      Recordset rs;
      rs.Open("Select * from " + table + " where a=1", cn_);
      ASSERT_FALSE(rs.Eof());
      ReadFields(rs, r, 0, fields);
    };
    Exec("CREATE TABLE " + table + " (a SMALLINT, b TEXT, z TEXT)");
    Exec("INSERT INTO " + table + " VALUES (1, 'b1', 'z1')");
    // First uses: both texts are prepared, described and kept by the cache.
    Record r(kRecordFields);
    r.Set(0, Variant(int16_t{2}));
    r.Set(2, Variant("b2"));
    write(r, kBeforeC);
    read(r, kBeforeC);
    EXPECT_EQ(r.Text(2), "b1");

    if (c.other_tool)
      ExecAsOtherTool(change);
    else
      conn_->Execute(change);

    Record back(kRecordFields);
    EXPECT_EQ(ErrorNumberOf([&] { read(back, back.fields().size()); }), c.read_error);
    EXPECT_EQ(back.Int16(0), 1);
    if (!c.read_error) {
      EXPECT_EQ(back.Text(2), "b1");
      EXPECT_EQ(back.Text(3), "");  // the added column is Null in the old row
    } else {
      EXPECT_EQ(back.Text(2), "");  // never another column's value under b's name
    }
    // An edit of an existing row through the kept statement, its row not read before the
    // fields are set: the positions are those of the columns as they are now.
    {
      Record edit(kRecordFields);
      edit.Set(0, Variant(int16_t{1}));
      edit.Set(2, Variant("b1 edited"));
      Recordset rs;
      if (c.other_tool) ExecAsOtherTool("CREATE INDEX " + table + "_z ON " + table + " (z)");
      rs.Open("Select * from " + table + " where a=1", cn_);
      const int32_t error = ErrorNumberOf([&] {
        WriteFields(rs, edit, 0, kBeforeC);
        rs.Update();
      });
      EXPECT_EQ(error, c.read_error);
      if (!error) {
        EXPECT_EQ(Scalar("Select b from " + table + " where a=1"), Variant("b1 edited"));
        EXPECT_EQ(Scalar("Select z from " + table + " where a=1"), Variant("z1"));
      }
    }
    if (c.other_tool) continue;
    Record all(kRecordFields);
    all.Set(0, Variant(int16_t{3}));
    all.Set(2, Variant("b3"));
    all.Set(3, Variant("c3"));
    EXPECT_EQ(ErrorNumberOf([&] { write(all, all.fields().size()); }), c.write_error);
    if (!c.write_error) {
      EXPECT_EQ(Scalar("Select b from " + table + " where a=3"), Variant("b3"));
      EXPECT_EQ(Scalar("Select c from " + table + " where a=3"), Variant("c3"));
      EXPECT_TRUE(Scalar("Select z from " + table + " where a=3").IsNull());
    } else {
      EXPECT_EQ(Count(table + " where a=3"), 0);
    }
  }
}

// Changes set on a kept statement's recordset before its first row is read, after another tool
// dropped a column before them and added one after: the statement is prepared anew at its first
// step and the columns move. Each value lands in its own column, or, when its column is gone, the
// change is refused as a whole.
TEST_F(RecordsetTest, ChangesSetBeforeTheFirstReadFollowTheirColumnsAcrossAnotherToolsChange) {
  static constexpr FieldSpec kNewFirst[] = {
      {"C", VarType::Text, "c", ReadMode::kNullTolerant, 1},  // only the changed table has c
      {"B", VarType::Text, "b", ReadMode::kNullTolerant, 2},
      {"Z", VarType::Text, "z", ReadMode::kNullTolerant, 3},
  };
  struct Case {
    const char* what;
    void (*act)(Recordset& all, Recordset& row_one);  // both opened on kept statements
    int32_t error;
    const char* after;  // "a|b|z|c" of every row, by a
  };
  const Case kCases[] = {
      {"record fields on an existing row, the first on the new column",
       [](Recordset&, Recordset& one) {
         Record r(kNewFirst);
         r.Set(0, Variant("c1"));
         r.Set(1, Variant("b1 edited"));
         r.Set(2, Variant("z1 edited"));
         WriteFields(one, r, 0, r.fields().size());
         one.Update();
       },
       0, "1|b1 edited|z1 edited|c1"},
      {"a change on the added row, then the rows counted",
       [](Recordset& all, Recordset&) {
         all.AddNew();
         all.SetField("a", Variant(int16_t{2}));
         all.SetField("b", Variant("b2"));
         all.Update();
         all.SetField("z", Variant("z2"));
         all.RecordCount();  // the first step: the statement is prepared anew
         all.Update();
         EXPECT_EQ(all.Field("z"), Variant("z2"));
         EXPECT_EQ(all.Field("b"), Variant("b2"));
       },
       0, "1|b1|z1|;2|b2|z2|"},
      {"a change on a column the other tool dropped",
       [](Recordset& all, Recordset&) {
         all.AddNew();
         all.SetField("a", Variant(int16_t{2}));
         all.Update();
         all.SetField("x", Variant("x2"));
         all.SetField("b", Variant("b2"));
         all.RecordCount();
         all.Update();
       },
       err::kItemNotFound, "1|b1|z1|;2|||"},
  };
  int n = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string table = "M" + std::to_string(++n) + "_2008_2009";
    const std::string all = "Select * from " + table, one = all + " where a=1";
    Exec("CREATE TABLE " + table + " (a SMALLINT, x TEXT, b TEXT, z TEXT)");
    Exec("INSERT INTO " + table + " VALUES (1, 'x1', 'b1', 'z1')");
    for (const std::string& sql : {all, one}) {  // prepared, described and kept
      Recordset rs;
      rs.Open(sql, cn_);
      ASSERT_FALSE(rs.Eof());
      EXPECT_EQ(rs.Field("z"), Variant("z1"));
    }
    ExecAsOtherTool("ALTER TABLE " + table + " DROP COLUMN x");
    ExecAsOtherTool("ALTER TABLE " + table + " ADD COLUMN c TEXT");
    {
      Recordset a, b;
      a.Open(all, cn_);
      b.Open(one, cn_);
      EXPECT_EQ(ErrorNumberOf([&] { c.act(a, b); }), c.error);
    }
    std::string rows;
    for (const auto& row : Rows("Select a, b, z, c from " + table + " order by a")) {
      if (!rows.empty()) rows += ';';
      for (size_t i = 0; i < row.size(); ++i)
        rows += (i ? "|" : "") + (row[i].IsNull() ? std::string() : row[i].ToText());
    }
    EXPECT_EQ(rows, c.after);
  }
}

// A read-only open binds its parameters in order and lifts nothing from the text; the rows it
// shows cannot be changed, and a failing text reports the engine's error for that text.
TEST_F(RecordsetTest, ReadOnlyOpenBindsItsParametersAndRefusesChanges) {
  AddVoucherRow(cn_, -3, 1, Variant("minus three"));
  AddVoucherRow(cn_, 3, 2, Variant("it's 3"));
  struct Case {
    const char* sql;
    std::vector<Variant> params;
    const char* remarks;  // of the row found; nullptr: none; "" with `error`: fails
    int32_t error = 0;
  };
  const Case kCases[] = {
      {"Select * from VOUCHERS_2008_2009 where V_Id=? And V_EntryNo=?",
       {Variant(int16_t{-3}), Variant(int16_t{1})},
       "minus three"},
      {"Select * from VOUCHERS_2008_2009 where V_Id=? And V_EntryNo=?",
       {Variant(int16_t{3}), Variant(int16_t{1})},
       nullptr},
      {"Select * from VOUCHERS_2008_2009 where V_Remarks=?", {Variant("it's 3")}, "it's 3"},
      {"Select * from VOUCHERS_2008_2009 where V_Id=?", {Variant(int32_t{3})}, "it's 3"},
      // A literal in the text stays the text's own: 3 is not lifted into a parameter.
      {"Select * from VOUCHERS_2008_2009 where V_Id=3 And V_EntryNo=?",
       {Variant(int16_t{2})},
       "it's 3"},
      {"Select * from VOUCHERS_2008_2009 where V_Id=?",
       {Variant(int16_t{3}), Variant(int16_t{2})},
       "",
       err::kDatabaseError},
      {"Select * from VOUCHERS_2009_2010 where V_Id=?",
       {Variant(int16_t{3})},
       "",
       err::kDatabaseError},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.sql);
    for (int round = 0; round < 2; ++round) {  // the second finds the kept preparation
      Recordset rs;
      if (c.error) {
        EXPECT_EQ(ErrorNumberOf([&] { rs.OpenReadOnly(c.sql, cn_, c.params); }), c.error);
        EXPECT_EQ(rs.State(), kStateClosed);
        continue;
      }
      rs.OpenReadOnly(c.sql, cn_, c.params);
      if (!c.remarks) {
        EXPECT_TRUE(rs.Eof());
        continue;
      }
      ASSERT_FALSE(rs.Eof());
      EXPECT_EQ(rs.Field("V_Remarks"), Variant(c.remarks));
      rs.SetField("V_Remarks", Variant("changed"));
      EXPECT_EQ(ErrorNumberOf([&] { rs.Update(); }), 3251);
    }
  }
  EXPECT_EQ(Scalar("Select count(*) from VOUCHERS_2008_2009 where V_Remarks='changed'").ToInt32(),
            0);
}

// The legs of one voucher read through one statement: a keyed select run again on the same
// recordset (ReopenByKey) and a text lookup that holds its statement (TextLookup) give, key after
// key, what a fresh open or lookup gives: rows of the new key only, no row when there is none,
// the same error, and a working lookup after an error.
TEST_F(RecordsetTest, KeyedReadsRunAgainOnOneStatementGiveWhatFreshReadsGive) {
  AddVoucherRow(cn_, 1, 1, Variant("one"));
  AddVoucherRow(cn_, 1, 2, Variant::MakeNull());
  AddVoucherRow(cn_, 2, 1, Variant("two"));
  Exec("CREATE TABLE N_2008_2009 (k SMALLINT, t TEXT, n DOUBLE)");
  Exec("INSERT INTO N_2008_2009 VALUES (1, 'Cash', 2.5), (2, NULL, NULL), (3, 'Bank', 7)");
  const auto remarks = [](Recordset& rs) {
    return rs.Eof()                         ? std::string("(none)")
           : rs.Field("V_Remarks").IsNull() ? std::string("(null)")
                                            : rs.Field("V_Remarks").ToText();
  };
  struct Key {
    const char* head;
    int16_t id, entry;
  };
  const Key kKeys[] = {
      {"Select * from VOUCHERS_2008_2009", 1, 1},
      {"Select * from VOUCHERS_2008_2009", 1, 3},
      {"Select * from VOUCHERS_2008_2009", 2, 1},
      {"Select * from VOUCHERS_2008_2009", 1, 2},
      {"Select V_Remarks from VOUCHERS_2008_2009", 2, 1},  // another text: opened anew
      {"Select * from VOUCHERS_2008_2009", 1, 1},
  };
  Recordset reused;
  for (const Key& k : kKeys) {
    SCOPED_TRACE(std::string(k.head) + " " + std::to_string(k.id) + "/" + std::to_string(k.entry));
    const KeyValue key[] = {{"V_Id", k.id}, {"V_EntryNo", k.entry}};
    ReopenByKey(reused, cn_, k.head, key);
    Recordset fresh;
    OpenByKey(fresh, cn_, k.head, key);
    EXPECT_EQ(remarks(reused), remarks(fresh));
    EXPECT_EQ(reused.RecordCount(), fresh.RecordCount());
  }
  struct Lookup {
    const char* head;
    int16_t key;
  };
  const Lookup kLookups[] = {
      {"Select t from N_2008_2009", 1}, {"Select t from N_2008_2009", 9},
      {"Select t from N_2008_2009", 2},  // a Null: the invalid-use-of-Null error
      {"Select t from N_2008_2009", 3},  // the lookup works on after the error
      {"Select n from N_2008_2009", 1},  // a number, converted as a recordset read converts it
      {"Select t from N_2008_2009", 1}, {"Select t from N_2009_2010", 1},  // no such table
      {"Select t from N_2008_2009", 3},
  };
  TextLookup names;
  for (const Lookup& l : kLookups) {
    SCOPED_TRACE(std::string(l.head) + " " + std::to_string(l.key));
    std::string held, alone;
    const int32_t held_error = ErrorNumberOf([&] { held = names.Find(cn_, l.head, {"k", l.key}); });
    const int32_t alone_error = ErrorNumberOf([&] {
      alone = LookupText(cn_, l.head, {"k", l.key});
    });
    EXPECT_EQ(held_error, alone_error);
    EXPECT_EQ(held, alone);
  }
  EXPECT_EQ(names.Find(cn_, "Select t from N_2008_2009", {"k", 1}), "Cash");
  EXPECT_EQ(ErrorNumberOf([&] {
              names.Find(cn_, "Select t from N_2008_2009", {"k", 2});
            }),
            err::kInvalidUseOfNull);
}

// A record class's keyed select finds its row through parameters; when its text fails, the error
// is the one the text with the key written in gives, as before.
TEST_F(RecordsetTest, KeyedSelectFindsTheRowAndReportsErrorsWithTheKeyWrittenIn) {
  AddVoucherRow(cn_, -32768, 7, Variant("lowest"));
  const KeyValue key[] = {{"V_Id", -32768}, {"V_EntryNo", 7}};
  {
    Recordset rs;
    OpenByKey(rs, cn_, "Select * from VOUCHERS_2008_2009", key);
    ASSERT_FALSE(rs.Eof());
    EXPECT_EQ(rs.Field("V_Remarks"), Variant("lowest"));
  }
  {
    const KeyValue other[] = {{"V_Id", -32768}, {"V_EntryNo", 8}};
    Recordset rs;
    OpenByKey(rs, cn_, "Select * from VOUCHERS_2008_2009", other);
    EXPECT_TRUE(rs.Eof());
  }
  Recordset rs;
  try {
    OpenByKey(rs, cn_, "Select * from VOUCHERS_2009_2010", key);
    ADD_FAILURE() << "a missing table was opened";
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.number(), err::kDatabaseError);
    EXPECT_NE(e.description().find("where V_Id=-32768 And V_EntryNo=7"), std::string::npos)
        << e.description();
  }
  EXPECT_EQ(rs.State(), kStateClosed);
}

}  // namespace
}  // namespace orv::db::testing
