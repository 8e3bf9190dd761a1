// The original engine's SQL dialect (Jet 4 / Access SQL) in the queries callers write.
//
// Front-ends hand the list methods whole SELECT statements written for the original engine.
// TranslateDialect reads such a statement with a real parser and writes the same query in the
// SQL of the engine that runs it (SQLite for a year file, PostgreSQL for a year schema on a
// server); a query already in plain SQLite comes out unchanged in meaning. Anything the
// translation does not cover (a write statement, an unknown function, a parameter) is refused
// with the refused-fragment error naming the construct and its position: it never runs in a way
// that could return other rows. docs/dialect.md lists what is translated and what is refused.
#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>

namespace orv::db {

class IConnection;

// The engines a translation is written for.
enum class SqlTarget { kSqlite, kPostgres };

// The text of `sql` in the SQL of `target`; the refused-fragment error (3002) for what is not
// covered (on that engine).
std::string TranslateDialect(std::string_view sql, SqlTarget target = SqlTarget::kSqlite);

// Translations kept by text, the least recently used dropped first once `capacity` are held.
// A connection owns one, so that a list method given the same query again skips the parser.
class DialectCache {
 public:
  explicit DialectCache(size_t capacity = 256) : capacity_(capacity ? capacity : 1) {}
  // The translation of `sql` for `target`, valid until the next call. A refused text is not
  // kept. Translations for another target are forgotten (a connection reopened elsewhere).
  const std::string& Translate(std::string_view sql, SqlTarget target = SqlTarget::kSqlite);
  size_t size() const noexcept { return map_.size(); }

 private:
  struct Entry {
    std::string sql;
    std::string translated;
  };
  size_t capacity_;
  SqlTarget target_ = SqlTarget::kSqlite;
  std::list<Entry> order_;  // most recently used first
  std::unordered_map<std::string_view, std::list<Entry>::iterator> map_;
};

// The caller's query `sql` in the SQL of the connection's engine, through the connection's cache.
std::string TranslateCallerQuery(IConnection& cn, std::string_view sql);

}  // namespace orv::db
