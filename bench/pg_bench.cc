// The PostgreSQL engine beside raw libpq with prepared statements over the same socket: a durable
// five-leg receipt save (a transaction deleting the voucher's old legs and inserting five, the
// server's fsync and synchronous_commit on) and the read of one voucher's legs. The year's audit
// trail is written by the server's triggers whoever writes, so the raw save runs on the year with
// its trail and again on a second year whose trail was taken away (Save_Untrailed): their ratio
// is what the trail costs, and Save_Ours reports the log's bytes per voucher. Then throughput
// with 1, 2, 4 and 8 concurrent writers, each on a connection of its own, for our engine, raw
// libpq and a SQLite file written by raw connections in WAL mode with synchronous=FULL.
//
// The server is the one ORV_TEST_PG_URI names, or a throwaway cluster this program starts with
// tools/pg-cluster and removes at its end. Times are wall-clock (the server works in its own
// processes); run with --benchmark_repetitions and random interleaving (the default here) so that
// the ratios come from medians of runs taken side by side.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "engine/postgres.h"
#include "orv/db/schema.h"

namespace orv::bench {
namespace {

namespace fs = std::filesystem;
using db::ColumnType;

constexpr int kLegs = 5;
constexpr int kPerWriter = 10;  // receipts each writer saves per iteration of a throughput run
constexpr int kMaxWriters = 8;

constexpr const char* kDelete = "Delete from VOUCHERS_2008_2009 where V_Id=?";
constexpr const char* kInsert =
    "Insert into VOUCHERS_2008_2009 (V_Id, V_EntryNo, V_AccId, V_Date, V_Amt, V_AmtSign, "
    "V_VoucherType, V_Remarks) values (?, ?, ?, ?, ?, ?, ?, ?)";
constexpr const char* kRead = "Select * from VOUCHERS_2008_2009 where V_Id=?";
// The same statements as the server reads them (and as the SQLite file takes them).
constexpr const char* kRawDelete = "DELETE FROM vouchers_2008_2009 WHERE v_id = $1";
constexpr const char* kRawInsert =
    "INSERT INTO vouchers_2008_2009 (v_id, v_entryno, v_accid, v_date, v_amt, v_amtsign, "
    "v_vouchertype, v_remarks) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)";
constexpr const char* kRawRead = "SELECT * FROM vouchers_2008_2009 WHERE v_id = $1";

// The server and the year schema the program measures on, made once.
class Server {
 public:
  static Server& Get() {
    static Server server;
    return server;
  }
  const std::string& location() const { return location_; }
  // A year like the first whose audit trail was dropped, written only by raw connections (our
  // engine's open would bring it back under the trail).
  const std::string& untrailed_schema() const { return untrailed_schema_; }
  const std::string& uri() const { return uri_; }
  const fs::path& sqlite_file() const { return sqlite_file_; }

  ~Server() {
    if (auto c = db::pg::Connect(uri_)) {
      PQclear(PQexec(c.get(), ("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE").c_str()));
      PQclear(PQexec(c.get(), ("DROP SCHEMA IF EXISTS " + untrailed_schema_ + " CASCADE").c_str()));
    }
    if (!cluster_.empty())
      (void)!std::system(
          ("'" + std::string(ORV_SOURCE_DIR) + "/tools/pg-cluster' stop '" + cluster_ + "'")
              .c_str());
    fs::remove_all(sqlite_dir_);
  }

 private:
  Server() {
    const char* env = std::getenv("ORV_TEST_PG_URI");
    if (env && *env) {
      uri_ = env;
    } else {
      char dir[] = "/tmp/orvpgb.XXXXXX";
      if (!::mkdtemp(dir)) throw std::runtime_error("mkdtemp failed");
      cluster_ = dir;
      const std::string command =
          "'" + std::string(ORV_SOURCE_DIR) + "/tools/pg-cluster' start '" + cluster_ + "'";
      FILE* p = ::popen(command.c_str(), "r");
      char line[512] = {};
      if (!p || !std::fgets(line, sizeof line, p)) throw std::runtime_error("no cluster");
      ::pclose(p);
      uri_ = line;
      while (!uri_.empty() && uri_.back() == '\n') uri_.pop_back();
    }
    const std::string shortname = "bench" + std::to_string(::getpid());
    location_ = db::YearDatabaseFile(uri_, shortname, 2008, 2009).string();
    schema_ = db::pg::SplitYearLocation(location_).schema;
    db::CreateYearDatabase(location_, 2008, 2009);
    const std::string untrailed =
        db::YearDatabaseFile(uri_, "nobench" + std::to_string(::getpid()), 2008, 2009).string();
    untrailed_schema_ = db::pg::SplitYearLocation(untrailed).schema;
    db::CreateYearDatabase(untrailed, 2008, 2009);
    {
      auto c = db::pg::Connect(uri_);
      db::pg::Exec(c.get(), "DROP TABLE " + untrailed_schema_ + ".orv_audit CASCADE");
      db::pg::ResultPtr fns = db::pg::ExecParams(
          c.get(),
          "SELECT p.oid::regprocedure FROM pg_proc p JOIN pg_namespace n ON n.oid = "
          "p.pronamespace WHERE n.nspname = $1",
          {untrailed_schema_});
      for (int i = 0; i < PQntuples(fns.get()); ++i)
        db::pg::Exec(c.get(),
                     std::string("DROP FUNCTION ") + PQgetvalue(fns.get(), i, 0) + " CASCADE");
    }
    // The SQLite file: a year database without the audit trail's triggers (a raw connection
    // cannot write through them: they call our connection's recorder).
    sqlite_dir_ = fs::temp_directory_path() / ("orv-pg-bench-" + std::to_string(::getpid()));
    fs::create_directories(sqlite_dir_);
    sqlite_file_ = sqlite_dir_ / "BENCH_2008_2009.mdb";
    db::CreateYearDatabase(sqlite_file_, 2008, 2009);
    sqlite3* raw = nullptr;
    sqlite3_open(sqlite_file_.c_str(), &raw);
    sqlite3_stmt* s = nullptr;
    std::vector<std::string> triggers;
    sqlite3_prepare_v2(raw, "SELECT name FROM sqlite_master WHERE type='trigger'", -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW)
      triggers.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    for (const std::string& t : triggers)
      sqlite3_exec(raw, ("DROP TRIGGER \"" + t + "\"").c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(raw);
  }

  std::string uri_, location_, schema_, untrailed_schema_, cluster_;
  fs::path sqlite_dir_, sqlite_file_;
};

// One leg's values; the voucher balances (four debits, one credit of their sum).
struct Leg {
  int entry;
  int account;
  double amount;
  const char* sign;
};
constexpr Leg kReceipt[kLegs] = {{1, 11, 400.0, "C"},
                                 {2, 21, 100.0, "D"},
                                 {3, 22, 100.0, "D"},
                                 {4, 23, 100.0, "D"},
                                 {5, 24, 100.0, "D"}};

// ---- ours ---------------------------------------------------------------------------------------

struct OurWriter {
  std::unique_ptr<db::Engine> engine = db::OpenPostgresEngine(Server::Get().location(), "");
  std::unique_ptr<db::Statement> del = engine->Prepare(kDelete, true);
  std::unique_ptr<db::Statement> ins = engine->Prepare(kInsert, true);

  void Save(int16_t id) {
    engine->Begin(true);
    del->Reset(true);
    del->Bind(1, Variant(id), ColumnType::kInt16);
    engine->Execute(*del);
    for (const Leg& leg : kReceipt) {
      ins->Reset(true);
      ins->Bind(1, Variant(id), ColumnType::kInt16);
      ins->Bind(2, Variant(int16_t(leg.entry)), ColumnType::kInt16);
      ins->Bind(3, Variant(int16_t(leg.account)), ColumnType::kInt16);
      ins->Bind(4, Variant(MakeDate({2008, 4, 1})), ColumnType::kDate);
      ins->Bind(5, Variant(leg.amount), ColumnType::kDouble);
      ins->Bind(6, Variant(leg.sign), ColumnType::kText);
      ins->Bind(7, Variant("R"), ColumnType::kText);
      ins->Bind(8, Variant("received with thanks"), ColumnType::kText);
      engine->Execute(*ins);
    }
    engine->Commit();
  }
};

// ---- raw libpq ----------------------------------------------------------------------------------

[[noreturn]] void Fail(PGconn* c, const char* what) {
  throw std::runtime_error(std::string(what) + ": " + PQerrorMessage(c));
}

void Command(PGconn* c, PGresult* r, const char* what) {
  if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK) {
    PQclear(r);
    Fail(c, what);
  }
  PQclear(r);
}

struct RawWriter {
  db::pg::ConnPtr conn = db::pg::Connect(Server::Get().uri());

  explicit RawWriter(bool trailed = true) {
    PGconn* c = conn.get();
    const std::string path = "SET search_path = " +
                             (trailed ? db::pg::SplitYearLocation(Server::Get().location()).schema
                                      : Server::Get().untrailed_schema()) +
                             ", public";
    Command(c, PQexec(c, path.c_str()), "search_path");
    Command(c, PQprepare(c, "del", kRawDelete, 0, nullptr), "prepare");
    Command(c, PQprepare(c, "ins", kRawInsert, 0, nullptr), "prepare");
    Command(c, PQprepare(c, "read", kRawRead, 0, nullptr), "prepare");
  }

  void Save(int16_t id) {
    PGconn* c = conn.get();
    const std::string id_text = std::to_string(id);
    Command(c, PQexec(c, "BEGIN"), "begin");
    const char* del[] = {id_text.c_str()};
    Command(c, PQexecPrepared(c, "del", 1, del, nullptr, nullptr, 0), "delete");
    for (const Leg& leg : kReceipt) {
      const std::string entry = std::to_string(leg.entry), account = std::to_string(leg.account);
      char amount[32];
      const auto end = std::to_chars(amount, amount + sizeof amount - 1, leg.amount).ptr;
      *end = '\0';
      const char* values[] = {
          id_text.c_str(), entry.c_str(), account.c_str(),       "2008-04-01", amount,
          leg.sign,        "R",           "received with thanks"};
      Command(c, PQexecPrepared(c, "ins", 8, values, nullptr, nullptr, 0), "insert");
    }
    Command(c, PQexec(c, "COMMIT"), "commit");
  }
};

// ---- the SQLite file ----------------------------------------------------------------------------

struct SqliteWriter {
  sqlite3* db = nullptr;
  sqlite3_stmt* del = nullptr;
  sqlite3_stmt* ins = nullptr;

  SqliteWriter() {
    sqlite3_open(Server::Get().sqlite_file().c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    sqlite3_busy_timeout(db, 5000);
    sqlite3_prepare_v2(db, "DELETE FROM VOUCHERS_2008_2009 WHERE V_Id = ?1", -1, &del, nullptr);
    sqlite3_prepare_v2(
        db,
        "INSERT INTO VOUCHERS_2008_2009 (V_Id, V_EntryNo, V_AccId, V_Date, V_Amt, "
        "V_AmtSign, V_VoucherType, V_Remarks) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        -1, &ins, nullptr);
  }
  ~SqliteWriter() {
    sqlite3_finalize(del);
    sqlite3_finalize(ins);
    sqlite3_close(db);
  }
  void Step(sqlite3_stmt* s) {
    if (sqlite3_step(s) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
    sqlite3_reset(s);
  }
  void Save(int16_t id) {
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db));
    sqlite3_bind_int(del, 1, id);
    Step(del);
    for (const Leg& leg : kReceipt) {
      sqlite3_bind_int(ins, 1, id);
      sqlite3_bind_int(ins, 2, leg.entry);
      sqlite3_bind_int(ins, 3, leg.account);
      sqlite3_bind_text(ins, 4, "2008-04-01", -1, SQLITE_STATIC);
      sqlite3_bind_double(ins, 5, leg.amount);
      sqlite3_bind_text(ins, 6, leg.sign, -1, SQLITE_STATIC);
      sqlite3_bind_text(ins, 7, "R", -1, SQLITE_STATIC);
      sqlite3_bind_text(ins, 8, "received with thanks", -1, SQLITE_STATIC);
      Step(ins);
    }
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db));
  }
};

// ---- single-connection benchmarks ---------------------------------------------------------------

int16_t IdOf(int64_t i) {
  return int16_t(1 + i % 1000);
}

// The log's size on disk (table, index and overflow) and the bytes of its records' texts.
std::pair<double, double> LogBytes() {
  static db::pg::ConnPtr c = db::pg::Connect(Server::Get().uri());
  const std::string log = db::pg::SplitYearLocation(Server::Get().location()).schema + ".orv_audit";
  db::pg::ResultPtr r = db::pg::Exec(
      c.get(), "SELECT pg_total_relation_size('" + log + "'), (SELECT coalesce(sum(octet_length(" +
                   "at || coalesce(os_user, '') || coalesce(program, '') || coalesce(tbl, '') " +
                   "|| coalesce(row_key, '') || action || coalesce(old, '') || coalesce(new, '') "
                   "|| hash) + 16), 0) FROM " +
                   log + ")");
  return {std::stod(PQgetvalue(r.get(), 0, 0)), std::stod(PQgetvalue(r.get(), 0, 1))};
}

// What the server did for a connection's work, independent of the machine's load: the write-ahead
// log's bytes (of the whole cluster, which only this program writes) and the CPU time of the
// connection's server process (from /proc: the server runs on this machine).
struct ServerWork {
  double wal_bytes = 0, cpu_seconds = 0;
};
ServerWork WorkOf(PGconn* c) {
  ServerWork w;
  db::pg::ResultPtr r =
      db::pg::Exec(c, "SELECT pg_wal_lsn_diff(pg_current_wal_lsn(), '0/0')::float8");
  w.wal_bytes = std::stod(PQgetvalue(r.get(), 0, 0));
  if (FILE* f = std::fopen(("/proc/" + std::to_string(PQbackendPID(c)) + "/stat").c_str(), "r")) {
    char buf[1024] = {};
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    // The fields after the command's closing bracket: state is the 3rd, utime the 14th.
    const char* p = std::strrchr(buf, ')');
    unsigned long utime = 0, stime = 0;
    if (p && n &&
        std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) ==
            2)
      w.cpu_seconds = double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
  }
  return w;
}

template <class Writer>
void SaveWithServerWork(benchmark::State& state, Writer& w, PGconn* c) {
  int64_t i = 0;
  const ServerWork before = WorkOf(c);
  for (auto _ : state) w.Save(IdOf(i++));
  state.SetItemsProcessed(state.iterations());
  const ServerWork after = WorkOf(c);
  state.counters["wal_bytes_per_voucher"] = (after.wal_bytes - before.wal_bytes) / double(i);
  state.counters["server_cpu_us_per_voucher"] =
      (after.cpu_seconds - before.cpu_seconds) * 1e6 / double(i);
}

void BM_Save_Ours(benchmark::State& state) {
  OurWriter w;
  int64_t i = 0;
  const auto before = LogBytes();
  for (auto _ : state) w.Save(IdOf(i++));
  state.SetItemsProcessed(state.iterations());
  const auto after = LogBytes();
  state.counters["log_bytes_per_voucher"] = (after.first - before.first) / double(i);
  state.counters["record_bytes_per_voucher"] = (after.second - before.second) / double(i);
}

void BM_Save_Untrailed(benchmark::State& state) {
  RawWriter w(false);
  SaveWithServerWork(state, w, w.conn.get());
}

void BM_Save_Raw(benchmark::State& state) {
  RawWriter w;
  SaveWithServerWork(state, w, w.conn.get());
}

// Reads voucher 1's five legs, every column of each as a value.
void BM_Read_Ours(benchmark::State& state) {
  OurWriter w;
  w.Save(1);
  auto read = w.engine->Prepare(kRead, true);
  for (auto _ : state) {
    read->Reset(true);
    read->Bind(1, Variant(int16_t(1)), ColumnType::kInt16);
    int rows = 0;
    while (read->Step()) {
      for (int c = 0; c < read->ColumnCount(); ++c)
        benchmark::DoNotOptimize(read->Value(c, read->Column(c).type));
      ++rows;
    }
    if (rows != kLegs) state.SkipWithError("wrong number of legs");
  }
}

void BM_Read_Raw(benchmark::State& state) {
  RawWriter w;
  w.Save(1);
  PGconn* c = w.conn.get();
  for (auto _ : state) {
    const char* id[] = {"1"};
    PGresult* r = PQexecPrepared(c, "read", 1, id, nullptr, nullptr, 0);
    if (PQntuples(r) != kLegs) state.SkipWithError("wrong number of legs");
    // Each value converted by its column's type, as a reader of the rows must.
    for (int row = 0; row < PQntuples(r); ++row)
      for (int col = 0; col < PQnfields(r); ++col) {
        if (PQgetisnull(r, row, col)) continue;
        const char* v = PQgetvalue(r, row, col);
        const int len = PQgetlength(r, row, col);
        const Oid type = PQftype(r, col);
        if (type == 21 || type == 20) {
          int64_t n = 0;
          std::from_chars(v, v + len, n);
          benchmark::DoNotOptimize(n);
        } else if (type == 701) {
          double d = 0;
          std::from_chars(v, v + len, d);
          benchmark::DoNotOptimize(d);
        } else {
          std::string s(v, size_t(len));
          benchmark::DoNotOptimize(s);
        }
      }
    PQclear(r);
  }
}

// ---- writers at once ----------------------------------------------------------------------------

// Each of state.range(0) writers, on its own connection, saves kPerWriter receipts of its own
// (writer w's ids run from 1001 + 1000 w) per iteration.
template <class Writer>
void Writers(benchmark::State& state) {
  const int n = int(state.range(0));
  std::vector<std::unique_ptr<Writer>> writers;
  for (int w = 0; w < n; ++w) writers.push_back(std::make_unique<Writer>());
  int64_t round = 0;
  for (auto _ : state) {
    std::vector<std::thread> threads;
    std::vector<std::string> errors(static_cast<size_t>(n));
    for (int w = 0; w < n; ++w)
      threads.emplace_back([&, w] {
        try {
          for (int k = 0; k < kPerWriter; ++k)
            writers[size_t(w)]->Save(int16_t(1001 + 1000 * w + (round * kPerWriter + k) % 1000));
        } catch (const std::exception& e) {
          errors[size_t(w)] = e.what();
        }
      });
    for (std::thread& t : threads) t.join();
    for (const std::string& e : errors)
      if (!e.empty()) state.SkipWithError(e.c_str());
    ++round;
  }
  state.SetItemsProcessed(state.iterations() * n * kPerWriter);
}

void BM_Writers_Ours(benchmark::State& state) {
  Writers<OurWriter>(state);
}
void BM_Writers_Raw(benchmark::State& state) {
  Writers<RawWriter>(state);
}
void BM_Writers_Sqlite(benchmark::State& state) {
  Writers<SqliteWriter>(state);
}

BENCHMARK(BM_Save_Ours)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Save_Raw)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Save_Untrailed)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Read_Ours)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Read_Raw)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Writers_Ours)
    ->RangeMultiplier(2)
    ->Range(1, kMaxWriters)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Writers_Raw)
    ->RangeMultiplier(2)
    ->Range(1, kMaxWriters)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Writers_Sqlite)
    ->RangeMultiplier(2)
    ->Range(1, kMaxWriters)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The console's table, then the medians side by side: ours / raw for the save and the read, and
// receipts per second for each number of writers.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      const bool single = r.run_type == Run::RT_Iteration && r.repetitions <= 1;
      if (!median && !single) continue;
      const std::string& name = r.run_name.function_name;  // BM_<operation>_<side>
      const size_t under = name.rfind('_');
      const double seconds =
          r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
      times_[name.substr(3, under - 3)][name.substr(under + 1)][std::stoi(r.run_name.args)] =
          seconds;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto& save = times_["Save"];
    auto& read = times_["Read"];
    std::printf("\n%-28s %12s %12s %8s\n", "median wall time", "ours", "raw libpq", "ratio");
    if (save["Ours"].count(1) && save["Raw"].count(1))
      std::printf("%-28s %10.0fus %10.0fus %8.2f\n", "durable 5-leg receipt save",
                  save["Ours"][1] * 1e6, save["Raw"][1] * 1e6, save["Ours"][1] / save["Raw"][1]);
    if (save["Raw"].count(1) && save["Untrailed"].count(1))
      std::printf("%-28s %10.0fus %10.0fus %8.2f\n", "raw save, trail / no trail",
                  save["Raw"][1] * 1e6, save["Untrailed"][1] * 1e6,
                  save["Raw"][1] / save["Untrailed"][1]);
    if (save["Ours"].count(1) && save["Untrailed"].count(1))
      std::printf("%-28s %10.0fus %10.0fus %8.2f\n", "our save / raw without trail",
                  save["Ours"][1] * 1e6, save["Untrailed"][1] * 1e6,
                  save["Ours"][1] / save["Untrailed"][1]);
    if (read["Ours"].count(1) && read["Raw"].count(1))
      std::printf("%-28s %10.1fus %10.1fus %8.2f\n", "read of a voucher's 5 legs",
                  read["Ours"][1] * 1e6, read["Raw"][1] * 1e6, read["Ours"][1] / read["Raw"][1]);
    auto& w = times_["Writers"];
    std::printf("\n%-10s %14s %14s %14s   receipts/s\n", "writers", "ours", "raw libpq",
                "SQLite file");
    for (int n = 1; n <= kMaxWriters; n *= 2) {
      const auto rate = [&](const char* side) {
        return w[side].count(n) ? n * kPerWriter / w[side][n] : 0.0;
      };
      std::printf("%-10d %14.0f %14.0f %14.0f\n", n, rate("Ours"), rate("Raw"), rate("Sqlite"));
    }
  }

 private:
  std::map<std::string, std::map<std::string, std::map<int, double>>> times_;
};

}  // namespace
}  // namespace orv::bench

int main(int argc, char** argv) {
  // Repetitions taken in random order, so that ours and the baseline share the machine's moods.
  std::vector<char*> args(argv, argv + argc);
  std::string reps = "--benchmark_repetitions=5",
              interleave = "--benchmark_enable_random_interleaving=true";
  std::string report = "--benchmark_report_aggregates_only=true";
  bool given = false;
  for (int i = 1; i < argc; ++i)
    given = given || std::string(argv[i]).starts_with("--benchmark_repetitions");
  if (!given) {
    args.push_back(reps.data());
    args.push_back(interleave.data());
    args.push_back(report.data());
  }
  int n = int(args.size());
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
  orv::bench::SummaryReporter reporter;
  try {
    orv::bench::Server::Get();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pg_bench: no PostgreSQL server: %s\n", e.what());
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
