// Five-leg receipts saved and read through the voucher component (clsRcptVoucher, created by
// ProgID and called by late binding), beside raw SQLite doing the same statements with reused
// prepared statements, with 1,000 and 100,000 receipts (five rows each) in the voucher table.
//
// Save: each receipt replaces its five rows (per leg a keyed delete and an insert of every
// column the row class writes). "Durable" commits every receipt on its own, as a front-end
// posting one receipt does (synchronous=FULL: one sync per receipt); "InTransaction" runs inside
// one caller transaction (BeginTrans ... CommitTrans, committed every 500 receipts), which shows
// the work done per receipt without the sync. There the component saves each receipt in a
// savepoint (all legs or none, undoing only its own rows); a second baseline does the same, to
// show the engine's share of that price.
// Read: each receipt's five rows by key, and each row's account name from the account master
// (the component creates one clsAccount per receipt through the registry, as its contract says).
// VoucherList: a list of 1,000 receipts read in full (see BM_VoucherList_Component).
//
// Audit trail: every save above is recorded (the baseline's connection notes its changes through
// the same triggers and writes the records before each commit, as our connection does).
// AuditedResave runs the durable resave through the component with the trail (WithTrail) and on
// the same kind of file with the trail's recording triggers dropped (WithoutTrail); there every
// resave changes each leg's amount, so that the trail always has a change to record, and each
// side reports the bytes the file grew by per receipt. VerifyTrail times the verification of a
// file holding 10^5 five-leg receipts (a record per row).
//
// After the table, the summary gives receipts per second for both sides, the component's cost
// over the baseline's, the cost with the trail over that without it, and the cost per receipt at
// 100,000 over that at 1,000; then each goal's ratio beside its limit.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>

#include "bench_support.h"
#include "orv/registry.h"

namespace orv::bench {
namespace {

constexpr int kCommitEvery = 500;

// The receipt of the k-th iteration: spread over the table rather than walking it in order.
int64_t Pick(int64_t k, int vouchers) {
  return (k * 7919) % vouchers;
}

struct LegNames {
  const char* object;
  const char* account;
  const char* amount;
  const char* sign;
};
constexpr std::array<LegNames, 5> kLegs = {{
    {"Bank", "BankAccId", "BankAmt", "BankAmtSign"},
    {"SalesReturn", "SalesReturnAccId", "SalesReturnAmt", "SalesReturnAmtSign"},
    {"RateDifference", "RateDiffAccId", "RateDiffAmt", "RateDiffAmtSign"},
    {"Discount", "DiscAccId", "DiscAmt", "DiscAmtSign"},
    {"Customer", "CustomerAccId", "CustomerAmt", "CustomerAmtSign"},
}};
constexpr std::array<double, 5> kAmounts = {9700, 0, 100, 200, 10000};

constexpr const char* kInsert =
    "INSERT INTO VOUCHERS_2008_2009 (V_Id,V_AccId,V_Date,V_Amt,V_AmtSign,V_VoucherType,"
    "V_EntryNo,V_Remarks,V_PVoucherNo,V_PVoucherType,V_VchPrefix,V_VchPrefix2,V_VchSuffix,"
    "V_VchNo,V_StrVchNo,V_VchType1,V_VchType2,V_VchType3,V_VchFlag,V_Extra1,V_Extra2,V_Extra3,"
    "V_Extra4,V_Extra5) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
// Binds leg `k` of receipt `id` to the insert, column for column as the row class writes it.
void BindRow(sqlite3_stmt* s, int16_t id, int k, double amount) {
  int c = 1;
  auto text = [&](const char* t) { sqlite3_bind_text(s, c++, t, -1, SQLITE_STATIC); };
  auto integer = [&](int v) { sqlite3_bind_int(s, c++, v); };
  integer(id);
  integer(k + 1);  // account
  text("2008-09-12");
  sqlite3_bind_double(s, c++, amount);
  text(k == 4 ? "Cr" : "Dr");
  text("Receipt");
  integer(k + 1);  // entry number
  text("Receipt of bill 17");
  integer(0);
  text("");
  for (int i = 0; i < 3; ++i) text("R");  // prefixes and suffix
  integer(17);
  text("R-17");
  for (int i = 0; i < 3; ++i) text("");  // further types
  integer(0);                            // flag
  for (int i = 0; i < 5; ++i) text("");  // spare texts
}

// The table sizes and the receipts the benchmarks pick.
//
// A receipt's number is 16 bits wide in the component, so at most 65,536 receipts of a table can
// be saved or read through it. A larger table holds its further receipts under numbers beyond
// that range (the engine keeps them, as another tool could write them): the table, its indexes
// and the trail have their full size while the benchmarks pick among the reachable receipts.
constexpr int kReachable = 65536;

int Reachable(int receipts) {
  return std::min(receipts, kReachable);
}

// The number of the receipt the k-th iteration works on, spread over the reachable ones.
int16_t ReceiptId(int64_t k, int receipts) {
  const int reachable = Reachable(receipts);
  return int16_t(Pick(k, reachable) - reachable / 2);
}

// The year database with five accounts and `receipts` five-leg receipts.
void Prefill(BenchDatabase& d, int receipts) {
  PrefillVouchers(d, 0, 5, kInsert, [](sqlite3_stmt*, int16_t, int) {});  // the accounts
  const int reachable = Reachable(receipts);
  d.Exec("BEGIN");
  {
    Statement ins(d, kInsert);
    for (int i = 0; i < receipts; ++i)
      for (int k = 0; k < 5; ++k) {
        BindRow(ins.get(), 0, k, kAmounts[size_t(k)]);
        sqlite3_bind_int(ins.get(), 1, i < reachable ? i - reachable / 2 : 32768 + (i - reachable));
        if (sqlite3_step(ins.get()) != SQLITE_DONE) throw std::runtime_error("prefill failed");
        sqlite3_reset(ins.get());
      }
  }
  d.Exec("COMMIT");
  d.EndPrefill();
}

Ref<Dispatch> NewReceipt() {
  UseBuildRegistry();
  Ref<Dispatch> r = CreateObject("ORVVouchers.clsRcptVoucher");
  r->Put("V_Date", Variant(MakeDate({2008, 9, 12})));
  r->Put("V_VoucherType", Variant("Receipt"));
  r->Put("V_Remarks", Variant("Receipt of bill 17"));
  for (const char* p : {"V_VchPrefix", "V_VchPrefix2", "V_VchSuffix"}) r->Put(p, Variant("R"));
  r->Put("V_VchNo", Variant(int16_t{17}));
  r->Put("V_StrVchNo", Variant("R-17"));
  for (size_t k = 0; k < 5; ++k) {
    r->Put(kLegs[k].account, Variant(int16_t(k + 1)));
    r->Put(kLegs[k].sign, Variant(k == 4 ? "Cr" : "Dr"));
  }
  return r;
}

void SaveComponent(benchmark::State& state, bool durable) {
  BenchDatabase d;
  const int vouchers = int(state.range(0));
  Prefill(d, vouchers);
  const int64_t bytes = d.CheckpointedBytes();
  Ref<Dispatch> receipt = NewReceipt();
  Ref<Dispatch> cn = AsDispatch(d.cn());
  int64_t k = 0;
  if (!durable) cn->Call("BeginTrans", {});
  for (auto _ : state) {
    receipt->Put("V_Id", Variant(ReceiptId(k, vouchers)));
    for (size_t leg = 0; leg < 5; ++leg)
      receipt->Put(kLegs[leg].amount, Variant(kAmounts[leg] + double(k % 3)));
    receipt->Call("Save", {Variant("Edit"), d.cn(), Variant(kY1), Variant(kY2)});
    if (++k % kCommitEvery == 0 && !durable) {
      cn->Call("CommitTrans", {});
      cn->Call("BeginTrans", {});
    }
  }
  if (!durable) cn->Call("CommitTrans", {});
  state.SetItemsProcessed(state.iterations());
  if (durable)
    state.counters["bytes/receipt"] =
        double(d.CheckpointedBytes() - bytes) / double(std::max<int64_t>(state.iterations(), 1));
}

// `savepoint`: each receipt inside the caller's transaction also runs in a savepoint of its own,
// the engine's price of the component's all-or-nothing save there.
void SaveRaw(benchmark::State& state, bool durable, bool savepoint = false) {
  BenchDatabase d;
  const int vouchers = int(state.range(0));
  Prefill(d, vouchers);
  SaveVouchersRaw(
      state, d, 5, kInsert, RawCommit{durable, savepoint ? "receipt" : nullptr, kCommitEvery},
      [&](int64_t k) { return ReceiptId(k, vouchers); },
      [](sqlite3_stmt* s, int16_t id, int leg, int64_t k) {
        BindRow(s, id, leg, kAmounts[size_t(leg)] + double(k % 3));
      });
}

void BM_SaveReceiptDurable_Component(benchmark::State& state) {
  SaveComponent(state, true);
}
void BM_SaveReceiptDurable_RawSqlite(benchmark::State& state) {
  SaveRaw(state, true);
}
void BM_SaveReceiptInTransaction_Component(benchmark::State& state) {
  SaveComponent(state, false);
}
void BM_SaveReceiptInTransaction_RawSqlite(benchmark::State& state) {
  SaveRaw(state, false);
}

void BM_SaveReceiptInTransaction_RawSqliteSavepoint(benchmark::State& state) {
  SaveRaw(state, false, true);
}

// One receipt read as the component reads it: its five rows and their account names from one
// state of the file, in one read transaction (the component takes one for the whole receipt).
// Both sides' reads are functions of their own so that callgrind can count them alone
// (--toggle-collect='*ReadReceiptOnce*' or '*ReadReceiptRaw*').
[[gnu::noinline]] void ReadReceiptRaw(benchmark::State& state, BenchDatabase& d, sqlite3_stmt* row,
                                      sqlite3_stmt* name, int16_t id) {
  d.Exec("BEGIN");
  ReadVoucherRows(state, row, name, id, 5);
  d.Exec("COMMIT");
}

// The component's read of receipt `id`, and every property a front-end shows of its legs.
[[gnu::noinline]] void ReadReceiptOnce(Dispatch& receipt, std::array<Ref<Dispatch>, 5>& legs,
                                       BenchDatabase& d, int16_t id) {
  receipt.Call("Read", {Variant(id), d.cn(), Variant(kY1), Variant(kY2)});
  for (size_t leg = 0; leg < 5; ++leg) {
    benchmark::DoNotOptimize(receipt.Get(kLegs[leg].account));
    benchmark::DoNotOptimize(receipt.Get(kLegs[leg].amount));
    benchmark::DoNotOptimize(receipt.Get(kLegs[leg].sign));
    benchmark::DoNotOptimize(legs[leg]->Get("V_AccountName"));
  }
}

void BM_ReadReceipt_Component(benchmark::State& state) {
  BenchDatabase d;
  const int vouchers = int(state.range(0));
  Prefill(d, vouchers);
  UseBuildRegistry();
  Ref<Dispatch> receipt = CreateObject("ORVVouchers.clsRcptVoucher");
  // The legs are the voucher's own objects: taken once, they show every Read's values.
  std::array<Ref<Dispatch>, 5> legs;
  for (size_t leg = 0; leg < 5; ++leg) legs[leg] = AsDispatch(receipt->Get(kLegs[leg].object));
  int64_t k = 0;
  for (auto _ : state) ReadReceiptOnce(*receipt, legs, d, ReceiptId(k++, vouchers));
  if (legs[4]->Get("V_AccountName").ToText() != "Account 5")
    state.SkipWithError("wrong account name");
  state.SetItemsProcessed(state.iterations());
}

void BM_ReadReceipt_RawSqlite(benchmark::State& state) {
  BenchDatabase d;
  const int vouchers = int(state.range(0));
  Prefill(d, vouchers);
  Statement row(d, kSelectVoucherRow), name(d, kSelectAccountName);
  int64_t k = 0;
  for (auto _ : state) ReadReceiptRaw(state, d, row.get(), name.get(), ReceiptId(k++, vouchers));
  state.SetItemsProcessed(state.iterations());
}

// The voucher list: Get_Vouchers_With_Details of clsBankVoucher over a caller's query of 1,000
// receipts (their first rows, by number), each read in full (five rows and five account names),
// from a table of 10^3 or 10^5 receipts. The baseline runs the same statements in one read
// transaction, as the component's list does, and keeps every column's value and every name.
constexpr int kListed = 1000;
constexpr const char* kVoucherList =
    "Select V_Id from VOUCHERS_2008_2009 where V_EntryNo=1 And V_Id>=-500 And V_Id<500 order by "
    "V_Id";

void BM_VoucherList_Component(benchmark::State& state) {
  BenchDatabase d;
  Prefill(d, int(state.range(0)));
  UseBuildRegistry();
  ListThroughComponent(state, d, "ORVVouchers.clsBankVoucher", "Get_Vouchers_With_Details",
                       kVoucherList, kListed, "wrong voucher count");
}

// What the component keeps of one receipt: each row's column values and its account's name.
struct RawReceipt {
  std::array<std::vector<Variant>, 5> rows;
  std::array<std::string, 5> names;
};

// One list of the raw baseline; a function of its own so that callgrind can count it alone
// (--toggle-collect='*ListVouchersRaw*'; the component's is '*ListThroughComponent*').
[[gnu::noinline]] void ListVouchersRaw(benchmark::State& state, BenchDatabase& d,
                                       sqlite3_stmt* list, sqlite3_stmt* row, sqlite3_stmt* name) {
  d.Exec("BEGIN");
  std::vector<int> ids;
  while (sqlite3_step(list) == SQLITE_ROW) ids.push_back(sqlite3_column_int(list, 0));
  sqlite3_reset(list);
  std::vector<RawReceipt> result(ids.size() + 1);
  for (size_t i = 0; i < ids.size(); ++i)
    for (int leg = 0; leg < 5; ++leg) {
      sqlite3_bind_int(row, 1, ids[i]);
      sqlite3_bind_int(row, 2, leg + 1);
      if (sqlite3_step(row) != SQLITE_ROW) state.SkipWithError("row not found");
      std::vector<Variant>& values = result[i].rows[size_t(leg)];
      const int columns = sqlite3_column_count(row);
      values.reserve(size_t(columns));
      for (int c = 0; c < columns; ++c) values.push_back(ColumnValue(row, c));
      sqlite3_bind_int(name, 1, sqlite3_column_int(row, 1));
      sqlite3_reset(row);
      if (sqlite3_step(name) == SQLITE_ROW)
        result[i].names[size_t(leg)].assign(
            reinterpret_cast<const char*>(sqlite3_column_text(name, 0)),
            size_t(sqlite3_column_bytes(name, 0)));
      sqlite3_reset(name);
    }
  d.Exec("COMMIT");
  if (int(ids.size()) != kListed) state.SkipWithError("wrong voucher count");
  benchmark::DoNotOptimize(result);
}

void BM_VoucherList_RawSqlite(benchmark::State& state) {
  BenchDatabase d;
  Prefill(d, int(state.range(0)));
  Statement list(d, kVoucherList), row(d, kSelectVoucherRow), name(d, kSelectAccountName);
  for (auto _ : state) ListVouchersRaw(state, d, list.get(), row.get(), name.get());
  state.SetItemsProcessed(state.iterations() * kListed);
}

// Both table sizes (10^3 and 10^5 receipts), three repetitions each: on a machine shared with other
// work (and a disk whose sync time varies with it) the summary takes the median of the three.
// ORV_BENCH_ITERATIONS=n instead runs each benchmark once for exactly n receipts: two runs under
// callgrind with different n give the instructions per receipt, set-up excluded, by difference.
void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
  if (const char* n = std::getenv("ORV_BENCH_ITERATIONS"))
    b->Iterations(std::atoll(n));
  else
    b->Repetitions(3)->DisplayAggregatesOnly(true);
}

// The k-th resave: every leg's amount set to its prefilled amount plus k + 1 rupees, a value the
// row never held. A function of its own so that callgrind can count it alone
// (--toggle-collect='*ResaveOnce*').
[[gnu::noinline]] void ResaveOnce(Dispatch& receipt, BenchDatabase& d, int vouchers, int64_t k) {
  receipt.Put("V_Id", Variant(VoucherId(Pick(k, vouchers), vouchers)));
  for (size_t leg = 0; leg < 5; ++leg)
    receipt.Put(kLegs[leg].amount, Variant(kAmounts[leg] + double(k + 1)));
  receipt.Call("Save", {Variant("Edit"), d.cn(), Variant(kY1), Variant(kY2)});
}

// The durable resave through the component, with the trail or without it: the k-th resave sets
// every leg's amount to its prefilled amount plus k + 1 rupees, a value the row never held.
void SaveAudited(benchmark::State& state, bool trail) {
  BenchDatabase d;
  const int vouchers = int(state.range(0));
  Prefill(d, vouchers);
  if (!trail) d.DropTrailTriggers();
  const int64_t bytes = d.CheckpointedBytes();
  Ref<Dispatch> receipt = NewReceipt();
  int64_t k = 0;
  for (auto _ : state) ResaveOnce(*receipt, d, vouchers, k++);
  state.SetItemsProcessed(state.iterations());
  state.counters["bytes/receipt"] =
      double(d.CheckpointedBytes() - bytes) / double(std::max<int64_t>(state.iterations(), 1));
}

void BM_AuditedResave_WithTrail(benchmark::State& state) {
  SaveAudited(state, true);
}
void BM_AuditedResave_WithoutTrail(benchmark::State& state) {
  SaveAudited(state, false);
}

// Five repetitions at 1,000 receipts: run with --benchmark_enable_random_interleaving=true so
// that both sides meet the same load, and compare medians. ORV_BENCH_ITERATIONS=n runs each side
// once for exactly n resaves, for callgrind (--toggle-collect='*ResaveOnce*': instructions per
// resave are the total over n).
void AuditedSizes(benchmark::internal::Benchmark* b) {
  b->Arg(1000)->Unit(benchmark::kMicrosecond);
  if (const char* n = std::getenv("ORV_BENCH_ITERATIONS"))
    b->Iterations(std::atoll(n));
  else
    b->Repetitions(5)->DisplayAggregatesOnly(true);
}

// Verifies a file holding `vouchers` five-leg receipts (numbered 1, 2, 3, ... beyond the 16-bit
// range: the engine keeps them) written through the trail in one transaction.
void BM_VerifyTrail(benchmark::State& state) {
  BenchDatabase d;
  const int vouchers = int(state.range(0));
  d.Exec("BEGIN");
  Statement ins(d, kInsert);
  for (int i = 1; i <= vouchers; ++i)
    for (int k = 0; k < 5; ++k) {
      BindRow(ins.get(), 0, k, kAmounts[size_t(k)]);
      sqlite3_bind_int(ins.get(), 1, i);
      if (sqlite3_step(ins.get()) != SQLITE_DONE) state.SkipWithError(sqlite3_errmsg(d.raw()));
      sqlite3_reset(ins.get());
    }
  d.Exec("COMMIT");
  d.CheckpointedBytes();
  int64_t records = 0;
  for (auto _ : state) {
    const db::AuditVerifyReport r = db::VerifyAuditTrail(d.file());
    if (!r.ok) state.SkipWithError(r.problems.front().c_str());
    records = r.records;
  }
  state.counters["records"] = double(records);
}

BENCHMARK(BM_VerifyTrail)->Arg(100000)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_SaveReceiptDurable_Component)->Apply(Sizes);
BENCHMARK(BM_AuditedResave_WithTrail)->Apply(AuditedSizes);
BENCHMARK(BM_AuditedResave_WithoutTrail)->Apply(AuditedSizes);
BENCHMARK(BM_SaveReceiptDurable_RawSqlite)->Apply(Sizes);
BENCHMARK(BM_SaveReceiptInTransaction_Component)->Apply(Sizes);
BENCHMARK(BM_SaveReceiptInTransaction_RawSqlite)->Apply(Sizes);
BENCHMARK(BM_SaveReceiptInTransaction_RawSqliteSavepoint)->Apply(Sizes);
BENCHMARK(BM_ReadReceipt_Component)->Apply(Sizes);
BENCHMARK(BM_ReadReceipt_RawSqlite)->Apply(Sizes);
BENCHMARK(BM_VoucherList_Component)->Apply(Sizes);
BENCHMARK(BM_VoucherList_RawSqlite)->Apply(Sizes);

// After the usual table, from the median repetition of each: receipts per second by wall time
// (which includes the syncs) for the component and the baseline, the component's cost over the
// baseline's by wall and by CPU time, and each side's cost per receipt at 100,000 over that at
// 1,000; then the goals (PrintGoals).
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred || r.run_type != Run::RT_Aggregate || r.aggregate_name != "median")
        continue;
      const std::string& name = r.run_name.function_name;  // BM_<operation>_<side>
      const size_t under = name.rfind('_');
      // A list's time is per voucher listed, like every other operation's per receipt.
      const double per = name.find("List") != std::string::npos ? kListed : 1;
      times_[name.substr(3, under - 3)][name.substr(under + 1)][std::stoi(r.run_name.args)] = {
          r.GetAdjustedRealTime() / per, r.GetAdjustedCPUTime() / per};
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-25s %8s %12s %12s %11s %10s\n", "receipts/s (wall)", "in table", "component",
                "raw SQLite", "ratio wall", "ratio CPU");
    for (auto& [op, sides] : times_) {
      auto& c = sides["Component"];
      auto& raw = sides["RawSqlite"];
      auto& sp = sides["RawSqliteSavepoint"];
      auto& bare = sides["ComponentWithoutTrail"];
      for (int n : {1000, 100000}) {
        if (!c.count(n) || !raw.count(n)) continue;
        std::printf("%-25s %8d %12.0f %12.0f %11.2f %10.2f\n", op.c_str(), n, 1e6 / c[n].wall,
                    1e6 / raw[n].wall, c[n].wall / raw[n].wall, c[n].cpu / raw[n].cpu);
        if (bare.count(n))
          std::printf("%-25s %8d %12s %12.0f %11.2f %10.2f  (component without the trail)\n", "", n,
                      "", 1e6 / bare[n].wall, c[n].wall / bare[n].wall, c[n].cpu / bare[n].cpu);
        if (sp.count(n))
          std::printf("%-25s %8d %12s %12.0f %11.2f %10.2f  (baseline with a savepoint)\n", "", n,
                      "", 1e6 / sp[n].wall, c[n].wall / sp[n].wall, c[n].cpu / sp[n].cpu);
      }
      if (auto& with = sides["WithTrail"], &without = sides["WithoutTrail"];
          with.count(1000) && without.count(1000))
        std::printf("%-25s %8d %12.0f %12.0f %11.2f %10.2f  (with the trail / without it)\n",
                    op.c_str(), 1000, 1e6 / with[1000].wall, 1e6 / without[1000].wall,
                    with[1000].wall / without[1000].wall, with[1000].cpu / without[1000].cpu);
      for (auto* t : {&c, &raw})
        if (t->count(1000) && t->count(100000))
          std::printf("%-25s %s per receipt at 100,000 / at 1,000: wall %.2f, CPU %.2f\n",
                      op.c_str(), t == &c ? "component " : "raw SQLite",
                      (*t)[100000].wall / (*t)[1000].wall, (*t)[100000].cpu / (*t)[1000].cpu);
    }
    PrintGoals();
  }

 private:
  // The goals, each from the median repetitions of this run: the durable save (wall time, syncs
  // included) and the bulk save and the read (CPU time) over the raw baseline, and durable
  // receipts per second over the peer engine's posting of the same five-leg transaction.
  void PrintGoals() {
    constexpr double kPeerPerSecond = 120;  // measured on this machine: 7.9-8.3 ms each
    struct Goal {
      const char* what;
      const char* op;
      const char* baseline;
      bool wall;
      double limit;
    };
    constexpr Goal kGoals[] = {
        {"durable save / raw", "SaveReceiptDurable", "RawSqlite", true, 1.1},
        {"bulk save / raw", "SaveReceiptInTransaction", "RawSqlite", false, 1.8},
        {"bulk save / raw+savepoint", "SaveReceiptInTransaction", "RawSqliteSavepoint", false, 0},
        {"read / raw", "ReadReceipt", "RawSqlite", false, 1.5},
        {"voucher list / raw", "VoucherList", "RawSqlite", false, 1.5},
    };
    std::printf("\n%-27s %8s %8s %8s\n", "goal", "in table", "ratio", "limit");
    for (const Goal& g : kGoals)
      for (int n : {1000, 100000}) {
        auto& sides = times_[g.op];
        if (!sides["Component"].count(n) || !sides[g.baseline].count(n)) continue;
        const Time& c = sides["Component"][n];
        const Time& raw = sides[g.baseline][n];
        const double ratio = g.wall ? c.wall / raw.wall : c.cpu / raw.cpu;
        std::printf("%-27s %8d %8.2f %8s\n", g.what, n, ratio,
                    g.limit > 0 ? ("<= " + std::to_string(g.limit).substr(0, 3)).c_str() : "-");
      }
    // The peer's figure is of durable postings: set beside ours by wall time (syncs included)
    // and, for the work of a posting alone, beside the bulk save's CPU time.
    for (int n : {1000, 100000}) {
      auto& durable = times_["SaveReceiptDurable"]["Component"];
      auto& bulk = times_["SaveReceiptInTransaction"]["Component"];
      if (durable.count(n))
        std::printf("%-27s %8d %8.1f %8s\n", "durable posts / peer's", n,
                    1e6 / durable[n].wall / kPeerPerSecond, ">= 35");
      if (bulk.count(n))
        std::printf("%-27s %8d %8.1f %8s\n", "posts by CPU / peer's", n,
                    1e6 / bulk[n].cpu / kPeerPerSecond, ">= 35");
    }
  }

  struct Time {
    double wall = 0, cpu = 0;  // per receipt, microseconds
  };
  std::map<std::string, std::map<std::string, std::map<int, Time>>> times_;
};

}  // namespace
}  // namespace orv::bench

int main(int argc, char** argv) {
  orv::bench::SummaryReporter reporter;
  return orv::bench::RunBenchmarks(argc, argv, reporter);
}
