// The number conversions every numeric read goes through (a column's value to its text form and
// back), beside the C library's own printf("%.15G") and strtod doing the same work on the same
// values. The runtime's conversions do not look at the locale; the baseline does.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "orv/variant.h"

namespace {

// Amounts, rates and percentages as a year's books hold them, and a few extremes.
std::vector<double> Values() {
  std::vector<double> v;
  for (int i = 0; i < 1000; ++i) v.push_back((i * 7919 % 100000) / 100.0 + i * 0.125);
  v.insert(v.end(), {1e20, 1e-5, 12.5, 66153.6, 1.7976931348623157e308});
  return v;
}

void BM_TextFormAndBack_Runtime(benchmark::State& state) {
  const std::vector<double> values = Values();
  for (auto _ : state) {
    double sum = 0;
    for (double d : values) sum += orv::ParseNumber(orv::FormatDouble(d));
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations() * values.size()));
}

void BM_TextFormAndBack_CLibrary(benchmark::State& state) {
  const std::vector<double> values = Values();
  for (auto _ : state) {
    double sum = 0;
    for (double d : values) {
      char buf[40];
      std::snprintf(buf, sizeof buf, "%.15G", d);
      sum += std::strtod(std::string(buf).c_str(), nullptr);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations() * values.size()));
}

BENCHMARK(BM_TextFormAndBack_Runtime);
BENCHMARK(BM_TextFormAndBack_CLibrary);

}  // namespace

BENCHMARK_MAIN();
