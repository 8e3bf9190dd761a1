// The PostgreSQL engine: one libpq connection per open connection, its year's schema first on
// the search path.
//
// Statements are prepared on the server (PQprepare under a name of their own, described once for
// their parameters and columns) and run with their parameters as text, which the server converts
// to the types it inferred for them (a value a column cannot hold is the overflow or type error).
// A statement's rows are read in one exchange when it first steps: the connection can then serve
// other statements while a recordset walks its rows, as the file engine allows.
//
// Writers. Begin(write) takes a transaction-scoped advisory lock keyed by the year's schema, after
// the lock wait (ORV_LOCK_WAIT) fails with 3218 like the file's write lock. Units of one year
// therefore run one at a time, each seeing every commit before it (READ COMMITTED under the
// lock): two writers saving the same voucher leave the whole voucher of the later one, and a
// number read as "highest + 1" inside a unit is never handed to a second unit. A reader sees each
// unit whole, since a commit is atomic and every statement reads one snapshot. A statement run
// outside any transaction that the server gives up on as a serialization failure or deadlock
// (it then changed nothing) is run again, at most kStatementRetries times, then reported.
#include <libpq-fe.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unordered_map>

#include "engine/engine.h"
#include "engine_error.h"
#include "orv/db/audit.h"
#include "orv/db/connection.h"
#include "orv/db/connection_string.h"
#include "orv/db/schema.h"
#include "orv/db/sql.h"
#include "postgres.h"
#include "postgres_audit.h"
#include "postgres_dialect.h"
#include "postgres_schema.h"
#include "postgres_sql.h"

namespace orv::db {
namespace pg {
namespace {

constexpr int kStatementRetries = 5;
// The advisory lock's first key: "ORV\0" read as a number; the second is the schema's hash.
constexpr int32_t kLockClass = 0x4F525600;

// Type identifiers of the built-in types the year schema uses (fixed in the server's catalog).
constexpr Oid kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kFloat4 = 700,
              kFloat8 = 701, kDateOid = 1082, kTimestamp = 1114, kTimestampTz = 1184,
              kNumeric = 1700;

// The year's tables and columns as the definitions spell them, by their folded names, and the
// type each column is read as.
struct Spelling {
  std::string_view name;
  ColumnType type = ColumnType::kAny;
};
const std::unordered_map<std::string, Spelling>& Spellings() {
  static const std::unordered_map<std::string, Spelling> map = [] {
    std::unordered_map<std::string, Spelling> m;
    for (const TableDef& t : YearTables()) {
      m.emplace(LowerAscii(t.base_name), Spelling{t.base_name, ColumnType::kAny});
      for (const ColumnDef& c : t.columns) {
        ColumnType type = ColumnType::kText;
        if (c.sql_type == "SMALLINT") type = ColumnType::kInt16;
        if (c.sql_type == "DOUBLE") type = ColumnType::kDouble;
        if (c.sql_type == "BOOLEAN") type = ColumnType::kBool;
        if (c.sql_type == "DATETIME") type = ColumnType::kDate;
        m.emplace(LowerAscii(c.name), Spelling{c.name, type});
      }
    }
    return m;
  }();
  return map;
}

// What the engine and its statements share; statements keep it alive after the engine closed.
struct Session {
  ConnPtr conn;
  std::string uri, schema;
  uint64_t next_name = 0;
  int64_t changes = 0;
  // Table names by their identifiers, read when a result first names a table.
  std::unordered_map<Oid, std::string> tables;
  std::unordered_map<Oid, std::vector<std::string>> columns;  // by attribute number
  bool lost = false;

  PGconn* Conn() {
    if (!conn || lost)
      ThrowDb(3151,
              "The connection to the PostgreSQL server was lost; close the connection and open it "
              "again. [" +
                  MaskUri(uri) + "]");
    return conn.get();
  }
  // Throws the error of a failed result, marking the session lost when the connection is gone.
  [[noreturn]] void Fail(const PGresult* r, std::string_view context) {
    if (conn && PQstatus(conn.get()) == CONNECTION_BAD) lost = true;
    ThrowResultError(conn.get(), r, context);
  }
  ResultPtr Run(const std::string& sql) {
    ResultPtr r(PQexec(Conn(), sql.c_str()));
    const ExecStatusType s = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK) Fail(r.get(), sql);
    return r;
  }
  std::string TableName(Oid oid) {
    if (oid == InvalidOid) return {};
    auto it = tables.find(oid);
    if (it != tables.end()) return it->second;
    std::string name;
    ResultPtr r(PQexecParams(Conn(), "SELECT relname FROM pg_class WHERE oid = $1::oid", 1, nullptr,
                             std::array<const char*, 1>{std::to_string(oid).c_str()}.data(),
                             nullptr, nullptr, 0));
    if (r && PQresultStatus(r.get()) == PGRES_TUPLES_OK && PQntuples(r.get()) == 1)
      name = PQgetvalue(r.get(), 0, 0);
    tables.emplace(oid, name);
    return name;
  }

  // The name of a table's column by its attribute number (what a result column comes from).
  std::string ColumnName(Oid oid, int attnum) {
    if (oid == InvalidOid || attnum <= 0) return {};
    auto it = columns.find(oid);
    if (it == columns.end()) {
      std::vector<std::string> names;
      ResultPtr r(PQexecParams(
          Conn(),
          "SELECT attnum, attname FROM pg_attribute WHERE attrelid = $1::oid AND attnum > 0", 1,
          nullptr, std::array<const char*, 1>{std::to_string(oid).c_str()}.data(), nullptr, nullptr,
          0));
      if (r && PQresultStatus(r.get()) == PGRES_TUPLES_OK)
        for (int row = 0; row < PQntuples(r.get()); ++row) {
          const size_t n = size_t(std::atoi(PQgetvalue(r.get(), row, 0)));
          if (names.size() < n) names.resize(n);
          names[n - 1] = PQgetvalue(r.get(), row, 1);
        }
      it = columns.emplace(oid, std::move(names)).first;
    }
    return size_t(attnum) <= it->second.size() ? it->second[size_t(attnum - 1)] : std::string();
  }
};

// A table's or column's name as callers know it: the definitions' spelling when it is one of the
// year's (a table with its year suffix keeps the suffix as the server has it), else as given.
std::string Spelled(std::string_view folded) {
  const auto& m = Spellings();
  if (auto it = m.find(std::string(folded)); it != m.end()) return std::string(it->second.name);
  return std::string(folded);
}

std::string SpelledTable(std::string_view folded) {
  // "acc_master_2008_2009": the base name before the last two "_<number>" parts.
  size_t cut = folded.size();
  for (int part = 0; part < 2 && cut != std::string_view::npos; ++part) {
    const size_t us = folded.rfind('_', cut - 1);
    if (us == std::string_view::npos || us == 0) return std::string(folded);
    cut = us;
  }
  const auto& m = Spellings();
  if (auto it = m.find(std::string(folded.substr(0, cut))); it != m.end())
    return std::string(it->second.name) + std::string(folded.substr(cut));
  return std::string(folded);
}

double ParseDouble(std::string_view text) {
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) {
    if (text == "Infinity") return HUGE_VAL;
    if (text == "-Infinity") return -HUGE_VAL;
    if (text == "NaN") return std::nan("");
  }
  return v;
}

int64_t ParseInt(std::string_view text) {
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return int64_t(ParseDouble(text));
  return v;
}

std::string DoubleText(double v) {
  if (!std::isfinite(v)) ThrowOverflow();
  char buf[32];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, end);
}

// A date as the server reads a timestamp: "YYYY-MM-DD HH:MM:SS".
std::string DateText(Date d) {
  const DateParts p = SplitDate(d);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour,
                p.minute, p.second);
  return buf;
}

class PostgresStatement : public CallerStatement {
 public:
  PostgresStatement(std::shared_ptr<Session> session, std::string_view sql,
                    const CallerRules* rules)
      : session_(std::move(session)), sql_(sql) {
    ServerSql server = TranslateSql(sql);
    server_sql_ = std::move(server.text);
    read_only_ = ReadsOnly(server.first_word);
    changes_schema_ = ChangesSchema(server.first_word);
    if (rules) rules_ = *rules;
    caller_ = rules != nullptr;
    // A list query's rows all come in one exchange: the server is asked for no more than one
    // past the reader's limit, so that a row source without end stops there as on the file.
    if (caller_ && rules_.kind == CallerRules::kListQuery)
      server_sql_ = "SELECT * FROM (" + server_sql_ + "\n) AS orv_rows LIMIT " +
                    std::to_string(rules_.row_limit + 1);
    PGconn* c = session_->Conn();
    name_ = "orv_" + std::to_string(++session_->next_name);
    ResultPtr r(PQprepare(c, name_.c_str(), server_sql_.c_str(), 0, nullptr));
    if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
      name_.clear();
      session_->Fail(r.get(), sql_);
    }
    ResultPtr d(PQdescribePrepared(c, name_.c_str()));
    if (!d || PQresultStatus(d.get()) != PGRES_COMMAND_OK) session_->Fail(d.get(), sql_);
    params_.resize(size_t(PQnparams(d.get())));
    param_set_.assign(params_.size(), false);
    for (int i = 0; i < PQnfields(d.get()); ++i) {
      const std::string name = PQfname(d.get(), i);
      // The row id that SELECT * brings along is hidden; the one an editable query appends
      // under its own name is the recordset's.
      if (name == kRowIdColumn) continue;
      Col col;
      col.index = i;
      col.oid = PQftype(d.get(), i);
      col.name = Spelled(name);
      const Oid table = PQftable(d.get(), i);
      // A column read from a table is typed by the column it comes from, whatever its name in
      // the result (AM_AccName AS AM_AccId is a text); a computed one by its name.
      std::string source = name;
      if (table != InvalidOid) {
        col.table = SpelledTable(session_->TableName(table));
        const std::string origin = session_->ColumnName(table, PQftablecol(d.get(), i));
        if (!origin.empty()) source = origin;
        col.origin = Spelled(source);
      }
      const auto& m = Spellings();
      if (auto it = m.find(source); it != m.end() && it->second.type != ColumnType::kAny)
        col.type = it->second.type;
      else
        col.type = TypeOf(col.oid);
      columns_.push_back(std::move(col));
    }
  }

  ~PostgresStatement() override {
    // A statement outliving its engine's connection has nothing left on the server.
    if (!name_.empty() && session_->conn && !session_->lost &&
        PQstatus(session_->conn.get()) == CONNECTION_OK &&
        PQtransactionStatus(session_->conn.get()) != PQTRANS_ACTIVE) {
      const std::string sql = "DEALLOCATE " + QuoteIdent(name_);
      PQclear(PQexec(session_->conn.get(), sql.c_str()));
    }
  }

  void Bind(int index, const Variant& value, ColumnType type) override {
    if (value.IsNull() || value.IsEmpty()) return BindNull(index);
    switch (type) {
      case ColumnType::kInt16:
        return Set(index, std::to_string(value.ToInt16()));
      case ColumnType::kBool:
        return Set(index, value.ToBool() ? "-1" : "0");
      case ColumnType::kDouble:
        return Set(index, DoubleText(value.ToDouble()));
      case ColumnType::kDate:
        return Set(index, DateText(value.ToDate()));
      case ColumnType::kText:
        return Set(index, value.ToText());
      case ColumnType::kAny:
        break;
    }
    switch (value.type()) {
      case VarType::Int16:
        return Set(index, std::to_string(value.int16()));
      case VarType::Int32:
        return Set(index, std::to_string(value.int32()));
      case VarType::Double:
        return Set(index, DoubleText(value.dbl()));
      case VarType::Bool:
        return Set(index, value.boolean() ? "-1" : "0");
      case VarType::Date:
        return Set(index, DateText(Date{value.dbl()}));
      default:
        return Set(index, value.ToText());
    }
  }
  void BindInt64(int index, int64_t value) override { Set(index, std::to_string(value)); }
  void BindDouble(int index, double value) override { Set(index, DoubleText(value)); }
  void BindText(int index, std::string_view value) override { Set(index, std::string(value)); }
  void BindNull(int index) override {
    Check(index);
    param_set_[size_t(index - 1)] = false;
    params_[size_t(index - 1)].clear();
  }
  void BindColumn(int index, Statement& from, int column) override {
    if (from.IsNull(column)) return BindNull(index);
    Set(index, std::string(from.Text(column)));
  }

  bool Step() override {
    if (!result_) Run();
    if (row_ + 1 >= rows_) {
      row_ = rows_;
      return false;
    }
    ++row_;
    return true;
  }

  void Reset(bool clear) noexcept override {
    result_.reset();
    rows_ = 0;
    row_ = -1;
    if (clear) {
      for (auto& p : params_) p.clear();
      param_set_.assign(params_.size(), false);
    }
  }

  int ColumnCount() override { return int(columns_.size()); }
  ColumnInfo Column(int i) override {
    const Col& c = columns_.at(size_t(i));
    return {c.name, c.origin, c.table, c.type};
  }
  bool IsNull(int i) override { return PQgetisnull(Current(), row_, Field(i)) != 0; }
  int64_t Int64(int i) override { return IsNull(i) ? 0 : ParseInt(Raw(i)); }
  double Double(int i) override { return IsNull(i) ? 0 : ParseDouble(Raw(i)); }
  std::string_view Text(int i) override { return IsNull(i) ? std::string_view() : Raw(i); }

  Variant Value(int i, ColumnType type) override {
    if (IsNull(i)) return Variant::MakeNull();
    const std::string_view raw = Raw(i);
    const Oid oid = columns_.at(size_t(i)).oid;
    switch (type) {
      case ColumnType::kInt16:
        return Variant(int16_t(ParseInt(raw)));
      case ColumnType::kBool:
        return Variant(ParseInt(raw) != 0);
      case ColumnType::kDouble:
        return Variant(ParseDouble(raw));
      case ColumnType::kDate: {
        Date d;
        if (ParseDate(raw.substr(0, 19), &d)) return Variant(d);
        return Variant(raw);
      }
      case ColumnType::kText:
        return Variant(raw);
      case ColumnType::kAny:
        break;
    }
    switch (oid) {
      case kInt2:
      case kInt4:
      case kInt8: {
        const int64_t v = ParseInt(raw);
        if (v >= INT32_MIN && v <= INT32_MAX) return Variant(int32_t(v));
        return Variant(double(v));
      }
      case kFloat4:
      case kFloat8:
      case kNumeric:
        return Variant(ParseDouble(raw));
      case kBool:
        return Variant(int32_t(raw == "t" ? 1 : 0));
      case kTimestamp:
      case kTimestampTz:
      case kDateOid: {
        Date d;
        if (ParseDate(raw.substr(0, 19), &d)) return Variant(d);
        return Variant(raw);
      }
      default:
        return Variant(raw);
    }
  }

  bool ReadOnly() override { return read_only_; }
  std::string_view Sql() override { return sql_; }
  int Generation() override { return 0; }
  size_t MemoryUsed() override { return sql_.size() + server_sql_.size() + 64 * columns_.size(); }

  bool ChangesSchemaOnRun() const noexcept { return changes_schema_; }

  // A caller's statement: the span in which its one exchange with the server runs read-only
  // (for a list query) under the time budget. Once its rows are read, nothing is left to guard.
  void Enter() override {
    entered_ = true;
    if (result_) return;
    entered_at_ = std::chrono::steady_clock::now();
  }
  void Leave() noexcept override { entered_ = false; }
  bool Entered() const noexcept override { return entered_; }

 private:
  struct Col {
    int index = 0;
    Oid oid = 0;
    std::string name, origin, table;
    ColumnType type = ColumnType::kAny;
  };

  static ColumnType TypeOf(Oid oid) {
    switch (oid) {
      case kInt2:
        return ColumnType::kInt16;
      case kFloat4:
      case kFloat8:
        return ColumnType::kDouble;
      case kTimestamp:
      case kTimestampTz:
      case kDateOid:
        return ColumnType::kDate;
      case kText:
        return ColumnType::kText;
      default:
        return ColumnType::kAny;
    }
  }

  void Check(int index) const {
    if (index < 1 || size_t(index) > params_.size())
      ThrowDb(err::kDatabaseError,
              "column index out of range: parameter " + std::to_string(index) + " [" + sql_ + "]");
  }
  void Set(int index, std::string text) {
    Check(index);
    params_[size_t(index - 1)] = std::move(text);
    param_set_[size_t(index - 1)] = true;
  }
  PGresult* Current() {
    if (!result_ || row_ < 0 || row_ >= rows_)
      ThrowDb(err::kNoCurrentRecord, "No current record. [" + sql_ + "]");
    return result_.get();
  }
  int Field(int i) const { return columns_.at(size_t(i)).index; }
  std::string_view Raw(int i) {
    PGresult* r = Current();
    return {PQgetvalue(r, row_, Field(i)), size_t(PQgetlength(r, row_, Field(i)))};
  }

  ResultPtr ExecOnce(PGconn* c) {
    std::vector<const char*> values(params_.size());
    for (size_t k = 0; k < params_.size(); ++k)
      values[k] = param_set_[k] ? params_[k].c_str() : nullptr;
    return ResultPtr(
        PQexecPrepared(c, name_.c_str(), int(values.size()), values.data(), nullptr, nullptr, 0));
  }

  void Run() {
    PGconn* c = session_->Conn();
    const bool alone = PQtransactionStatus(c) == PQTRANS_IDLE;
    if (caller_) return RunCaller(c, alone);
    for (int attempt = 0;; ++attempt) {
      ResultPtr r = ExecOnce(c);
      const ExecStatusType s = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
      if (s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK) return Took(std::move(r));
      // A statement of its own that the server gave up on changed nothing: run it again.
      if (alone && attempt < kStatementRetries && PQstatus(c) == CONNECTION_OK &&
          MapSqlState(SqlStateOf(c, r.get())).kind == ErrorKind::kRetry) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2 << attempt));
        continue;
      }
      session_->Fail(r.get(), sql_);
    }
  }

  // A list query runs in a read-only span: a transaction of its own, or a savepoint inside the
  // caller's, made read-only for its length; the budget is the server's statement_timeout.
  void RunCaller(PGconn* c, bool alone) {
    const bool list = rules_.kind == CallerRules::kListQuery;
    std::string open = alone ? (list ? "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY" : "BEGIN")
                             : "SAVEPOINT orv_caller";
    if (!alone && list) open += "; SET LOCAL transaction_read_only = on";
    const long ms = long(rules_.budget.count());
    open += "; SET LOCAL statement_timeout = " + std::to_string(std::max(ms, 0L));
    session_->Run(open);
    ResultPtr r = ExecOnce(c);
    const ExecStatusType s = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    const bool ok = s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
    // Closing the span undoes its settings: the caller's transaction goes on as it was.
    std::string close;
    if (alone)
      close = ok && !list ? "COMMIT" : "ROLLBACK";
    else
      close = ok && !list ? "RELEASE SAVEPOINT orv_caller"
                          : "ROLLBACK TO SAVEPOINT orv_caller; RELEASE SAVEPOINT orv_caller";
    if (PQstatus(c) == CONNECTION_OK) {
      ResultPtr done(PQexec(c, close.c_str()));
      if (ok && (!done || PQresultStatus(done.get()) != PGRES_COMMAND_OK))
        session_->Fail(done.get(), close);
    }
    if (!ok) session_->Fail(r.get(), sql_);
    Took(std::move(r));
  }

  void Took(ResultPtr r) {
    const char* changed = PQcmdTuples(r.get());
    session_->changes = changed && *changed ? ParseInt(changed) : 0;
    rows_ = PQresultStatus(r.get()) == PGRES_TUPLES_OK ? PQntuples(r.get()) : 0;
    row_ = -1;
    result_ = std::move(r);
  }

  std::shared_ptr<Session> session_;
  std::string sql_, server_sql_, name_;
  bool read_only_ = false, changes_schema_ = false, caller_ = false, entered_ = false;
  CallerRules rules_;
  std::vector<std::string> params_;
  std::vector<bool> param_set_;
  std::vector<Col> columns_;
  ResultPtr result_;
  int rows_ = 0, row_ = -1;
  std::chrono::steady_clock::time_point entered_at_{};
};

// The tables and functions a caller's text reaches, from the plan the server makes for it (it
// names every relation it scans, with its schema, and every function it scans as a table).
void CheckCallerPlan(Session& s, std::string_view sql, const std::string& server_sql,
                     const CallerRules& rules) {
  const auto refuse = [&](const std::string& why) {
    ThrowDb(err::kUnsafeSqlFragment,
            "The query is refused: " + why + ". [" + std::string(sql) + "]");
  };
  ResultPtr plan = s.Run("EXPLAIN (VERBOSE, FORMAT JSON) " + server_sql);
  const std::string text = PQntuples(plan.get()) ? PQgetvalue(plan.get(), 0, 0) : "";
  const auto values_of = [&](std::string_view key) {
    std::vector<std::string> out;
    const std::string needle = "\"" + std::string(key) + "\": \"";
    for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p)) {
      p += needle.size();
      const size_t end = text.find('"', p);
      out.push_back(text.substr(p, end - p));
    }
    return out;
  };
  for (const std::string& schema : values_of("Schema"))
    if (schema != s.schema) refuse("it reads outside the year database (" + schema + ")");
  for (const std::string& table : values_of("Relation Name")) {
    bool allowed = false;
    for (const std::string& t : rules.tables) allowed = allowed || LowerAscii(t) == table;
    if (!allowed) refuse("it reads the table " + table + ", which is not one of the year's");
  }
  if (!values_of("Function Name").empty()) refuse("it reads a function as a table");
  // A list query only reads (a WITH may hold an INSERT, UPDATE or DELETE).
  if (rules.kind == CallerRules::kListQuery)
    for (const std::string& node : values_of("Node Type"))
      if (node == "ModifyTable") refuse("a list query may not write");
}

class PostgresEngine : public Engine {
 public:
  explicit PostgresEngine(std::shared_ptr<Session> s) : s_(std::move(s)) {}
  ~PostgresEngine() override {
    // Statements may outlive the engine: they find the connection gone.
    s_->conn.reset();
  }

  std::string_view Name() const noexcept override { return "postgresql"; }
  std::string Location() const override { return JoinYearLocation(MaskUri(s_->uri), s_->schema); }

  std::unique_ptr<Statement> Prepare(std::string_view sql, bool /*keep*/) override {
    if (OnlyTrailingNoise(sql))
      ThrowDb(err::kInvalidArgument, "Command text was not set for the command object.");
    if (const std::string refusal = TrailRefusal(sql); !refusal.empty())
      ThrowDb(err::kDatabaseError, refusal + " [" + std::string(sql) + "]");
    return std::make_unique<PostgresStatement>(s_, sql, nullptr);
  }

  // Transaction statements keep the file engine's meaning: BEGIN takes the year's write lock as
  // Begin(true) does; a SAVEPOINT outside a transaction begins one (the server only knows
  // savepoints inside a transaction), and releasing that savepoint commits it.
  ExecuteResult Execute(Statement& stmt) override {
    const std::vector<std::string> words = LeadingWords(stmt.Sql(), 3);
    const auto word = [&](size_t i) { return i < words.size() ? words[i] : std::string(); };
    const std::string first = word(0);
    if ((first == "begin" || first == "start") && !InTransaction()) {
      Begin(true);
      return {};
    }
    std::string ends_transaction;
    if (first == "savepoint" && !InTransaction()) {
      Begin(true);
      began_with_savepoint_ = word(1);
    } else if (first == "release") {
      const std::string name = word(1) == "savepoint" ? word(2) : word(1);
      if (!began_with_savepoint_.empty() && name == began_with_savepoint_) ends_transaction = name;
    } else if (first == "commit" || first == "end" || (first == "rollback" && word(1) != "to")) {
      began_with_savepoint_.clear();
    }
    while (stmt.Step()) {
    }
    ExecuteResult result{s_->changes, false};
    if (auto* pg = dynamic_cast<PostgresStatement*>(&stmt))
      result.schema_changed = pg->ChangesSchemaOnRun();
    // A table made or altered gets its recording triggers as the trail makes them, in the same
    // transaction when there is one.
    if (result.schema_changed) SchemaChanged();
    if (!ends_transaction.empty()) {
      began_with_savepoint_.clear();
      Commit();
    }
    return result;
  }

  bool InTransaction() noexcept override {
    // A connection that is gone has no transaction left: the server rolled it back.
    if (!s_->conn || s_->lost || PQstatus(s_->conn.get()) != CONNECTION_OK) return false;
    const PGTransactionStatusType t = PQtransactionStatus(s_->conn.get());
    return t == PQTRANS_INTRANS || t == PQTRANS_INERROR || t == PQTRANS_ACTIVE;
  }

  void Begin(bool write) override {
    if (!write) {
      s_->Run("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
      return;
    }
    // One exchange: the transaction, the lock wait, the year's write lock.
    const std::string sql = "BEGIN ISOLATION LEVEL READ COMMITTED; SET LOCAL lock_timeout = " +
                            std::to_string(std::max(LockWaitMilliseconds(), 1)) +
                            "; SELECT pg_advisory_xact_lock(" + std::to_string(kLockClass) +
                            ", hashtext(" + Quote(s_->schema) + "))";
    try {
      s_->Run(sql);
    } catch (...) {
      if (s_->conn && PQstatus(s_->conn.get()) == CONNECTION_OK)
        PQclear(PQexec(s_->conn.get(), "ROLLBACK"));
      throw;
    }
  }

  void Commit() override {
    ResultPtr r = s_->Run("COMMIT");
    // A transaction the server had given up on ends in a rollback, reported as one.
    const bool rolled_back = std::strcmp(PQcmdStatus(r.get()), "ROLLBACK") == 0;
    if (rolled_back && identity_changed_) SetServerAuditIdentity(s_->Conn(), who_);
    identity_changed_ = false;
    if (rolled_back)
      ThrowDb(err::kDatabaseError,
              "The transaction was rolled back by the server after an earlier error; nothing of "
              "it was written.");
  }
  void Rollback() override {
    if (s_->conn && !s_->lost && PQstatus(s_->conn.get()) == CONNECTION_OK) {
      s_->Run("ROLLBACK");
      // A session setting made inside the transaction is undone with it.
      if (identity_changed_) SetServerAuditIdentity(s_->Conn(), who_);
      identity_changed_ = false;
    }
  }
  void Savepoint(std::string_view name) override { s_->Run("SAVEPOINT " + QuoteIdent(name)); }
  void Release(std::string_view name) override { s_->Run("RELEASE SAVEPOINT " + QuoteIdent(name)); }
  void RollbackTo(std::string_view name) override {
    s_->Run("ROLLBACK TO SAVEPOINT " + QuoteIdent(name));
  }

  int64_t Changes() override { return s_->changes; }
  int64_t LastInsertRowId() override {
    ResultPtr r(PQexec(s_->Conn(), "SELECT lastval()"));
    if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK) return 0;
    return ParseInt(PQgetvalue(r.get(), 0, 0));
  }

  std::string_view RowIdColumn() const noexcept override { return kRowIdColumn; }
  std::string SelectWithRowId(std::string_view sql) override {
    std::string s = SelectWithRowid(sql);
    constexpr std::string_view kFileRowId = ",_rowid_ AS";
    if (const size_t at = s.find(kFileRowId); at != std::string::npos)
      s.replace(at, kFileRowId.size(), "," + std::string(kRowIdColumn) + " AS");
    return s;
  }

  std::unique_ptr<CallerStatement> PrepareCaller(std::string_view sql,
                                                 const CallerRules& rules) override {
    if (OnlyTrailingNoise(sql))
      ThrowDb(err::kInvalidArgument, "Command text was not set for the command object.");
    const ServerSql server = TranslateSql(sql);
    const bool list = rules.kind == CallerRules::kListQuery;
    // A list query may begin with WITH: the read-only span refuses a WITH that writes.
    if (list ? !(ReadsOnly(server.first_word) || LowerAscii(server.first_word) == "with")
             : !(LowerAscii(server.first_word) == "insert" ||
                 LowerAscii(server.first_word) == "update" ||
                 LowerAscii(server.first_word) == "delete"))
      ThrowDb(err::kUnsafeSqlFragment,
              std::string(list ? "A list query must be one statement that only reads."
                               : "Only one INSERT, UPDATE or DELETE statement is allowed.") +
                  " [" + std::string(sql) + "]");
    // Every function it calls must be a harmless one; the names of the tables an INSERT lists
    // its columns after are not calls.
    const std::vector<std::string> common = CommonTableNames(server.text);
    for (const std::string& name : CalledNames(server.text)) {
      // A common table's name is followed by its column list, not called.
      const bool cte = std::find(common.begin(), common.end(), name) != common.end();
      bool table = false;
      for (const std::string& t : rules.tables) table = table || LowerAscii(t) == name;
      if (!HarmlessCall(name) && !IsDialectFunction(name) && !cte && !(table && !list))
        ThrowDb(err::kUnsafeSqlFragment, "The query is refused: it calls " + name +
                                             ", which a query may not call. [" + std::string(sql) +
                                             "]");
    }
    // The plan is made inside a savepoint, so that a refusal leaves a caller's transaction as it
    // was.
    const bool alone = !InTransaction();
    s_->Run(alone ? "BEGIN" : "SAVEPOINT orv_check");
    try {
      CheckCallerPlan(*s_, sql, server.text, rules);
    } catch (...) {
      if (s_->conn && PQstatus(s_->conn.get()) == CONNECTION_OK)
        PQclear(PQexec(s_->conn.get(), alone ? "ROLLBACK"
                                             : "ROLLBACK TO SAVEPOINT orv_check; RELEASE "
                                               "SAVEPOINT orv_check"));
      throw;
    }
    s_->Run(alone ? "ROLLBACK" : "RELEASE SAVEPOINT orv_check");
    return std::make_unique<PostgresStatement>(s_, sql, &rules);
  }

  SqlTarget QueryDialect() const noexcept override { return SqlTarget::kPostgres; }

  bool HasTable(std::string_view name) override {
    ResultPtr r =
        ExecParams(s_->Conn(), "SELECT 1 FROM pg_tables WHERE schemaname = $1 AND tablename = $2",
                   {s_->schema, LowerAscii(name)});
    return PQntuples(r.get()) > 0;
  }

  std::vector<std::string> TableColumns(std::string_view table) override {
    ResultPtr r = ExecParams(s_->Conn(),
                             "SELECT a.attname FROM pg_attribute a JOIN pg_class c ON c.oid = "
                             "a.attrelid JOIN pg_namespace n ON n.oid = c.relnamespace WHERE "
                             "n.nspname = $1 AND c.relname = $2 AND c.relkind = 'r' AND a.attnum > "
                             "0 AND NOT a.attisdropped AND a.attname <> $3 ORDER BY a.attnum",
                             {s_->schema, LowerAscii(table), std::string(kRowIdColumn)});
    std::vector<std::string> names;
    for (int i = 0; i < PQntuples(r.get()); ++i)
      names.push_back(Spelled(PQgetvalue(r.get(), i, 0)));
    return names;
  }

  const std::string& AuditUser() const noexcept override { return who_.session_user; }
  // The records are written by the server, which reads who makes the changes from settings of
  // the session.
  void SetAuditUser(std::string user) override {
    who_.session_user = std::move(user);
    // A connection that is gone has no session to tell; one whose transaction failed is told
    // after the rollback.
    if (!s_->conn || s_->lost || PQstatus(s_->conn.get()) != CONNECTION_OK) return;
    if (PQtransactionStatus(s_->conn.get()) == PQTRANS_INERROR) {
      identity_changed_ = true;
      return;
    }
    identity_changed_ = identity_changed_ || InTransaction();
    SetServerAuditIdentity(s_->conn.get(), who_);
  }
  void SchemaChanged() override {
    s_->tables.clear();
    s_->columns.clear();
    SyncServerTrail(s_->Conn(), s_->schema);
  }

 private:
  // The first words of a statement, in lower case, quotes and brackets taken off.
  static std::vector<std::string> LeadingWords(std::string_view sql, size_t n) {
    std::vector<std::string> out;
    size_t i = 0;
    while (out.size() < n && i < sql.size()) {
      while (i < sql.size() && (std::isspace(static_cast<unsigned char>(sql[i])) || sql[i] == ';'))
        ++i;
      std::string w;
      while (i < sql.size() && !std::isspace(static_cast<unsigned char>(sql[i])) && sql[i] != ';') {
        if (sql[i] != '"' && sql[i] != '[' && sql[i] != ']')
          w += char(std::tolower(static_cast<unsigned char>(sql[i])));
        ++i;
      }
      if (!w.empty()) out.push_back(std::move(w));
    }
    return out;
  }

  std::shared_ptr<Session> s_;
  AuditIdentity who_;
  bool identity_changed_ = false;  // the session user was set inside the open transaction
  // The savepoint a SAVEPOINT statement began the transaction with; releasing it commits.
  std::string began_with_savepoint_;
};

}  // namespace
}  // namespace pg

std::unique_ptr<Engine> OpenPostgresEngine(std::string_view uri, std::string_view schema) {
  pg::YearLocation at = pg::SplitYearLocation(uri);
  if (!schema.empty()) at.schema = std::string(schema);
  if (at.schema.empty())
    ThrowDb(err::kInvalidArgument, "The PostgreSQL URI '" + pg::MaskUri(at.uri) +
                                       "' names no year database (\"#<schema>\" after it).");
  auto session = std::make_shared<pg::Session>();
  session->uri = at.uri;
  session->schema = at.schema;
  session->conn = pg::Connect(at.uri);
  PGconn* c = session->conn.get();
  pg::VerifyYearSchema(c, at.uri, at.schema);
  pg::ResultPtr ext = pg::Exec(c,
                               "SELECT n.nspname FROM pg_extension e JOIN pg_namespace n ON n.oid "
                               "= e.extnamespace WHERE e.extname = 'citext'");
  std::string path = pg::QuoteIdent(at.schema);
  if (PQntuples(ext.get())) path += ", " + pg::QuoteIdent(PQgetvalue(ext.get(), 0, 0));
  pg::Exec(
      c, "SET search_path = " + path + "; SET datestyle = 'ISO, YMD'; SET extra_float_digits = 1");
  // A year made before the trail is brought under it by the first connection that may. One that
  // may not make it (a role without the right, a server that only reads) opens the year as it
  // is; the check reports it as a year without a trail.
  pg::SetServerAuditIdentity(c, AuditIdentity());
  try {
    pg::BringUnderServerTrail(c, at.schema);
  } catch (const AutomationError& e) {
    if (e.number() != 3051 && e.number() != 3002) throw;
  }
  pg::UpgradeDialectFunctions(c, at.schema);
  return std::make_unique<pg::PostgresEngine>(std::move(session));
}

}  // namespace orv::db
