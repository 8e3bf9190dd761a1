// The PostgreSQL engine: URIs, the error table and the statement rewriting without a server; the
// year schema, opening, statements, transactions, caller queries and a lost server against the
// server that ORV_TEST_PG_URI names (tools/dev test starts a throwaway one). Without it those
// tests skip and say why.
#include "engine/postgres.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "engine/postgres_schema.h"
#include "engine/postgres_sql.h"
#include "error_of.h"
#include "orv/db/connection.h"
#include "orv/db/schema.h"

namespace orv::db {
namespace {

// ---- Without a server ----------------------------------------------------------------------

TEST(PostgresUri, ValidatedByLibpqWithPasswordsRefusedAndNeverShown) {
  struct Case {
    const char* uri;
    int number;            // 0: accepted
    const char* mentions;  // in the message
  } cases[] = {
      {"postgresql://orv@/orvtest?host=/tmp/x", 0, ""},
      {"postgres://orv@db.example:5433/orvtest?sslmode=require&connect_timeout=3", 0, ""},
      {"POSTGRESQL://orv@/orvtest", 0, ""},
      {"postgresql://orv@/orvtest?hots=/tmp/x", 3001, "hots"},
      {"postgresql://orv@/orvtest?sslmode=sometimes", 0, ""},  // libpq judges values on connect
      {"postgresql://orv:Sekrit99@/orvtest", 3001, "PGPASSWORD"},
      {"postgresql://orv@/orvtest?password=Sekrit99", 3001, "PGPASSWORD"},
      {"mysql://orv@/orvtest", 3001, "not a PostgreSQL URI"},
      {"postgresql://orv@[::1/orvtest", 3001, "not valid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    const std::string text = ErrorTextOf([&] { pg::ValidateUri(c.uri); });
    EXPECT_EQ(ErrorNumberOf([&] { pg::ValidateUri(c.uri); }), c.number);
    EXPECT_NE(text.find(c.mentions), std::string::npos) << text;
    EXPECT_EQ(text.find("Sekrit99"), std::string::npos) << text;
  }
}

TEST(PostgresUri, MaskHidesEveryPassword) {
  struct Case {
    const char* uri;
    const char* masked;
  } cases[] = {
      {"postgresql://orv:pw@host/db", "postgresql://orv:***@host/db"},
      {"postgresql://orv:p%40w@host:5/db?x=1", "postgresql://orv:***@host:5/db?x=1"},
      {"postgresql://orv@host/db?password=pw&sslmode=off",
       "postgresql://orv@host/db?password=***&sslmode=off"},
      {"postgresql://orv@host/db?sslmode=off&password=pw#acme_1_2",
       "postgresql://orv@host/db?sslmode=off&password=***#acme_1_2"},
      {"postgresql://orv@/db?host=/tmp/a:b@c", "postgresql://orv@/db?host=/tmp/a:b@c"},
      {"postgresql://host/db", "postgresql://host/db"},
  };
  for (const Case& c : cases) EXPECT_EQ(pg::MaskUri(c.uri), c.masked) << c.uri;
}

TEST(PostgresUri, YearLocationsAndSchemaNames) {
  EXPECT_EQ(YearDatabaseFile("postgresql://orv@/orvtest?host=/tmp/x", "Acme", 2008, 2009).string(),
            "postgresql://orv@/orvtest?host=/tmp/x#acme_2008_2009");
  const pg::YearLocation at = pg::SplitYearLocation("postgres://h/db?a=1#acme_2008_2009");
  EXPECT_EQ(at.uri, "postgres://h/db?a=1");
  EXPECT_EQ(at.schema, "acme_2008_2009");
  EXPECT_EQ(pg::YearSchemaName("ACME", -1, 0), "acme_-1_0");
  EXPECT_EQ(pg::YearSchemaName("Ä Co", 2008, 2009), "Ä co_2008_2009");
  EXPECT_EQ(ErrorNumberOf([] { pg::YearSchemaName("", 2008, 2009); }), 3001);
  // The server keeps 63 bytes of a name: a longer one would be cut, naming another schema.
  EXPECT_EQ(ErrorNumberOf([] { pg::YearSchemaName(std::string(54, 'a'), 2008, 2009); }), 3001);
  EXPECT_EQ(ErrorNumberOf([] { pg::YearSchemaName(std::string(53, 'a'), 2008, 2009); }), 0);
}

TEST(PostgresErrors, SqlStatesMapToTheNumbersCallersKnow) {
  struct Case {
    const char* state;
    int number;
    pg::ErrorKind kind;
  } cases[] = {
      {"23505", 3022, pg::ErrorKind::kPlain}, {"23502", 3022, pg::ErrorKind::kPlain},
      {"23514", 3022, pg::ErrorKind::kPlain}, {"40001", 3218, pg::ErrorKind::kRetry},
      {"40P01", 3218, pg::ErrorKind::kRetry}, {"57014", 3234, pg::ErrorKind::kPlain},
      {"28P01", 3031, pg::ErrorKind::kPlain}, {"28000", 3151, pg::ErrorKind::kLost},
      {"3F000", 3024, pg::ErrorKind::kPlain}, {"08006", 3151, pg::ErrorKind::kLost},
      {"08001", 3151, pg::ErrorKind::kLost},  {"57P01", 3151, pg::ErrorKind::kLost},
      {"22003", 6, pg::ErrorKind::kPlain},    {"25006", 3002, pg::ErrorKind::kPlain},
      {"XX000", 3000, pg::ErrorKind::kPlain}, {"42601", 3000, pg::ErrorKind::kPlain},
  };
  for (const Case& c : cases) {
    const pg::MappedError m = pg::MapSqlState(c.state);
    EXPECT_EQ(m.number, c.number) << c.state;
    EXPECT_EQ(m.kind, c.kind) << c.state;
  }
}

TEST(PostgresSql, ComponentTextsAsTheServerReadsThem) {
  struct Case {
    const char* in;
    const char* out;
    int parameters;
  } cases[] = {
      {"Select * from ACC_MASTER_2008_2009 where AM_AccId=?",
       "Select * from ACC_MASTER_2008_2009 where AM_AccId=$1", 1},
      {"select ?2, ?, ?1", "select $2, $3, $1", 3},
      {"Select [AM_AccName] from \"Acc_Master_2008_2009\"",
       "Select \"am_accname\" from \"acc_master_2008_2009\"", 0},
      {"select 'it''s ? \"X\" [y]' -- ? \"Z\"\n", "select 'it''s ? \"X\" [y]' -- ? \"Z\"\n", 0},
      {"SELECT rowid, _rowid_ FROM t", "SELECT orv_rowid, orv_rowid FROM t", 0},
      {"select ifnull(a, 0), 1e5 from t;  ", "select coalesce(a, 0), 1e5 from t", 0},
      {"select \"a\"\"b\"", "select \"a\"\"b\"", 0},
  };
  for (const Case& c : cases) {
    const pg::ServerSql s = pg::TranslateSql(c.in);
    EXPECT_EQ(s.text, c.out) << c.in;
    EXPECT_EQ(s.parameters, c.parameters) << c.in;
  }
  EXPECT_EQ(ErrorNumberOf([] { pg::TranslateSql("select 1; delete from t"); }), 3142);
  EXPECT_EQ(ErrorNumberOf([] { pg::TranslateSql("select \"open"); }), 3000);
}

// ---- Against a server ----------------------------------------------------------------------

const char* ServerUri() {
  const char* uri = std::getenv("ORV_TEST_PG_URI");
  return uri && *uri ? uri : nullptr;
}

#define REQUIRE_SERVER()                                                                \
  if (!ServerUri())                                                                     \
    GTEST_SKIP() << "ORV_TEST_PG_URI is not set: no PostgreSQL server to test against " \
                    "(tools/dev test starts one)";

// The same URI as another role of the test cluster ("orv@" becomes "<role>@").
std::string AsRole(const std::string& uri, const std::string& role) {
  std::string out = uri;
  const size_t at = out.find("orv@");
  if (at != std::string::npos) out.replace(at, 4, role + "@");
  return out;
}

// A year schema of its own per test, dropped afterwards, and an engine open on it.
class PostgresYear : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_SERVER();
    uri_ = ServerUri();
    short_ = "T" + std::to_string(::getpid()) + "_" + std::to_string(++counter_) +
             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    short_ = short_.substr(0, 40);
    location_ = YearDatabaseFile(uri_, short_, 2008, 2009).string();
    schema_ = pg::SplitYearLocation(location_).schema;
    CreateYearDatabase(location_, 2008, 2009);
    admin_ = pg::Connect(uri_);
    engine_ = OpenPostgresEngine(location_, "");
  }
  void TearDown() override {
    engine_.reset();
    if (admin_)
      for (const std::string& s : {schema_, other_schema_})
        if (!s.empty())
          pg::Exec(admin_.get(), "DROP SCHEMA IF EXISTS " + pg::QuoteIdent(s) + " CASCADE");
  }

  int64_t Count(const std::string& table_and_where) {
    pg::ResultPtr r = pg::Exec(
        admin_.get(), "SELECT count(*) FROM " + pg::QuoteIdent(schema_) + "." + table_and_where);
    return std::stoll(PQgetvalue(r.get(), 0, 0));
  }

  // Inserts a voucher leg through the engine's prepared statement.
  void AddLeg(Engine& e, int id, int entry, double amount) {
    auto s = e.Prepare(
        "Insert into VOUCHERS_2008_2009 (V_Id, V_EntryNo, V_AccId, V_Amt) values "
        "(?, ?, 1, ?)",
        true);
    s->Bind(1, Variant(int16_t(id)), ColumnType::kInt16);
    s->Bind(2, Variant(int16_t(entry)), ColumnType::kInt16);
    s->Bind(3, Variant(amount), ColumnType::kDouble);
    e.Execute(*s);
  }

  static inline int counter_ = 0;
  std::string uri_, short_, location_, schema_, other_schema_;
  pg::ConnPtr admin_;
  std::unique_ptr<Engine> engine_;
};

// A year schema made before the dialect's functions existed gets them when it is next opened,
// and a caller's query in the dialect then runs on it.
TEST_F(PostgresYear, ASchemaWithoutTheDialectFunctionsGetsThemAtOpen) {
  engine_.reset();
  const auto functions = [&] {
    pg::ResultPtr r = pg::ExecParams(admin_.get(),
                                     "SELECT count(*) FROM pg_proc p JOIN pg_namespace n ON n.oid "
                                     "= p.pronamespace WHERE n.nspname = $1 AND p.proname LIKE "
                                     "'orv\\_%'",
                                     {schema_});
    return std::stoll(PQgetvalue(r.get(), 0, 0));
  };
  const int64_t made = functions();
  ASSERT_GT(made, 20);
  pg::Exec(admin_.get(), "DROP FUNCTION " + pg::QuoteIdent(schema_) + ".orv_dialect_v1(), " +
                             pg::QuoteIdent(schema_) + ".orv_like(text, text)");
  ASSERT_EQ(functions(), made - 2);
  engine_ = OpenPostgresEngine(location_, "");
  EXPECT_EQ(functions(), made);
  AddLeg(*engine_, 7, 1, 100);
  CallerRules rules;
  rules.tables.push_back("VOUCHERS_2008_2009");
  auto s = engine_->PrepareCaller(
      TranslateDialect("Select V_Id from VOUCHERS_2008_2009 where V_Id & '' Like '#'",
                       SqlTarget::kPostgres),
      rules);
  s->Enter();
  ASSERT_TRUE(s->Step());
  EXPECT_EQ(s->Value(0, s->Column(0).type), Variant(int16_t{7}));
  EXPECT_FALSE(s->Step());
  s->Leave();
}

TEST_F(PostgresYear, CreatedSchemaPassesItsCheckAndIsNotMadeTwice) {
  const CheckReport report = CheckYearDatabase(location_);
  for (const std::string& p : report.problems) ADD_FAILURE() << p;
  EXPECT_TRUE(report.ok);
  ASSERT_EQ(report.row_counts.size(), YearTables().size());
  for (const auto& [table, rows] : report.row_counts) EXPECT_EQ(rows, 0) << table;
  EXPECT_EQ(ErrorNumberOf([&] { CreateYearDatabase(location_, 2008, 2009); }), 3204);
  EXPECT_EQ(ErrorNumberOf([&] { CreateYearDatabase(location_, 2008, 2009, 0u); }), 3001);
}

TEST_F(PostgresYear, CheckFindsWhatIsMissingOrWrong) {
  const std::string q = pg::QuoteIdent(schema_) + ".";
  pg::Exec(admin_.get(), "DROP INDEX " + q + "\"acc_master_2008_2009_key1\"");
  pg::Exec(admin_.get(), "ALTER TABLE " + q + "items_2008_2009 ALTER im_itemname TYPE text");
  pg::Exec(admin_.get(), "ALTER TABLE " + q + "stock_2008_2009 DROP COLUMN s_qty");
  const CheckReport report = CheckYearDatabase(location_);
  EXPECT_FALSE(report.ok);
  std::string all;
  for (const std::string& p : report.problems) all += p + "\n";
  EXPECT_NE(all.find("missing unique key acc_master_2008_2009 (AM_AccId)"), std::string::npos)
      << all;
  EXPECT_NE(all.find("items_2008_2009.im_itemname is text, not citext"), std::string::npos) << all;
  EXPECT_NE(all.find("missing column stock_2008_2009.s_qty"), std::string::npos) << all;
  // The recording function of the altered table still names the dropped column.
  EXPECT_NE(all.find("function orv_audit_stock_2008_2009 is not as the audit trail makes it"),
            std::string::npos)
      << all;
  EXPECT_EQ(report.problems.size(), 4u) << all;
}

TEST_F(PostgresYear, OpenRefusesWhatIsNotItsYearAndCreatesNothing) {
  // A schema holding another year pair than its name gives.
  other_schema_ = pg::YearSchemaName(short_, 2009, 2010);
  pg::Exec(admin_.get(), "ALTER SCHEMA " + pg::QuoteIdent(schema_) + " RENAME TO " +
                             pg::QuoteIdent(other_schema_));
  std::swap(schema_, other_schema_);
  const std::string renamed = YearDatabaseFile(uri_, short_, 2009, 2010).string();
  ::setenv("PGPASSWORD", "wrong", 1);
  struct Case {
    std::string what, location;
    int number;
  } cases[] = {
      {"missing schema", location_, 3024},
      {"another year pair", renamed, 3343},
      {"unknown parameter", uri_ + "&colour=blue#x_1_2", 3001},
      {"no such database",
       pg::JoinYearLocation(
           uri_.substr(0, uri_.find("/orvtest")) + "/nosuchdb" + uri_.substr(uri_.find("?")),
           schema_),
       3024},
      {"wrong password", AsRole(location_, "orv_pw"), 3031},
      {"no server", "postgresql://orv@/orvtest?host=/nonexistent#x_2008_2009", 3151},
      {"no schema named", uri_, 3001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = ErrorTextOf([&] { OpenPostgresEngine(c.location, ""); });
    EXPECT_EQ(ErrorNumberOf([&] { OpenPostgresEngine(c.location, ""); }), c.number) << text;
    EXPECT_EQ(text.find("wrong"), std::string::npos) << text;
  }
  ::unsetenv("PGPASSWORD");
  const std::string missing = pg::YearSchemaName(short_, 2008, 2009);
  pg::ResultPtr r =
      pg::ExecParams(admin_.get(), "SELECT 1 FROM pg_namespace WHERE nspname = $1", {missing});
  EXPECT_EQ(PQntuples(r.get()), 0) << "an open created the missing schema";
}

TEST_F(PostgresYear, ValuesRoundTripWithTheDefinitionsNamesAndCaseFreeTexts) {
  auto ins = engine_->Prepare(
      "Insert into ACC_MASTER_2008_2009 (AM_AccId, AM_AccName, AM_OpeningBal, AM_LevelNo, "
      "AM_AccType) values (?, ?, ?, 1, 'L')",
      true);
  ins->Bind(1, Variant(int16_t(15)), ColumnType::kInt16);
  ins->Bind(2, Variant("Cash in Hand"), ColumnType::kText);
  ins->Bind(3, Variant(0.1 + 0.2), ColumnType::kDouble);
  EXPECT_EQ(engine_->Execute(*ins).changed, 1);
  EXPECT_GT(engine_->LastInsertRowId(), 0);
  auto v = engine_->Prepare(
      "Insert into VOUCHERS_2008_2009 values (1, 15, ?, 10.5, 'D', 'R', 1, NULL, NULL, NULL, "
      "NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, ?, 0, 0, NULL, NULL, NULL, NULL, "
      "NULL)",
      false);
  v->Bind(1, Variant(MakeDate({2008, 4, 1, 9, 30, 0})), ColumnType::kDate);
  v->Bind(2, Variant(true), ColumnType::kBool);
  engine_->Execute(*v);

  // SELECT * hides the row id; names are spelled as the definitions spell them; a text compares
  // without regard to case, in = and in LIKE.
  auto s = engine_->Prepare(
      "Select * from ACC_MASTER_2008_2009 where AM_AccName = 'CASH IN HAND' and AM_AccName like "
      "'cash%'",
      true);
  ASSERT_TRUE(s->Step());
  ASSERT_EQ(s->ColumnCount(), int(YearTables()[0].columns.size()));
  EXPECT_EQ(s->Column(0).name, "AM_AccId");
  EXPECT_EQ(s->Column(0).table, "ACC_MASTER_2008_2009");
  EXPECT_EQ(s->Column(0).type, ColumnType::kInt16);
  EXPECT_EQ(s->Value(0, ColumnType::kInt16).type(), VarType::Int16);
  EXPECT_EQ(s->Value(0, ColumnType::kInt16).int16(), 15);
  EXPECT_EQ(s->Value(1, ColumnType::kText).text(), "Cash in Hand");
  EXPECT_EQ(s->Value(3, ColumnType::kDouble).dbl(), 0.1 + 0.2);  // exactly, not to 15 digits
  EXPECT_TRUE(s->IsNull(2));
  EXPECT_FALSE(s->Step());

  auto d = engine_->Prepare("Select V_Date, V_VchFlag, V_Cleared from VOUCHERS_2008_2009", true);
  ASSERT_TRUE(d->Step());
  EXPECT_EQ(d->Column(0).type, ColumnType::kDate);
  EXPECT_EQ(FormatDate(d->Value(0, d->Column(0).type).ToDate()), "2008-04-01 09:30:00");
  EXPECT_EQ(d->Column(1).type, ColumnType::kBool);
  EXPECT_TRUE(d->Value(1, ColumnType::kBool).boolean());
  EXPECT_FALSE(d->Value(2, ColumnType::kBool).boolean());

  // An editable query gets the row id as a last column, and a row is found by it.
  const std::string editable =
      engine_->SelectWithRowId("Select AM_AccId from ACC_MASTER_2008_2009");
  auto e = engine_->Prepare(editable, false);
  ASSERT_TRUE(e->Step());
  ASSERT_EQ(e->ColumnCount(), 2);
  const int64_t rowid = e->Int64(1);
  auto u = engine_->Prepare("Update ACC_MASTER_2008_2009 set AM_Alias='x' where " +
                                std::string(engine_->RowIdColumn()) + "=?",
                            false);
  u->BindInt64(1, rowid);
  EXPECT_EQ(engine_->Execute(*u).changed, 1);

  // Values a column cannot hold, and a duplicate key differing only in case.
  auto bad = engine_->Prepare("Update ACC_MASTER_2008_2009 set AM_GrpNo=?", false);
  bad->BindInt64(1, 40000);
  EXPECT_EQ(ErrorNumberOf([&] { engine_->Execute(*bad); }), 6);
  EXPECT_EQ(ErrorNumberOf([&] { bad->BindDouble(1, HUGE_VAL); }), 6);
  auto dup = engine_->Prepare(
      "Insert into ITEMS_2008_2009 (IM_ItemId, IM_ItemName) values (?, 'Shirt')", true);
  dup->BindInt64(1, 1);
  engine_->Execute(*dup);
  dup->Reset(true);
  dup->BindInt64(1, 1);
  EXPECT_EQ(ErrorNumberOf([&] { engine_->Execute(*dup); }), 3022);
  EXPECT_EQ(Count("items_2008_2009"), 1);
}

TEST_F(PostgresYear, SavepointRollbackKeepsTheRestOfTheTransaction) {
  engine_->Begin(true);
  AddLeg(*engine_, 1, 1, 100);
  engine_->Savepoint("unit");
  AddLeg(*engine_, 1, 2, -100);
  // A failed statement inside the savepoint is undone with it; the transaction goes on. Until
  // then the server refuses every statement, and says why.
  EXPECT_EQ(ErrorNumberOf([&] { AddLeg(*engine_, 1, 2, -100); }), 3022);
  EXPECT_NE(ErrorTextOf([&] { AddLeg(*engine_, 3, 1, 1); }).find("rolled back"), std::string::npos);
  engine_->RollbackTo("unit");
  engine_->Release("unit");
  AddLeg(*engine_, 2, 1, 50);
  EXPECT_EQ(Count("vouchers_2008_2009"), 0) << "seen before the commit";
  engine_->Commit();
  EXPECT_EQ(Count("vouchers_2008_2009"), 2);
  EXPECT_EQ(Count("vouchers_2008_2009 where v_id = 1"), 1);

  // The same through statement texts run by Execute, as a caller's Execute gives them.
  for (const char* sql : {"SAVEPOINT outer_sp", "Delete from VOUCHERS_2008_2009",
                          "ROLLBACK TO outer_sp", "RELEASE outer_sp"})
    engine_->Execute(*engine_->Prepare(sql, false));
  EXPECT_FALSE(engine_->InTransaction());
  EXPECT_EQ(Count("vouchers_2008_2009"), 2);
  engine_->Execute(*engine_->Prepare("BEGIN", false));
  EXPECT_TRUE(engine_->InTransaction());
  engine_->Execute(*engine_->Prepare("Delete from VOUCHERS_2008_2009 where V_Id = 2", false));
  engine_->Execute(*engine_->Prepare("COMMIT", false));
  EXPECT_EQ(Count("vouchers_2008_2009"), 1);
}

TEST_F(PostgresYear, AServerEndingTheSessionMidUnitLeavesNothingWritten) {
  auto pid = engine_->Prepare("Select pg_backend_pid()", false);
  ASSERT_TRUE(pid->Step());
  const std::string backend = std::to_string(pid->Int64(0));
  engine_->Begin(true);
  AddLeg(*engine_, 7, 1, 100);
  AddLeg(*engine_, 7, 2, -60);
  // Another session ends ours between two legs, as a server shutting down or an administrator
  // would.
  pg::ExecParams(admin_.get(), "SELECT pg_terminate_backend($1::int)", {backend});
  const std::string text = ErrorTextOf([&] { AddLeg(*engine_, 7, 3, -40); });
  EXPECT_EQ(ErrorNumberOf([&] { AddLeg(*engine_, 7, 3, -40); }), 3151);
  EXPECT_NE(text.find("PostgreSQL server"), std::string::npos) << text;
  EXPECT_EQ(ErrorNumberOf([&] { engine_->Commit(); }), 3151);
  EXPECT_NO_THROW(engine_->Rollback());
  EXPECT_FALSE(engine_->InTransaction());
  EXPECT_EQ(Count("vouchers_2008_2009"), 0);
  // A new connection works.
  engine_ = OpenPostgresEngine(location_, "");
  AddLeg(*engine_, 7, 1, 1);
  EXPECT_EQ(Count("vouchers_2008_2009"), 1);
}

TEST_F(PostgresYear, WritersOfOneYearTakeTurnsAndALongWaitIsReported) {
  auto second = OpenPostgresEngine(location_, "");
  engine_->Begin(true);
  AddLeg(*engine_, 1, 1, 100);
  ::setenv("ORV_LOCK_WAIT", "0.2", 1);
  EXPECT_EQ(ErrorNumberOf([&] { second->Begin(true); }), 3218);
  EXPECT_FALSE(second->InTransaction());
  ::unsetenv("ORV_LOCK_WAIT");
  // The second writer waits for the first one's commit, then sees its rows.
  std::atomic<bool> began{false};
  std::thread t([&] {
    second->Begin(true);
    began = true;
    AddLeg(*second, 1, 2, -100);
    second->Commit();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(began.load());
  AddLeg(*engine_, 2, 1, 5);
  engine_->Commit();
  t.join();
  EXPECT_EQ(Count("vouchers_2008_2009"), 3);
  // Readers never wait for the lock.
  engine_->Begin(true);
  auto r = second->Prepare("Select count(*) from VOUCHERS_2008_2009", true);
  ASSERT_TRUE(r->Step());
  EXPECT_EQ(r->Int64(0), 3);
  engine_->Rollback();
}

TEST_F(PostgresYear, CallerQueriesReadOnlyTheYearWithinTheirBudget) {
  AddLeg(*engine_, 1, 1, 100);
  CallerRules rules;
  for (const TableDef& t : YearTables())
    rules.tables.push_back(std::string(t.base_name) + "_2008_2009");
  rules.budget = std::chrono::milliseconds(300);
  struct Case {
    const char* sql;
    int number;
  } cases[] = {
      {"Select V_Id, V_Amt from VOUCHERS_2008_2009 where V_Amt > 10", 0},
      {"Select * from ORV_DATABASE", 3002},
      {"Select relname from pg_class", 3002},
      {"Select * from generate_series(1, 3)", 3002},
      {"Select count(*), max(V_Amt), lower(V_Remarks) from VOUCHERS_2008_2009 group by 3", 0},
      {"Select pg_advisory_lock(1) from VOUCHERS_2008_2009", 3002},
      {"Select \"PG_TERMINATE_BACKEND\" (V_Id) from VOUCHERS_2008_2009", 3002},
      {"Select set_config('statement_timeout', '0', false)", 3002},
      {"Select V_Id from VOUCHERS_2008_2009 where V_Remarks = 'pg_sleep(5)'", 0},
      {"Delete from VOUCHERS_2008_2009", 3002},
      {"Select V_Id from VOUCHERS_2008_2009; Delete from VOUCHERS_2008_2009", 3142},
      // A WITH query reads; one that writes is stopped by the read-only span, and a common
      // table's column list is no call.
      {"With n(x) AS (Select V_Id from VOUCHERS_2008_2009) Select x from n", 0},
      {"With gone AS (Delete from VOUCHERS_2008_2009 returning V_Id) Select * from gone", 3002},
      {"With n(x) AS (Select 1) Select pg_sleep(x) from n", 3002},
      // The dialect's functions made in the year's schema may be called; SQLite's are none of
      // the server's.
      {"Select orv_left(V_Remarks, 2), orv_like(V_Remarks, '*') from VOUCHERS_2008_2009", 0},
      {"Select V_Id from VOUCHERS_2008_2009 where orv_sleep(1) = 0", 3002},
  };
  engine_->Begin(true);  // a caller's transaction, which every case leaves usable
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const int number = ErrorNumberOf([&] {
      auto s = engine_->PrepareCaller(c.sql, rules);
      s->Enter();
      while (s->Step()) {
      }
      s->Leave();
    });
    EXPECT_EQ(number, c.number);
    EXPECT_TRUE(engine_->InTransaction());
  }
  // A query past its budget is stopped (a thousand rows joined three times are a billion).
  engine_->Commit();
  pg::Exec(admin_.get(), "INSERT INTO " + pg::QuoteIdent(schema_) +
                             ".vouchers_2008_2009 (v_id, v_entryno) SELECT n, 2 FROM "
                             "generate_series(1, 1000) n");
  engine_->Begin(true);
  auto slow = engine_->PrepareCaller(
      "Select count(*) from VOUCHERS_2008_2009 a, VOUCHERS_2008_2009 b, VOUCHERS_2008_2009 c "
      "where a.V_EntryNo + b.V_EntryNo + c.V_EntryNo > 0",
      rules);
  slow->Enter();
  EXPECT_EQ(ErrorNumberOf([&] { slow->Step(); }), 3234);
  slow->Leave();
  AddLeg(*engine_, 2, 1, 1);
  engine_->Commit();
  EXPECT_EQ(Count("vouchers_2008_2009"), 1002);
}

// Years made at once in a fresh database: the first ones race to add the citext extension, and
// two makers of one year race to make its schema. Every distinct year is made, whole, and of the
// two makers of one year exactly one succeeds while the other is told it exists.
TEST(PostgresYears, MadeAtOnceInAFreshDatabaseAllComeOutWhole) {
  REQUIRE_SERVER();
  const std::string uri = ServerUri();
  const std::string db = "orvrace_" + std::to_string(::getpid());
  const size_t path = uri.find("/orvtest?");
  if (path == std::string::npos) GTEST_SKIP() << "not the throwaway cluster's URI: " << uri;
  std::string fresh = uri;
  fresh.replace(path, 9, "/" + db + "?");
  pg::ConnPtr admin = pg::Connect(AsRole(uri, "postgres"));
  pg::Exec(admin.get(), "DROP DATABASE IF EXISTS " + db + " WITH (FORCE)");
  pg::Exec(admin.get(), "CREATE DATABASE " + db + " OWNER orv");

  const char* names[] = {"Alpha", "Beta", "Gamma", "Delta", "Same", "Same"};
  std::atomic<int> made{0}, exists{0}, other{0};
  std::vector<std::thread> makers;
  for (const char* name : names)
    makers.emplace_back([&, name] {
      const int number = ErrorNumberOf(
          [&] { CreateYearDatabase(YearDatabaseFile(fresh, name, 2008, 2009), 2008, 2009); });
      (number == 0 ? made : number == 3204 ? exists : other)++;
    });
  for (std::thread& t : makers) t.join();
  EXPECT_EQ(made.load(), 5);
  EXPECT_EQ(exists.load(), 1);
  EXPECT_EQ(other.load(), 0);
  for (const char* name : {"Alpha", "Beta", "Gamma", "Delta", "Same"}) {
    const CheckReport report = CheckYearDatabase(YearDatabaseFile(fresh, name, 2008, 2009));
    EXPECT_TRUE(report.ok) << name;
    for (const std::string& p : report.problems) ADD_FAILURE() << name << ": " << p;
  }
  pg::Exec(admin.get(), "DROP DATABASE " + db + " WITH (FORCE)");
}

}  // namespace
}  // namespace orv::db
