#include "engine/sqlite_caller.h"

#include <strings.h>

#include <cstring>

#include "dialect/runtime.h"
#include "orv/db/audit.h"
#include "orv/db/dialect.h"
#include "orv/db/schema.h"
#include "orv/db/sql.h"

namespace orv::db {
namespace {

// Functions a caller's query may call: they compute a value from their arguments and nothing
// else. Left out on purpose: everything that reads or changes the engine's state
// (changes, last_insert_rowid, sqlite_*, load_extension, fts3_tokenizer), that builds values of
// any size in one call (printf, format, zeroblob, randomblob), and table-valued functions (JSON
// trees, pragmas), which the authorizer sees as tables and refuses with every other table.
constexpr std::string_view kHarmlessFunctions[] = {
    // aggregates and window functions
    "avg", "count", "group_concat", "max", "min", "sum", "total", "row_number", "rank",
    "dense_rank", "percent_rank", "cume_dist", "ntile", "lag", "lead", "first_value", "last_value",
    "nth_value",
    // values and texts
    "abs", "char", "coalesce", "glob", "hex", "ifnull", "iif", "instr", "length", "like",
    "likelihood", "likely", "lower", "ltrim", "nullif", "quote", "replace", "round", "rtrim",
    "sign", "substr", "substring", "trim", "typeof", "unicode", "unlikely", "upper",
    // dates
    "date", "datetime", "julianday", "strftime", "time", "unixepoch"};

}  // namespace

bool IsHarmlessFunction(const char* name) {
  if (!name) return false;
  // The functions queries translated from the original dialect call compute values only.
  if (IsDialectFunction(name)) return true;
  for (std::string_view f : kHarmlessFunctions)
    if (f.size() == std::strlen(name) && strncasecmp(f.data(), name, f.size()) == 0) return true;
  return false;
}

namespace {

// What an authorizer action is, for the message of a refusal.
std::string ActionName(int action, const char* a) {
  switch (action) {
    case SQLITE_PRAGMA:
      return std::string("the pragma ") + (a ? a : "");
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
      return "attaching databases";
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
      return "transaction control";
    default:
      return "a statement other than SELECT (action " + std::to_string(action) + ")";
  }
}

[[noreturn]] void Refuse(const std::string& what, std::string_view sql) {
  ThrowDb(err::kUnsafeSqlFragment, what + ": " + std::string(sql.substr(0, 200)));
}

// Opcodes of virtual tables. No year table is one, but every table-valued function is (pragma_*,
// json_each, ...), and the authorizer cannot tell `count(*) FROM pragma_optimize` from a count
// over a WITH table: both show as a read of the name without columns.
constexpr std::string_view kVirtualTableOpcodes[] = {"VBegin",  "VCreate", "VDestroy", "VOpen",
                                                     "VFilter", "VColumn", "VNext",    "VRename",
                                                     "VUpdate", "VCheck",  "VInitIn"};

bool UsesVirtualTable(sqlite3* db, std::string_view sql) {
  const std::string explain = "EXPLAIN " + std::string(sql);
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, explain.c_str(), int(explain.size()), &raw, nullptr) != SQLITE_OK)
    return true;  // cannot tell: count it as one
  StmtPtr stmt(raw);
  while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
    const auto* op = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 1));
    for (std::string_view v : kVirtualTableOpcodes)
      if (op && v == op) return true;
  }
  return false;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool StartsWithKeyword(std::string_view sql, std::string_view kw) {
  size_t i = 0;
  while (i < sql.size() && IsBlank(sql[i])) ++i;
  if (sql.size() - i < kw.size() || strncasecmp(sql.data() + i, kw.data(), kw.size()) != 0)
    return false;
  const size_t end = i + kw.size();
  return end == sql.size() || IsBlank(sql[end]) || sql[end] == '(' || sql[end] == '*';
}

// How many virtual-machine steps run between two looks at the clock: a look costs far less
// than the steps, and a query stops within microseconds of its deadline.
constexpr int kProgressSteps = 1000;

}  // namespace

void StandingAuthorizer::Restore() const noexcept {
  if (db) sqlite3_set_authorizer(db, AuditGuardAuthorizer, guard);
}

SqliteCallerRules::SqliteCallerRules(std::shared_ptr<const StandingAuthorizer> standing,
                                     const CallerRules& rules)
    : standing_(std::move(standing)),
      kind_(rules.kind),
      tables_(rules.tables),
      budget_(rules.budget) {
  sqlite3* db = Db();
  if (kind_ != CallerRules::kListQuery) return;
  sqlite3_stmt* raw = nullptr;
  const char* kSchema = "SELECT name FROM sqlite_schema";
  if (sqlite3_prepare_v2(db, kSchema, -1, &raw, nullptr) != SQLITE_OK)
    ThrowEngineError(db, kSchema);
  StmtPtr stmt(raw);
  while (sqlite3_step(stmt.get()) == SQLITE_ROW)
    schema_.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0)));
}

sqlite3* SqliteCallerRules::Db() const {
  if (!standing_->db)
    ThrowDb(err::kConnectionNotUsable,
            "The connection cannot be used to perform this operation. It is either closed or "
            "invalid in this context.");
  return standing_->db;
}

void SqliteCallerRules::Note(std::string what) {
  if (refused_.empty()) refused_ = std::move(what);
}

int SqliteCallerRules::AuthorizeQuery(void* self, int action, const char* a, const char* b,
                                      const char* db, const char* /*view*/) {
  auto& rules = *static_cast<SqliteCallerRules*>(self);
  switch (action) {
    case SQLITE_SELECT:
    case SQLITE_RECURSIVE:
      return SQLITE_OK;
    case SQLITE_READ:
      // `a` is the table (a table-valued function shows as one); `db` is null for a table read
      // without its columns, as count(*) reads it.
      if (a && (!db || std::strcmp(db, "main") == 0))
        for (const std::string& t : rules.tables_)
          if (strcasecmp(t.c_str(), a) == 0) return SQLITE_OK;
      // A read without columns of a name that is no stored table is a count over a WITH table
      // or a subquery, or over a table-valued function, which Prepare refuses by its opcodes.
      if (a && b && *b == '\0' && strncasecmp(a, "sqlite_", 7) != 0 && !rules.InSchema(a))
        return SQLITE_OK;
      rules.Note(std::string("reading ") + (a ? a : "") + " is not allowed");
      return SQLITE_DENY;
    case SQLITE_FUNCTION:
      if (IsHarmlessFunction(b)) return SQLITE_OK;
      rules.Note(std::string("the function ") + (b ? b : "") + " is not allowed");
      return SQLITE_DENY;
    default:
      rules.Note(ActionName(action, a) + " is not allowed");
      return SQLITE_DENY;
  }
}

// What a write may do: change rows of the year's tables, reading them and calling harmless
// functions on the way. The audit trail's guard is asked first, and inside a trigger (the
// trail's own, which record the change) it alone decides.
int SqliteCallerRules::AuthorizeWrite(void* self, int action, const char* a, const char* b,
                                      const char* db, const char* trigger) {
  auto& rules = *static_cast<SqliteCallerRules*>(self);
  AuditGuardState guard;
  if (const int rc = AuditGuardAuthorizer(&guard, action, a, b, db, trigger); rc != SQLITE_OK) {
    rules.Note("the audit trail's guard refuses it");
    return rc;
  }
  if (trigger) return SQLITE_OK;
  switch (action) {
    case SQLITE_SELECT:
      return SQLITE_OK;
    case SQLITE_READ:
      // A read without columns reads no value. The engine asks so, outside the trigger's
      // context, for the trail's own look at the log's last record.
      if (b && *b == '\0' && !db) return SQLITE_OK;
      [[fallthrough]];
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
      if (rules.YearTable(a, db)) return SQLITE_OK;
      rules.Note(std::string(action == SQLITE_READ ? "reading " : "writing ") + (a ? a : "") +
                 " (only the year's tables)");
      return SQLITE_DENY;
    case SQLITE_FUNCTION:
      if (IsHarmlessFunction(b)) return SQLITE_OK;
      rules.Note(std::string("the function ") + (b ? b : ""));
      return SQLITE_DENY;
    case SQLITE_PRAGMA:
      rules.Note(std::string("the pragma ") + (a ? a : ""));
      return SQLITE_DENY;
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
      rules.Note("transaction control (use BeginTrans, CommitTrans and RollbackTrans)");
      return SQLITE_DENY;
    default:
      rules.Note("a statement other than INSERT, UPDATE or DELETE (action " +
                 std::to_string(action) + ")");
      return SQLITE_DENY;
  }
}

bool SqliteCallerRules::YearTable(const char* name, const char* db) const {
  if (!name || (db && std::strcmp(db, "main") != 0)) return false;
  for (const std::string& t : tables_)
    if (strcasecmp(t.c_str(), name) == 0) return true;
  return false;
}

bool SqliteCallerRules::InSchema(const char* name) const {
  for (const std::string& t : schema_)
    if (strcasecmp(t.c_str(), name) == 0) return true;
  return false;
}

int SqliteCallerRules::Progress(void* self) {
  auto& rules = *static_cast<SqliteCallerRules*>(self);
  if (std::chrono::steady_clock::now() < rules.deadline_) return 0;
  rules.expired_ = true;
  return 1;  // the engine stops the statement with SQLITE_INTERRUPT
}

void SqliteCallerRules::SetAuthorizer() {
  if (kind_ == CallerRules::kListQuery)
    sqlite3_set_authorizer(Db(), &AuthorizeQuery, this);
  else
    sqlite3_set_authorizer(Db(), &AuthorizeWrite, this);
}

StmtPtr SqliteCallerRules::Prepare(std::string_view sql) {
  sqlite3* db = Db();
  const bool query = kind_ == CallerRules::kListQuery;
  const std::string refusal =
      query ? "Not allowed in a list query: " : "Not allowed through Execute: ";
  refused_.clear();
  SetAuthorizer();
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v3(db, sql.data(), int(sql.size()), 0, &raw, &tail);
  standing_->Restore();
  StmtPtr stmt(raw);
  if (rc != SQLITE_OK) {
    // A refusal can surface as another error (the engine creating a table-valued function's
    // table reports its own failure): whatever failed after a refusal was refused.
    if ((rc & 0xff) == SQLITE_AUTH || !refused_.empty()) Refuse(refusal + refused_, sql);
    ThrowEngineError(db, sql);
  }
  if (!query) {
    if (!stmt) ThrowDb(err::kInvalidArgument, "Command text was not set for the command object.");
    if (!OnlyTrailingNoise(std::string_view(tail, sql.data() + sql.size() - tail)))
      ThrowDb(3142, "Characters found after end of SQL statement. [" + std::string(sql) + "]");
    return stmt;
  }
  if (!stmt) Refuse("Empty query", sql);
  if (!OnlyTrailingNoise(std::string_view(tail, sql.data() + sql.size() - tail)))
    Refuse("Only one statement may be given", sql);
  // A query returns rows and changes nothing; the engine knows which statements write.
  if (!sqlite3_stmt_readonly(stmt.get()) || sqlite3_column_count(stmt.get()) == 0 ||
      !(StartsWithKeyword(sql, "SELECT") || StartsWithKeyword(sql, "WITH") ||
        StartsWithKeyword(sql, "VALUES")))
    Refuse("Only a read-only SELECT may be given", sql);
  SetAuthorizer();
  const bool virtual_table = UsesVirtualTable(db, sql);
  standing_->Restore();
  if (virtual_table) Refuse("Not allowed in a list query: table-valued functions", sql);
  return stmt;
}

void SqliteCallerRules::Enter() {
  sqlite3* db = Db();
  start_ = std::chrono::steady_clock::now();
  if (kind_ == CallerRules::kListQuery) {
    // query_only first: with the authorizer in place the pragma itself would be refused.
    if (sqlite3_exec(db, "PRAGMA query_only=1", nullptr, nullptr, nullptr) != SQLITE_OK)
      ThrowEngineError(db, "PRAGMA query_only=1");
    refused_.clear();
    SetAuthorizer();
  }
  expired_ = false;
  if (budget_.count() > 0) {
    deadline_ = start_ + (budget_ - spent_);
    sqlite3_progress_handler(db, kProgressSteps, &Progress, this);
  }
  running_ = true;
}

void SqliteCallerRules::Leave() noexcept {
  if (!running_) return;
  running_ = false;
  spent_ += std::chrono::steady_clock::now() - start_;
  sqlite3* db = standing_->db;
  if (!db) return;
  sqlite3_progress_handler(db, 0, nullptr, nullptr);
  if (kind_ != CallerRules::kListQuery) return;
  standing_->Restore();
  // Cannot fail: the pragma takes no lock and reads nothing.
  sqlite3_exec(db, "PRAGMA query_only=0", nullptr, nullptr, nullptr);
}

void SqliteCallerRules::ThrowStepError(int rc, std::string_view sql) {
  if (expired_) {
    if (kind_ != CallerRules::kListQuery)
      ThrowDb(err::kQueryTimeout,
              "Query timeout expired: the statement ran longer than the connection's "
              "CommandTimeout and was stopped; nothing was changed. [" +
                  std::string(sql.substr(0, 200)) + "]");
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(budget_).count();
    ThrowDb(err::kQueryTimeout,
            "Query timeout expired: the query ran longer than the "
            "connection's CommandTimeout (" +
                std::to_string(seconds) + " s) and was stopped; nothing was changed. [" +
                std::string(sql.substr(0, 200)) + "]");
  }
  if ((rc & 0xff) == SQLITE_AUTH) Refuse("Not allowed in a list query: " + refused_, sql);
  ThrowEngineError(Db(), sql);
}

}  // namespace orv::db
