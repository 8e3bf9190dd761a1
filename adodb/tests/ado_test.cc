// The data-access objects as front-ends reach them: by ProgID and late binding (Invoke), on a
// year database whose chart of accounts holds five accounts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orv/registry.h"
#include "test_support.h"

namespace orv::db::testing {
namespace {

constexpr const char* kMaster = "ACC_MASTER_2008_2009";

struct Account {
  int id;
  const char* name;
  const char* type;
  double opening;
};
// In id order; names and types chosen so that sorts and filters give other orders.
constexpr Account kAccounts[] = {{10, "Cash", "Assets", 1500},
                                 {20, "Bank", "Assets", 25000},
                                 {30, "Capital", "Liabilities", 26500},
                                 {40, "Sales", "Income", 0},
                                 {50, "Rent", "Expenses", 0}};

Ref<Dispatch> Obj(const Variant& v) {
  return AsDispatch(v);
}

// rs(name) and rs(index): the default member with an argument.
Variant Item(Dispatch& rs, Variant which) {
  std::vector<Variant> a{std::move(which)};
  return rs.Invoke(0, kPropertyGet, a);
}
// rs!name = value
void PutItem(Dispatch& rs, Variant which, Variant value) {
  std::vector<Variant> a{std::move(which), std::move(value)};
  rs.Invoke(0, kPropertyPut, a);
}
// rs.Fields(which).Value
Variant FieldValue(Dispatch& rs, Variant which) {
  return Obj(Obj(rs.Get("Fields"))->Call("Item", {std::move(which)}))->Get("Value");
}

class AdoTest : public YearDatabaseTest {
 protected:
  AdoTest() : YearDatabaseTest("orv-ado") {}

  void SetUp() override {
    YearDatabaseTest::SetUp();
    if (IsSkipped()) return;  // no server to run on
    for (const Account& a : kAccounts)
      Exec(std::string("Insert into ") + kMaster +
           " (AM_AccId, AM_AccName, AM_GrpFlag, AM_GrpNo, AM_LevelNo, AM_AccType, AM_OpeningBal)"
           " values (" +
           std::to_string(a.id) + ", '" + a.name + "', 'L', 0, 1, '" + a.type + "', " +
           std::to_string(a.opening) + ")");
  }

  Ref<Dispatch> Cn() { return Obj(cn_); }

  // cn.Execute(text, affected): the recordset and the records affected.
  std::pair<Ref<Dispatch>, Variant> Execute(const std::string& text) {
    std::vector<Variant> a{Variant(text), Variant()};
    Variant rs = Cn()->Call("Execute", a);
    return {Obj(rs), a[1]};
  }

  // An ADODB.Recordset opened on `source` over the test's connection.
  Ref<Dispatch> Open(const std::string& source) {
    Ref<Dispatch> rs = CreateObject("ADODB.Recordset");
    rs->Call("Open", {Variant(source), cn_});
    return rs;
  }

  // The AM_AccId of every row from the current one on, moving to the end.
  static std::vector<int> Ids(Dispatch& rs) {
    std::vector<int> ids;
    for (; !rs.Get("EOF").ToBool(); rs.Call("MoveNext", {}))
      ids.push_back(Item(rs, Variant("AM_AccId")).ToInt32());
    return ids;
  }

  int64_t AuditRecords() { return Scalar("select count(*) from ORV_AUDIT").ToInt32(); }
  std::string LastAuditAction() {
    return Scalar("select action || ' ' || tbl || ' ' || row_key from ORV_AUDIT order by seq desc")
        .ToText();
  }
};

// A grid's read loop through cn.Execute, reading each field the three ways front-ends write it.
TEST_F(AdoTest, ExecuteOfASelectGivesARecordsetForAGridLoop) {
  auto [rs, affected] = Execute(std::string("select AM_AccId, AM_AccName, AM_OpeningBal from ") +
                                kMaster + " order by AM_AccName");
  EXPECT_EQ(affected, Variant(int32_t{-1}));
  EXPECT_EQ(rs->Get("State"), Variant(kStateOpen));
  EXPECT_EQ(rs->Get("RecordCount"), Variant(int32_t{5}));
  std::vector<std::string> names;
  for (; !rs->Get("EOF").ToBool(); rs->Call("MoveNext", {})) {
    const Variant bang = Item(*rs, Variant("am_accname"));  // rs!AM_AccName, any case
    EXPECT_EQ(Item(*rs, Variant(int32_t{1})), bang);
    EXPECT_EQ(FieldValue(*rs, Variant("AM_AccName")), bang);
    EXPECT_EQ(Item(*rs, Variant(int32_t{0})), FieldValue(*rs, Variant(int32_t{0})));
    names.push_back(bang.ToText());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Bank", "Capital", "Cash", "Rent", "Sales"}));
  EXPECT_EQ(Obj(rs->Get("Fields"))->Get("Count"), Variant(int32_t{3}));
  EXPECT_EQ(Obj(Obj(rs->Get("Fields"))->Call("Item", {Variant(int32_t{2})}))->Get("Name"),
            Variant("AM_OpeningBal"));
  EXPECT_EQ(ErrorNumberOf([&] { Item(*rs, Variant("AM_Nothing")); }), err::kItemNotFound);
  EXPECT_EQ(ErrorNumberOf([&] { Item(*rs, Variant(int32_t{3})); }), err::kItemNotFound);
  // A recordset from Execute is read-only, as the original's is.
  rs->Call("MoveFirst", {});
  EXPECT_EQ(ErrorNumberOf([&] { PutItem(*rs, Variant("AM_AccName"), Variant("X")); }), 3251);
  EXPECT_EQ(ErrorNumberOf([&] { rs->Call("AddNew", {}); }), 3251);
}

// The dialect and the caller-query rules apply to a select through Execute.
TEST_F(AdoTest, ExecuteOfASelectRunsUnderTheCallerQueryRules) {
  auto [rs, affected] =
      Execute(std::string("select AM_AccName from ") + kMaster + " where AM_AccName Like \"C*\"");
  EXPECT_EQ(rs->Get("RecordCount"), Variant(int32_t{2}));
  EXPECT_EQ(Execute(kMaster).first->Get("RecordCount"), Variant(int32_t{5}));  // a table by name
  const struct {
    const char* text;
    int32_t error;
  } cases[] = {
      {"select * from ORV_AUDIT", err::kUnsafeSqlFragment},
      {"select * from sqlite_master", err::kUnsafeSqlFragment},
      {"select * from pragma_table_info('ACC_MASTER_2008_2009')", err::kUnsafeSqlFragment},
      {"select load_extension('x')", err::kUnsafeSqlFragment},
      // More rows than a list can index.
      {"with recursive n(i) as (select 1 union all select i + 1 from n limit 40000) "
       "select i from n",
       err::kOverflow},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorNumberOf([&] { Execute(c.text); }), c.error) << c.text;
  // A query past the connection's time budget stops with the timeout error.
  Cn()->Put("CommandTimeout", Variant(int32_t{1}));
  EXPECT_EQ(ErrorNumberOf([&] {
              Execute(
                  "with recursive n(i) as (select 1 union all select i + 1 from n) "
                  "select count(*) from n");
            }),
            err::kQueryTimeout);
}

// The connection the company component hands out, an ADODB.Recordset given it as its active
// connection, and an ADODB.Connection opened by connection string all reach the same rows.
TEST_F(AdoTest, ProgIdsReachTheYearDatabaseAsTheCompanyDoes) {
  Cn()->Call("Close", {});
  Ref<Dispatch> company = CreateObject("ORVCompany.clsCompany");
  company->Put("ShortName", Variant("ACME"));
  company->Put("CurrentYear1", Variant(kY1));
  company->Put("CurrentYear2", Variant(kY2));
  company->Call("ORVConnect", {Variant(dir_.string() + "/")});
  const Variant company_cn = company->Get("cn");
  const std::string query = std::string("select AM_AccId from ") + kMaster + " order by AM_AccId";

  Ref<Dispatch> through_cn = Obj(Obj(company_cn)->Call("Execute", {Variant(query)}));
  Ref<Dispatch> shared = CreateObject("ADODB.Recordset");
  shared->Call("Open", {Variant(query), company_cn});
  EXPECT_EQ(shared->Get("ActiveConnection"), company_cn);
  Ref<Dispatch> own_cn = CreateObject("ADODB.Connection");
  own_cn->Call("Open", {Obj(company_cn)->Get("ConnectionString")});
  Ref<Dispatch> own = Obj(own_cn->Call("Execute", {Variant(query)}));
  const std::vector<int> all{10, 20, 30, 40, 50};
  EXPECT_EQ(Ids(*through_cn), all);
  EXPECT_EQ(Ids(*shared), all);
  EXPECT_EQ(Ids(*own), all);

  // The same rules as the company's connection: the provider and the database password.
  const std::string cs = Obj(company_cn)->Get("ConnectionString").ToText();
  const struct {
    std::string text;
    int32_t error;
  } refused[] = {
      {"Provider=Other;Data Source=" + file_.string(), err::kProviderNotFound},
      {cs.substr(0, cs.rfind('=') + 1) + "wrong", err::kInvalidPassword},
  };
  for (const auto& r : refused) {
    Ref<Dispatch> c = CreateObject("ADODB.Connection");
    EXPECT_EQ(ErrorNumberOf([&] { c->Call("Open", {Variant(r.text)}); }), r.error) << r.text;
    EXPECT_EQ(c->Get("State"), Variant(kStateClosed));
  }
  // A recordset given a connection string opens a connection of its own.
  Ref<Dispatch> by_string = CreateObject("ADODB.Recordset");
  by_string->Call("Open", {Variant(query), Variant(cs)});
  EXPECT_EQ(Ids(*by_string), all);
}

// Both ends: BOF and EOF, and the no-current-record error past them.
TEST_F(AdoTest, NavigationStopsAtBothEndsWithTheNoCurrentRecordError) {
  Ref<Dispatch> rs = Open(std::string("select AM_AccId from ") + kMaster + " order by AM_AccId");
  auto at = [&] { return Item(*rs, Variant(int32_t{0})).ToInt32(); };
  EXPECT_FALSE(rs->Get("BOF").ToBool());
  EXPECT_EQ(at(), 10);
  rs->Call("MoveLast", {});
  EXPECT_EQ(at(), 50);
  rs->Call("MovePrevious", {});
  EXPECT_EQ(at(), 40);
  rs->Call("MoveFirst", {});
  rs->Call("MovePrevious", {});
  EXPECT_TRUE(rs->Get("BOF").ToBool());
  EXPECT_FALSE(rs->Get("EOF").ToBool());
  EXPECT_EQ(ErrorNumberOf([&] { at(); }), err::kNoCurrentRecord);
  EXPECT_EQ(ErrorNumberOf([&] { rs->Call("MovePrevious", {}); }), err::kNoCurrentRecord);
  rs->Call("MoveNext", {});
  EXPECT_EQ(at(), 10);
  rs->Call("MoveLast", {});
  rs->Call("MoveNext", {});
  EXPECT_TRUE(rs->Get("EOF").ToBool());
  EXPECT_EQ(ErrorNumberOf([&] { at(); }), err::kNoCurrentRecord);
  EXPECT_EQ(ErrorNumberOf([&] { rs->Call("MoveNext", {}); }), err::kNoCurrentRecord);
  rs->Call("MovePrevious", {});
  EXPECT_EQ(at(), 50);

  Ref<Dispatch> empty = Open(std::string("select * from ") + kMaster + " where AM_AccId > 99");
  EXPECT_TRUE(empty->Get("BOF").ToBool());
  EXPECT_TRUE(empty->Get("EOF").ToBool());
  EXPECT_EQ(empty->Get("RecordCount"), Variant(int32_t{0}));
  for (const char* move : {"MoveFirst", "MoveLast", "MoveNext", "MovePrevious"})
    EXPECT_EQ(ErrorNumberOf([&] { empty->Call(move, {}); }), err::kNoCurrentRecord) << move;
}

TEST_F(AdoTest, SortAndFilterOrderAndPickTheRows) {
  const struct {
    const char* sort;
    const char* filter;
    std::vector<int> ids;
  } cases[] = {
      {"AM_AccName", "", {20, 30, 10, 50, 40}},
      {"AM_AccType DESC, AM_AccName", "", {30, 40, 50, 20, 10}},
      {"[AM_OpeningBal] desc", "", {30, 20, 10, 40, 50}},
      {"", "AM_AccType = 'assets'", {10, 20}},  // texts compare without regard to case
      {"", "AM_OpeningBal > 1000 AND AM_OpeningBal < 26000", {10, 20}},
      {"", "AM_AccType = 'Income' OR AM_AccType = 'Expenses'", {40, 50}},
      {"", "AM_AccName LIKE 'c*'", {10, 30}},
      {"", "AM_AccName LIKE '%a%' AND (AM_AccId <= 20 OR AM_AccId = 40)", {10, 20, 40}},
      {"", "AM_AccId <> '30'", {10, 20, 40, 50}},  // a text read as the field's number
      {"", "AM_Alias = Null", {10, 20, 30, 40, 50}},
      {"", "AM_AccName = 'O''Brien'", {}},
      {"AM_AccName DESC", "AM_AccType <> 'Liabilities'", {40, 50, 10, 20}},
  };
  for (const auto& c : cases) {
    Ref<Dispatch> rs = Open(std::string("select * from ") + kMaster);
    if (*c.sort) rs->Put("Sort", Variant(c.sort));
    if (*c.filter) rs->Put("Filter", Variant(c.filter));
    EXPECT_EQ(rs->Get("RecordCount"), Variant(int32_t(c.ids.size()))) << c.filter;
    EXPECT_EQ(Ids(*rs), c.ids) << c.sort << " / " << c.filter;
    // Clearing the filter shows every row again.
    rs->Put("Filter", Variant(int32_t{0}));
    EXPECT_EQ(rs->Get("RecordCount"), Variant(int32_t{5}));
  }
  const struct {
    const char* property;
    const char* text;
    int32_t error;
  } bad[] = {
      {"Sort", "AM_Nothing", err::kItemNotFound},
      {"Sort", "AM_AccName sideways", err::kInvalidArgument},
      {"Filter", "AM_AccName = 'Cash", err::kInvalidArgument},
      {"Filter", "AM_AccName", err::kInvalidArgument},
      {"Filter", "AM_AccName > Null", err::kInvalidArgument},
      {"Filter", "AM_AccName = 'Cash' AND", err::kInvalidArgument},
      {"Filter", "AM_Nothing = 1", err::kItemNotFound},
  };
  for (const auto& b : bad) {
    Ref<Dispatch> rs = Open(std::string("select * from ") + kMaster);
    EXPECT_EQ(ErrorNumberOf([&] { rs->Put(b.property, Variant(b.text)); }), b.error) << b.text;
    EXPECT_EQ(rs->Get("RecordCount"), Variant(int32_t{5})) << b.text;
  }
}

TEST_F(AdoTest, FindMovesToTheMatchingRowOrPastTheEnd) {
  const struct {
    const char* criteria;
    int32_t skip;
    int32_t direction;
    bool from_last;
    int found;  // 0: EOF (forward) or BOF (backward)
  } cases[] = {
      {"AM_AccName = 'Sales'", 0, 1, false, 40},
      {"AM_AccType = 'Assets'", 0, 1, false, 10},  // the current row counts
      {"AM_AccType = 'Assets'", 1, 1, false, 20},
      {"AM_AccType = 'Assets'", 0, -1, true, 20},
      {"AM_OpeningBal >= 25000", 0, -1, true, 30},
      {"AM_AccName LIKE 'R*'", 0, 1, false, 50},
      {"AM_AccName = 'Nobody'", 0, 1, false, 0},
      {"AM_AccName = 'Nobody'", 0, -1, true, 0},
  };
  for (const auto& c : cases) {
    Ref<Dispatch> rs = Open(std::string("select * from ") + kMaster + " order by AM_AccId");
    if (c.from_last) rs->Call("MoveLast", {});
    rs->Call("Find", {Variant(c.criteria), Variant(c.skip), Variant(c.direction)});
    if (c.found) {
      EXPECT_EQ(Item(*rs, Variant("AM_AccId")).ToInt32(), c.found) << c.criteria;
    } else {
      EXPECT_TRUE(rs->Get(c.direction > 0 ? "EOF" : "BOF").ToBool()) << c.criteria;
    }
  }
  Ref<Dispatch> rs = Open(std::string("select * from ") + kMaster + " order by AM_AccId");
  rs->Call("MovePrevious", {});  // BOF: a forward search starts at the first row
  rs->Call("Find", {Variant("AM_AccId = 10")});
  EXPECT_EQ(Item(*rs, Variant("AM_AccId")).ToInt32(), 10);
  EXPECT_EQ(ErrorNumberOf([&] { rs->Call("Find", {Variant("AM_AccId = 1 AND AM_AccId = 2")}); }),
            err::kInvalidArgument);
  rs->Call("MoveLast", {});
  rs->Call("MoveNext", {});
  EXPECT_EQ(ErrorNumberOf([&] { rs->Call("Find", {Variant("AM_AccId = 10")}); }),
            err::kNoCurrentRecord);
}

// GetRows gives fields × rows from the current row on and moves past what it gave.
TEST_F(AdoTest, GetRowsGivesFieldsByRows) {
  Ref<Dispatch> rs =
      Open(std::string("select AM_AccId, AM_AccName from ") + kMaster + " order by AM_AccId");
  rs->Call("MoveNext", {});
  const Variant two = rs->Call("GetRows", {Variant(int32_t{2})});
  ASSERT_EQ(two.type(), VarType::Array);
  ASSERT_EQ(two.array().items.size(), 2u);  // fields
  EXPECT_EQ(two.array().items[0].array().items,
            (std::vector<Variant>{Variant(int16_t{20}), Variant(int16_t{30})}));
  EXPECT_EQ(two.array().items[1].array().items,
            (std::vector<Variant>{Variant("Bank"), Variant("Capital")}));
  EXPECT_EQ(Item(*rs, Variant("AM_AccId")).ToInt32(), 40);
  const Variant rest = rs->Call("GetRows", {});
  EXPECT_EQ(rest.array().items[0].array().items.size(), 2u);
  EXPECT_TRUE(rs->Get("EOF").ToBool());
  EXPECT_EQ(ErrorNumberOf([&] { rs->Call("GetRows", {}); }), err::kNoCurrentRecord);
  // From the first row (adBookmarkFirst), one field by name.
  const Variant names =
      rs->Call("GetRows", {Variant(int32_t{-1}), Variant(int32_t{1}), Variant("AM_AccName")});
  ASSERT_EQ(names.array().items.size(), 1u);
  EXPECT_EQ(names.array().items[0].array().items.size(), 5u);
  EXPECT_EQ(names.array().items[0].array().items[4], Variant("Rent"));
}

// Rows added, changed and deleted through a recordset are written at once, each recorded by
// the audit trail; CancelUpdate writes nothing.
TEST_F(AdoTest, AddNewUpdateDeleteAndCancelUpdateWriteThroughTheTrail) {
  Ref<Dispatch> rs = Open(std::string("select * from ") + kMaster + " order by AM_AccId");
  const int64_t before = AuditRecords();

  rs->Call("AddNew", {});
  EXPECT_EQ(Item(*rs, Variant("AM_AccName")), Variant::MakeNull());
  PutItem(*rs, Variant("AM_AccId"), Variant(int16_t{60}));
  PutItem(*rs, Variant("AM_AccName"), Variant("Stock"));
  PutItem(*rs, Variant("AM_LevelNo"), Variant(int16_t{1}));
  PutItem(*rs, Variant("AM_AccType"), Variant("Assets"));
  PutItem(*rs, Variant("AM_OpeningBal"), Variant("1000.50"));  // converted as the column's type
  rs->Call("Update", {});
  EXPECT_EQ(Scalar(std::string("select AM_AccName from ") + kMaster + " where AM_AccId=60"),
            Variant("Stock"));
  EXPECT_EQ(LastAuditAction(), "I " + std::string(kMaster) + " 60");
  EXPECT_EQ(Item(*rs, Variant("AM_AccId")), Variant(int16_t{60}));  // the new row is current
  EXPECT_EQ(rs->Get("RecordCount"), Variant(int32_t{6}));

  rs->Call("MoveFirst", {});
  Obj(Obj(rs->Get("Fields"))->Call("Item", {Variant("AM_AccName")}))->Put("Value", Variant("Till"));
  EXPECT_EQ(Item(*rs, Variant("AM_AccName")), Variant("Till"));  // pending, not yet written
  EXPECT_EQ(Scalar(std::string("select AM_AccName from ") + kMaster + " where AM_AccId=10"),
            Variant("Cash"));
  rs->Call("MoveNext", {});  // a move saves the change
  EXPECT_EQ(Scalar(std::string("select AM_AccName from ") + kMaster + " where AM_AccId=10"),
            Variant("Till"));
  EXPECT_EQ(LastAuditAction(), "U " + std::string(kMaster) + " 10");

  PutItem(*rs, Variant("AM_AccName"), Variant("Bank of Baroda"));
  rs->Call("CancelUpdate", {});
  EXPECT_EQ(Item(*rs, Variant("AM_AccName")), Variant("Bank"));
  rs->Call("AddNew", {});
  rs->Call("CancelUpdate", {});
  EXPECT_EQ(Item(*rs, Variant("AM_AccId")).ToInt32(), 20);  // back where it was

  rs->Call("Delete", {});
  EXPECT_EQ(Count(std::string(kMaster) + " where AM_AccId=20"), 0);
  EXPECT_EQ(LastAuditAction(), "D " + std::string(kMaster) + " 20");
  EXPECT_EQ(ErrorNumberOf([&] { Item(*rs, Variant("AM_AccId")); }), err::kNoCurrentRecord);
  rs->Call("MoveNext", {});
  EXPECT_EQ(Item(*rs, Variant("AM_AccId")).ToInt32(), 30);
  EXPECT_EQ(rs->Get("RecordCount"), Variant(int32_t{5}));
  EXPECT_EQ(AuditRecords(), before + 3);  // insert, update, delete; nothing for the cancels
}

// A duplicate key is the duplicate-key error with nothing written; the change stays pending
// until the front-end mends or cancels it.
TEST_F(AdoTest, DuplicateKeyIsRefusedWithNothingWritten) {
  Ref<Dispatch> rs = Open(std::string("select * from ") + kMaster);
  const int64_t before = AuditRecords();
  rs->Call("AddNew", {});
  PutItem(*rs, Variant("AM_AccId"), Variant(int16_t{30}));
  PutItem(*rs, Variant("AM_AccName"), Variant("Twin"));
  PutItem(*rs, Variant("AM_LevelNo"), Variant(int16_t{1}));
  PutItem(*rs, Variant("AM_AccType"), Variant("Assets"));
  EXPECT_EQ(ErrorNumberOf([&] { rs->Call("Update", {}); }), 3022);
  EXPECT_EQ(Count(kMaster), 5);
  EXPECT_EQ(AuditRecords(), before);
  PutItem(*rs, Variant("AM_AccId"), Variant(int16_t{31}));
  rs->Call("Update", {});
  EXPECT_EQ(Count(kMaster), 6);

  // An existing row changed to a taken key, inside the caller's transaction: the unit is a
  // savepoint, so the failed change leaves the transaction's earlier work alone.
  Cn()->Call("BeginTrans", {});
  Execute(std::string("update ") + kMaster + " set AM_OpeningBal = 7 where AM_AccId = 50");
  rs->Call("MoveFirst", {});
  PutItem(*rs, Variant("AM_AccId"), Variant(int16_t{40}));
  EXPECT_EQ(ErrorNumberOf([&] { rs->Call("Update", {}); }), 3022);
  rs->Call("CancelUpdate", {});
  Cn()->Call("CommitTrans", {});
  EXPECT_EQ(Count(std::string(kMaster) + " where AM_AccId=40"), 1);
  EXPECT_EQ(Scalar(std::string("select AM_OpeningBal from ") + kMaster + " where AM_AccId=50"),
            Variant(7.0));
}

TEST_F(AdoTest, ExecuteOfAWriteReportsRecordsAffectedAndNestsInTransactions) {
  auto [rs, affected] = Execute(std::string("update ") + kMaster +
                                " set AM_OpeningBal = 1 where AM_AccType = 'Assets'");
  EXPECT_EQ(affected, Variant(int32_t{2}));
  EXPECT_EQ(rs->Get("State"), Variant(kStateClosed));  // as the original returns for a write
  EXPECT_EQ(Scalar(std::string("select sum(AM_OpeningBal) from ") + kMaster), Variant(26502.0));
  EXPECT_EQ(LastAuditAction(), "U " + std::string(kMaster) + " 20");
  // The function replace() is no conflict clause, even after OR.
  EXPECT_EQ(Execute(std::string("update ") + kMaster +
                    " set AM_Alias = replace(AM_AccName, 'a', '@') where AM_AccId = 0 or "
                    "replace (AM_AccName, 'C', '') = 'ash'")
                .second,
            Variant(int32_t{1}));

  Cn()->Call("BeginTrans", {});
  EXPECT_EQ(Execute(std::string("delete from ") + kMaster + " where AM_AccId >= 40").second,
            Variant(int32_t{2}));
  Cn()->Call("RollbackTrans", {});
  EXPECT_EQ(Count(kMaster), 5);

  // A command does the same.
  Ref<Dispatch> cmd = CreateObject("ADODB.Command");
  cmd->Put("ActiveConnection", cn_);
  cmd->Put("CommandText", Variant(std::string("delete from ") + kMaster + " where AM_AccId = 50"));
  std::vector<Variant> a{Variant()};
  cmd->Call("Execute", a);
  EXPECT_EQ(a[0], Variant(int32_t{1}));
  EXPECT_EQ(Count(kMaster), 4);
  cmd->Put("CommandText", Variant(std::string("select * from ") + kMaster));
  EXPECT_EQ(Obj(cmd->Call("Execute", {}))->Get("RecordCount"), Variant(int32_t{4}));
  EXPECT_EQ(ErrorNumberOf([&] {
              cmd->Call("Execute", {Variant(), Variant(SafeArray{0, {Variant(int32_t{1})}})});
            }),
            3251);
  Ref<Dispatch> unconnected = CreateObject("ADODB.Command");
  unconnected->Put("CommandText", Variant("select 1"));
  EXPECT_EQ(ErrorNumberOf([&] { unconnected->Call("Execute", {}); }), err::kConnectionNotUsable);
}

// Statements a front-end may not run through Execute: refused before anything runs.
TEST_F(AdoTest, RefusedStatementsChangeNothing) {
  const int64_t records = AuditRecords();
  const struct {
    std::string text;
    int32_t error;
  } cases[] = {
      {"PRAGMA journal_mode=DELETE", err::kUnsafeSqlFragment},
      {"PRAGMA writable_schema=ON", err::kUnsafeSqlFragment},
      {"DELETE FROM ORV_AUDIT", err::kUnsafeSqlFragment},
      {"INSERT INTO ORV_AUDIT (at, action, hash) VALUES ('x', 'I', 'x')", err::kUnsafeSqlFragment},
      {"UPDATE ORV_DATABASE SET value = 'x' WHERE key = 'year1'", err::kUnsafeSqlFragment},
      {"DROP TABLE " + std::string(kMaster), err::kUnsafeSqlFragment},
      {"CREATE TABLE extra (a)", err::kUnsafeSqlFragment},
      {"ALTER TABLE " + std::string(kMaster) + " ADD COLUMN x", err::kUnsafeSqlFragment},
      {"ATTACH DATABASE ':memory:' AS other", err::kUnsafeSqlFragment},
      {"COMMIT", err::kUnsafeSqlFragment},
      {"UPDATE " + std::string(kMaster) + " SET AM_AccName = (SELECT hash FROM ORV_AUDIT)",
       err::kUnsafeSqlFragment},
      // REPLACE would delete the row in the way without its delete trigger, off the trail.
      {"INSERT OR REPLACE INTO " + std::string(kMaster) +
           " (AM_AccId, AM_AccName, AM_LevelNo, AM_AccType) VALUES (10, 'X', 1, 'Assets')",
       err::kUnsafeSqlFragment},
      {"replace into " + std::string(kMaster) +
           " (AM_AccId, AM_AccName, AM_LevelNo, AM_AccType) VALUES (10, 'X', 1, 'Assets')",
       err::kUnsafeSqlFragment},
      {"UPDATE OR REPLACE " + std::string(kMaster) + " SET AM_AccId = 10", err::kUnsafeSqlFragment},
      {"DELETE FROM " + std::string(kMaster) + "; DELETE FROM ORV_AUDIT", 3142},
      {"UPDATE " + std::string(kMaster) + " SET AM_AccId = 10", 3022},
      {"   ", err::kInvalidArgument},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorNumberOf([&] { Execute(c.text); }), c.error) << c.text;
    EXPECT_EQ(Count(kMaster), 5) << c.text;
    EXPECT_EQ(AuditRecords(), records) << c.text;
  }
  EXPECT_EQ(Scalar("select value from ORV_DATABASE where key = 'year1'"), Variant("2008"));
  EXPECT_EQ(Scalar("PRAGMA journal_mode").ToText(), "wal");
}

TEST_F(AdoTest, ClosedObjectsAndMissingMembersFailClearly) {
  Ref<Dispatch> rs = CreateObject("ADODB.Recordset");
  EXPECT_EQ(rs->Get("State"), Variant(kStateClosed));
  const struct {
    const char* member;
    InvokeKind kind;
  } members[] = {{"EOF", kPropertyGet},    {"BOF", kPropertyGet},     {"RecordCount", kPropertyGet},
                 {"Fields", kPropertyGet}, {"MoveNext", kMethod},     {"MoveFirst", kMethod},
                 {"MoveLast", kMethod},    {"MovePrevious", kMethod}, {"AddNew", kMethod},
                 {"Update", kMethod},      {"Delete", kMethod},       {"CancelUpdate", kMethod},
                 {"GetRows", kMethod},     {"Close", kMethod},        {"Sort", kPropertyGet},
                 {"Filter", kPropertyGet}};
  for (const auto& m : members)
    EXPECT_EQ(ErrorNumberOf([&] { rs->Invoke(rs->IdOfName(m.member), m.kind, {}); }),
              err::kObjectClosed)
        << m.member;
  EXPECT_EQ(ErrorNumberOf([&] { Item(*rs, Variant("AM_AccId")); }), err::kObjectClosed);
  EXPECT_EQ(ErrorNumberOf([&] { rs->Put("Sort", Variant("AM_AccId")); }), err::kObjectClosed);

  // Open without a connection, or on a closed one.
  const std::string query = std::string("select * from ") + kMaster;
  EXPECT_EQ(ErrorNumberOf([&] { rs->Call("Open", {Variant(query)}); }), err::kConnectionNotUsable);
  Ref<Dispatch> closed_cn = CreateObject("ADODB.Connection");
  EXPECT_EQ(ErrorNumberOf([&] {
              rs->Call("Open", {Variant(query), Variant(closed_cn)});
            }),
            err::kConnectionNotUsable);
  EXPECT_EQ(ErrorNumberOf([&] { closed_cn->Call("Execute", {Variant(query)}); }),
            err::kConnectionNotUsable);

  // Open and closed again; a recordset still open when its connection closes.
  rs->Call("Open", {Variant(query), cn_});
  EXPECT_EQ(ErrorNumberOf([&] { rs->Call("Open", {Variant(query), cn_}); }), 3705);
  rs->Call("Close", {});
  EXPECT_EQ(ErrorNumberOf([&] { rs->Get("EOF"); }), err::kObjectClosed);
  rs->Call("Open", {});  // the source and connection of the last opening
  EXPECT_EQ(rs->Get("RecordCount"), Variant(int32_t{5}));
  Cn()->Call("Close", {});
  EXPECT_EQ(ErrorNumberOf([&] {
              rs->Call("MoveNext", {});
              rs->Call("Delete", {});
            }),
            err::kConnectionNotUsable);

  // Members the objects do not have are the no-such-member error.
  for (const char* member : {"Requery", "Bookmark", "AbsolutePosition", "Seek", "Clone"})
    EXPECT_EQ(ErrorNumberOf([&] { rs->IdOfName(member); }), err::kNoSuchMember) << member;
  EXPECT_EQ(ErrorNumberOf([&] { CreateObject("ADODB.Command")->Get("Parameters"); }),
            err::kNoSuchMember);
}

// Rows that do not come from one table through plain columns cannot be changed.
TEST_F(AdoTest, OnlyRowsOfOneTableCanBeChanged) {
  const std::string cases[] = {
      "select AM_AccType, count(*) as n from " + std::string(kMaster) + " group by AM_AccType",
      "select m.AM_AccName, d.AD_AccId from " + std::string(kMaster) +
          " m join ACC_DETAILS_2008_2009 d on d.AD_AccId = m.AM_AccId",
  };
  for (const std::string& text : cases) {
    Ref<Dispatch> rs = Open(text);
    EXPECT_EQ(ErrorNumberOf([&] { rs->Call("AddNew", {}); }), 3251) << text;
  }
  Ref<Dispatch> read_only = CreateObject("ADODB.Recordset");
  read_only->Put("LockType", Variant(int32_t{1}));   // adLockReadOnly
  read_only->Call("Open", {Variant(kMaster), cn_});  // a table by name
  EXPECT_EQ(read_only->Get("RecordCount"), Variant(int32_t{5}));
  EXPECT_EQ(ErrorNumberOf([&] { read_only->Call("Delete", {}); }), 3251);
  EXPECT_EQ(Count(kMaster), 5);
}

}  // namespace
}  // namespace orv::db::testing
