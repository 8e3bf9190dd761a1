// The account master beside raw SQLite:
//   Save "New" of one account, with 1,000 and 10,000 accounts in the year: two group lookups,
//     the account row, its details row and twelve monthly rows, as one unit (a savepoint inside
//     the caller's transaction, so that the disk's flush does not hide the cost of the code; the
//     transaction is rolled back every 500 saves to keep the table at its size);
//   Get_Accounts_With_Details over the first 1,000 posting accounts, with 10^3 and 10^5 accounts
//     in the year: the list query, then per account its row and its details row, each column
//     kept as a value.
// The cost per account must not grow with the table. The baseline runs the same statements
// through prepared statements it reuses, binding and keeping the same values.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bench_support.h"
#include "orv/registry.h"

namespace orv::bench {
namespace {

constexpr int kListed = 1000;
constexpr const char* kList =
    "Select AM_AccId from ACC_MASTER_2008_2009 where AM_GrpFlag='L' And AM_AccId<=1001 order by "
    "AM_AccId";
constexpr int16_t kGroup = 1;

// The id of the k-th account a Save benchmark adds, above the prefilled ones. The saves run in
// a transaction that is rolled back every kBatch saves, so the table stays at its size and
// the ids come round again.
constexpr int kBatch = 500;
int16_t NewId(int64_t k) {
  return int16_t(20000 + k % kBatch);
}

// The baseline's statements are kept for the whole run.
struct Stmt : Statement {
  Stmt(sqlite3* db, const std::string& sql) : Statement(db, sql, SQLITE_PREPARE_PERSISTENT) {}
};

// The declared types of a table's columns, in table order.
std::vector<std::string> ColumnTypes(sqlite3* db, const std::string& table) {
  Stmt info(db, "PRAGMA table_info(" + table + ")");
  std::vector<std::string> types;
  while (sqlite3_step(info.get()) == SQLITE_ROW)
    types.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 2)));
  return types;
}

std::string InsertAll(const std::string& table, size_t columns) {
  std::string sql = "INSERT INTO " + table + " VALUES (?";
  for (size_t i = 1; i < columns; ++i) sql += ",?";
  return sql + ")";
}

// Save "New" of one posting account through raw SQLite: the statements the component runs.
class RawSave {
 public:
  explicit RawSave(sqlite3* db)
      : detail_types_(ColumnTypes(db, "ACC_DETAILS_2008_2009")),
        level_(db, "SELECT AM_LevelNo FROM ACC_MASTER_2008_2009 WHERE AM_AccId=?"),
        type_(db, "SELECT AM_AccType FROM ACC_MASTER_2008_2009 WHERE AM_AccId=?"),
        master_(db, InsertAll("ACC_MASTER_2008_2009", 11)),
        details_(db, InsertAll("ACC_DETAILS_2008_2009", detail_types_.size())),
        month_(db, "INSERT INTO ACC_BALANCE_2008_2009 VALUES (?,?,0,0)"),
        savepoint_(db, "SAVEPOINT unit"),
        release_(db, "RELEASE unit") {}

  void Save(int16_t id) {
    savepoint_.Run();
    sqlite3_bind_int(level_.get(), 1, kGroup);
    const int level =
        sqlite3_step(level_.get()) == SQLITE_ROW ? sqlite3_column_int(level_.get(), 0) : 0;
    sqlite3_reset(level_.get());
    sqlite3_bind_int(type_.get(), 1, kGroup);
    std::string type;
    if (sqlite3_step(type_.get()) == SQLITE_ROW)
      type = reinterpret_cast<const char*>(sqlite3_column_text(type_.get(), 0));
    sqlite3_reset(type_.get());

    const std::string name = "Account " + std::to_string(id);
    sqlite3_bind_int(master_.get(), 1, id);
    sqlite3_bind_text(master_.get(), 2, name.data(), int(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(master_.get(), 3, "", 0, SQLITE_STATIC);
    sqlite3_bind_double(master_.get(), 4, 100.0);
    sqlite3_bind_text(master_.get(), 5, "Dr", 2, SQLITE_STATIC);
    sqlite3_bind_text(master_.get(), 6, "L", 1, SQLITE_STATIC);
    sqlite3_bind_int(master_.get(), 7, kGroup);
    sqlite3_bind_int(master_.get(), 8, level + 1);
    sqlite3_bind_text(master_.get(), 9, type.data(), int(type.size()), SQLITE_TRANSIENT);
    sqlite3_bind_double(master_.get(), 10, 0);
    sqlite3_bind_text(master_.get(), 11, "", 0, SQLITE_STATIC);
    master_.Run();

    // A new details object: empty texts, zeros and false.
    sqlite3_bind_int(details_.get(), 1, id);
    for (size_t c = 1; c < detail_types_.size(); ++c) {
      const std::string& t = detail_types_[c];
      if (t == "TEXT")
        sqlite3_bind_text(details_.get(), int(c) + 1, "", 0, SQLITE_STATIC);
      else if (t == "DOUBLE")
        sqlite3_bind_double(details_.get(), int(c) + 1, 0);
      else
        sqlite3_bind_int(details_.get(), int(c) + 1, 0);
    }
    details_.Run();

    static const char* const kMonths[] = {"200804", "200805", "200806", "200807",
                                          "200808", "200809", "200810", "200811",
                                          "200812", "200901", "200902", "200903"};
    for (const char* month : kMonths) {
      sqlite3_bind_int(month_.get(), 1, id);
      sqlite3_bind_text(month_.get(), 2, month, 6, SQLITE_STATIC);
      month_.Run();
    }
    release_.Run();
  }

 private:
  std::vector<std::string> detail_types_;
  Stmt level_, type_, master_, details_, month_, savepoint_, release_;
};

// A year with group 1 and `accounts` posting accounts (ids 2..) in it, each with its details
// and monthly rows.
void Prefill(BenchDatabase& d, int accounts) {
  d.Exec("BEGIN");
  d.Exec(
      "INSERT INTO ACC_MASTER_2008_2009 (AM_AccId, AM_AccName, AM_GrpFlag, AM_GrpNo, AM_LevelNo, "
      "AM_AccType) VALUES (1, 'Sundry Debtors', 'G', 0, 1, 'Asset')");
  RawSave save(d.raw());
  for (int i = 0; i < accounts; ++i) save.Save(int16_t(2 + i));
  d.Exec("COMMIT");
  // Both sides then read the rows from the database file, not from the write-ahead log.
  d.EndPrefill();
}

// A year for the lists: the first 1,000 posting accounts (ids 2 to 1001) as Prefill makes them,
// and up to `accounts` in all, the others with ids past the 16-bit range (the engine keeps them,
// as another tool could write them; no list here reaches them), their master row and an empty
// details row written in bulk. The lists only read: the trail's triggers are dropped first, so
// that the bulk rows need no records.
void PrefillForList(BenchDatabase& d, int accounts) {
  d.DropTrailTriggers();
  Prefill(d, std::min(accounts, kListed));
  if (accounts <= kListed) return;
  const std::string n =
      "WITH RECURSIVE n(i) AS (SELECT 40000 UNION ALL SELECT i + 1 FROM n WHERE i < " +
      std::to_string(40000 + accounts - kListed - 1) + ") ";
  d.Exec("BEGIN");
  d.Exec(n +
         "INSERT INTO ACC_MASTER_2008_2009 (AM_AccId, AM_AccName, AM_GrpFlag, AM_GrpNo, "
         "AM_LevelNo, AM_AccType) SELECT i, 'Account ' || i, 'L', 1, 2, 'Asset' FROM n");
  d.Exec(n + "INSERT INTO ACC_DETAILS_2008_2009 (AD_AccId) SELECT i FROM n");
  d.Exec("COMMIT");
  // Both sides then read the rows from the database file, not from the write-ahead log.
  d.EndPrefill();
}

void BM_SaveNew_Component(benchmark::State& state) {
  UseBuildRegistry();
  BenchDatabase d;
  Prefill(d, int(state.range(0)));
  Ref<Dispatch> account = CreateObject("ORVMasters.clsAccount");
  Ref<Dispatch> details = AsDispatch(account->Get("AD"));
  account->Put("OpeningBalance", Variant(100.0));
  account->Put("OpeningBalanceSign", Variant("Dr"));
  account->Put("GroupFlag", Variant("L"));
  account->Put("GroupNo", Variant(kGroup));
  int64_t k = 0;
  d.conn().BeginTrans();
  for (auto _ : state) {
    const int16_t id = NewId(k);
    account->Put("AccountId", Variant(id));
    account->Put("AccountName", Variant("Account " + std::to_string(id)));
    details->Put("AccountId", Variant(id));
    std::vector<Variant> args{Variant("New"), Variant(id), d.cn(), Variant(int16_t{2008}),
                              Variant(int16_t{2009})};
    account->Call("Save", std::span<Variant>(args));
    if (++k % kBatch == 0) {
      d.conn().RollbackTrans();
      d.conn().BeginTrans();
    }
  }
  d.conn().RollbackTrans();
  state.SetItemsProcessed(state.iterations());
}

void BM_SaveNew_RawSqlite(benchmark::State& state) {
  BenchDatabase d;
  Prefill(d, int(state.range(0)));
  RawSave save(d.raw());
  int64_t k = 0;
  d.Exec("BEGIN IMMEDIATE");
  for (auto _ : state) {
    save.Save(NewId(k));
    if (++k % kBatch == 0) {
      d.Exec("ROLLBACK");
      d.Exec("BEGIN IMMEDIATE");
    }
  }
  d.Exec("ROLLBACK");
  state.SetItemsProcessed(state.iterations());
}

void BM_ListWithDetails_Component(benchmark::State& state) {
  UseBuildRegistry();
  BenchDatabase d;
  PrefillForList(d, int(state.range(0)));
  ListThroughComponent(state, d, "ORVMasters.clsAccount", "Get_Accounts_With_Details", kList,
                       kListed, "wrong account count");
}

// What a fully read account holds: the columns of its row and of its details row.
struct RawAccount {
  std::vector<Variant> master;
  std::vector<Variant> details;
};

void BM_ListWithDetails_RawSqlite(benchmark::State& state) {
  BenchDatabase d;
  PrefillForList(d, int(state.range(0)));
  Stmt list(d.raw(), kList);
  Stmt master(d.raw(), "SELECT * FROM ACC_MASTER_2008_2009 WHERE AM_AccId=?");
  Stmt details(d.raw(), "SELECT * FROM ACC_DETAILS_2008_2009 WHERE AD_AccId=?");
  const auto read_row = [](Stmt& st, int id, std::vector<Variant>& out) {
    sqlite3_bind_int(st.get(), 1, id);
    if (sqlite3_step(st.get()) == SQLITE_ROW) {
      const int n = sqlite3_column_count(st.get());
      out.reserve(size_t(n));
      for (int c = 0; c < n; ++c) out.push_back(ColumnValue(st.get(), c));
    }
    sqlite3_reset(st.get());
  };
  for (auto _ : state) {
    std::vector<int> ids;
    while (sqlite3_step(list.get()) == SQLITE_ROW) ids.push_back(sqlite3_column_int(list.get(), 0));
    sqlite3_reset(list.get());
    std::vector<RawAccount> result(ids.size() + 1);
    for (size_t i = 0; i < ids.size(); ++i) {
      read_row(master, ids[i], result[i].master);
      read_row(details, ids[i], result[i].details);
    }
    if (int(ids.size()) != kListed) state.SkipWithError("wrong account count");
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations() * kListed);
}

BENCHMARK(BM_SaveNew_Component)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveNew_RawSqlite)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
// A minimum time gives the lists enough iterations for a stable ratio; ORV_BENCH_ITERATIONS=n
// instead runs each list exactly n times, for instruction counts by difference under callgrind.
void ListSizes(benchmark::internal::Benchmark* b) {
  b->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
  if (const char* n = std::getenv("ORV_BENCH_ITERATIONS"))
    b->Iterations(std::atoll(n));
  else
    b->MinTime(2);
}
BENCHMARK(BM_ListWithDetails_Component)->Apply(ListSizes);
BENCHMARK(BM_ListWithDetails_RawSqlite)->Apply(ListSizes);

// Prints, after the usual table, for each operation the CPU cost per account at the larger year
// over that at 1,000 accounts, and the component's cost per account over the baseline's at each
// size (the list's goal: at most 1.5). With --benchmark_repetitions the median of the
// repetitions is used.
class RatioReporter : public SampleReporter {
 public:
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* op : {"SaveNew", "ListWithDetails"}) {
      const auto c = Medians(std::string("BM_") + op + "_Component");
      const auto raw = Medians(std::string("BM_") + op + "_RawSqlite");
      for (const auto* m : {&c, &raw})
        if (m->size() == 2)
          std::printf("%s, %s, per account: %.0f ns at %d, %.0f ns at %d, ratio %.2f\n", op,
                      m == &c ? "component" : "raw SQLite", m->begin()->second, m->begin()->first,
                      m->rbegin()->second, m->rbegin()->first,
                      m->rbegin()->second / m->begin()->second);
      for (const auto& [n, cost] : c)
        if (raw.count(n))
          std::printf("%s, component / raw SQLite at %d accounts: %.2f%s\n", op, n,
                      cost / raw.at(n),
                      std::string_view(op) == "ListWithDetails" ? " (goal <= 1.5)" : "");
    }
  }

 private:
  // Nanoseconds of CPU per save, or per account of a list.
  double Sample(const Run& r, const std::string& function, int accounts) const override {
    const bool list = function.find("List") != std::string::npos;
    return SampleReporter::Sample(r, function, accounts) * 1e9 / (list ? kListed : 1);
  }
};

}  // namespace
}  // namespace orv::bench

int main(int argc, char** argv) {
  orv::bench::RatioReporter reporter;
  return orv::bench::RunBenchmarks(argc, argv, reporter);
}
