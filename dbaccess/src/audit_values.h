// The value texts of the audit trail: row values as flat JSON objects whose numbers survive the
// round trip exactly (the engine's own JSON keeps only fifteen digits of a double), the reading
// of those objects back into typed values for the replay and the listing, and the chained hash
// of a record.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orv::db::audit {

// A value as a row holds it.
struct Value {
  enum Type { kNull, kInteger, kReal, kText } type = kNull;
  int64_t integer = 0;
  double real = 0;
  std::string text;

  bool operator==(const Value& o) const;
};

// Appends the JSON form of `v`: null, an integer, a real with a point or an exponent (so that it
// reads back as a real, to the last bit), or a string. False for a BLOB, which JSON cannot hold.
bool AppendJson(std::string& out, sqlite3_value* v);
void AppendJsonString(std::string& out, std::string_view text);
std::string JsonOf(const Value& v);
void AppendJson(std::string& out, const Value& v);

// Reads a flat object {"name": value, ...} as written by AppendJson; nullopt when the text is
// not one.
std::optional<std::vector<std::pair<std::string, Value>>> ParseObject(std::string_view json);

// A record's values for the replay: (column position, value), the row id at position -1.
using RowValues = std::vector<std::pair<int, Value>>;
// Reads a record's JSON object of a row of `table` into `out`, each column placed by `index`
// (positions by name in lower case); nothing when there is no object. Returns what makes the
// object unusable (not readable, a row id that is not a whole number, a column the table has
// not), empty when it reads.
std::string ReadRowValues(std::optional<std::string_view> json, const std::string& table,
                          const std::unordered_map<std::string, int>& index, RowValues* out);

// The value of column `c` of the current row of `s`.
Value ColumnValue(sqlite3_stmt* s, int c);
// A value as the engine hands it to a function; a BLOB as its bytes (the caller refuses those).
Value ValueOf(sqlite3_value* v);
// Sets `out` to the value the engine hands over, reusing its text's buffer. With `as_bytes` (the
// database's encoding is UTF-8) a text is read as its bytes: asking for the text would make the
// engine copy it to add a terminating zero, which the pre-update hook's values lack.
void Assign(Value& out, sqlite3_value* v, bool as_bytes = false);
// Binds `v` to parameter `i`.
int Bind(sqlite3_stmt* s, int i, const Value& v);

// The hash of a record: SHA-256, in lower-case hex, over the previous record's hash and the
// record's fields, each field framed by its length so that no two records share an input.
// A null field (no previous hash, no table) is framed apart from an empty one.
inline constexpr int kHashedFields = 12;  // the previous hash and the record's eleven fields
std::string RecordHash(const std::optional<std::string_view> (&fields)[kHashedFields]);
// The same hash written into `hex`, without an allocation.
inline constexpr int kHashSize = 64;
void RecordHash(const std::optional<std::string_view> (&fields)[kHashedFields],
                char (&hex)[kHashSize]);

}  // namespace orv::db::audit
