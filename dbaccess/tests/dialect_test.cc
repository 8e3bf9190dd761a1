// The original dialect's queries, translated and run on a year database's connection.
#include "orv/db/dialect.h"

#include <algorithm>

#include "dialect/runtime.h"
#include "orv/db/recordset.h"
#include "orv/db/schema.h"
#include "orv/db/sql.h"
#include "test_support.h"

namespace orv::db::testing {
namespace {

// A small table in the year database's style: NOCASE texts, ISO dates, -1/0 flags.
//   id name            d                      amt    flag  grp
//   1  Cash            2008-04-01             500    -1    1
//   2  bank of india   2008-04-15 16:45:30    1500   0     1
//   3  Capital         2008-05-01             -2000  -1    2
//   4  Sales 5%        2009-03-31             12.5   0     2
//   5  Item_7          NULL                   NULL   0     NULL
//   6  cash book       2008-04-01             500    -1    3
class DialectTest : public YearDatabaseTest {
 protected:
  void SetUp() override {
    YearDatabaseTest::SetUp();
    if (IsSkipped()) return;  // no server to run on
    // The same table in each engine's types for the year's columns.
    if (OnServer())
      Exec(
          "CREATE TABLE T (id integer, name citext, d timestamp, amt double precision, "
          "flag smallint, grp integer)");
    else
      Exec(
          "CREATE TABLE T (id INTEGER, name TEXT COLLATE NOCASE, d TEXT COLLATE NOCASE, amt REAL, "
          "flag INTEGER, grp INTEGER)");
    Exec(
        "INSERT INTO T VALUES (1,'Cash','2008-04-01',500,-1,1), "
        "(2,'bank of india','2008-04-15 16:45:30',1500,0,1), "
        "(3,'Capital','2008-05-01',-2000,-1,2), "
        "(4,'Sales 5%','2009-03-31',12.5,0,2), (5,'Item_7',NULL,NULL,0,NULL), "
        "(6,'cash book','2008-04-01',500,-1,3)");
    Exec(OnServer() ? "CREATE TABLE G (grp integer, title citext)"
                    : "CREATE TABLE G (grp INTEGER, title TEXT COLLATE NOCASE)");
    Exec("INSERT INTO G VALUES (1,'Assets'), (2,'Liabilities'), (3,'Books')");
  }

  // The engine the tests run on, which the translation is written for.
  static SqlTarget Target() { return OnServer() ? SqlTarget::kPostgres : SqlTarget::kSqlite; }

  // The first column of every row of the translated query.
  std::vector<std::string> Run(const std::string& sql) {
    std::vector<std::string> out;
    for (const auto& row : Rows(TranslateDialect(sql, Target()))) out.push_back(row[0].JoinText());
    return out;
  }
  std::string Value(const std::string& expr) {
    const auto rows = Rows(TranslateDialect("SELECT " + expr, Target()));
    return rows.at(0).at(0).IsNull() ? "Null" : rows.at(0).at(0).JoinText();
  }
};

struct QueryCase {
  const char* sql;
  std::vector<std::string> rows;  // first column, in order when `ordered`
  bool ordered = false;
  // Why the case holds on the file alone (the server's meaning differs), or nullptr.
  const char* file_only = nullptr;
};

TEST_F(DialectTest, QueriesReturnTheirRows) {
  const QueryCase cases[] = {
      // Literals: dates (month/day/year and ISO, with a time), booleans, double-quoted texts.
      {"Select id from T where d = #4/1/2008#", {"1", "6"}},
      {"Select id from T where d = #2008-04-01#", {"1", "6"}},
      {"Select id from T where d = #4/15/2008 16:45:30#", {"2"}},
      {"Select id from T where d = #4/15/2008 4:45:30 PM#", {"2"}},
      {"Select id from T where d >= #4/2/2008# and d < #5/1/2008#", {"2"}},
      {"Select id from T where d Between #4/1/2008# And #4/30/2008#", {"1", "2", "6"}},
      {"Select id from T where flag = True", {"1", "3", "6"}},
      {"Select id from T where flag = Yes and grp <> 3", {"1", "3"}},
      {"Select id from T where flag = No", {"2", "4", "5"}},
      {"Select id from T where flag = Off or flag = On", {"1", "2", "3", "4", "5", "6"}},
      {"Select id from T where (amt > 1000) = True", {"2"}},
      {"Select id from T where (amt > 1000) = False", {"1", "3", "4", "6"}},
      {"Select id from T where name = \"CASH\"", {"1"}},
      {"Select id from T where name = 'say \"\"hi\"\"' or name = \"it\"\"s\"", {}},
      // Names in brackets, with spaces.
      {"Select [id] from [T] as [the table] where [the table].[name] = 'Capital'", {"3"}},
      // Text comparison and sorting without regard to case, also for expressions.
      {"Select id from T where UCase(name) = 'capital'", {"3"}},
      {"Select id from T where Left(name, 4) = 'CASH' order by id", {"1", "6"}, true},
      {"Select id from T where grp is not null order by Mid(name, 1, 3), id",
       {"2", "3", "1", "6", "4"},
       true},
      // & joins texts; Null counts as an empty text.
      {"Select id from T where name & '/' & grp = 'Cash/1'", {"1"}},
      {"Select id from T where 'x' & grp = 'x'", {"5"}},
      {"Select id from T where 'a' + name = 'acash'", {"1"}},
      // Like with the dialect's wildcards; % and _ stand for themselves there.
      {"Select id from T where name Like 'cash*'", {"1", "6"}},
      {"Select id from T where name Like \"?ank*\"", {"2"}},
      {"Select id from T where name Like '*#%'", {"4"}},
      {"Select id from T where name Like '*_#'", {"5"}},
      {"Select id from T where name Like '[b-c]*' order by id", {"1", "2", "3", "6"}, true},
      {"Select id from T where name Like '[!b-c]*'", {"4", "5"}},
      {"Select id from T where name Not Like 'c*'", {"2", "4", "5"}},
      {"Select id from T where name Like 'C' & '*'", {"1", "3", "6"}},
      {"Select id from T where name Like '%5\\%' escape '\\'", {"4"}},
      {"Select id from T where name Like 'cash%'", {"1", "6"}},
      // Operators: Mod, \, ^, Is Null, Not, Between, In.
      {"Select id from T where id Mod 2 = 0", {"2", "4", "6"}},
      {"Select id from T where 7.5 Mod 2 = 0 and id = 1", {"1"}},
      {"Select id from T where id \\ 2 = 1", {"2", "3"}},
      {"Select id from T where 2 ^ id = 8", {"3"}},
      {"Select id from T where -2 ^ 2 = -4 and id = 1", {"1"}},
      {"Select id from T where amt Is Null", {"5"}},
      {"Select id from T where Not amt Is Null and Not (grp In (1, 2))", {"6"}},
      {"Select id from T where id Not Between 2 And 5", {"1", "6"}},
      {"Select id from T where name In ('CASH', 'capital')", {"1", "3"}},
      // Functions.
      {"Select id from T where IIf(amt > 600, 'big', 'small') = 'BIG'", {"2"}},
      {"Select id from T where Nz(amt, 0) = 0", {"5"}},
      // Nz without a default gives the dialect's Empty: '' on the file, where any value compares
      // with a text; 0 for a number on the server, which compares numbers with numbers.
      {"Select id from T where Nz(grp) = ''", {"5"}, false, "Nz of a number is 0 on the server"},
      {"Select id from T where Nz(grp, 0) = 0 and Nz(name, 'x') = 'ITEM_7'", {"5"}},
      {"Select id from T where IsNull(d)", {"5"}},
      {"Select id from T where Len(name) = 4", {"1"}},
      {"Select id from T where Right(name, 4) = 'BOOK'", {"6"}},
      {"Select id from T where InStr(name, 'OF') = 6", {"2"}},
      {"Select id from T where InStr(3, name, 'a') = 6", {"3"}},
      {"Select id from T where LCase(Trim('  X ')) = 'x' and RTrim(LTrim(' a ')) = 'a' and id = 4",
       {"4"}},
      {"Select id from T where Val('12.5 kg') = amt", {"4"}},
      {"Select id from T where CStr(Nz(grp, 0)) & '' = '3'", {"6"}},
      {"Select id from T where CInt(Nz(amt, 0) / 1000) = 2", {"2"}},
      {"Select id from T where CInt(2.5) = 2 and CInt(3.5) = 4 and CLng('7') = 7 and id = 1",
       {"1"}},
      {"Select id from T where CDbl('1.5') = 1.5 and id = 2", {"2"}},
      {"Select id from T where CDate('4/1/2008') = d", {"1", "6"}},
      {"Select id from T where Int(-12.5) = -13 and Fix(-12.5) = -12 and Abs(amt) = 2000", {"3"}},
      {"Select id from T where Round(amt, 0) = 12", {"4"}},
      {"Select id from T where Year(d) = 2009", {"4"}},
      {"Select id from T where Month(d) = 4 and Day(d) = 15", {"2"}},
      {"Select id from T where d = DateSerial(2008, 4, 1)", {"1", "6"}},
      {"Select id from T where DateValue(d) = #4/15/2008#", {"2"}},
      {"Select id from T where DateAdd('m', 1, d) = #5/1/2008#", {"1", "6"}},
      {"Select id from T where DateDiff('d', d, #5/1/2008#) = 0", {"3"}},
      {"Select id from T where Format(d, 'mmm yyyy') = 'Apr 2008' order by id",
       {"1", "2", "6"},
       true},
      {"Select id from T where Format(amt, '#,##0.00') = '1,500.00'", {"2"}},
      // Joins written with the dialect's parentheses, LEFT JOIN, GROUP BY and HAVING.
      {"Select T.id from (T Inner Join G on T.grp = G.grp) Inner Join G as H on H.grp = G.grp "
       "where H.title = 'assets' order by T.id",
       {"1", "2"},
       true},
      {"Select T.id from T Left Join G on T.grp = G.grp where G.title Is Null", {"5"}},
      {"Select grp from T group by grp having Count(*) > 1 order by grp", {"1", "2"}, true},
      {"Select G.title from G inner join T on T.grp = G.grp group by G.title "
       "having Sum(T.amt) < 0",
       {"Liabilities"}},
      // Sub-queries in In and Exists.
      {"Select id from T where grp In (Select grp from G where title Like 'l*')", {"3", "4"}},
      {"Select id from T where Exists (Select * from G where G.grp = T.grp and title = 'BOOKS')",
       {"6"}},
      {"Select id from T where Not Exists (Select 1 from G where G.grp = T.grp)", {"5"}},
      // ORDER BY a column number; TOP n (ties included), TOP n PERCENT; DISTINCTROW.
      {"Select name, id from T order by 1",
       {"bank of india", "Capital", "Cash", "cash book", "Item_7", "Sales 5%"},
       true},
      {"Select UCase(name) & '', id from T order by 2 desc",
       {"CASH BOOK", "ITEM_7", "SALES 5%", "CAPITAL", "BANK OF INDIA", "CASH"},
       true},
      {"Select Top 2 id from T order by amt desc", {"2", "1", "6"}, false},
      {"Select Top 1 id from T where grp = 2 order by id", {"3"}, true},
      {"Select Top 50 Percent id from T order by id", {"1", "2", "3"}, true},
      {"Select Top 2 id from T", {"1", "2"}},
      {"Select DistinctRow id from T where grp = 1", {"1", "2"}},
      {"Select Distinct grp from T where grp is not null order by grp", {"1", "2", "3"}, true},
      // Plain SQLite runs as before (texts compare without regard to case, as the year
      // database's columns do).
      {"SELECT id FROM T WHERE name LIKE 'sales%' AND amt BETWEEN 10 AND 20", {"4"}},
      {"select id from t where coalesce(grp, 0) = 0 or name || '' = 'Cash' order by id",
       {"1", "5"},
       true},
      {"SELECT id FROM T WHERE CASE WHEN amt > 1000 THEN 1 ELSE 0 END = 1", {"2"}},
      {"SELECT id FROM T WHERE CAST(amt AS INTEGER) = 12 -- twelve", {"4"}},
      {"SELECT id FROM T WHERE id % 3 = 0 /* a comment */ ORDER BY id LIMIT 1 OFFSET 1",
       {"6"},
       true},
      {"WITH x AS (SELECT grp FROM G WHERE title = 'Books') SELECT id FROM T WHERE grp IN (SELECT "
       "grp FROM x)",
       {"6"}},
      {"SELECT id FROM T WHERE grp = 1 UNION SELECT id FROM T WHERE grp = 3 ORDER BY 1",
       {"1", "2", "6"},
       true},
      {"SELECT id FROM T WHERE d = date('2008-04-01') AND substr(name, 1, 1) = 'C';",
       {"1", "6"},
       false,
       "SQLite's date() is refused on the server"},
      {"SELECT id FROM T WHERE d = #2008-04-01# AND substr(name, 1, 1) = 'C';", {"1", "6"}},
      {"SELECT id FROM T WHERE amt ISNULL", {"5"}},
      {"SELECT id FROM T WHERE d NOTNULL AND grp NOT NULL AND amt < 0", {"3"}},
      {"SELECT id FROM T WHERE d < CURRENT_DATE AND d IS NOT NULL ORDER BY id LIMIT 1", {"1"}},
  };
  for (const QueryCase& c : cases) {
    SCOPED_TRACE(c.sql);
    if (c.file_only && OnServer()) continue;
    std::vector<std::string> got;
    try {
      got = Run(c.sql);
    } catch (const AutomationError& e) {
      ADD_FAILURE() << e.description();
      continue;
    }
    std::vector<std::string> want = c.rows;
    if (!c.ordered) {
      std::sort(got.begin(), got.end());
      std::sort(want.begin(), want.end());
    }
    EXPECT_EQ(got, want) << TranslateDialect(c.sql, Target());
  }
}

// Rows of a year table come in key order when the query has no ORDER BY, whatever order they
// were inserted in; the caller's own order, and queries over no single keyed table, are left be.
TEST_F(DialectTest, RowsWithoutOrderByComeInKeyOrder) {
  Exec(
      "Insert into ACC_MASTER_2008_2009 (AM_AccId, AM_AccName, AM_GrpFlag, AM_LevelNo, "
      "AM_AccType) values (7,'g','L',1,'A'), (-1,'a','L',1,'A'), (3,'c','G',1,'A'), "
      "(12,'b','L',1,'A'), (5,'e','L',1,'A')");
  Exec(
      "Insert into VOUCHERS_2008_2009 (V_Id, V_EntryNo) values (2,1), (1,2), (3,1), (1,1), "
      "(2,2)");
  const QueryCase cases[] = {
      {"Select AM_AccId from ACC_MASTER_2008_2009", {"-1", "3", "5", "7", "12"}, true},
      {"select * from acc_master_2008_2009 a where a.AM_GrpFlag = 'L'",
       {"-1", "5", "7", "12"},
       true},
      {"Select [AM_AccId] from [main].[ACC_MASTER_2008_2009]", {"-1", "3", "5", "7", "12"}, true},
      // A result column named like the key does not stand in for it.
      {"Select AM_AccName AS AM_AccId from ACC_MASTER_2008_2009", {"a", "c", "e", "g", "b"}, true},
      {"Select TOP 2 AM_AccId from ACC_MASTER_2008_2009", {"-1", "3"}, true},
      {"Select TOP 40 PERCENT AM_AccId from ACC_MASTER_2008_2009", {"-1", "3"}, true},
      {"Select V_Id & '/' & V_EntryNo from VOUCHERS_2008_2009",
       {"1/1", "1/2", "2/1", "2/2", "3/1"},
       true},
      // The caller's order wins.
      {"Select AM_AccId from ACC_MASTER_2008_2009 order by AM_AccName",
       {"-1", "12", "3", "5", "7"},
       true},
      {"Select AM_AccId from ACC_MASTER_2008_2009 order by 1 desc",
       {"12", "7", "5", "3", "-1"},
       true},
      // A common table may take a year table's name: it has no key column.
      {"With ACC_MASTER_2008_2009 AS (Select 4 AS x) Select x from ACC_MASTER_2008_2009", {"4"}},
      {"Select count(*) from ACC_MASTER_2008_2009 where AM_AccId in (Select V_Id from "
       "VOUCHERS_2008_2009)",
       {"1"}},
      {"Select DISTINCT V_Id from VOUCHERS_2008_2009", {"1", "2", "3"}},
      {"Select V_Id from VOUCHERS_2008_2009 group by V_Id", {"1", "2", "3"}},
  };
  for (const QueryCase& c : cases) {
    SCOPED_TRACE(c.sql);
    std::vector<std::string> got = Run(c.sql);
    std::vector<std::string> want = c.rows;
    if (!c.ordered) {
      std::sort(got.begin(), got.end());
      std::sort(want.begin(), want.end());
    }
    EXPECT_EQ(got, want) << TranslateDialect(c.sql, Target());
  }
}

struct RefusedCase {
  const char* sql;
  const char* message;  // a part of the message, with the position
};

TEST_F(DialectTest, UncoveredConstructsAreRefusedWithTheirPosition) {
  const RefusedCase cases[] = {
      {"Select id from T where Foo(id) = 1", "the function Foo at position 24"},
      {"Select Left(name) from T", "the function Left with 1 argument at position 8"},
      {"Delete from T", "a write statement (DELETE) at position 1"},
      {"  update T set id = 1", "a write statement (UPDATE) at position 3"},
      {"Insert into T values (1)", "a write statement (INSERT)"},
      {"Select id into X from T", "an action query (SELECT ... INTO) at position 11"},
      {"TRANSFORM Sum(amt) Select grp from T group by grp PIVOT flag",
       "a crosstab query (TRANSFORM ... PIVOT) at position 1"},
      {"PARAMETERS x Long; Select id from T", "a parameter query (PARAMETERS)"},
      {"Select id from T where id = ?", "a parameter (?) at position 29"},
      {"Select id from T where id = :id", "a parameter (:id)"},
      {"Select id from T; Delete from T", "text after the query ('Delete') at position 19"},
      {"Select id from T where d = #13/45/2008#", "a date literal that is no date at position 28"},
      {"Select id from T where name = 'open", "an unclosed text at position 31"},
      {"Select [id from T", "an unclosed bracketed name at position 8"},
      {"Select id from T where id = 1 Xor id = 2", "the operator XOR at position 31"},
      {"Select Forms!Main!Id from T", "the ! operator at position 13"},
      {"Select id from T where", "expected an expression, found the end of the query"},
      {"Select DistinctRow T.id from T inner join G on T.grp = G.grp",
       "DISTINCTROW over more than one table at position 1"},
      {"Select Top 2 id from T union Select id from G", "TOP in a compound query at position 8"},
      {"Select Count(*) over () from T", "a window function"},
      {"", "an empty query at position 1"},
      {"Select id from T where id = 1 \x01", "a control character at position 31"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(ErrorNumberOf([&] { TranslateDialect(c.sql); }), err::kUnsafeSqlFragment);
    EXPECT_NE(ErrorTextOf([&] { TranslateDialect(c.sql); }).find(c.message), std::string::npos)
        << ErrorTextOf([&] { TranslateDialect(c.sql); });
  }
}

struct ValueCase {
  const char* expr;
  const char* value;
};

TEST_F(DialectTest, DateArithmetic) {
  const ValueCase cases[] = {
      {"#4/1/2008#", "2008-04-01"},
      {"#12/31/99#", "1999-12-31"},
      {"#1/2/29 00:00:01#", "2029-01-02 00:00:01"},
      {"#16:45#", "1899-12-30 16:45:00"},
      {"DateSerial(2008, 13, 1)", "2009-01-01"},
      {"DateSerial(2008, 3, 0)", "2008-02-29"},
      {"DateSerial(2008, 0, 1)", "2007-12-01"},
      {"DateSerial(2008, 4, 31)", "2008-05-01"},
      {"DateSerial(8, 4, 1)", "2008-04-01"},
      {"DateAdd('m', 1, #1/31/2008#)", "2008-02-29"},
      {"DateAdd('yyyy', 1, #2/29/2008#)", "2009-02-28"},
      {"DateAdd('q', -1, #5/31/2008#)", "2008-02-29"},
      {"DateAdd('d', 1, #3/31/2009#)", "2009-04-01"},
      {"DateAdd('ww', 2, '2008-04-01')", "2008-04-15"},
      {"DateAdd('h', 25, #4/1/2008 23:00#)", "2008-04-03"},
      {"DateAdd('n', -1, #4/1/2008#)", "2008-03-31 23:59:00"},
      {"DateAdd('s', 30, '2008-04-01 10:00:00')", "2008-04-01 10:00:30"},
      {"DateDiff('d', #4/1/2008#, #3/31/2009#)", "364"},
      {"DateDiff('d', #4/1/2008 23:00#, #4/2/2008 01:00#)", "1"},
      {"DateDiff('m', #1/31/2008#, #2/1/2008#)", "1"},
      {"DateDiff('yyyy', #12/31/2008#, #1/1/2009#)", "1"},
      {"DateDiff('q', #3/31/2008#, #4/1/2008#)", "1"},
      {"DateDiff('ww', #4/5/2008#, #4/6/2008#)", "1"},
      {"DateDiff('w', #4/1/2008#, #4/14/2008#)", "1"},
      {"DateDiff('h', #4/1/2008 10:59#, #4/1/2008 11:00#)", "1"},
      {"DateDiff('d', #4/2/2008#, #4/1/2008#)", "-1"},
      {"DateValue('2008-04-15 16:45:30')", "2008-04-15"},
      {"CDate(39539.5)", "2008-04-01 12:00:00"},
      {"CDate('4/1/2008 12:00:00 AM')", "2008-04-01"},
      {"Year(39539)", "2008"},
      {"Month(#2/29/2008#)", "2"},
      {"Day('2008-04-15 16:45:30')", "15"},
      {"Year(Null)", "Null"},
      {"DateAdd('d', 1, Null)", "Null"},
      {"Format(#4/1/2008#, 'dd/mm/yyyy')", "01/04/2008"},
      {"Format(#4/1/2008#, 'dddd, mmmm d, yyyy')", "Tuesday, April 1, 2008"},
      {"Format(#4/1/2008 16:05:09#, 'hh:mm:ss')", "16:05:09"},
      {"Format(#4/1/2008 16:05:09#, 'h:nn AM/PM')", "4:05 PM"},
      {"Format('2008-04-15', 'Short Date')", "2008-04-15"},
      {"Format('2008-04-15', 'yy-q-mmm-ddd')", "08-2-Apr-Tue"},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.expr);
    try {
      EXPECT_EQ(Value(c.expr), c.value);
    } catch (const AutomationError& e) {
      ADD_FAILURE() << e.description();
    }
  }
}

TEST_F(DialectTest, NumbersAndTexts) {
  const ValueCase cases[] = {
      {"Round(2.5)", "2"},
      {"Round(3.5)", "4"},
      {"Round(-2.5)", "-2"},
      {"Round(0.125, 2)", "0.12"},
      {"Round(2.675, 2)", "2.68"},
      {"Round(1.2345, 3)", "1.234"},
      {"Format(1234567.891, '#,##0.00')", "1,234,567.89"},
      {"Format(0.5, '0%')", "50%"},
      {"Format(-3.14159, '0.0')", "-3.1"},
      {"Format(2.5, '0')", "3"},
      {"Format(7, '000')", "007"},
      {"Format(1.5, '#.##')", "1.5"},
      {"Format(-5, '0;(0)')", "(5)"},
      {"Format(1500, 'Standard')", "1,500.00"},
      {"Format(0.25, 'Percent')", "25.00%"},
      {"Val('  -1.5e2xyz')", "-150"},
      {"Val('abc')", "0"},
      {"CStr(1.5)", "1.5"},
      {"CStr(0.1 + 0.2)", "0.3"},
      {"Mid('abcdef', 2, 3)", "bcd"},
      {"Mid('abcdef', 5)", "ef"},
      {"Left('abc', 0)", ""},
      {"Right('abc', 5)", "abc"},
      {"InStr('abc', 'x')", "0"},
      {"InStr('ABCabc', 'c')", "3"},
      {"7 \\ 2", "3"},
      {"-7 \\ 2", "-3"},
      {"10 Mod 3", "1"},
      {"2 ^ 10", "1024"},
      {"'a' & Null & 'b'", "ab"},
      {"Null & Null", "Null"},
      {"1 & 2", "12"},
      {"IIf(Null, 1, 2)", "2"},
      {"Nz(Null, 'none')", "none"},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.expr);
    try {
      EXPECT_EQ(Value(c.expr), c.value);
    } catch (const AutomationError& e) {
      ADD_FAILURE() << e.description();
    }
  }
  // Values the dialect refuses make the query fail, never return a made-up value.
  for (const char* bad :
       {"CInt(40000)", "CInt('abc')", "CStr(Null)", "1 Mod 0", "5 \\ 0", "CDate('not a date')",
        "DateAdd('x', 1, #4/1/2008#)", "Format(1, 'zzz')", "Mid('abc', 0)"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(ErrorNumberOf([&] { Value(bad); }), err::kDatabaseError);
  }
}

struct LikeCase {
  const char* text;
  const char* pattern;
  bool match;
};

const LikeCase kLikeCases[] = {
    {"Cash", "cash", true},    {"Cash", "c*", true},       {"Cash", "*S*", true},
    {"Cash", "C?sh", true},    {"Cash", "C??sh", false},   {"Cash", "*", true},
    {"", "*", true},           {"", "?", false},           {"a1", "a#", true},
    {"ab", "a#", false},       {"Bank", "[a-c]*", true},   {"Dank", "[a-c]*", false},
    {"Dank", "[!a-c]*", true}, {"Bank", "[!a-c]*", false}, {"b", "[abc]", true},
    {"*", "[*]", true},        {"x", "[*]", false},        {"?", "[?]", true},
    {"#", "[#]", true},        {"5%", "5%", true},         {"55", "5%", false},
    {"a_b", "a_b", true},      {"axb", "a_b", false},      {"abc", "a*c*", true},
    {"abcbc", "a*bc", true},   {"abcd", "a*bc", false},    {"Ärger", "ä*", false},
    {"Ärger", "Ä*", true},     {"naïve", "na?ve", true},   {"abc", "[a-", false},
};
TEST(DialectLike, Patterns) {
  for (const LikeCase& c : kLikeCases)
    EXPECT_EQ(DialectLikeMatch(c.text, c.pattern), c.match) << c.text << " Like " << c.pattern;
}

// The same patterns through a query on the engine the tests run on: the SQL LIKE a plain
// pattern becomes, or the engine's own function for the dialect's (the server's is a regular
// expression made from the pattern).
TEST_F(DialectTest, LikeMeansTheSameInAQuery) {
  for (const LikeCase& c : kLikeCases) {
    SCOPED_TRACE(std::string(c.text) + " Like " + c.pattern);
    const std::string text = Quote(c.text), pattern = Quote(c.pattern);
    // The server's texts fold letters beyond ASCII as well (citext follows the database's
    // locale): there Ä and ä are one letter.
    const bool match = c.match || (OnServer() && std::string_view(c.pattern) == "ä*");
    const std::string want = match ? "-1" : "0";
    // A literal pattern with % or _ and none of the dialect's wildcards is read as SQL's own.
    if (std::string_view(c.pattern).find_first_of("%_") == std::string_view::npos) {
      EXPECT_EQ(Value(text + " Like " + pattern), want);
    }
    // A pattern built with & is always the dialect's.
    EXPECT_EQ(Value(text + " Like " + pattern + " & ''"), want);
  }
}

// A table's columns, listed the same way on either engine (the books' new-year copy reads them).
TEST_F(DialectTest, TableColumnsInTableOrderOnEitherEngine) {
  EXPECT_EQ(TableColumns(*conn_, "t"),
            (std::vector<std::string>{"id", "name", "d", "amt", "flag", "grp"}));
  for (const TableDef& def : YearTables()) {
    const std::string table = std::string(def.base_name) + YearSuffix(kY1, kY2);
    SCOPED_TRACE(table);
    std::vector<std::string> want;
    for (const ColumnDef& c : def.columns) want.emplace_back(c.name);
    EXPECT_EQ(TableColumns(*conn_, table), want);
  }
  EXPECT_TRUE(TableColumns(*conn_, "NO_SUCH_TABLE").empty());
}

TEST(DialectCacheTest, KeepsTranslationsBoundedAndRefusalsOut) {
  DialectCache cache(2);
  const std::string a = cache.Translate("Select id from T where flag = True");
  EXPECT_EQ(a, TranslateDialect("Select id from T where flag = True"));
  EXPECT_EQ(cache.Translate("Select id from T where flag = True"), a);
  cache.Translate("Select 1");
  cache.Translate("Select 2");
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(ErrorNumberOf([&] { cache.Translate("Delete from T"); }), err::kUnsafeSqlFragment);
  EXPECT_EQ(cache.size(), 2u);
  // The oldest went first; a returning text is translated again, the same.
  EXPECT_EQ(cache.Translate("Select id from T where flag = True"), a);
}

}  // namespace
}  // namespace orv::db::testing
