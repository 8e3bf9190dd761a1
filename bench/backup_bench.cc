// orvdb backup beside the engine's bare online backup, at 1,000 and 20,000 five-leg vouchers
// written through the audit trail (so the trail has a record per row to verify):
//   Backup_Orvdb: BackupYearDatabase with --force, as `orvdb backup` runs it: a temporary file
//     with the source's mode, the online backup in one step, fsync, the year database check
//     (the engine's integrity check and the tables), the audit trail's chain and replay, the
//     rename into place and the folder's fsync;
//   Backup_RawSqlite: the same pages with the same engine calls and settings (a fresh target,
//     synchronous=FULL, one backup step of every page), and nothing else.
// The ratio is what the checks that make a copy trustworthy cost; the summary prints the
// medians of the repetitions and their ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench_support.h"
#include "orv/db/backup.h"

namespace orv::bench {
namespace {
namespace fs = std::filesystem;

constexpr const char* kInsert =
    "INSERT INTO VOUCHERS_2008_2009 (V_Id,V_AccId,V_Date,V_Amt,V_AmtSign,V_VoucherType,"
    "V_EntryNo,V_Remarks) VALUES (?,?,'2008-09-12 00:00:00',?,?,'Receipt',?,'Receipt of bill 17')";

// One database per size for the whole program: the benchmarks only read it.
BenchDatabase& Source(int vouchers) {
  static std::map<int, std::unique_ptr<BenchDatabase>> made;
  auto& d = made[vouchers];
  if (!d) {
    d = std::make_unique<BenchDatabase>();
    PrefillVouchers(*d, vouchers, 5, kInsert, [](sqlite3_stmt* s, int16_t id, int k) {
      sqlite3_bind_int(s, 1, id);
      sqlite3_bind_int(s, 2, k + 1);
      sqlite3_bind_double(s, 3, 100.0 * (k + 1));
      sqlite3_bind_text(s, 4, k == 0 ? "Dr" : "Cr", -1, SQLITE_STATIC);
      sqlite3_bind_int(s, 5, k + 1);
    });
  }
  return *d;
}

fs::path TargetBeside(const fs::path& source) {
  return source.parent_path() / "backup.mdb";
}

void BM_Backup_Orvdb(benchmark::State& state) {
  BenchDatabase& d = Source(int(state.range(0)));
  const fs::path target = TargetBeside(d.file());
  for (auto _ : state) {
    const db::BackupReport r = db::BackupYearDatabase(d.file(), target, true);
    benchmark::DoNotOptimize(r.bytes);
  }
  state.counters["bytes"] = double(fs::file_size(target));
}

void BM_Backup_RawSqlite(benchmark::State& state) {
  BenchDatabase& d = Source(int(state.range(0)));
  const fs::path target = TargetBeside(d.file());
  for (auto _ : state) {
    fs::remove(target);
    sqlite3 *from = nullptr, *to = nullptr;
    sqlite3_open_v2(d.file().c_str(), &from, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_open_v2(target.c_str(), &to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    sqlite3_exec(to, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    sqlite3_backup* b = sqlite3_backup_init(to, "main", from, "main");
    if (sqlite3_backup_step(b, -1) != SQLITE_DONE) state.SkipWithError("backup failed");
    sqlite3_backup_finish(b);
    sqlite3_close(to);
    sqlite3_close(from);
  }
  state.counters["bytes"] = double(fs::file_size(target));
}

BENCHMARK(BM_Backup_Orvdb)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Backup_RawSqlite)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

// The console's lines, then per size the medians of the repetitions and the ratio.
class RatioReporter : public SampleReporter {
 public:
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto ours = Medians("BM_Backup_Orvdb"), raw = Medians("BM_Backup_RawSqlite");
    for (const auto& [size, a] : ours) {
      if (!raw.count(size)) continue;
      const double b = raw.at(size);
      std::printf("backup of %d vouchers: orvdb %.2f ms, raw online backup %.2f ms, ratio %.2f\n",
                  size, a, b, b > 0 ? a / b : 0.0);
    }
  }

 private:
  // Wall time in the benchmark's unit (milliseconds): a backup waits on the disk.
  double Sample(const Run& r, const std::string&, int) const override {
    return r.GetAdjustedRealTime();
  }
};

}  // namespace
}  // namespace orv::bench

int main(int argc, char** argv) {
  orv::bench::RatioReporter reporter;
  return orv::bench::RunBenchmarks(argc, argv, reporter);
}
