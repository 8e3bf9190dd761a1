// The rules a front-end's own text runs under on SQLite (see CallerRules in engine.h).
//
// Such a text is not the components'. `sqlite3_stmt_readonly` alone does not make a query
// harmless: a table-valued pragma can write (pragma_optimize runs ANALYZE) and some functions
// leak (fts3_tokenizer with one argument returns a memory address). So the text is prepared
// under an authorizer that allows reading the year's tables (writing them too, for a write), a
// fixed list of harmless functions and nothing else. While a list query runs, the same
// authorizer stays in place (a change of schema re-prepares it), the connection is query_only,
// and a progress handler stops it once it has run longer than its budget; a write runs under
// the budget only.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "engine_error.h"

namespace orv::db {

struct AuditGuardState;

// Whether a caller's text may call the SQL function `name`: it computes a value from its
// arguments and nothing else (the dialect's functions among them).
bool IsHarmlessFunction(const char* name);

// The authorizer that guards a connection at all times (it keeps the audit trail from being
// dropped or altered). The engine owns it; the rules put it back whenever they step aside, and
// find `db` null once the engine has closed.
struct StandingAuthorizer {
  sqlite3* db = nullptr;
  AuditGuardState* guard = nullptr;
  void Restore() const noexcept;
};

class SqliteCallerRules {
 public:
  SqliteCallerRules(std::shared_ptr<const StandingAuthorizer> standing, const CallerRules& rules);
  SqliteCallerRules(const SqliteCallerRules&) = delete;
  SqliteCallerRules& operator=(const SqliteCallerRules&) = delete;

  // Prepares `sql` under the rules. The refused-fragment error for more than one statement, a
  // list query that returns no rows or changes anything, or anything the authorizer refuses;
  // the engine's error for a text it cannot read.
  StmtPtr Prepare(std::string_view sql);

  // Between Enter and Leave the connection runs under the rules.
  void Enter();
  void Leave() noexcept;
  bool running() const noexcept { return running_; }

  // Raises the error of a step that failed with `rc` while running under the rules: the
  // time-out error when the budget ran out, the refused-fragment error for a refusal, else the
  // engine's error.
  [[noreturn]] void ThrowStepError(int rc, std::string_view sql);

 private:
  static int AuthorizeQuery(void* self, int action, const char* a, const char* b, const char* db,
                            const char* view);
  static int AuthorizeWrite(void* self, int action, const char* a, const char* b, const char* db,
                            const char* trigger);
  static int Progress(void* self);
  bool InSchema(const char* name) const;
  bool YearTable(const char* name, const char* db) const;
  void Note(std::string what);
  sqlite3* Db() const;
  void SetAuthorizer();

  std::shared_ptr<const StandingAuthorizer> standing_;
  CallerRules::Kind kind_;
  std::vector<std::string> tables_;             // the year's tables, by full name
  std::vector<std::string> schema_;             // every table and index stored in the file
  std::string refused_;                         // what the authorizer refused first
  std::chrono::steady_clock::duration budget_;  // zero: no limit
  std::chrono::steady_clock::duration spent_{};
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point deadline_;
  bool running_ = false;
  bool expired_ = false;
};

}  // namespace orv::db
