// The rules a front-end's own query (the strSQL of the list methods) runs under.
//
// Such a query is text the components did not write. `sqlite3_stmt_readonly` alone does not
// make it harmless: a table-valued pragma can write (pragma_optimize runs ANALYZE) and some
// functions leak (fts3_tokenizer with one argument returns a memory address). So the query is
// prepared under an authorizer that allows reading the year's tables, a fixed list of harmless
// functions and nothing else; while it runs, the same authorizer stays in place (a change of
// schema re-prepares it), the connection is query_only, and a progress handler stops it once
// it has run longer than the connection's CommandTimeout.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine_error.h"
#include "orv/db/connection.h"

namespace orv::db {

// Whether a caller's text may call the SQL function `name`: it computes a value from its
// arguments and nothing else (the dialect's functions among them).
bool IsHarmlessFunction(const char* name);

class CallerQueryRules {
 public:
  // The rules for a query of the year y1/y2 on `cn`, with `cn`'s time budget.
  CallerQueryRules(IConnection& cn, int16_t y1, int16_t y2);
  CallerQueryRules(const CallerQueryRules&) = delete;
  CallerQueryRules& operator=(const CallerQueryRules&) = delete;

  // Prepares `sql` under the rules. The refused-fragment error for more than one statement,
  // one that returns no rows or changes anything, or anything the authorizer refuses; the
  // engine's error for a text it cannot read.
  StmtPtr Prepare(std::string_view sql);

  // While a Running lives, the connection runs under the rules: steps of any statement are
  // authorized again if re-prepared, cannot write, and are stopped when the budget runs out.
  // Only one may live at a time for a set of rules.
  class Running {
   public:
    explicit Running(CallerQueryRules& rules);
    ~Running();
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

   private:
    CallerQueryRules& rules_;
    std::chrono::steady_clock::time_point start_;
  };

  bool running() const noexcept { return running_; }

  // Raises the error of a step that failed with `rc` while running under the rules: the
  // time-out error when the budget ran out, the refused-fragment error for a refusal, else the
  // engine's error.
  [[noreturn]] void ThrowStepError(int rc, std::string_view sql);

 private:
  static int Authorize(void* self, int action, const char* a, const char* b, const char* db,
                       const char* view);
  static int Progress(void* self);

  IConnection& cn_;  // gets its standing authorizer back whenever these rules step aside
  sqlite3* db_;
  bool InSchema(const char* name) const;

  std::vector<std::string> tables_;             // the year's tables, by full name
  std::vector<std::string> schema_;             // every table and index stored in the file
  std::string refused_;                         // what the authorizer refused first
  std::chrono::steady_clock::duration budget_;  // zero: no limit
  std::chrono::steady_clock::duration spent_{};
  std::chrono::steady_clock::time_point deadline_;
  bool running_ = false;
  bool expired_ = false;
};

}  // namespace orv::db
