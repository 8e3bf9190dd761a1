/*
 * Table-driven tests of the SQL text helpers. They cover quoting and year suffixes, and the checks
 * that accept or reject caller-supplied comparisons and sort lists. They also cover the read-only
 * query guard run against a live year database, lifting literals into parameters, the row id
 * column added to editable selects, and connection string parsing. A rejection is identified by
 * the error number ErrorNumberOf returns, and 0 means the call raised nothing.
 */
#include "orv/db/sql.h"

#include "test_support.h"

namespace orv::db::testing {
namespace {

// Each single quote is doubled and the whole is wrapped in quotes. The suffix formats both years
// without checking them, so -1 and 0 still give a suffix.
TEST(SqlText, QuotesAndSuffixes) {
  EXPECT_EQ(Quote("O'Brien"), "'O''Brien'");
  EXPECT_EQ(Quote(""), "''");
  EXPECT_EQ(YearSuffix(2008, 2009), "_2008_2009");
  EXPECT_EQ(YearSuffix(-1, 0), "_-1_0");
}

TEST(SqlText, CallerFragmentsAreChecked) {
  struct Case {
    const char* fragment;
    bool accepted;
  };
  // A comparison is accepted only as one of the six operators with nothing but whitespace around
  // it. Empty text, a split operator, a value, a keyword or a semicolon is rejected.
  const Case comparisons[] = {
      {"=", true},    {"<>", true},    {"<", true},    {"<=", true},    {">", true},
      {">=", true},   {" = ", true},   {"<= ", true},  {"\t>\n", true}, {" <>", true},
      {"", false},    {" ", false},    {"==", false},  {"< =", false},  {"=1 or 1", false},
      {"<=>", false}, {"like", false}, {"= =", false}, {"=;", false},   {"= 1", false},
  };
  for (const Case& c : comparisons)
    EXPECT_EQ(ErrorNumberOf([&] { CheckComparison(c.fragment); }),
              c.accepted ? 0 : err::kUnsafeSqlFragment)
        << "[" << c.fragment << "]";
  // A sort list is one or more comma-separated names, each bare or bracketed. A name may have
  // exactly one table qualifier joined by a dot without spaces, and may be followed by a single
  // ASC or DESC in any case. Numbers, quoted names, stars, subqueries, comments, COLLATE, a
  // trailing comma or a semicolon are rejected.
  const Case sort_lists[] = {
      {"AM_AccName", true},
      {"AM_AccName DESC", true},
      {" AM_LevelNo asc , AM_AccName ", true},
      {"[AM_AccName] Desc", true},
      {"ACC_MASTER_2008_2009.AM_AccName", true},
      {"ACC_MASTER_2008_2009.AM_AccName DESC, AM_AccId", true},
      {"[ACC_MASTER_2008_2009].[AM_AccName] asc", true},
      {"[ACC MASTER].AM_AccName, ACC_MASTER_2008_2009.[AM Acc Name]", true},
      {"", false},
      {"AM_AccName;", false},
      {"AM_AccName, ", false},
      {"1", false},
      {"AM_AccName DESC DESC", false},
      {"AM_AccName; drop table x", false},
      {"(select 1)", false},
      {"AM_AccName -- x", false},
      {"ACC_MASTER_2008_2009.", false},
      {".AM_AccName", false},
      {"a.b.c", false},
      {"ACC_MASTER_2008_2009 . AM_AccName", false},
      {"ACC_MASTER_2008_2009.1", false},
      {"ACC_MASTER_2008_2009.*", false},
      {"ACC_MASTER_2008_2009.'AM_AccName'", false},
      {"ACC_MASTER_2008_2009.\"AM_AccName\"", false},
      {"ACC_MASTER_2008_2009.[AM_AccName", false},
      {"T.AM_AccName COLLATE NOCASE", false},
  };
  for (const Case& c : sort_lists)
    EXPECT_EQ(ErrorNumberOf([&] { CheckSortList(c.fragment); }),
              c.accepted ? 0 : err::kUnsafeSqlFragment)
        << "[" << c.fragment << "]";
  // A NUL inside a bracketed name would end the statement early.
  EXPECT_EQ(ErrorNumberOf([] { CheckSortList(std::string_view("[15\0\xff]", 6)); }),
            err::kUnsafeSqlFragment);
  // The explicit length keeps the NUL and the closing bracket in the view; here the NUL sits in a
  // bracketed column after a table qualifier.
  EXPECT_EQ(ErrorNumberOf([] { CheckSortList(std::string_view("T.[A\0B]", 7)); }),
            err::kUnsafeSqlFragment);
}

using ReadOnlyQueryTest = YearDatabaseTest;

// Accepted statements include lower-case table names, a trailing semicolon among spaces, joins
// with subqueries, a recursive CTE and a window function.
TEST_F(ReadOnlyQueryTest, OnlyOneStatementReadingTheYearsTablesPasses) {
  for (const char* ok : {
           "Select AM_AccId from ACC_MASTER_2008_2009",
           "  select AM_AccId from acc_master_2008_2009 where AM_GrpFlag='L';  ",
           "Select count(*) from VOUCHERS_2008_2009",
           "Select V_Id, upper(V_Remarks), coalesce(V_Amt, 0), strftime('%Y', V_Date) from "
           "VOUCHERS_2008_2009 v join ACC_MASTER_2008_2009 a on a.AM_AccId = v.V_AccId "
           "where V_Id in (select S_ItemId from STOCK_2008_2009) group by 1 order by 2",
           "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM n LIMIT 5) SELECT x FROM n",
           "Select row_number() over (order by AM_AccName) from ACC_MASTER_2008_2009",
       })
    EXPECT_EQ(ErrorNumberOf([&] { CheckReadOnlyQuery(*conn_, ok, kY1, kY2); }), 0) << ok;
  for (const char* bad : {
           "Delete from ACC_MASTER_2008_2009",
           "Select AM_AccId from ACC_MASTER_2008_2009; Delete from ACC_MASTER_2008_2009",
           "PRAGMA writable_schema=1",
           "Drop table STOCK_2008_2009",
           // A table-valued pragma writes (ANALYZE creates sqlite_stat1) yet reads as read-only.
           "Select AM_AccId from ACC_MASTER_2008_2009 where AM_GrpNo = 1 AND (SELECT count(*) "
           "FROM pragma_optimize) >= 0",
           "Select * from pragma_table_info('ACC_MASTER_2008_2009')",
           "Select name from pragma_database_list",
           // Functions that leak the process's memory addresses or state, or build huge values.
           "Select fts3_tokenizer('simple')",
           "Select sqlite_version()",
           "Select load_extension('x')",
           "Select printf('%.*c', 1000000000, 'x')",
           "Select zeroblob(1000000000)",
           "Select * from json_each('[1]')",
           // Tables that are not the year's: the schema, the password check, another year.
           "Select sql from sqlite_master",
           "Select value from ORV_DATABASE",
           "Select V_Remarks from main.VOUCHERS_2008_2009 union Select value from ORV_DATABASE",
           "ATTACH ':memory:' AS x",
       })
    EXPECT_EQ(ErrorNumberOf([&] { CheckReadOnlyQuery(*conn_, bad, kY1, kY2); }),
              err::kUnsafeSqlFragment)
        << bad;
  // The tables of another year are not this year's, whether they exist or not.
  EXPECT_EQ(ErrorNumberOf([&] {
              // The year pair passed decides which tables count as the year's, so the same query
              // is refused for 2009-2010.
              CheckReadOnlyQuery(*conn_, "Select AM_AccId from ACC_MASTER_2008_2009", 2009, 2010);
            }),
            err::kUnsafeSqlFragment);
  EXPECT_EQ(Scalar("Select count(*) from sqlite_master where name='STOCK_2008_2009'").ToInt32(), 1);
  EXPECT_EQ(Scalar("Select count(*) from sqlite_master where name like 'sqlite_stat%'").ToInt32(),
            0);
}

// Number and text literals become ? and are collected in order. Hexadecimal numbers, blob
// literals, existing ?s, digits inside names and anything in a -- comment stay in the text. A
// minus sign belongs to a number only where it cannot be a subtraction.
TEST(LiteralLifting, KeysBecomeParametersOnlyWhereSafe) {
  struct Case {
    const char* in;
    const char* text;
    size_t literals;
  };
  const Case cases[] = {
      {"Select * from T_2008_2009 where A=15", "Select * from T_2008_2009 where A=?", 1},
      // A sign that makes a number negative goes with it; one that subtracts stays.
      {"Select 1 from T where B='it''s' and C=-2.5", "Select 1 from T where B=? and C=?", 2},
      {"Insert into T values (-1, -2,3- 4)", "Insert into T values (?, ?,?- ?)", 4},
      {"Select * from T where A-1=B and C = - 2", "Select * from T where A-?=B and C = ?", 2},
      {"Select * from T where A=1 -2", "Select * from T where A=? -?", 2},
      {"Select * from T where A=(-1) or B=--1\n", "Select * from T where A=(?) or B=--1\n", 1},
      {"Insert into T values (15,'200804',0,0)", "Insert into T values (?,?,?,?)", 4},
      {"Select * from T where A=1 Order By 2", "Select * from T where A=? Order By 2", 1},
      {"Select * from T where A=? and B=1", "Select * from T where A=? and B=1", 0},
      {"Select * from T where A=0x10", "Select * from T where A=0x10", 0},
      // A '?' inside a text is text; the literal is lifted like any other.
      {"Select * from T where A='a?b' and B=2", "Select * from T where A=? and B=?", 2},
      // Blob literals keep their quotes.
      {"Select * from T where A=x'4D6964' and B='c'", "Select * from T where A=x'4D6964' and B=?",
       1},
      {"Select * from T where A=X'00'", "Select * from T where A=X'00'", 0},
      {"Select * from T where Ax='1'", "Select * from T where Ax=?", 1},
      // Digits inside names are no numbers; one after a name's quote or a dot is.
      {"INSERT INTO T_2008_2009 (A1,B2) VALUES (?,?)",
       "INSERT INTO T_2008_2009 (A1,B2) VALUES (?,?)", 0},
      {"Select * from T_2008_2009", "Select * from T_2008_2009", 0},
      {"Select * from T where \"A\"=2", "Select * from T where \"A\"=?", 1},
      {"Select * from T where A=.5", "Select * from T where A=?", 1},
      {"Select * from T where A$1=[B]", "Select * from T where A$1=[B]", 0},
  };
  for (const Case& c : cases) {
    const LiftedSql l = LiftLiterals(c.in);
    EXPECT_EQ(l.text, c.text) << c.in;
    EXPECT_EQ(l.literals.size(), c.literals) << c.in;
  }
  EXPECT_EQ(LiftLiterals("Select * from T where B='it''s'").literals[0].value, "it's");
  // The sign is taken even across spaces, so "- 7" lifts as the value "-7".
  EXPECT_EQ(LiftLiterals("Select * from T where C=-2.5 and D = - 7").literals[0].value, "-2.5");
  EXPECT_EQ(LiftLiterals("Select * from T where C=-2.5 and D = - 7").literals[1].value, "-7");
  // A NUL inside a text can only reach the engine as a parameter: the text it reads ends there.
  static constexpr char kWithNul[] = "Select * from T where B='?\0x'";
  // sizeof - 1 drops only the array's terminator and keeps the NUL inside the text.
  const std::string with_nul(kWithNul, sizeof kWithNul - 1);
  const LiftedSql l = LiftLiterals(with_nul);
  EXPECT_EQ(l.text, "Select * from T where B=?");
  ASSERT_EQ(l.literals.size(), 1u);
  // The lifted value holds all three characters, the NUL included.
  EXPECT_EQ(l.literals[0].value, std::string("?\0x", 3));
}

TEST(RowidColumn, IsAppendedOnlyToEditableShapes) {
  // The column ",_rowid_ AS orv_rowid_" goes after the select list only for a plain select from
  // one unaliased table. DISTINCT, aggregates, GROUP BY, joins, compounds, CTEs, subqueries and
  // non-selects yield an empty string, while "union" inside a text literal does not count.
  const std::pair<const char*, const char*> cases[] = {
      {"Select * from T", "Select *,_rowid_ AS orv_rowid_ from T"},
      {"select * from T where A=1 order by 1",
       "select *,_rowid_ AS orv_rowid_ from T where A=1 "
       "order by 1"},
      {" Select A, [B c],D from T order by A;",
       " Select A, [B c],D,_rowid_ AS orv_rowid_ from T "
       "order by A;"},
      {"Select * from T -- all", "Select *,_rowid_ AS orv_rowid_ from T -- all"},
      // Anything else is left alone: the row id would change its meaning or cannot be had.
      {"Select distinct A from T", ""},
      {"Select count(*) from T", ""},
      {"Select A from T group by 1", ""},
      {"Select A from T, U where T.A=U.A", ""},
      {"Select A from T t where t.A=1", ""},
      {"Select A from T where A=1 union Select B from U", ""},
      {"Select A from T where A in (Select A from U except Select 1)", ""},
      {"Select A from T where A='union'", "Select A,_rowid_ AS orv_rowid_ from T where A='union'"},
      {"With x as (select 1) Select * from x", ""},
      {"Select * from (Select A from T)", ""},
      {"Delete from T", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(SelectWithRowid(in), out) << in;
}

}  // namespace
}  // namespace orv::db::testing

#include "orv/db/connection_string.h"

namespace orv::db::testing {
namespace {

// Keys are trimmed and matched without case, a double-quoted value may hold semicolons, and empty
// segments such as ";;" are skipped.
TEST(ConnectionString, KeysWithoutCaseAndQuotedValues) {
  auto m = ParseConnectionString(
      " Provider = Microsoft.Jet.OLEDB.4.0 ;Data Source=\"/a;b/c.mdb\";Jet OLEDB:Database "
      "Password=K58!q47T%61d25&w84R;;");
  EXPECT_EQ(m["provider"], "Microsoft.Jet.OLEDB.4.0");
  EXPECT_EQ(m["data source"], "/a;b/c.mdb");
  EXPECT_EQ(m["jet oledb:database password"], "K58!q47T%61d25&w84R");
  // Only the three named keys are stored.
  EXPECT_EQ(m.size(), 3u);
  // A segment without '=', the same key in another case, an empty key, an unterminated quote or
  // text after a closing quote each give kInvalidArgument.
  for (const char* bad : {"a=1;b;c=2", "a=1; A=2", "=x", "a=\"unterminated", "a=\"x\" y"})
    EXPECT_EQ(ErrorNumberOf([&] { ParseConnectionString(bad); }), err::kInvalidArgument) << bad;
}

}  // namespace
}  // namespace orv::db::testing
