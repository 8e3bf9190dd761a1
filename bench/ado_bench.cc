// A grid filled from the chart of accounts, through the data-access objects beside raw SQLite,
// with 1,000 and 10,000 posting accounts:
//   Execute: cn.Execute of the grid's query by late binding, then for every row the two
//     columns by name through the recordset's default member (rs("AM_AccId"), rs("AM_AccName"))
//     and MoveNext, as a front-end's read loop does;
//   baseline: the same query prepared, stepped and finalized on a raw connection, each row's two
//     columns kept as the values the recordset holds.
// The recordset reads every row under the caller-query rules when it opens (the authorizer, the
// query_only switch, the progress handler), so the ratio shows what the face and the rules cost
// per row.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench_support.h"
#include "orv/registry.h"

namespace orv::bench {
namespace {

constexpr const char* kGrid =
    "select AM_AccId, AM_AccName from ACC_MASTER_2008_2009 where AM_GrpFlag = 'L' "
    "order by AM_AccName";

void Prefill(BenchDatabase& d, int accounts) {
  d.Exec("BEGIN");
  for (int a = 1; a <= accounts; ++a)
    d.Exec(
        "INSERT INTO ACC_MASTER_2008_2009 (AM_AccId,AM_AccName,AM_GrpFlag,AM_GrpNo,AM_LevelNo,"
        "AM_AccType) VALUES (" +
        std::to_string(a) + ",'Account " + std::to_string(a * 7919 % accounts) + "','L',0,1,'')");
  d.Exec("COMMIT");
  d.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

// One grid filled through cn.Execute; its own function so that callgrind can count it alone
// (--toggle-collect='*FillGridThroughExecute*').
[[gnu::noinline]] size_t FillGridThroughExecute(Dispatch& cn, DispId eof, DispId move_next) {
  Ref<Dispatch> rs = AsDispatch(cn.Call("Execute", {Variant(kGrid)}));
  std::vector<std::pair<Variant, Variant>> grid;
  while (!rs->Invoke(eof, kPropertyGet, {}).ToBool()) {
    std::vector<Variant> id{Variant("AM_AccId")}, name{Variant("AM_AccName")};
    grid.emplace_back(rs->Invoke(0, kPropertyGet, id), rs->Invoke(0, kPropertyGet, name));
    rs->Invoke(move_next, kMethod, {});
  }
  benchmark::DoNotOptimize(grid);
  return grid.size();
}

// The same grid from the same query on a raw connection (--toggle-collect='*FillGridRaw*').
[[gnu::noinline]] size_t FillGridRaw(sqlite3* db) {
  Statement query(db, kGrid);
  std::vector<std::pair<Variant, Variant>> grid;
  while (sqlite3_step(query.get()) == SQLITE_ROW)
    grid.emplace_back(ColumnValue(query.get(), 0), ColumnValue(query.get(), 1));
  benchmark::DoNotOptimize(grid);
  return grid.size();
}

void BM_Grid_Execute(benchmark::State& state) {
  UseBuildRegistry();
  BenchDatabase d;
  const int accounts = int(state.range(0));
  Prefill(d, accounts);
  Ref<Dispatch> cn = AsDispatch(d.cn());
  Ref<Dispatch> probe = CreateObject("ADODB.Recordset");
  const DispId eof = probe->IdOfName("EOF"), move_next = probe->IdOfName("MoveNext");
  for (auto _ : state)
    if (int(FillGridThroughExecute(*cn, eof, move_next)) != accounts)
      state.SkipWithError("wrong row count");
  state.SetItemsProcessed(state.iterations() * accounts);
}

void BM_Grid_RawSqlite(benchmark::State& state) {
  BenchDatabase d;
  const int accounts = int(state.range(0));
  Prefill(d, accounts);
  for (auto _ : state)
    if (int(FillGridRaw(d.raw())) != accounts) state.SkipWithError("wrong row count");
  state.SetItemsProcessed(state.iterations() * accounts);
}

BENCHMARK(BM_Grid_Execute)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Grid_RawSqlite)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Prints, after the usual table, the CPU cost per row of each side and their ratio at each
// size; with --benchmark_repetitions the median of the repetitions is used.
class RatioReporter : public SampleReporter {
 public:
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto ado = Medians("BM_Grid_Execute"), raw = Medians("BM_Grid_RawSqlite");
    for (const auto& [rows, a] : ado) {
      if (!raw.count(rows)) continue;
      const double b = raw.at(rows);
      std::printf("grid of %d rows, per row: Execute %.0f ns, raw SQLite %.0f ns, ratio %.2f\n",
                  rows, a, b, a / b);
    }
  }

 private:
  // Nanoseconds of CPU per row.
  double Sample(const Run& r, const std::string& function, int rows) const override {
    return SampleReporter::Sample(r, function, rows) * 1e9 / rows;
  }
};

}  // namespace
}  // namespace orv::bench

int main(int argc, char** argv) {
  orv::bench::RatioReporter reporter;
  return orv::bench::RunBenchmarks(argc, argv, reporter);
}
