// The original engine's SQL dialect (Jet 4 / Access SQL) in the queries callers write.
//
// Front-ends hand the list methods whole SELECT statements written for the original engine.
// TranslateDialect reads such a statement with a real parser and writes the same query in
// SQLite's SQL; a query already in plain SQLite comes out unchanged in meaning. Anything the
// translation does not cover (a write statement, an unknown function, a parameter) is refused
// with the refused-fragment error naming the construct and its position: it never runs in a way
// that could return other rows. docs/dialect.md lists what is translated and what is refused.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>

namespace orv::db {

class IConnection;

// The SQLite text of `sql`; the refused-fragment error (3002) for what is not covered.
std::string TranslateDialect(std::string_view sql);

// Registers on `db` the SQL functions that translated queries call (the dialect's date, text and
// number functions that SQLite lacks). All are deterministic and locale-independent.
void RegisterDialectFunctions(sqlite3* db);

// Whether `name` (any case) is one of the functions RegisterDialectFunctions registers.
bool IsDialectFunction(std::string_view name);

// Translations kept by text, the least recently used dropped first once `capacity` are held.
// A connection owns one, so that a list method given the same query again skips the parser.
class DialectCache {
 public:
  explicit DialectCache(size_t capacity = 256) : capacity_(capacity ? capacity : 1) {}
  // The translation of `sql`, valid until the next call. A refused text is not kept.
  const std::string& Translate(std::string_view sql);
  size_t size() const noexcept { return map_.size(); }

 private:
  struct Entry {
    std::string sql;
    std::string translated;
  };
  size_t capacity_;
  std::list<Entry> order_;  // most recently used first
  std::unordered_map<std::string_view, std::list<Entry>::iterator> map_;
};

// The caller's query `sql` in the engine's own SQL, through the connection's cache.
std::string TranslateCallerQuery(IConnection& cn, std::string_view sql);

}  // namespace orv::db
