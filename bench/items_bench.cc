// The item list beside raw SQLite: Get_Item_With_Details over the first 1,000 items of a year
// holding 10^3 or 10^5 items, one query for the list plus six per item (the item's row and the
// names of its group, brand, colour, size and style). The cost per item must not grow with the
// table; the baseline runs the same statements through reused prepared statements and keeps the
// same values.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench_support.h"
#include "orv/registry.h"

namespace orv::bench {
namespace {

constexpr int kListed = 1000;
constexpr const char* kList =
    "Select IM_ItemId from Items_2008_2009 where IM_GrpFlag='I' And IM_ItemId<=2000 order by "
    "IM_ItemId";

// Rows that items refer to, numbered below the items: group 1, brands 100.., colours 200..,
// sizes 300.., styles 400.. (ten of each); then the first 1,000 items (ids 1001 to 2000) and up
// to `items` in all, the others with ids past the 16-bit range (the engine keeps them, as another
// tool could write them; the list does not reach them). The list only reads: the trail's
// triggers are dropped first, so that the rows need no records.
void Prefill(BenchDatabase& d, int items) {
  d.DropTrailTriggers();
  d.Exec("BEGIN");
  d.Exec(
      "INSERT INTO Items_2008_2009 (IM_ItemId, IM_ItemName, IM_GrpFlag, IM_GrpNo, IM_GrpLevel) "
      "VALUES (1, 'Garments', 'G', 0, 1)");
  for (int kind = 1; kind <= 4; ++kind)
    for (int i = 0; i < 10; ++i)
      d.Exec(
          "INSERT INTO Items_2008_2009 (IM_ItemId, IM_ItemName, IM_GrpFlag, IM_GrpNo, "
          "IM_GrpLevel) VALUES (" +
          std::to_string(kind * 100 + i) + ", 'name " + std::to_string(kind * 100 + i) +
          "', 'X', 0, 1)");
  Statement insert(
      d,
      "INSERT INTO Items_2008_2009 VALUES (?, ?, 'alias', 'I', 1, 2, 10.5, 20.25, 1, 'Pcs', 499, "
      "599, 5, 2, '6205', 12.5, 'remarks', 350, 'x2', 'x3', ?, ?, ?, ?, 'box', 'C:\\img.jpg', "
      "'1.6')");
  sqlite3_stmt* s = insert.get();
  for (int i = 0; i < items; ++i) {
    const int id = i < kListed ? 1001 + i : 40000 + i;
    const std::string name = "item " + std::to_string(id);
    sqlite3_bind_int(s, 1, id);
    sqlite3_bind_text(s, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    for (int k = 0; k < 4; ++k) sqlite3_bind_double(s, 3 + k, (k + 1) * 100 + i % 10);
    sqlite3_step(s);
    sqlite3_reset(s);
  }
  d.Exec("COMMIT");
  d.EndPrefill();
}

void BM_ItemList_Component(benchmark::State& state) {
  UseBuildRegistry();
  BenchDatabase d;
  const int items = int(state.range(0));
  Prefill(d, items);
  ListThroughComponent(state, d, "ORVItems.clsItems", "Get_Item_With_Details", kList, kListed,
                       "wrong item count");
}

// What the component keeps of one item: its 26 column values and the five names.
struct RawItem {
  std::vector<Variant> values;
  std::string names[5];
};

void BM_ItemList_RawSqlite(benchmark::State& state) {
  BenchDatabase d;
  const int items = int(state.range(0));
  Prefill(d, items);
  Statement list_query(d, kList), row_query(d, "SELECT * FROM Items_2008_2009 WHERE IM_ItemId=?"),
      name_query(d, "SELECT IM_ItemName FROM Items_2008_2009 WHERE IM_ItemId=?");
  sqlite3_stmt *list = list_query.get(), *row = row_query.get(), *name = name_query.get();
  const int columns = sqlite3_column_count(row);
  // Columns of the group number and of the brand, colour, size and style ids.
  const int refs[5] = {4, 20, 21, 22, 23};
  for (auto _ : state) {
    std::vector<int> ids;
    while (sqlite3_step(list) == SQLITE_ROW) ids.push_back(sqlite3_column_int(list, 0));
    sqlite3_reset(list);
    std::vector<RawItem> result(ids.size() + 1);
    for (size_t i = 0; i < ids.size(); ++i) {
      RawItem& r = result[i];
      sqlite3_bind_int(row, 1, ids[i]);
      if (sqlite3_step(row) != SQLITE_ROW) state.SkipWithError("item not found");
      r.values.reserve(size_t(columns));
      for (int c = 1; c < columns; ++c) r.values.push_back(ColumnValue(row, c));
      int numbers[5];
      for (int k = 0; k < 5; ++k) numbers[k] = sqlite3_column_int(row, refs[k]);
      // The item's row statement stays open while its names are looked up, as the component's
      // recordset does: one read transaction per item, not one per statement.
      for (int k = 0; k < 5; ++k) {
        sqlite3_bind_int(name, 1, numbers[k]);
        if (sqlite3_step(name) == SQLITE_ROW)
          r.names[k].assign(reinterpret_cast<const char*>(sqlite3_column_text(name, 0)),
                            size_t(sqlite3_column_bytes(name, 0)));
        sqlite3_reset(name);
      }
      sqlite3_reset(row);
    }
    if (int(ids.size()) != kListed) state.SkipWithError("wrong item count");
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations() * kListed);
}

// A minimum time gives every size enough iterations for a stable ratio; ORV_BENCH_ITERATIONS=n
// instead runs each list exactly n times, for instruction counts by difference under callgrind.
void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
  if (const char* n = std::getenv("ORV_BENCH_ITERATIONS"))
    b->Iterations(std::atoll(n));
  else
    b->MinTime(2);
}
BENCHMARK(BM_ItemList_Component)->Apply(Sizes);
BENCHMARK(BM_ItemList_RawSqlite)->Apply(Sizes);

// Prints, after the usual table, the CPU cost per item at 10,000 over that at 1,000 for each
// program and the component's cost per item over the baseline's.
class RatioReporter : public SampleReporter {
 public:
  // Colours only on a terminal, so that saved output stays plain text.
  RatioReporter() : SampleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto c = Medians("BM_ItemList_Component"), raw = Medians("BM_ItemList_RawSqlite");
    for (const auto* m : {&c, &raw})
      if (m->count(1000) && m->count(100000))
        std::printf("%s per item: %.0f ns at 10^3 items, %.0f ns at 10^5, ratio %.2f\n",
                    m == &c ? "component" : "raw SQLite", m->at(1000), m->at(100000),
                    m->at(100000) / m->at(1000));
    for (int n : {1000, 100000})
      if (c.count(n) && raw.count(n))
        std::printf("component / raw SQLite at %d items: %.2f (goal <= 1.5)\n", n,
                    c.at(n) / raw.at(n));
  }

 private:
  // Nanoseconds of CPU per item of the list.
  double Sample(const Run& r, const std::string& function, int items) const override {
    return SampleReporter::Sample(r, function, items) * 1e9 / kListed;
  }
};

}  // namespace
}  // namespace orv::bench

int main(int argc, char** argv) {
  orv::bench::RatioReporter reporter;
  return orv::bench::RunBenchmarks(argc, argv, reporter);
}
