// Fuzzes the translator of the original dialect: any text either is refused with the
// refused-fragment error or becomes SQL that SQLite reads (an error may name an unknown table or
// column, never the syntax), and translating the translation's input twice gives the same text.
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "dialect/runtime.h"
#include "orv/db/dialect.h"
#include "orv/error.h"

namespace {

struct Engine {
  sqlite3* db = nullptr;
  Engine() {
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db,
                 "CREATE TABLE T (id INTEGER, name TEXT COLLATE NOCASE, d TEXT COLLATE NOCASE);"
                 "CREATE TABLE G (grp INTEGER, title TEXT COLLATE NOCASE)",
                 nullptr, nullptr, nullptr);
    orv::db::RegisterDialectFunctions(db);
  }
  ~Engine() { sqlite3_close(db); }
};

Engine& Db() {
  static Engine engine;
  return engine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string sql(reinterpret_cast<const char*>(data), size);
  std::string translated;
  try {
    translated = orv::db::TranslateDialect(sql);
  } catch (const orv::AutomationError& e) {
    if (e.number() != orv::err::kUnsafeSqlFragment) std::abort();
    return 0;
  }
  if (translated != orv::db::TranslateDialect(sql)) std::abort();
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(Db().db, translated.c_str(), int(translated.size()), &stmt, &tail) !=
      SQLITE_OK) {
    // What was accepted must at least be one well-formed statement. The engine's syntax
    // errors start so (a name it quotes in other messages may hold any text).
    const std::string message = sqlite3_errmsg(Db().db);
    if (message.rfind("near \"", 0) == 0 || message.rfind("unrecognized token", 0) == 0 ||
        message == "incomplete input")
      std::abort();
  } else if (stmt && (!sqlite3_stmt_readonly(stmt) || *tail != '\0')) {
    std::abort();
  }
  sqlite3_finalize(stmt);
  return 0;
}
