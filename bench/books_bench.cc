// The books beside raw SQLite, at 1,000 and 100,000 vouchers of two legs in the year (a chart of
// 4 groups and 100 posting accounts; every tenth voucher goes through the cash account):
//   TrialBalance as of the year's last day: the chart, the year's rows summed per account by the
//     engine, the tree and its totals, and the row objects handed out;
//   RebuildBalances after the balances were blanked: the sums per account and month, the monthly
//     rows and closing balances compared and written again, in one transaction;
//   Ledger of the cash account over the whole year (10,000 rows at 100,000 vouchers).
// The baseline runs the same statements on a raw connection, reads every value they return and
// keeps the sums in a hash map; it builds no objects. The cost per voucher must not grow with the
// book.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_support.h"
#include "orv/registry.h"

namespace orv::bench {
namespace {

constexpr int kPosting = 100;  // accounts 10 .. 109
// The cash account is the first posting account. Prefill debits it on every voucher whose index is
// a multiple of ten, so 100,000 vouchers give the ledger 10,000 rows. The credit leg never uses
// it, since credit accounts start at kCash + 1.
constexpr int kCash = 10;
// kFirst and kEnd bound the year half-open: a date counts if it is >= kFirst and < kEnd. Both the
// sums and the ledger bind them as ?1, ?2 and ?3.
const char* const kFirst = "2008-04-01";
const char* const kEnd = "2009-04-01";

// The engine's expressions the books use for a row's side and its amount in paise.
std::string Side(const std::string& c) {
  // Exact 'Dr' and 'Cr' are matched first. Otherwise the value is lower-cased and trimmed of
  // spaces and tabs, so ' dr\t' still gives 1. Null becomes '' through coalesce, and anything
  // unrecognised gives 0.
  return "CASE WHEN " + c + " = 'Dr' THEN 1 WHEN " + c + " = 'Cr' THEN -1 ELSE CASE lower(trim(" +
         "coalesce(" + c + ",''), ' \t')) WHEN 'dr' THEN 1 WHEN 'cr' THEN -1 ELSE 0 END END";
}
std::string Paise(const std::string& c) {
  // A null amount counts as 0, and the amount is rounded to the nearest paisa before the cast, so
  // 12.5 gives 1250.
  return "CAST(round(coalesce(" + c + ",0)*100) AS INTEGER)";
}
// Column 5 is AM_OpeningBal, which RawReader keeps per account id as the opening balance.
const std::string kChart =
    "SELECT AM_AccId, AM_AccName, AM_GrpFlag, AM_GrpNo, AM_AccType, AM_OpeningBal, "
    "AM_OpeningBalSign, AM_ClosingBal, AM_ClosingBalSign FROM ACC_MASTER_2008_2009 "
    "ORDER BY AM_AccId";
// Gives one row per account, month key and side. The month key is '' unless by_month; by month,
// '2008-04-15' becomes '200804', the form of AB_Month. Column 3 sums only dates before ?3. Column
// 4 is the largest absolute amount. Column 5 is the largest absolute amount dated outside [?1, ?2)
// or with no date.
std::string SumsSql(bool by_month) {
  return std::string("SELECT +V_AccId, ") +
         (by_month ? "substr(V_Date,1,4)||substr(V_Date,6,2)" : "''") +
         ", s, sum(CASE WHEN V_Date < ?3 THEN a ELSE 0.0 END), max(abs(a)), max(CASE WHEN outside "
         "THEN abs(a) ELSE 0 END) FROM (SELECT V_AccId, V_Date, coalesce(V_Amt,0) AS a, " +
         Side("V_AmtSign") +
         " AS s, (V_Date IS NULL OR V_Date < ?1 OR V_Date >= ?2) AS outside FROM "
         "VOUCHERS_2008_2009) AS v GROUP BY 1, 2, 3";
}

// A year with the chart and `vouchers` vouchers, written with raw inserts in one transaction,
// and its twelve monthly rows per account.
void Prefill(BenchDatabase& d, int vouchers) {
  // All chart, monthly and voucher inserts share one transaction, so the prefill commits once.
  d.Exec("BEGIN");
  const char* groups[] = {"Assets", "Liabilities", "Income", "Expenses"};
  // Accounts 1 to 4 are the groups ('G', level 1). Their name doubles as the account type that
  // each posting account copies from its group.
  for (int g = 1; g <= 4; ++g)
    d.Exec(
        "INSERT INTO ACC_MASTER_2008_2009 (AM_AccId,AM_AccName,AM_GrpFlag,AM_GrpNo,AM_LevelNo,"
        "AM_AccType,AM_OpeningBal,AM_OpeningBalSign) VALUES (" +
        std::to_string(g) + ",'" + groups[g - 1] + "','G',0,1,'" + groups[g - 1] + "',0,'Dr')");
  for (int a = kCash; a < kCash + kPosting; ++a) {
    // Spreads posting accounts over the groups in turn: account 10 goes to group 3 (Income), 11 to
    // 4, 12 to 1 and 13 to 2.
    const int g = 1 + a % 4;
    d.Exec(
        "INSERT INTO ACC_MASTER_2008_2009 (AM_AccId,AM_AccName,AM_GrpFlag,AM_GrpNo,AM_LevelNo,"
        "AM_AccType,AM_OpeningBal,AM_OpeningBalSign) VALUES (" +
        std::to_string(a) + ",'Account " + std::to_string(a) + "','L'," + std::to_string(g) +
        ",2,'" + groups[g - 1] + "',0,'Dr')");
  }
  {
    // Every account gets twelve zeroed monthly rows, 104 accounts × 12 = 1,248 rows.
    // RebuildBalances compares against exactly these rows and does not insert missing ones.
    Statement month(d, "INSERT INTO ACC_BALANCE_2008_2009 VALUES (?,?,0,0)");
    const char* months[] = {"200804", "200805", "200806", "200807", "200808", "200809",
                            "200810", "200811", "200812", "200901", "200902", "200903"};
    for (int a : {1, 2, 3, 4})
      for (const char* m : months) {
        sqlite3_bind_int(month.get(), 1, a);
        sqlite3_bind_text(month.get(), 2, m, -1, SQLITE_STATIC);
        month.Run();
      }
    for (int a = kCash; a < kCash + kPosting; ++a)
      for (const char* m : months) {
        sqlite3_bind_int(month.get(), 1, a);
        sqlite3_bind_text(month.get(), 2, m, -1, SQLITE_STATIC);
        month.Run();
      }
  }
  Statement ins(d,
                "INSERT INTO VOUCHERS_2008_2009 (V_Id,V_EntryNo,V_AccId,V_Date,V_Amt,V_AmtSign,"
                "V_VoucherType,V_StrVchNo,V_Remarks) VALUES (?,?,?,?,?,?,'Journal','J/1','bench')");
  for (int i = 0; i < vouchers; ++i) {
    // 16-bit voucher ids: past 65,536 vouchers an id takes a second pair of entries.
    const int id = i % 65536 - 32768, entry = 1 + 2 * (i / 65536);
    // Example: i = 7 debits 11 + 7 % 99 = 18 and credits 11 + (49 + 3) % 99 = 63. i = 0 debits
    // cash and credits account 14.
    const int dr = i % 10 == 0 ? kCash : kCash + 1 + i % (kPosting - 1);
    const int cr = kCash + 1 + (i * 7 + 3) % (kPosting - 1);
    // Dates cycle through 365 consecutive offsets from the year's first day (i % 365 added to the
    // parsed value).
    Date day;
    ParseDate(kFirst, &day);
    const std::string date = FormatDate(Date{day.value + i % 365});
    // Two decimals keep paise exact. Example: i = 12,345 gives 1 + 2,372 + 0.45 = 2,373.45.
    const double amount = 1 + (i % 9973) + (i % 100) / 100.0;
    // Both legs carry the same amount on opposite sides, so each voucher balances.
    for (int leg = 0; leg < 2; ++leg) {
      sqlite3_bind_int(ins.get(), 1, id);
      sqlite3_bind_int(ins.get(), 2, entry + leg);
      sqlite3_bind_int(ins.get(), 3, leg ? cr : dr);
      sqlite3_bind_text(ins.get(), 4, date.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(ins.get(), 5, amount);
      sqlite3_bind_text(ins.get(), 6, leg ? "Cr" : "Dr", -1, SQLITE_STATIC);
      ins.Run();
    }
  }
  d.Exec("COMMIT");
  // TRUNCATE moves the log into the database file and empties it, so both sides read the rows from
  // the file.
  d.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

// Zeroes every monthly row and closing balance, so the next rebuild must write again each row that
// has postings.
void Blank(BenchDatabase& d) {
  d.Exec("UPDATE ACC_BALANCE_2008_2009 SET AB_Dr=0, AB_Cr=0");
  d.Exec("UPDATE ACC_MASTER_2008_2009 SET AM_ClosingBal=0, AM_ClosingBalSign=''");
}

// Sums are kept in integer paise so that adding many rows stays exact.
struct RawSums {
  int64_t dr = 0, cr = 0;
};

// The chart and the sums per account (per account and month when `by_month`), as the baseline
// reads them through its kept statements.
struct RawReader {
  // Both statements are prepared once and reused across iterations; SQLITE_PREPARE_PERSISTENT
  // tells the engine they are kept long.
  RawReader(sqlite3* db, bool by_month)
      : chart(db, kChart, SQLITE_PREPARE_PERSISTENT),
        sums(db, SumsSql(by_month), SQLITE_PREPARE_PERSISTENT) {}
  void Read(std::unordered_map<int, double>& opening,
            std::map<std::pair<int, std::string>, RawSums>& out) {
    // Every chart column is read as the component would read it, but only the opening balance is
    // kept.
    while (sqlite3_step(chart.get()) == SQLITE_ROW) {
      ReadColumns(chart.get());
      opening[sqlite3_column_int(chart.get(), 0)] = sqlite3_column_double(chart.get(), 5);
    }
    sqlite3_reset(chart.get());
    sqlite3_bind_text(sums.get(), 1, kFirst, -1, SQLITE_STATIC);
    sqlite3_bind_text(sums.get(), 2, kEnd, -1, SQLITE_STATIC);
    sqlite3_bind_text(sums.get(), 3, kEnd, -1, SQLITE_STATIC);
    while (sqlite3_step(sums.get()) == SQLITE_ROW) {
      // A row with no recognised side but a nonzero amount, or any amount outside the year, aborts
      // the run with "bad row".
      const int side = sqlite3_column_int(sums.get(), 2);
      if ((side == 0 && sqlite3_column_double(sums.get(), 4) != 0) ||
          sqlite3_column_double(sums.get(), 5) != 0)
        throw std::runtime_error("bad row");
      // The key is (account, month key). operator[] starts a new key at zero dr and cr.
      RawSums& r = out[{sqlite3_column_int(sums.get(), 0),
                        reinterpret_cast<const char*>(sqlite3_column_text(sums.get(), 1))}];
      // Example: 2,373.45 × 100 rounds to 237,345 paise, added to dr when the side is positive and
      // to cr otherwise.
      const auto paise = std::llround(sqlite3_column_double(sums.get(), 3) * 100);
      (side > 0 ? r.dr : r.cr) += paise;
    }
    sqlite3_reset(sums.get());
  }
  Statement chart, sums;
};

// This is the year's last day, built afresh for each call's arguments.
Variant LastDay() {
  Date d;
  ParseDate("2009-03-31", &d);
  return Variant(d);
}

// The books object is created once, outside the timed loop; each iteration pays only for the call
// and its arguments.
void BM_TrialBalance_Component(benchmark::State& state) {
  BenchDatabase d;
  Prefill(d, int(state.range(0)));
  Ref<Dispatch> books = CreateObject("ORVBooks.clsBooks");
  for (auto _ : state) {
    std::vector<Variant> args = {LastDay(), d.cn(), Variant(kY1), Variant(kY2), Variant()};
    benchmark::DoNotOptimize(books->Call("TrialBalance", args));
  }
}

void BM_TrialBalance_RawSqlite(benchmark::State& state) {
  BenchDatabase d;
  Prefill(d, int(state.range(0)));
  RawReader reader(d.raw(), false);
  for (auto _ : state) {
    std::unordered_map<int, double> opening;
    std::map<std::pair<int, std::string>, RawSums> sums;
    // Both reads run in one read transaction, so they see one snapshot and commit once, as the
    // component's read does.
    sqlite3_exec(d.raw(), "BEGIN", nullptr, nullptr, nullptr);
    reader.Read(opening, sums);
    sqlite3_exec(d.raw(), "COMMIT", nullptr, nullptr, nullptr);
    benchmark::DoNotOptimize(sums.size());
  }
}

void BM_RebuildBalances_Component(benchmark::State& state) {
  BenchDatabase d;
  Prefill(d, int(state.range(0)));
  Ref<Dispatch> books = CreateObject("ORVBooks.clsBooks");
  for (auto _ : state) {
    // Blanking is left out of the timing; only the rebuild is measured.
    state.PauseTiming();
    Blank(d);
    state.ResumeTiming();
    books->Call("RebuildBalances", {d.cn(), Variant(kY1), Variant(kY2)});
  }
}

void BM_RebuildBalances_RawSqlite(benchmark::State& state) {
  BenchDatabase d;
  Prefill(d, int(state.range(0)));
  sqlite3* db = d.raw();
  RawReader reader(db, true);
  Statement rows(db,
                 "SELECT rowid, AB_AccId, AB_Month, AB_Dr, AB_Cr FROM ACC_BALANCE_2008_2009 "
                 "ORDER BY rowid",
                 SQLITE_PREPARE_PERSISTENT);
  Statement upd(db, "UPDATE ACC_BALANCE_2008_2009 SET AB_Dr = ?, AB_Cr = ? WHERE rowid = ?",
                SQLITE_PREPARE_PERSISTENT);
  Statement close(db,
                  "UPDATE ACC_MASTER_2008_2009 SET AM_ClosingBal = ?, AM_ClosingBalSign = ? "
                  "WHERE AM_AccId = ?",
                  SQLITE_PREPARE_PERSISTENT);
  for (auto _ : state) {
    state.PauseTiming();
    Blank(d);
    state.ResumeTiming();
    // IMMEDIATE takes the write lock before reading, so the later updates cannot fail for want of
    // it.
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    std::unordered_map<int, double> opening;
    std::map<std::pair<int, std::string>, RawSums> sums;
    reader.Read(opening, sums);
    std::unordered_map<int, int64_t> closing;
    {
      // Changes are collected first and applied only after rows is reset, so the updates do not
      // run while that statement is still stepping the same table.
      std::vector<std::tuple<int64_t, double, double>> change;
      while (sqlite3_step(rows.get()) == SQLITE_ROW) {
        const auto it =
            sums.find({sqlite3_column_int(rows.get(), 1),
                       reinterpret_cast<const char*>(sqlite3_column_text(rows.get(), 2))});
        // A month without postings is expected to be zero.
        const RawSums want = it == sums.end() ? RawSums{} : it->second;
        const double dr = double(want.dr) / 100.0, cr = double(want.cr) / 100.0;
        // Only rows whose stored values differ from the sums are updated. After Blank, that means
        // the rows with postings.
        if (sqlite3_column_double(rows.get(), 3) != dr ||
            sqlite3_column_double(rows.get(), 4) != cr)
          change.emplace_back(sqlite3_column_int64(rows.get(), 0), dr, cr);
      }
      sqlite3_reset(rows.get());
      for (const auto& [rowid, dr, cr] : change) {
        sqlite3_bind_double(upd.get(), 1, dr);
        sqlite3_bind_double(upd.get(), 2, cr);
        sqlite3_bind_int64(upd.get(), 3, rowid);
        upd.Run();
      }
    }
    // Each account's net over all months, in paise. Example: dr 150,000 and cr 40,000 give
    // 110,000.
    for (const auto& [key, s] : sums) closing[key.first] += s.dr - s.cr;
    // The group accounts have no postings; closing[id] creates 0 for them, so their closing
    // balance equals the opening.
    for (const auto& [id, open] : opening) {
      // The sign picks the side. Example: c = −150 writes 1.50 'Cr'; c = 0 writes 0 'Dr'.
      const int64_t c = int64_t(open * 100) + closing[id];
      sqlite3_bind_double(close.get(), 1, double(c < 0 ? -c : c) / 100.0);
      sqlite3_bind_text(close.get(), 2, c < 0 ? "Cr" : "Dr", -1, SQLITE_STATIC);
      sqlite3_bind_int(close.get(), 3, id);
      close.Run();
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
}

// Per row the query returns the amount in paise (column 6) and the side (column 7). It also
// returns the voucher's other accounts with nonzero amounts, joined by ', ' in entry order, with
// 'account N' for an account that has no chart row. Rows rounding to zero paise are left out.
const std::string kLedger =
    "SELECT v.V_Date, v.V_Id, v.V_EntryNo, v.V_VoucherType, v.V_StrVchNo, v.V_Remarks, " +
    Paise("v.V_Amt") + ", " + Side("v.V_AmtSign") +
    ", (SELECT group_concat(n, ', ') FROM (SELECT coalesce(m.AM_AccName, 'account ' || "
    "o.V_AccId) AS n FROM VOUCHERS_2008_2009 o LEFT JOIN ACC_MASTER_2008_2009 m ON m.AM_AccId = "
    "o.V_AccId WHERE o.V_Id = v.V_Id AND o.V_AccId <> v.V_AccId AND coalesce(o.V_Amt,0) <> 0 "
    "ORDER BY o.V_EntryNo)) FROM VOUCHERS_2008_2009 v WHERE v.V_AccId = ?1 AND v.V_Date >= ?2 "
    "AND v.V_Date < ?3 AND " +
    Paise("v.V_Amt") + " <> 0 ORDER BY v.V_Date, v.V_Id, v.V_EntryNo";

// Only the 100,000-voucher size is registered for the ledger.
void BM_Ledger_Component(benchmark::State& state) {
  BenchDatabase d;
  Prefill(d, int(state.range(0)));
  Ref<Dispatch> books = CreateObject("ORVBooks.clsBooks");
  Date first;
  ParseDate(kFirst, &first);
  for (auto _ : state) {
    std::vector<Variant> args = {Variant(int16_t{kCash}),
                                 Variant(first),
                                 LastDay(),
                                 d.cn(),
                                 Variant(kY1),
                                 Variant(kY2),
                                 Variant()};
    benchmark::DoNotOptimize(books->Call("Ledger", args));
  }
}

void BM_Ledger_RawSqlite(benchmark::State& state) {
  BenchDatabase d;
  Prefill(d, int(state.range(0)));
  sqlite3* db = d.raw();
  Statement chart(db, kChart, SQLITE_PREPARE_PERSISTENT);
  Statement s(db, kLedger, SQLITE_PREPARE_PERSISTENT);
  for (auto _ : state) {
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    {
      while (sqlite3_step(chart.get()) == SQLITE_ROW) ReadColumns(chart.get());
      sqlite3_reset(chart.get());
      sqlite3_bind_int(s.get(), 1, kCash);
      sqlite3_bind_text(s.get(), 2, kFirst, -1, SQLITE_STATIC);
      sqlite3_bind_text(s.get(), 3, kEnd, -1, SQLITE_STATIC);
      int64_t balance = 0;
      // Summing column 6 keeps the read values in use, so the loop is not optimised away.
      while (sqlite3_step(s.get()) == SQLITE_ROW) {
        ReadColumns(s.get());
        balance += sqlite3_column_int64(s.get(), 6);
      }
      sqlite3_reset(s.get());
      benchmark::DoNotOptimize(balance);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
}

// Each benchmark runs for at least 1.5 seconds and reports in milliseconds.
BENCHMARK(BM_TrialBalance_Component)
    ->Arg(1000)
    ->Arg(100000)
    ->MinTime(1.5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrialBalance_RawSqlite)
    ->Arg(1000)
    ->Arg(100000)
    ->MinTime(1.5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildBalances_Component)
    ->Arg(1000)
    ->Arg(100000)
    ->MinTime(1.5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildBalances_RawSqlite)
    ->Arg(1000)
    ->Arg(100000)
    ->MinTime(1.5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ledger_Component)->Arg(100000)->MinTime(1.5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ledger_RawSqlite)->Arg(100000)->MinTime(1.5)->Unit(benchmark::kMillisecond);

// Prints, after the usual table, for each operation the component's time over the baseline's at
// each size, and the time per voucher at 100,000 over that at 1,000, in CPU time (the engine
// runs on the calling thread; CPU time is steadier than wall time on a shared machine). With
// --benchmark_repetitions the median of the repetitions is used.
class RatioReporter : public SampleReporter {
 public:
  // The console's table is printed first; the ratios follow it.
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* op : {"TrialBalance", "RebuildBalances", "Ledger"}) {
      // Medians are keyed by size; a size missing on either side prints nothing for that size.
      const auto c = Medians(std::string("BM_") + op + "_Component");
      const auto raw = Medians(std::string("BM_") + op + "_RawSqlite");
      for (int n : {1000, 100000})
        if (c.count(n) && raw.count(n))
          std::printf("%s at %d vouchers: component %.3f ms, raw SQLite %.3f ms, ratio %.2f\n", op,
                      n, c.at(n) * 1e3, raw.at(n) * 1e3, c.at(n) / raw.at(n));
      // Example: 2 ms at 1,000 is 2,000 ns per voucher, and 250 ms at 100,000 is 2,500 ns, giving
      // a ratio of 1.25. A ratio near 1 means the cost per voucher does not grow with the book.
      for (const auto* m : {&c, &raw})
        if (m->count(1000) && m->count(100000))
          std::printf("%s, %s, per voucher: %.0f ns at 1,000, %.0f ns at 100,000, ratio %.2f\n", op,
                      m == &c ? "component" : "raw SQLite", m->at(1000) * 1e9 / 1000,
                      m->at(100000) * 1e9 / 100000,
                      (m->at(100000) / 100000) / (m->at(1000) / 1000));
    }
  }
};

}  // namespace
}  // namespace orv::bench

// The reporter is handed to RunBenchmarks, so the ratios are printed after the run.
int main(int argc, char** argv) {
  orv::bench::RatioReporter reporter;
  return orv::bench::RunBenchmarks(argc, argv, reporter);
}
