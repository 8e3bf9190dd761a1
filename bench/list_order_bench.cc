// What key order costs a list without a sort, over 1,000 and 10,000 posting accounts saved in a
// shuffled order of their ids:
//   Get_Accounts_With_Id with an empty strSortBy through the component (its statement orders by
//     AM_AccId), beside the same statement through raw SQLite, and beside the statement without
//     the order (what the list ran before: rows in the order they were inserted);
//   a caller's query without ORDER BY through Get_Accounts_With_Details, which the dialect's
//     emitter gives the key order, beside raw SQLite running it with and without that order and
//     reading each account's row and details row as the list does.
// The ordered and unordered raw runs differ only by the order clause, so their ratio is the
// engine's cost of walking the key's unique index instead of the table.
#include <benchmark/benchmark.h>

#include <span>
#include <string>
#include <vector>

#include "bench_support.h"
#include "orv/registry.h"

namespace orv::bench {
namespace {

constexpr const char* kWithId =
    "Select AM_AccId,AM_AccName from ACC_MASTER_2008_2009 where AM_GrpFlag=? Order By AM_AccId";
constexpr const char* kWithIdUnordered =
    "Select AM_AccId,AM_AccName from ACC_MASTER_2008_2009 where AM_GrpFlag=?";
constexpr const char* kCallerQuery =
    "Select AM_AccId from ACC_MASTER_2008_2009 where AM_GrpFlag='L'";
constexpr const char* kCallerKeyOrder =
    "Select AM_AccId from ACC_MASTER_2008_2009 where AM_GrpFlag='L' ORDER BY "
    "[ACC_MASTER_2008_2009].[AM_AccId]";

// `accounts` posting accounts with ids 1..accounts inserted in a fixed shuffled order (a
// multiplicative walk over the ids), each with its details row.
void Prefill(BenchDatabase& d, int accounts) {
  d.Exec("BEGIN");
  for (int i = 0; i < accounts; ++i) {
    const std::string id = std::to_string(1 + int((int64_t(i) * 7919) % accounts));
    d.Exec(
        "INSERT INTO ACC_MASTER_2008_2009 (AM_AccId, AM_AccName, AM_OpeningBal, AM_GrpFlag, "
        "AM_GrpNo, AM_LevelNo, AM_AccType) VALUES (" +
        id + ", 'Account " + id + "', 100, 'L', 0, 1, 'Asset')");
    d.Exec("INSERT INTO ACC_DETAILS_2008_2009 (AD_AccId) VALUES (" + id + ")");
  }
  d.Exec("COMMIT");
  d.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

void BM_AccountsWithId_Component(benchmark::State& state) {
  UseBuildRegistry();
  BenchDatabase d;
  const int accounts = int(state.range(0));
  Prefill(d, accounts);
  Ref<Dispatch> account = CreateObject("ORVMasters.clsAccount");
  for (auto _ : state) {
    std::vector<Variant> args{Variant(int16_t{0}), Variant("L"), Variant(""), Variant(""),
                              Variant(int16_t{0}), Variant(""),  d.cn(),      Variant(kY1),
                              Variant(kY2),        Variant()};
    const Variant count = account->Call("Get_Accounts_With_Id", std::span<Variant>(args));
    if (count.ToInt32() != accounts) state.SkipWithError("wrong account count");
    benchmark::DoNotOptimize(args[9]);
  }
  state.SetItemsProcessed(state.iterations() * accounts);
}

// The list's statement through raw SQLite: the id and the name of each row kept as values.
void RawWithId(benchmark::State& state, const char* sql) {
  BenchDatabase d;
  const int accounts = int(state.range(0));
  Prefill(d, accounts);
  Statement list(d, sql);
  for (auto _ : state) {
    std::vector<Variant> kept;
    kept.reserve(size_t(accounts) * 2);
    sqlite3_bind_text(list.get(), 1, "L", 1, SQLITE_STATIC);
    while (sqlite3_step(list.get()) == SQLITE_ROW) {
      kept.push_back(ColumnValue(list.get(), 0));
      kept.push_back(ColumnValue(list.get(), 1));
    }
    sqlite3_reset(list.get());
    if (kept.size() != size_t(accounts) * 2) state.SkipWithError("wrong account count");
    benchmark::DoNotOptimize(kept);
  }
  state.SetItemsProcessed(state.iterations() * accounts);
}
void BM_AccountsWithId_RawSqlite(benchmark::State& state) {
  RawWithId(state, kWithId);
}
void BM_AccountsWithId_RawSqliteUnordered(benchmark::State& state) {
  RawWithId(state, kWithIdUnordered);
}

void BM_AccountsWithDetails_Component(benchmark::State& state) {
  UseBuildRegistry();
  BenchDatabase d;
  const int accounts = int(state.range(0));
  Prefill(d, accounts);
  ListThroughComponent(state, d, "ORVMasters.clsAccount", "Get_Accounts_With_Details", kCallerQuery,
                       accounts, "wrong account count");
}

// The caller's query through raw SQLite, then per row the account's row and details row, every
// column read, as the list reads each account.
void RawWithDetails(benchmark::State& state, const char* sql) {
  BenchDatabase d;
  const int accounts = int(state.range(0));
  Prefill(d, accounts);
  Statement list(d, sql);
  Statement row(d, "SELECT * FROM ACC_MASTER_2008_2009 WHERE AM_AccId=?");
  Statement details(d, "SELECT * FROM ACC_DETAILS_2008_2009 WHERE AD_AccId=?");
  for (auto _ : state) {
    int n = 0;
    while (sqlite3_step(list.get()) == SQLITE_ROW) {
      const int id = sqlite3_column_int(list.get(), 0);
      for (sqlite3_stmt* s : {row.get(), details.get()}) {
        sqlite3_bind_int(s, 1, id);
        if (sqlite3_step(s) == SQLITE_ROW) ReadColumns(s);
        sqlite3_reset(s);
      }
      ++n;
    }
    sqlite3_reset(list.get());
    if (n != accounts) state.SkipWithError("wrong account count");
  }
  state.SetItemsProcessed(state.iterations() * accounts);
}
void BM_AccountsWithDetails_RawSqlite(benchmark::State& state) {
  RawWithDetails(state, kCallerKeyOrder);
}
void BM_AccountsWithDetails_RawSqliteUnordered(benchmark::State& state) {
  RawWithDetails(state, kCallerQuery);
}

BENCHMARK(BM_AccountsWithId_Component)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AccountsWithId_RawSqlite)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AccountsWithId_RawSqliteUnordered)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AccountsWithDetails_Component)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AccountsWithDetails_RawSqlite)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AccountsWithDetails_RawSqliteUnordered)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orv::bench

BENCHMARK_MAIN();
