// The writing stage of `orvdb import` beside a raw SQLite bulk insert of the same rows: the
// fixture's voucher rows, as the Jet reader decodes them, repeated under new keys to 1,000,
// 10,000 and 100,000 rows. Both sides write into a fresh year database in one transaction with
// the same durability settings and commit at the end; the raw side binds each value by its type
// (dates formatted as the year database stores them) into one prepared INSERT. The cost per row
// must stay flat as the row count grows.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_support.h"
#include "orv/import/jet_file.h"
#include "orv/import/table_writer.h"

namespace orv::bench {
namespace {

constexpr const char* kFixture = ORV_LEGACY_FIXTURE "/ACME_2008_2009.mdb";
constexpr const char* kTable = "VOUCHERS_2008_2009";

struct Source {
  std::vector<std::string> columns;
  std::vector<std::vector<Variant>> rows;  // as read, once
  int id_column = -1;
  int16_t id_span = 0;  // the highest V_Id read: copy k adds k times this to V_Id
  std::string error;
};

const Source& Vouchers() {
  static const Source source = [] {
    Source s;
    try {
      imp::JetFile jet(kFixture);
      for (const imp::JetTable& t : jet.Tables()) {
        if (t.name != kTable) continue;
        for (size_t c = 0; c < t.columns.size(); ++c) {
          s.columns.push_back(t.columns[c].name);
          if (t.columns[c].name == "V_Id") s.id_column = int(c);
        }
        jet.ReadRows(t, [&](const std::vector<Variant>& v) {
          s.rows.push_back(v);
          s.id_span = std::max(s.id_span, v[size_t(s.id_column)].int16());
        });
      }
      if (s.rows.empty()) s.error = std::string("no voucher rows in ") + kFixture;
    } catch (const std::exception& e) {
      s.error = std::string("the legacy year database fixture cannot be read: ") + e.what();
    }
    return s;
  }();
  return source;
}

// Row `i` of the repeated rows: the source row i % n with V_Id moved past every earlier copy.
void RowAt(const Source& s, int64_t i, std::vector<Variant>* row) {
  const size_t n = s.rows.size();
  *row = s.rows[size_t(i) % n];
  const int64_t copy = i / int64_t(n);
  (*row)[size_t(s.id_column)] =
      Variant(int16_t((*row)[size_t(s.id_column)].int16() + copy * s.id_span));
}

void BM_WriteStage_TableWriter(benchmark::State& state) {
  const Source& s = Vouchers();
  if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
  const int64_t rows = state.range(0);
  std::vector<Variant> row;
  for (auto _ : state) {
    state.PauseTiming();
    auto d = std::make_unique<BenchDatabase>();
    state.ResumeTiming();
    d->conn().BeginTrans();
    imp::TableWriter writer(d->conn(), kTable, s.columns, {"V_Id", "V_EntryNo"}, {}, nullptr);
    for (int64_t i = 0; i < rows; ++i) {
      RowAt(s, i, &row);
      writer.Write(row, i + 1);
    }
    d->conn().CommitTrans();
    state.PauseTiming();
    d.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * rows);
}

void BindValue(sqlite3_stmt* st, int idx, const Variant& v) {
  switch (v.type()) {
    case VarType::Null:
      sqlite3_bind_null(st, idx);
      break;
    case VarType::Int16:
      sqlite3_bind_int(st, idx, v.int16());
      break;
    case VarType::Int32:
      sqlite3_bind_int(st, idx, v.int32());
      break;
    case VarType::Bool:
      sqlite3_bind_int(st, idx, v.boolean() ? -1 : 0);
      break;
    case VarType::Double:
      sqlite3_bind_double(st, idx, v.dbl());
      break;
    case VarType::Date: {
      const std::string t = FormatDate(Date{v.dbl()});
      sqlite3_bind_text(st, idx, t.data(), int(t.size()), SQLITE_TRANSIENT);
      break;
    }
    default:
      sqlite3_bind_text(st, idx, v.text().data(), int(v.text().size()), SQLITE_STATIC);
  }
}

void BM_WriteStage_RawSqlite(benchmark::State& state) {
  const Source& s = Vouchers();
  if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
  const int64_t rows = state.range(0);
  std::string sql = std::string("INSERT INTO ") + kTable + " (";
  for (size_t c = 0; c < s.columns.size(); ++c) sql += (c ? "," : "") + s.columns[c];
  sql += ") VALUES (";
  for (size_t c = 0; c < s.columns.size(); ++c) sql += c ? ",?" : "?";
  sql += ")";
  std::vector<Variant> row;
  for (auto _ : state) {
    state.PauseTiming();
    auto d = std::make_unique<BenchDatabase>();
    state.ResumeTiming();
    d->Exec("BEGIN IMMEDIATE");
    {
      Statement insert(*d, sql);
      for (int64_t i = 0; i < rows; ++i) {
        RowAt(s, i, &row);
        for (size_t c = 0; c < row.size(); ++c) BindValue(insert.get(), int(c) + 1, row[c]);
        insert.Run();
      }
    }
    d->Exec("COMMIT");
    state.PauseTiming();
    d.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * rows);
}

BENCHMARK(BM_WriteStage_TableWriter)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_WriteStage_RawSqlite)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace
}  // namespace orv::bench

BENCHMARK_MAIN();
