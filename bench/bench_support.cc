/*
 * Holds the parts the benchmarks share. BenchDatabase is a throwaway year database opened both
 * through the library's connection and as a raw SQLite handle with an audit recorder attached.
 * Exec writes the recorder's records before a COMMIT, so raw writes carry a trail as the library's
 * do. The file also has an RAII statement, column readers for the baselines, and a reporter that
 * files each run's sample by function and size for later medians.
 */
#include "bench_support.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "orv/db/schema.h"
#include "orv/registry.h"

namespace orv::bench {

BenchDatabase::BenchDatabase() {
  // The process id keeps concurrent programs apart, and the counter keeps databases within one
  // program apart.
  static std::atomic<int> n{0};
  dir_ = std::filesystem::temp_directory_path() /
         ("orv-bench-" + std::to_string(getpid()) + "-" + std::to_string(n++));
  std::filesystem::remove_all(dir_);
  file_ = db::YearDatabaseFile(dir_, "BENCH", 2008, 2009);
  const auto& file = file_;
  db::CreateYearDatabase(file, 2008, 2009);
  cn_ = Variant(db::NewConnection());
  // conn_ points into the object held by cn_, so it is valid only while cn_ holds it.
  conn_ = &db::ConnectionOf(cn_);
  conn_->Open(db::ConnectionStringFor(file), "", "", -1);
  if (sqlite3_open_v2(file.c_str(), &raw_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
    throw std::runtime_error("cannot open the baseline connection");
  // Both handles use one file, so the raw one waits up to 30 seconds for a lock instead of failing
  // at once.
  sqlite3_busy_timeout(raw_, 30000);
  recorder_ = std::make_unique<db::AuditRecorder>();
  recorder_->Attach(raw_);
  // The settings our connection opens with, so that a baseline's savepoint journals stay in
  // memory as ours do (with them in files, every raw savepoint wrote to disk).
  for (const char* pragma :
       {"PRAGMA synchronous=FULL", "PRAGMA foreign_keys=OFF", "PRAGMA temp_store=MEMORY"})
    Exec(pragma);
}

// Underscores are escaped because a bare _ in LIKE matches any character. The names are gathered
// and the query finalized before any DROP, so the schema does not change under an open read.
void BenchDatabase::DropTrailTriggers() {
  std::vector<std::string> names;
  {
    Statement s(
        raw_,
        "SELECT name FROM sqlite_schema WHERE type='trigger' AND name LIKE 'orv\\_audit\\_%' "
        "ESCAPE '\\' AND name NOT LIKE 'orv\\_audit\\_keep\\_%' ESCAPE '\\'");
    while (sqlite3_step(s.get()) == SQLITE_ROW)
      names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0)));
  }
  for (const std::string& n : names) Exec("DROP TRIGGER \"" + n + "\"");
}

// The checkpoint first moves the log into the main file, so page count times page size (for
// example 250 × 4096 = 1,024,000) is its full size.
int64_t BenchDatabase::CheckpointedBytes() {
  Exec("PRAGMA wal_checkpoint(TRUNCATE)");
  Statement s(raw_, "SELECT page_count * page_size FROM pragma_page_count, pragma_page_size");
  sqlite3_step(s.get());
  return sqlite3_column_int64(s.get(), 0);
}

// A fresh recorder is attached for the measured part, so it starts having seen none of the
// prefill's writes.
void BenchDatabase::EndPrefill() {
  Exec("PRAGMA wal_checkpoint(TRUNCATE)");
  recorder_->Detach();
  recorder_ = std::make_unique<db::AuditRecorder>();
  recorder_->Attach(raw_);
}

// The recorder detaches before its handle closes, and the library connection is released before
// the folder is removed.
BenchDatabase::~BenchDatabase() {
  recorder_->Detach();
  sqlite3_close_v2(raw_);
  cn_ = Variant();
  std::filesystem::remove_all(dir_);
}

// Only the exact text "COMMIT" writes the audit records first, inside the transaction it ends. A
// failure throws SQLite's message, or "?", followed by the SQL.
void BenchDatabase::Exec(const std::string& sql) {
  if (sql == "COMMIT") recorder_->WriteRecords();
  char* err = nullptr;
  if (sqlite3_exec(raw_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string m = err ? err : "?";
    sqlite3_free(err);
    throw std::runtime_error(m + " [" + sql + "]");
  }
}

// A registry named in ORV_REGISTRY takes precedence over the one from the build.
void UseBuildRegistry() {
  if (!std::getenv("ORV_REGISTRY")) Registry::Instance().SetFile(ORV_BUILD_REGISTRY);
}

Statement::Statement(sqlite3* db, const std::string& sql, unsigned flags) {
  if (sqlite3_prepare_v3(db, sql.c_str(), -1, flags, &s_, nullptr) != SQLITE_OK)
    throw std::runtime_error(sqlite3_errmsg(db));
}

Statement::~Statement() {
  sqlite3_finalize(s_);
}

// Meant for statements that yield no row. The reset lets the statement run again with its bindings
// left as they were.
void Statement::Run() {
  if (sqlite3_step(s_) != SQLITE_DONE)
    throw std::runtime_error(sqlite3_errmsg(sqlite3_db_handle(s_)));
  sqlite3_reset(s_);
}

// Each value is read in its stored type and passed to DoNotOptimize so the read is kept. NULL and
// blob columns are skipped.
void ReadColumns(sqlite3_stmt* s) {
  const int n = sqlite3_column_count(s);
  for (int c = 0; c < n; ++c) {
    switch (sqlite3_column_type(s, c)) {
      case SQLITE_INTEGER:
        benchmark::DoNotOptimize(sqlite3_column_int(s, c));
        break;
      case SQLITE_FLOAT:
        benchmark::DoNotOptimize(sqlite3_column_double(s, c));
        break;
      case SQLITE_TEXT:
        benchmark::DoNotOptimize(
            std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, c)),
                        size_t(sqlite3_column_bytes(s, c))));
        break;
      default:
        break;
    }
  }
}

// Integers become a 32-bit Variant and NULL becomes Null. Anything else becomes text made from the
// column's bytes.
Variant ColumnValue(sqlite3_stmt* s, int c) {
  switch (sqlite3_column_type(s, c)) {
    case SQLITE_INTEGER:
      return Variant(int32_t(sqlite3_column_int(s, c)));
    case SQLITE_FLOAT:
      return Variant(sqlite3_column_double(s, c));
    case SQLITE_NULL:
      return Variant::MakeNull();
    default:
      return Variant(std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, c)),
                                 size_t(sqlite3_column_bytes(s, c))));
  }
}

// For legs 1 to legs, finds the row by id and leg, then the name of the account in its second
// column. The row statement is reset before the name is bound. A missing row marks the run as
// failed but does not stop the loop.
void ReadVoucherRows(benchmark::State& state, sqlite3_stmt* row, sqlite3_stmt* name, int16_t id,
                     int legs) {
  for (int leg = 0; leg < legs; ++leg) {
    sqlite3_bind_int(row, 1, id);
    sqlite3_bind_int(row, 2, leg + 1);
    if (sqlite3_step(row) != SQLITE_ROW) state.SkipWithError("row not found");
    ReadColumns(row);
    const int account = sqlite3_column_int(row, 1);
    sqlite3_reset(row);
    sqlite3_bind_int(name, 1, account);
    if (sqlite3_step(name) == SQLITE_ROW)
      benchmark::DoNotOptimize(
          std::string(reinterpret_cast<const char*>(sqlite3_column_text(name, 0))));
    sqlite3_reset(name);
  }
}

// The object is created once. The arguments are rebuilt on every iteration so each call gets an
// empty fifth argument.
void ListThroughComponent(benchmark::State& state, BenchDatabase& d, const char* prog_id,
                          const char* method, const char* sql, int expected,
                          const char* wrong_count) {
  Ref<Dispatch> obj = CreateObject(prog_id);
  for (auto _ : state) {
    std::vector<Variant> args{Variant(sql), d.cn(), Variant(int16_t{2008}), Variant(int16_t{2009}),
                              Variant()};
    const Variant count = obj->Call(method, std::span<Variant>(args));
    if (count.ToInt32() != expected) state.SkipWithError(wrong_count);
    benchmark::DoNotOptimize(args[4]);
  }
  state.SetItemsProcessed(state.iterations() * expected);
}

int RunBenchmarks(int argc, char** argv, benchmark::BenchmarkReporter& reporter) {
  benchmark::Initialize(&argc, argv);
  // Unknown arguments make the program return 1 before any benchmark runs.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

// Sorts the caller's vector in place. An even count averages the two middle values, so 3, 1, 4, 2
// gives 2.5; an empty vector gives 0.
double MedianOf(std::vector<double>& values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Skips errored runs, aggregates and runs with no iterations. The size is parsed from the run's
// argument, so "/1000" is filed under 1000.
void SampleReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& r : runs) {
    if (r.error_occurred || r.run_type != Run::RT_Iteration || r.iterations == 0) continue;
    const int size = std::stoi(r.run_name.args);
    samples_[r.run_name.function_name][size].push_back(Sample(r, r.run_name.function_name, size));
  }
}

// Divides the per-iteration CPU time by the multiplier of its unit, giving seconds: 5 ms becomes
// 0.005.
double SampleReporter::Sample(const Run& run, const std::string&, int) const {
  return run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
}

// An unknown function yields an empty map. MedianOf sorts the stored samples in place.
std::map<int, double> SampleReporter::Medians(const std::string& function) {
  std::map<int, double> out;
  for (auto& [size, v] : samples_[function]) out[size] = MedianOf(v);
  return out;
}

}  // namespace orv::bench
