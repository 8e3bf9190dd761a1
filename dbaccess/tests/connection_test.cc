#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>

#include "orv/db/connection_string.h"
#include "orv/db/recordset.h"
#include "orv/db/unit.h"
#include "scoped_env.h"
#include "test_support.h"

namespace orv::db::testing {
namespace {

using ConnectionTest = YearDatabaseTest;

using orv::testing::ScopedEnv;

// A plain engine connection to the file, behind the components' backs.
struct RawDb {
  explicit RawDb(const std::filesystem::path& file) {
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  }
  ~RawDb() { sqlite3_close_v2(db); }
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;
  // The first column of the first row of `sql` as text ("" for none).
  std::string Text(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sql;
    std::string out;
    if (sqlite3_step(s) == SQLITE_ROW && sqlite3_column_text(s, 0))
      out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
    return out;
  }
  void Exec(const std::string& sql) {
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sql << ": " << sqlite3_errmsg(db);
  }
  sqlite3* db = nullptr;
};

// A connection opened on `file` now (so that it takes the lock wait set at this moment).
Ref<Dispatch> OpenOn(const std::filesystem::path& file) {
  Ref<Dispatch> cn = NewConnection();
  QueryAs<IConnection>(cn.get())->Open(ConnectionStringFor(file), "", "", -1);
  return cn;
}

TEST_F(ConnectionTest, RefusesBadConnectionsAndCreatesNothing) {
  const std::string folder = dir_.string();
  struct Case {
    const char* what;
    std::string connection_string;
    int error;
  };
  const Case cases[] = {
      {"unknown provider",
       "Provider=Microsoft.ACE.OLEDB.12.0;Data Source=" + file_.string() +
           ";Jet OLEDB:Database Password=K58!q47T%61d25&w84R",
       err::kProviderNotFound},
      {"missing folder", ConnectionStringFor(dir_ / "NOPE" / "NOPE_2008_2009.mdb"), 3044},
      {"missing file", ConnectionStringFor(dir_ / "ACME" / "ACME_2010_2011.mdb"), 3024},
      {"wrong password",
       "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file_.string() +
           ";Jet OLEDB:Database Password=k58!q47T%61d25&w84R",
       err::kInvalidPassword},
      {"no password", "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file_.string(),
       err::kInvalidPassword},
      {"backslash path to a missing file",
       "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + folder + "\\ACME\\X.mdb", 3024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto cn = NewConnection();
    IConnection& conn = *QueryAs<IConnection>(cn.get());
    EXPECT_EQ(ErrorNumberOf([&] { conn.Open(c.connection_string, "", "", -1); }), c.error);
    EXPECT_EQ(conn.State(), kStateClosed);
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "NOPE"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "ACME" / "ACME_2010_2011.mdb"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "ACME" / "X.mdb"));
}

TEST_F(ConnectionTest, OpensBackslashPathsAndAnyKeyCase) {
  auto cn = NewConnection();
  IConnection& conn = *QueryAs<IConnection>(cn.get());
  std::string path = file_.string();
  const size_t slash = path.rfind('/');
  path[slash] = '\\';
  conn.Open("PROVIDER=microsoft.jet.oledb.4.0; data source=" + path +
                ";JET OLEDB:DATABASE PASSWORD=K58!q47T%61d25&w84R",
            "", "", -1);
  EXPECT_EQ(conn.State(), kStateOpen);
}

TEST_F(ConnectionTest, RefusesAFileThatIsNotAYearDatabase) {
  const auto other = dir_ / "ACME" / "junk.mdb";
  { std::ofstream(other) << "this is not a database"; }
  auto cn = NewConnection();
  EXPECT_EQ(ErrorNumberOf([&] {
              QueryAs<IConnection>(cn.get())->Open(ConnectionStringFor(other), "", "", -1);
            }),
            3343);
}

TEST_F(ConnectionTest, ClosedConnectionIsNotUsable) {
  conn_->Close();
  EXPECT_EQ(conn_->State(), kStateClosed);
  Recordset rs;
  EXPECT_EQ(ErrorNumberOf([&] { rs.Open("Select * from ACC_MASTER_2008_2009", cn_); }),
            err::kConnectionNotUsable);
  EXPECT_EQ(ErrorNumberOf([&] { conn_->Execute("Delete from STOCK_2008_2009"); }),
            err::kConnectionNotUsable);
  conn_->Open(ConnectionStringFor(file_), "", "", -1);
  EXPECT_EQ(conn_->State(), kStateOpen);
}

TEST_F(ConnectionTest, ExecuteRefusesASecondStatement) {
  EXPECT_EQ(ErrorNumberOf([&] {
              conn_->Execute(
                  "Insert into STOCK_2008_2009 values (1,1,1,'2008-04-01'); Drop table "
                  "ACC_MASTER_2008_2009");
            }),
            3142);
  EXPECT_EQ(Scalar("Select count(*) from STOCK_2008_2009").ToInt32(), 0);
  EXPECT_EQ(Scalar("Select count(*) from ACC_MASTER_2008_2009").ToInt32(), 0);
}

TEST_F(ConnectionTest, TransactionsNestAndUnitsRollBack) {
  conn_->BeginTrans();
  conn_->Execute("Insert into STOCK_2008_2009 values (1,1,1,'2008-04-01')");
  {
    WriteUnit unit(cn_);
    conn_->Execute("Insert into STOCK_2008_2009 values (2,1,1,'2008-04-01')");
    // destroyed without Commit: only this unit's row goes
  }
  {
    WriteUnit unit(cn_);
    conn_->Execute("Insert into STOCK_2008_2009 values (3,1,1,'2008-04-01')");
    unit.Commit();
  }
  EXPECT_EQ(Scalar("Select count(*) from STOCK_2008_2009").ToInt32(), 2);
  conn_->RollbackTrans();
  EXPECT_EQ(Scalar("Select count(*) from STOCK_2008_2009").ToInt32(), 0);
  EXPECT_EQ(ErrorNumberOf([&] { conn_->CommitTrans(); }), 3034);

  {
    WriteUnit unit(cn_);
    conn_->Execute("Insert into STOCK_2008_2009 values (4,1,1,'2008-04-01')");
    unit.Commit();
  }
  EXPECT_EQ(Scalar("Select count(*) from STOCK_2008_2009").ToInt32(), 1);
}

TEST_F(ConnectionTest, DispatchFaceOpensAndCloses) {
  Ref<Dispatch> cn = NewConnection();
  EXPECT_EQ(cn->Get("state"), Variant(int32_t{0}));
  cn->Call("Open",
           {Variant(ConnectionStringFor(file_)), Variant(""), Variant(""), Variant(int32_t{-1})});
  EXPECT_EQ(cn->Get("State"), Variant(int32_t{1}));
  Variant affected;
  std::vector<Variant> args{Variant("Insert into STOCK_2008_2009 values (1,1,1,'2008-04-01')"),
                            Variant()};
  cn->Call("Execute", args);
  EXPECT_EQ(args[1], Variant(int32_t{1}));
  cn->Call("Close", {});
  EXPECT_EQ(ErrorNumberOf([&] { cn->Call("Close", {}); }), err::kObjectClosed);
}

// Every path reads back from its connection string exactly: blanks at either end, quotes of
// either kind or both, and semicolons stay part of the path.
TEST(ConnectionString, EveryPathReadsBackExactly) {
  for (const char* path : {"/data/ACME/ACME_2008_2009.mdb", "/data/A;B/x.mdb", "\t/data/x.mdb",
                           " /data/x.mdb", "/data/x.mdb\t", "'/data/x.mdb", "\"/data/x.mdb",
                           "/data/it's \"odd\";/x.mdb", "/data/\"\"'';;/x.mdb", ""}) {
    SCOPED_TRACE(path);
    const auto keys = ParseConnectionString(ConnectionStringFor(std::string_view(path)));
    EXPECT_EQ(keys.at("data source"), path);
    EXPECT_EQ(keys.at("jet oledb:database password"), kDatabasePassword);
    EXPECT_EQ(keys.size(), 3u);
  }
  EXPECT_EQ(ParseConnectionString("Data Source='it''s'; x=\"a\"\"b\"").at("x"), "a\"b");
  EXPECT_EQ(ParseConnectionString("Data Source='it''s'").at("data source"), "it's");
  EXPECT_EQ(ErrorNumberOf([] { ParseConnectionString("Data Source=\"a\"\""); }),
            err::kInvalidArgument);
  EXPECT_EQ(ErrorNumberOf([] { ParseConnectionString("Data Source=\"a\" b"); }),
            err::kInvalidArgument);
}

// A file that another program switched to a rollback journal is put back in WAL mode by the
// next open for writing; one that cannot be switched is not opened.
TEST_F(ConnectionTest, EveryOpenForWritingPutsTheFileInWalMode) {
  conn_->Close();
  {
    RawDb raw(file_);
    EXPECT_EQ(raw.Text("PRAGMA journal_mode=DELETE"), "delete");
  }
  {
    Ref<Dispatch> cn = OpenOn(file_);
    QueryAs<IConnection>(cn.get())->Execute("Insert into STOCK_2008_2009 values (1,1,1,Null)");
    RawDb raw(file_);
    EXPECT_EQ(raw.Text("PRAGMA journal_mode"), "wal");
  }

  // A reader of a rollback-journal file keeps the switch from taking: the open waits the lock
  // wait, then fails as locked, and the connection stays closed.
  {
    RawDb raw(file_);
    EXPECT_EQ(raw.Text("PRAGMA journal_mode=DELETE"), "delete");
  }
  RawDb reader(file_);
  reader.Exec("BEGIN");
  EXPECT_EQ(reader.Text("Select count(*) from STOCK_2008_2009"), "1");
  const ScopedEnv wait(kLockWaitVariable, "0.2");
  Ref<Dispatch> cn = NewConnection();
  IConnection& c = *QueryAs<IConnection>(cn.get());
  EXPECT_EQ(ErrorNumberOf([&] { c.Open(ConnectionStringFor(file_), "", "", -1); }), 3218);
  EXPECT_EQ(c.State(), kStateClosed);
  reader.Exec("COMMIT");
  c.Open(ConnectionStringFor(file_), "", "", -1);
  EXPECT_EQ(RawDb(file_).Text("PRAGMA journal_mode"), "wal");
}

// A statement blocked by another writer waits the lock wait (ORV_LOCK_WAIT seconds, 5 by
// default, never more than 10) and then fails with 3218. The other writer here keeps its lock
// for longer than 10 seconds unless the blocked call has returned.
TEST_F(ConnectionTest, ABlockedWriteGivesUpAfterTheLockWait) {
  struct Case {
    const char* setting;  // nullptr: the default
  };
  for (const Case& c : {Case{"0.3"}, Case{nullptr}}) {
    SCOPED_TRACE(c.setting ? c.setting : "default");
    const ScopedEnv wait(kLockWaitVariable, c.setting);
    Ref<Dispatch> holder = OpenOn(file_);
    Ref<Dispatch> blocked = OpenOn(file_);
    IConnection& h = *QueryAs<IConnection>(holder.get());
    h.BeginTrans();
    h.Execute("Insert into STOCK_2008_2009 values (1,1,1,Null)");
    auto result = std::async(std::launch::async, [&] {
      return ErrorNumberOf([&] {
        QueryAs<IConnection>(blocked.get())
            ->Execute("Insert into STOCK_2008_2009 values (2,1,1,Null)");
      });
    });
    result.wait_for(std::chrono::seconds(11));
    h.RollbackTrans();  // lets a call still waiting through
    EXPECT_EQ(result.get(), 3218);
  }
  EXPECT_EQ(Count("STOCK_2008_2009"), 0);
}

TEST_F(ConnectionTest, ALockWaitThatIsNotASecondCountIsRefused) {
  for (const char* bad : {"", "abc", "-1", "601", "5s", "1e400"}) {
    SCOPED_TRACE(bad);
    const ScopedEnv wait(kLockWaitVariable, bad);
    Ref<Dispatch> cn = NewConnection();
    IConnection& c = *QueryAs<IConnection>(cn.get());
    EXPECT_EQ(ErrorNumberOf([&] { c.Open(ConnectionStringFor(file_), "", "", -1); }),
              err::kInvalidArgument);
    EXPECT_EQ(c.State(), kStateClosed);
  }
  const ScopedEnv wait(kLockWaitVariable, " 2.5 ");
  EXPECT_EQ(LockWaitMilliseconds(), 2500);
}

// A file made when the (account, month) index was unique gets the present index at its next
// open for writing, and then takes a second month row of an account.
TEST_F(ConnectionTest, AnOpenForWritingUpgradesTheUniqueMonthIndex) {
  conn_->Close();
  const std::string unique_indexes =
      "Select count(*) from pragma_index_list('ACC_BALANCE_2008_2009') where \"unique\"";
  {
    RawDb raw(file_);
    raw.Exec("Drop index ACC_BALANCE_2008_2009_ix1");
    raw.Exec(
        "Create unique index ACC_BALANCE_2008_2009_key1 on ACC_BALANCE_2008_2009 (AB_AccId, "
        "AB_Month)");
    EXPECT_EQ(raw.Text(unique_indexes), "1");
  }
  conn_->Open(ConnectionStringFor(file_), "", "", -1);
  RawDb raw(file_);
  EXPECT_EQ(raw.Text(unique_indexes), "0");
  EXPECT_EQ(CheckYearDatabase(file_).problems, std::vector<std::string>{});
  conn_->Execute("Insert into ACC_BALANCE_2008_2009 values (15,'200804',0,0)");
  conn_->Execute("Insert into ACC_BALANCE_2008_2009 values (15,'200804',0,0)");
  EXPECT_EQ(Count("ACC_BALANCE_2008_2009 where AB_AccId=15"), 2);
}

// The statement cache is bounded by the memory its statements use, not only by their number:
// statements with huge texts are not kept, and many mid-sized ones are dropped oldest first.
TEST_F(ConnectionTest, StatementCacheIsBoundedInBytes) {
  // What the cache of a freshly opened connection holds after `statements` distinct texts.
  auto grows_by = [&](int statements, size_t text_bytes) {
    conn_->Close();
    conn_->Open(ConnectionStringFor(file_), "", "", -1);
    const int64_t before = sqlite3_memory_used();
    for (int i = 0; i < statements; ++i) {
      // A distinct text each time, its bulk in the select list where no literal is lifted.
      const std::string sql = "Select '" + std::string(text_bytes, char('a' + i % 26)) + "' as x" +
                              std::to_string(i) + " from STOCK_2008_2009";
      Recordset rs;
      rs.Open(sql, cn_);
      EXPECT_TRUE(rs.Eof());
    }
    return sqlite3_memory_used() - before;
  };
  constexpr int64_t kMiB = 1 << 20;
  EXPECT_LT(grows_by(64, size_t{1} << 20), 12 * kMiB);     // not 3 MiB a statement
  EXPECT_LT(grows_by(1500, size_t{15} << 10), 12 * kMiB);  // not 512 statements of 32 KiB
  // The connection still works, its cache intact.
  EXPECT_EQ(Scalar("Select count(*) from STOCK_2008_2009").ToInt32(), 0);
}

}  // namespace
}  // namespace orv::db::testing
