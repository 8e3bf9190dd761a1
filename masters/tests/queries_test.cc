// The account queries of clsAccount, driven by late binding on a fresh year database.
#include <algorithm>
#include <functional>

#include "fixture.h"
#include "orv/db/account_lookup.h"
#include "orv/db/recordset.h"
#include "orv/registry.h"

namespace orv::masters::testing {
namespace {

// A small chart of accounts: two top groups with types, a sub-group and posting accounts.
//   1 Assets (G, type Asset)            2 Liabilities (G, type Owner's funds)
//   3 Current Assets (G, in 1, 1000 Dr)  6 Capital (L, in 2, 2000 Cr)
//   4 Cash (L, in 3, 500 Dr)             7 Owner's Loan (L, in 2, 300 Cr)
//   5 Bank (L, in 3, 1500 Dr)           -1 Suspense (L, no group, 100 Dr)
class QueriesTest : public MastersTest {
 protected:
  void SetUp() override {
    MastersTest::SetUp();
    if (IsSkipped()) return;  // no server to run on
    Exec(
        "Insert into ACC_MASTER_2008_2009 (AM_AccId, AM_AccName, AM_GrpFlag, AM_GrpNo, "
        "AM_LevelNo, AM_AccType) values (1, 'Assets', 'G', 0, 1, 'Asset'), "
        "(2, 'Liabilities', 'G', 0, 1, 'Owner''s funds')");
    SaveNew(3, "Current Assets", "G", 1, 1000, "Dr");
    Ref<Dispatch> cash = SaveNew(4, "Cash", "L", 3, 500, "Dr");
    AsDispatch(cash->Get("AD"))->Put("Address", Variant("Till 1"));
    CallWithYear(*cash, "Save", {Variant("Edit"), Variant(int16_t{4})});
    SaveNew(5, "Bank", "L", 3, 1500, "Dr");
    SaveNew(6, "Capital", "L", 2, 2000, "Cr");
    SaveNew(7, "Owner's Loan", "L", 2, 300, "Cr");
    SaveNew(-1, "Suspense", "L", 0, 100, "Dr");
    account_ = NewAccount();
  }

  struct ListCall {
    int error = 0;
    Variant count;
    Variant a1;  // the by-reference array after the call
  };
  ListCall List(std::string_view method, std::vector<Variant> args, Variant a1 = {}) {
    args.insert(args.end(), {cn_, Variant(kY1), Variant(kY2), std::move(a1)});
    ListCall out;
    try {
      out.count = account_->Call(method, args);
    } catch (const AutomationError& e) {
      out.error = e.number();
    }
    out.a1 = args.back();
    return out;
  }
  ListCall WithId(int16_t group, const char* flag, std::string_view type, const char* level_flag,
                  int16_t level, const char* sort_by, Variant a1 = {}) {
    return List("Get_Accounts_With_Id",
                {Variant(group), Variant(flag), Variant(std::string(type)), Variant(level_flag),
                 Variant(level), Variant(sort_by)},
                std::move(a1));
  }
  ListCall WithDetails(const std::string& sql, Variant a1 = {}) {
    return List("Get_Accounts_With_Details", {Variant(sql)}, std::move(a1));
  }

  // The ids of a result array's objects; checks the array's shape on the way.
  static std::vector<int> Ids(const ListCall& r) {
    EXPECT_EQ(r.error, 0);
    const SafeArray& a = r.a1.array();
    EXPECT_EQ(a.lower, 0);
    EXPECT_EQ(a.items.size(), size_t(r.count.ToInt16()) + 1);
    EXPECT_TRUE(a.items.back().IsEmpty());
    std::vector<int> ids;
    for (size_t i = 0; i + 1 < a.items.size(); ++i)
      ids.push_back(AsDispatch(a.items[i])->Get("AccountId").ToInt16());
    return ids;
  }

  Ref<Dispatch> account_;
};

TEST_F(QueriesTest, AccountIsCreatedByClassIdAndProgIdWithItsIdentities) {
  Ref<Dispatch> a = db::NewAccountObject();
  const TypeInfo& t = a->Type();
  EXPECT_EQ(t.class_name, "clsAccount");
  EXPECT_EQ(t.interface_name, "_clsAccount");
  EXPECT_EQ(t.iid, Guid::FromLiteral("{449C31D1-898C-4461-B0C4-E3ACC1E0A2D3}"));
  EXPECT_EQ(CreateObject("ORVMasters.clsAccount")->Type().clsid, t.clsid);
  EXPECT_EQ(CreateObject("ORVMasters.clsAccountDetails")->Type().class_name, "clsAccountDetails");
}

TEST_F(QueriesTest, NameAndSignLookupsGiveTheColumnOrEmptyForAMissingAccount) {
  Ref<Dispatch> a = NewAccount();  // the queries use nothing of the object
  EXPECT_EQ(CallWithYear(*a, "Get_AccountName", {Variant(int16_t{7})}), Variant("Owner's Loan"));
  EXPECT_EQ(CallWithYear(*a, "Get_OpeningBalSign", {Variant(int16_t{6})}), Variant("Cr"));
  EXPECT_EQ(CallWithYear(*a, "Get_AccountName", {Variant(int16_t{99})}), Variant(""));
  EXPECT_EQ(CallWithYear(*a, "Get_OpeningBalSign", {Variant(int16_t{99})}), Variant(""));
  // The way the voucher components ask: by dispatch id on an object made by class id.
  EXPECT_EQ(db::AccountName(*db::NewAccountObject(), 4, cn_, kY1, kY2), "Cash");
}

// The voucher components' lookup (direct for the account master's own class) and the late-bound
// Get_AccountName give the same names and the same errors.
TEST_F(QueriesTest, NameLookupGivesTheSameByEitherPath) {
  ORV_SQLITE_ONLY();  // a relaxed table holding a Null name and a blob
  RelaxTable("ACC_MASTER");
  Exec(
      "Insert into ACC_MASTER_2008_2009 (AM_AccId, AM_AccName, AM_GrpFlag) values (51, Null, "
      "'N'), (52, '', 'N'), (53, X'4142', 'N')");
  struct Case {
    int16_t id;
    int16_t y1;
    Variant name;  // when no error
    int32_t error;
  };
  const Case kCases[] = {
      {7, kY1, Variant("Owner's Loan"), 0},
      {-1, kY1, Variant("Suspense"), 0},
      {99, kY1, Variant(""), 0},
      {52, kY1, Variant(""), 0},
      {53, kY1, Variant("AB"), 0},
      {51, kY1, Variant(), err::kInvalidUseOfNull},
      {7, 2009, Variant(), err::kDatabaseError},  // a year this file does not hold
  };
  Ref<Dispatch> direct = db::NewAccountObject();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.id);
    const int16_t y2 = int16_t(c.y1 + 1);
    const auto late = [&] {
      std::vector<Variant> args{Variant(c.id), cn_, Variant(c.y1), Variant(y2)};
      return account_->Call("Get_AccountName", args);
    };
    const auto lookup = [&] { return Variant(db::AccountName(*direct, c.id, cn_, c.y1, y2)); };
    if (c.error == 0) {
      EXPECT_EQ(late(), c.name);
      EXPECT_EQ(lookup(), c.name);
      continue;
    }
    for (const auto& call : {std::function<Variant()>(late), std::function<Variant()>(lookup)}) {
      try {
        call();
        ADD_FAILURE() << "no error";
      } catch (const AutomationError& e) {
        EXPECT_EQ(e.number(), c.error);
        // An engine error names the text with the key written in, as the lookup always ran it.
        if (c.error == err::kDatabaseError) {
          EXPECT_NE(e.description().find("where AM_AccId=7"), std::string::npos) << e.description();
        }
      }
    }
  }
  // Another object under the class id is asked by late binding: a details object has no
  // Get_AccountName.
  EXPECT_EQ(ErrorNumberOf([&] { db::AccountName(*NewDetails(), 7, cn_, kY1, kY2); }),
            err::kNoSuchMember);
}

TEST_F(QueriesTest, AccountsWithIdFiltersAndSorts) {
  static constexpr std::string_view kOddType("why?\0not", 8);
  struct Case {
    const char* what;
    int16_t group;
    const char* flag;
    std::string_view type;
    const char* level_flag;
    int16_t level;
    const char* sort_by;
    std::vector<int> ids;  // in order: the sort's, or the key's when there is none
  };
  const Case cases[] = {
      {"every posting account", 0, "L", "", "", 0, "", {-1, 4, 5, 6, 7}},
      {"a negative group adds no condition", -5, "L", "", "", 0, "", {-1, 4, 5, 6, 7}},
      {"members of one group", 3, "L", "", "", 0, "", {4, 5}},
      {"type with a quote in it", 0, "L", "Owner's funds", "", 0, "", {6, 7}},
      {"level comparison", 0, "L", "", "<=", 2, "", {-1, 6, 7}},
      {"level comparison with blanks around it", 0, "L", "", " <= ", 2, "", {-1, 6, 7}},
      {"groups at one level", 0, "G", "", "=", 2, "", {3}},
      {"groups at one level, blank after", 0, "G", "", "= ", 2, "", {3}},
      {"sorted by name, descending", 0, "L", "", "", 0, "AM_AccName DESC", {-1, 7, 4, 6, 5}},
      {"sorted by two columns", 0, "L", "Asset", "<>", 1, "AM_OpeningBal desc, AM_AccId", {5, 4}},
      {"sorted by a table-qualified column",
       0,
       "L",
       "",
       "",
       0,
       "ACC_MASTER_2008_2009.AM_AccName DESC",
       {-1, 7, 4, 6, 5}},
      {"sorted by a bracketed qualified column",
       0,
       "L",
       "",
       "",
       0,
       "[ACC_MASTER_2008_2009].[AM_OpeningBal], acc_master_2008_2009.AM_AccId",
       {-1, 7, 4, 5, 6}},
      {"no such flag", 0, "X", "", "", 0, "", {}},
      {"a quote cannot end the flag's literal", 0, "L' or '1'='1", "", "", 0, "", {}},
      {"type with a mark and a NUL in it", 0, "L", kOddType, "", 0, "", {-1}},
  };
  // A type that reaches the engine as a parameter only: its NUL would end the statement's text.
  {
    db::Recordset rs;
    rs.Open("Select * from ACC_MASTER_2008_2009 where AM_AccId=-1", cn_);
    rs.SetField("AM_AccType", Variant(std::string(kOddType)));
    rs.Update();
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ListCall r = WithId(c.group, c.flag, c.type, c.level_flag, c.level, c.sort_by);
    EXPECT_EQ(r.count, Variant(int16_t(c.ids.size())));
    // Without a sort the rows come in key order: -1 was inserted last.
    EXPECT_EQ(Ids(r), c.ids);
  }
}

TEST_F(QueriesTest, AccountsWithIdSetOnlyIdAndName) {
  const ListCall r = WithId(3, "L", "", "", 0, "AM_AccId", Variant("discarded"));
  ASSERT_EQ(Ids(r), (std::vector<int>{4, 5}));
  Ref<Dispatch> cash = AsDispatch(r.a1.array().items[0]);
  EXPECT_EQ(cash->Get("AccountName"), Variant("Cash"));
  EXPECT_EQ(cash->Get("GroupNo"), Variant(int16_t{0}));
  EXPECT_EQ(cash->Get("OpeningBalance"), Variant(0.0));
  EXPECT_EQ(cash->Get("AccountType"), Variant(""));
  EXPECT_EQ(AsDispatch(cash->Get("AD"))->Get("Address"), Variant(""));
}

TEST_F(QueriesTest, FragmentsThatAreNotAComparisonOrASortListAreRefused) {
  struct Case {
    const char* level_flag;
    const char* sort_by;
  };
  const Case cases[] = {
      {"=1 or 1=1", ""},
      {"==", ""},
      {"< =", ""},
      {" = 1 or 1=", ""},
      {"", "ACC_MASTER_2008_2009.AM_AccName.x"},
      {"", "ACC_MASTER_2008_2009 .AM_AccName"},
      {"", "ACC_MASTER_2008_2009.(AM_AccName)"},
      {"", "AM_AccName; Delete from ACC_MASTER_2008_2009"},
      {"", "1"},
      {"", "AM_AccName, (Select 1)"},
      {"", "AM_AccName DESC DESC"},
      {"", "AM_AccName --"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.level_flag) + "|" + c.sort_by);
    const ListCall r = WithId(0, "L", "", c.level_flag, 1, c.sort_by, Variant("untouched"));
    EXPECT_EQ(r.error, err::kUnsafeSqlFragment);
    EXPECT_EQ(r.a1, Variant("untouched"));
  }
  EXPECT_EQ(Count("ACC_MASTER_2008_2009"), 8);
}

TEST_F(QueriesTest, AccountsWithDetailsReadsEachAccountInFull) {
  const ListCall r = WithDetails(
      "Select AM_AccId, AM_AccName from ACC_MASTER_2008_2009 where AM_GrpNo=3 order by AM_AccId");
  ASSERT_EQ(Ids(r), (std::vector<int>{4, 5}));
  Ref<Dispatch> cash = AsDispatch(r.a1.array().items[0]);
  EXPECT_EQ(cash->Get("AccountType"), Variant("Asset"));
  EXPECT_EQ(cash->Get("LevelNo"), Variant(int16_t{3}));
  EXPECT_EQ(cash->Get("OpeningBalance"), Variant(500.0));
  EXPECT_EQ(AsDispatch(cash->Get("AD"))->Get("Address"), Variant("Till 1"));
  EXPECT_EQ(AsDispatch(cash->Get("AD"))->Get("AccountId"), Variant(int16_t{4}));

  // Without an ORDER BY the accounts come in key order (-1 was saved last).
  EXPECT_EQ(Ids(WithDetails("Select AM_AccId from ACC_MASTER_2008_2009 where AM_GrpFlag='L'")),
            (std::vector<int>{-1, 4, 5, 6, 7}));

  const ListCall none = WithDetails("Select AM_AccId from ACC_MASTER_2008_2009 where AM_AccId=99");
  EXPECT_EQ(none.count, Variant(int16_t{0}));
  EXPECT_EQ(Ids(none), std::vector<int>{});
}

// A caller's query runs with its own meaning: positional ORDER BY and GROUP BY refer to the
// caller's columns.
TEST_F(QueriesTest, AccountsWithDetailsKeepsPositionalReferences) {
  const std::pair<const char*, std::vector<int>> cases[] = {
      {"Select AM_AccId, AM_AccName from ACC_MASTER_2008_2009 where AM_GrpFlag='L' ORDER BY 2",
       {5, 6, 4, 7, -1}},
      {"Select AM_AccId from ACC_MASTER_2008_2009 where AM_GrpFlag='L' order by 1 desc",
       {7, 6, 5, 4, -1}},
      {"Select min(AM_AccId) as AM_AccId, AM_GrpNo from ACC_MASTER_2008_2009 where "
       "AM_GrpFlag='L' group by 2 order by 1",
       {-1, 4, 6}},
  };
  for (const auto& [sql, ids] : cases) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(Ids(WithDetails(sql)), ids);
  }
}

TEST_F(QueriesTest, AccountsWithDetailsRunsOnlyOneReadOnlyStatement) {
  struct Case {
    std::string sql;
    int error;
  };
  const Case cases[] = {
      {"Delete from ACC_MASTER_2008_2009", err::kUnsafeSqlFragment},
      {"Select AM_AccId from ACC_MASTER_2008_2009; Delete from ACC_MASTER_2008_2009",
       err::kUnsafeSqlFragment},
      {"Update ACC_MASTER_2008_2009 set AM_AccName='x' returning AM_AccId",
       err::kUnsafeSqlFragment},
      {"", err::kObjectClosed},  // no query, no recordset to count
      // Read-only to the engine, yet it runs ANALYZE and writes sqlite_stat1.
      {"Select AM_AccId from ACC_MASTER_2008_2009 where AM_GrpNo = 1 AND (SELECT count(*) FROM "
       "pragma_optimize) >= 0",
       err::kUnsafeSqlFragment},
      // Returns a memory address of the process.
      {"Select AM_AccId from ACC_MASTER_2008_2009 where fts3_tokenizer('simple') is not null",
       err::kUnsafeSqlFragment},
      {"Select value as AM_AccId from ORV_DATABASE", err::kUnsafeSqlFragment},
      {"Select rootpage as AM_AccId from sqlite_master", err::kUnsafeSqlFragment},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const ListCall r = WithDetails(c.sql, Variant("untouched"));
    // SQLite's catalogue and table-valued functions are no tables of the server: the error there
    // is the one for a table that does not exist, and nothing runs either.
    const bool sqlite_own =
        db::testing::OnServer() && (c.sql.find("sqlite_master") != std::string::npos ||
                                    c.sql.find("pragma_") != std::string::npos);
    EXPECT_EQ(r.error, sqlite_own ? err::kDatabaseError : c.error);
    EXPECT_EQ(r.a1, Variant("untouched"));
  }
  EXPECT_EQ(Count("ACC_MASTER_2008_2009 where AM_AccName='x'"), 0);
  EXPECT_EQ(Count("ACC_MASTER_2008_2009"), 8);
  // The file's own catalogue: no statistics table was written.
  if (!db::testing::OnServer()) {
    EXPECT_EQ(Count("sqlite_master where name like 'sqlite_stat%'"), 0);
  }
}

// A query without end stops: one with endless rows at the first row past 32,767 (error 6), one
// that never returns a row when the connection's CommandTimeout runs out. Neither touches the
// array, and the connection works on.
TEST_F(QueriesTest, AccountsWithDetailsStopsQueriesWithoutEnd) {
  const std::string endless_rows =
      "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM n) SELECT x AS AM_AccId FROM n";
  const ListCall rows = WithDetails(endless_rows, Variant("untouched"));
  EXPECT_EQ(rows.error, err::kOverflow);
  EXPECT_EQ(rows.a1, Variant("untouched"));

  AsDispatch(cn_)->Put("CommandTimeout", Variant(int32_t{1}));
  const ListCall endless = WithDetails(
      "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM n) SELECT count(*) AS AM_AccId "
      "FROM n",
      Variant("untouched"));
  EXPECT_EQ(endless.error, err::kQueryTimeout);
  EXPECT_EQ(endless.a1, Variant("untouched"));

  SaveNew(8, "Petty Cash", "L", 3, 10, "Dr");
  EXPECT_EQ(Ids(WithDetails("Select AM_AccId from ACC_MASTER_2008_2009 where AM_GrpNo=3 order by "
                            "1")),
            (std::vector<int>{4, 5, 8}));
}

// Front-ends' queries written in the original engine's dialect list the same accounts as their
// plain equivalents.
TEST_F(QueriesTest, AccountsWithDetailsTakesTheOriginalDialect) {
  struct Case {
    const char* sql;
    std::vector<int> ids;  // in the query's order
  };
  const Case cases[] = {
      {"Select AM_AccId from ACC_MASTER_2008_2009 where AM_GrpFlag = \"l\" and AM_AccName Like "
       "\"c*\" order by AM_AccId",
       {4, 6}},
      {"Select Top 2 AM_AccId from [ACC_MASTER_2008_2009] where AM_GrpFlag = 'L' order by "
       "AM_OpeningBal desc",
       {6, 5}},
      {"Select AM_AccId from ACC_MASTER_2008_2009 where IIf(AM_OpeningBalSign = \"CR\", "
       "-AM_OpeningBal, AM_OpeningBal) < 0 order by 1",
       {6, 7}},
      {"Select m.AM_AccId from (ACC_MASTER_2008_2009 as m inner join ACC_DETAILS_2008_2009 as d "
       "on d.AD_AccId = m.AM_AccId) where d.AD_Address Like 'Till #'",
       {4}},
      {"Select DistinctRow AM_AccId, AM_AccName from ACC_MASTER_2008_2009 where AM_GrpNo In "
       "(Select AM_AccId from ACC_MASTER_2008_2009 where AM_AccName = 'ASSETS')",
       {3}},
      {"Select AM_AccId from ACC_MASTER_2008_2009 where Len(AM_AccName) & '' = '4' and "
       "AM_AccId Mod 2 = 1 order by AM_AccName",
       {5}},
      // Plain SQL, as before.
      {"Select * from ACC_MASTER_2008_2009 where AM_AccId > 0 and AM_GrpFlag='L' order by "
       "AM_AccName",
       {5, 6, 4, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const ListCall r = WithDetails(c.sql);
    ASSERT_EQ(r.error, 0);
    EXPECT_EQ(Ids(r), c.ids);
  }
  // What the translation does not cover is refused before anything runs, leaving a1 as it was.
  for (const char* refused : {"Select AM_AccId from ACC_MASTER_2008_2009 where Foo(AM_AccId)",
                              "Select AM_AccId from ACC_MASTER_2008_2009 where AM_AccId = ?",
                              "Select AM_AccId into X from ACC_MASTER_2008_2009"}) {
    SCOPED_TRACE(refused);
    const ListCall r = WithDetails(refused, Variant("untouched"));
    EXPECT_EQ(r.error, err::kUnsafeSqlFragment);
    EXPECT_EQ(r.a1, Variant("untouched"));
  }
}

TEST_F(QueriesTest, AFailingRowLeavesTheObjectsStoredSoFar) {
  ORV_SQLITE_ONLY();
  // A query without AM_AccId fails at its first row, after storing that row's object.
  const ListCall r =
      WithDetails("Select AM_AccName from ACC_MASTER_2008_2009 where AM_GrpFlag='L'");
  EXPECT_EQ(r.error, err::kItemNotFound);
  ASSERT_EQ(r.a1.array().items.size(), 6u);
  EXPECT_EQ(r.a1.array().items[0].type(), VarType::Object);
  EXPECT_TRUE(r.a1.array().items[1].IsEmpty());

  // A Null name fails the name lookup and the list at its row.
  RelaxTable("ACC_MASTER");
  Exec(
      "Insert into ACC_MASTER_2008_2009 (AM_AccId, AM_AccName, AM_GrpFlag) values (50, 'Named', "
      "'N'), (51, Null, 'N')");
  const ListCall n = WithId(0, "N", "", "", 0, "AM_AccId");
  EXPECT_EQ(n.error, err::kInvalidUseOfNull);
  const auto& items = n.a1.array().items;
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(AsDispatch(items[0])->Get("AccountName"), Variant("Named"));
  EXPECT_EQ(AsDispatch(items[1])->Get("AccountId"), Variant(int16_t{51}));
  EXPECT_TRUE(items[2].IsEmpty());
  EXPECT_EQ(
      ErrorNumberOf([&] { CallWithYear(*account_, "Get_AccountName", {Variant(int16_t{51})}); }),
      err::kInvalidUseOfNull);
}

TEST_F(QueriesTest, AccountSumAddsOpeningBalancesOfPostingAccountsWithTheSign) {
  const std::pair<const char*, double> cases[] = {
      {"Dr", 2000},  // Cash and Bank; not the group, not the account with a negative id
      {"Cr", 2300},
      {"Nil", 0},
      {"Dr' or 'x'='x", 0},
  };
  for (const auto& [sign, sum] : cases)
    EXPECT_EQ(CallWithYear(*account_, "Get_AccountSum", {Variant(sign)}), Variant(sum)) << sign;
}

}  // namespace
}  // namespace orv::masters::testing
