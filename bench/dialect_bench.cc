// Queries in the original engine's dialect beside their plain equivalents:
//   Get_Accounts_With_Details given a query in the dialect (translated once, then found in the
//     connection's cache by text) and given the same query written in plain SQLite, over 10 and
//     1,000 posting accounts; the two should cost the same;
//   translating a new query of about 1 KB (parser and emitter, no cache), and finding a
//     translation in the cache.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_support.h"
#include "orv/db/dialect.h"
#include "orv/registry.h"

namespace orv::bench {
namespace {

constexpr const char* kPlain =
    "Select AM_AccId from ACC_MASTER_2008_2009 where AM_GrpFlag = 'L' and AM_AccName like "
    "'Account%' and AM_OpeningBal >= 0 order by AM_AccId";
constexpr const char* kDialect =
    "Select AM_AccId from [ACC_MASTER_2008_2009] where AM_GrpFlag = \"L\" and AM_AccName Like "
    "\"Account*\" and Nz(AM_OpeningBal, 0) >= 0 order by 1";

// Group 1 and `accounts` posting accounts (ids 2..), each with its details row.
void Prefill(BenchDatabase& d, int accounts) {
  d.Exec("BEGIN");
  d.Exec(
      "INSERT INTO ACC_MASTER_2008_2009 (AM_AccId, AM_AccName, AM_GrpFlag, AM_GrpNo, AM_LevelNo, "
      "AM_AccType) VALUES (1, 'Sundry Debtors', 'G', 0, 1, 'Asset')");
  for (int i = 0; i < accounts; ++i) {
    const std::string id = std::to_string(2 + i);
    d.Exec(
        "INSERT INTO ACC_MASTER_2008_2009 (AM_AccId, AM_AccName, AM_OpeningBal, AM_GrpFlag, "
        "AM_GrpNo, AM_LevelNo, AM_AccType) VALUES (" +
        id + ", 'Account " + id + "', 100, 'L', 1, 2, 'Asset')");
    d.Exec("INSERT INTO ACC_DETAILS_2008_2009 (AD_AccId) VALUES (" + id + ")");
  }
  d.Exec("COMMIT");
  d.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

void List(benchmark::State& state, const char* sql) {
  UseBuildRegistry();
  BenchDatabase d;
  const int accounts = int(state.range(0));
  Prefill(d, accounts);
  ListThroughComponent(state, d, "ORVMasters.clsAccount", "Get_Accounts_With_Details", sql,
                       accounts, "wrong account count");
}

void BM_ListAccounts_PlainQuery(benchmark::State& state) {
  List(state, kPlain);
}
void BM_ListAccounts_DialectQuery(benchmark::State& state) {
  List(state, kDialect);
}
BENCHMARK(BM_ListAccounts_PlainQuery)->Arg(10)->Arg(1000);
BENCHMARK(BM_ListAccounts_DialectQuery)->Arg(10)->Arg(1000);

// A query of about 1 KB in the dialect: joins in parentheses, dates, Like, functions, a
// sub-query, grouping and TOP. `salt` makes each text new.
std::string OneKilobyteQuery(int64_t salt) {
  std::string sql =
      "Select Top 10 m.AM_AccId, m.AM_AccName & ' (' & Nz(d.AD_Address, '-') & ')' as Label, "
      "IIf(m.AM_OpeningBalSign = \"Cr\", -m.AM_OpeningBal, m.AM_OpeningBal) as Signed, "
      "Format(DateAdd('m', 1, #4/1/2008#), 'dd/mm/yyyy') as NextMonth "
      "from (ACC_MASTER_2008_2009 as m inner join ACC_DETAILS_2008_2009 as d on d.AD_AccId = "
      "m.AM_AccId) left join ACC_MASTER_2008_2009 as g on g.AM_AccId = m.AM_GrpNo "
      "where m.AM_GrpFlag = \"L\" and m.AM_AccName Like \"[A-M]*#\" and Not m.AM_AccId In "
      "(Select v.V_AccId from VOUCHERS_2008_2009 as v where v.V_Date Between #4/1/2008# And "
      "#3/31/2009# and v.V_Cleared = True) and Len(Trim(m.AM_AccName)) > 3 and "
      "Year(DateSerial(2008, 4, 1)) = 2008 and (m.AM_OpeningBal Mod 2 = 0 or "
      "m.AM_OpeningBal \\ 3 > 1 or Round(m.AM_OpeningBal, 2) >= 0.005) and "
      "UCase(Left(m.AM_AccName, 1)) <> 'Z' and InStr(m.AM_AccName, 'x') >= 0 and "
      "g.AM_AccName Is Not Null and m.AM_LevelNo Between 1 And 9 and "
      "DateDiff('d', #4/1/2008#, #3/31/2009#) = 364 and Val(m.AM_AccType & '') >= 0 "
      "group by m.AM_AccId, m.AM_AccName, d.AD_Address, m.AM_OpeningBalSign, m.AM_OpeningBal "
      "having Count(*) >= 1 order by 2 desc, m.AM_AccId";
  sql += " -- " + std::to_string(salt);
  return sql;
}

void BM_TranslateNew1KQuery(benchmark::State& state) {
  int64_t k = 0;
  std::vector<std::string> texts;
  for (int i = 0; i < 1024; ++i) texts.push_back(OneKilobyteQuery(i));
  for (auto _ : state) benchmark::DoNotOptimize(db::TranslateDialect(texts[size_t(k++ % 1024)]));
  state.SetBytesProcessed(state.iterations() * int64_t(texts[0].size()));
  state.counters["query_bytes"] = double(texts[0].size());
}
BENCHMARK(BM_TranslateNew1KQuery);

// The same texts written for a year schema on a PostgreSQL server: the same parse, the other
// emitter.
void BM_TranslateNew1KQueryForServer(benchmark::State& state) {
  int64_t k = 0;
  std::vector<std::string> texts;
  for (int i = 0; i < 1024; ++i) texts.push_back(OneKilobyteQuery(i));
  for (auto _ : state)
    benchmark::DoNotOptimize(
        db::TranslateDialect(texts[size_t(k++ % 1024)], db::SqlTarget::kPostgres));
  state.SetBytesProcessed(state.iterations() * int64_t(texts[0].size()));
}
BENCHMARK(BM_TranslateNew1KQueryForServer);

void BM_TranslateCached1KQuery(benchmark::State& state) {
  db::DialectCache cache;
  const std::string text = OneKilobyteQuery(0);
  for (auto _ : state) benchmark::DoNotOptimize(cache.Translate(text));
}
BENCHMARK(BM_TranslateCached1KQuery);

}  // namespace
}  // namespace orv::bench

BENCHMARK_MAIN();
