// The database engine behind one open connection.
//
// The data-access layer talks to its database only through this interface: the connection, the
// statement cache, recordsets, units, the checks on callers' queries and the ADO face are the
// same whatever engine runs underneath. An engine is opened per connection by OpenEngine, which
// picks the implementation from the connection string: a data source that is a
// `postgresql://` or `postgres://` URI is a PostgreSQL server, anything else a year-database
// file for SQLite. Everything engine-specific (its handle, its pragmas or settings, how it
// enforces the rules of a caller's query, how it maps its errors to our error numbers) stays
// inside the implementation; nothing outside dbaccess/src/engine/ names an engine.
//
// Ownership: the connection owns its Engine. Statements are owned by whoever prepared them
// (the connection's cache for cached ones) and may outlive the engine's Close: an engine must
// let such a statement be destroyed safely after it closed.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "orv/db/dialect.h"
#include "orv/db/statement.h"

namespace orv::db {

// A front-end's own text, run under rules the components' texts do not need.
struct CallerRules {
  enum Kind {
    kListQuery,  // one read-only statement that returns rows (the strSQL of the list methods)
    kWrite,      // one INSERT, UPDATE or DELETE (the ADO face's Execute)
  } kind = kListQuery;
  // The only tables it may read, or write for kWrite: the year's tables, by full name.
  std::vector<std::string> tables;
  // How long it may run before it is stopped with the query-timeout error; zero for no limit.
  std::chrono::milliseconds budget{0};
  // A list query's reader stops with an error at the first row past this many, so an engine
  // that fetches rows ahead need never fetch more than one past it (an endless row source ends
  // there, as on an engine that steps row by row).
  size_t row_limit = 32767;
};

// A caller's statement prepared under its rules. Steps run between Enter and Leave only: while
// entered, the connection runs under the rules (a list query cannot write, whatever it calls,
// and reading stops with the query-timeout error once the budget is spent; the budget is spent
// across all the entered spans together). A refusal is the refused-fragment error.
class CallerStatement : public Statement {
 public:
  virtual void Enter() = 0;
  virtual void Leave() noexcept = 0;
  virtual bool Entered() const noexcept = 0;
};

// What Engine::Execute did.
struct ExecuteResult {
  int64_t changed = 0;          // rows the statement changed
  bool schema_changed = false;  // it made, altered or dropped a table or index
};

class Engine {
 public:
  virtual ~Engine() = default;

  // "sqlite" or "postgresql": for messages and tests, never for branching outside the engine.
  virtual std::string_view Name() const noexcept = 0;
  // Where the data is, for messages and for tools that make a second connection to the same
  // year: the file's path, or the server URI without its password.
  virtual std::string Location() const = 0;

  // Prepares one statement. `keep`: the statement will be cached and reused (SQLite prepares it
  // persistent; a server engine prepares it on the server). Error 3142 for text after the first
  // statement, the empty-command error for a text without one, the engine's error otherwise.
  virtual std::unique_ptr<Statement> Prepare(std::string_view sql, bool keep) = 0;

  // Runs a statement given to IConnection::Execute to its end. Follows what it does to the
  // transaction (COMMIT, SAVEPOINT, RELEASE, ROLLBACK [TO]) and runs a write outside any
  // transaction in a transaction of its own, so that whatever the engine does at a commit
  // (write the audit trail's records) happens for it too.
  virtual ExecuteResult Execute(Statement& stmt) = 0;

  // Transactions. Begin takes the write lock up front when `write` (a second writer waits for
  // it, up to the lock wait, instead of failing later); a read transaction gives a consistent
  // view across several statements. Commit does what the engine does at every commit first.
  virtual bool InTransaction() noexcept = 0;
  virtual void Begin(bool write) = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
  virtual void Savepoint(std::string_view name) = 0;
  virtual void Release(std::string_view name) = 0;
  virtual void RollbackTo(std::string_view name) = 0;

  // Rows changed by the last statement; the hidden row id of the last row inserted.
  virtual int64_t Changes() = 0;
  virtual int64_t LastInsertRowId() = 0;

  // The hidden row id: the column an UPDATE addresses a row by ("rowid" for SQLite), and the
  // text of `sql` with the row id appended as a last column named orv_rowid_ (see
  // SelectWithRowid in orv/db/sql.h for the shapes that qualify); empty when `sql` has no such
  // shape.
  virtual std::string_view RowIdColumn() const noexcept = 0;
  virtual std::string SelectWithRowId(std::string_view sql) = 0;

  // Prepares a front-end's text under `rules`; nothing runs. The refused-fragment error for a
  // text the rules refuse, the engine's error for one it cannot read.
  virtual std::unique_ptr<CallerStatement> PrepareCaller(std::string_view sql,
                                                         const CallerRules& rules) = 0;

  // Whether the database has a table of that name (without regard to case).
  virtual bool HasTable(std::string_view name) = 0;
  // The columns of that table in table order, as the year's definitions spell them (the hidden
  // row id of a server's table left out); none when there is no such table.
  virtual std::vector<std::string> TableColumns(std::string_view table) = 0;

  // The SQL a caller's query in the original dialect is translated into for this engine.
  virtual SqlTarget QueryDialect() const noexcept = 0;

  // The user name the audit trail records for this session's changes.
  virtual const std::string& AuditUser() const noexcept = 0;
  virtual void SetAuditUser(std::string user) = 0;

  // A change of schema was made through another path than Execute (an upgrade, an import that
  // makes tables): the engine brings what depends on the schema (the audit trail's triggers)
  // up to date.
  virtual void SchemaChanged() = 0;
};

// Opens the engine for `connection_string` (the keys of an ADO connection string; its data
// source is a file path or a PostgreSQL URI). The errors of IConnection::Open.
std::unique_ptr<Engine> OpenEngine(std::string_view connection_string);

// The engines themselves. `data_source` is the connection string's data source, `password` its
// database password; `schema` the year's schema on a server (empty: the one the URI names).
std::unique_ptr<Engine> OpenSqliteEngine(std::string_view data_source, std::string_view password);
std::unique_ptr<Engine> OpenPostgresEngine(std::string_view uri, std::string_view schema);

// Whether a data source names a PostgreSQL server rather than a file.
bool IsPostgresUri(std::string_view data_source) noexcept;

}  // namespace orv::db
