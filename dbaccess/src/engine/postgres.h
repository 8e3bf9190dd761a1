// What the PostgreSQL engine shares between its sources: handles of libpq that free themselves,
// connection URIs, the year database's place on a server, and the one table of errors.
#pragma once

#include <libpq-fe.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace orv::db::pg {

struct ConnDeleter {
  void operator()(PGconn* c) const noexcept { PQfinish(c); }
};
using ConnPtr = std::unique_ptr<PGconn, ConnDeleter>;

struct ResultDeleter {
  void operator()(PGresult* r) const noexcept { PQclear(r); }
};
using ResultPtr = std::unique_ptr<PGresult, ResultDeleter>;

// True when `text` is a PostgreSQL connection URI (postgresql:// or postgres://, any case), with
// or without a year database's schema after "#".
bool IsPostgresUri(std::string_view text) noexcept;

// A year database on a server: the database's URI and the schema that holds the year. Written as
// "<uri>#<schema>" wherever a year database file's path would be (a "#" inside a URI is written
// %23, so the first one ends it).
struct YearLocation {
  std::string uri;
  std::string schema;  // empty when the text names only the database
};
YearLocation SplitYearLocation(std::string_view text);
std::string JoinYearLocation(std::string_view uri, std::string_view schema);

// The schema of a company's year: the short name in lower case, then the year suffix
// ("ACME", 2008, 2009: acme_2008_2009). Short names that differ only in letter case name the same
// company, as their folders do where files are found without regard to case. Refused (3001) when
// the name is empty, holds a NUL or is longer than the server's 63 bytes.
std::string YearSchemaName(std::string_view short_name, int16_t y1, int16_t y2);

// Checks a URI with libpq's own parser and refuses (3001) what it does not know (a misspelt
// parameter would otherwise be ignored or reach the server) and a password written in it:
// passwords come from libpq's own means (PGPASSWORD, the password file), so that a URI may be
// shown and stored without one. The message never holds the password.
void ValidateUri(std::string_view uri);

// The URI with any password replaced by "***", for messages.
std::string MaskUri(std::string_view uri);

// Connects to the server the URI names (validated first), with a connect timeout of 10 seconds
// unless the URI gives one, UTF-8 as the client encoding and the application name "orv". Errors:
// 3031 wrong or missing password, 3024 no such database, 3151 any other failure to connect.
ConnPtr Connect(std::string_view uri);

// What an error means to the engine besides its number.
enum class ErrorKind { kPlain, kRetry, kLost };

struct MappedError {
  int32_t number;
  ErrorKind kind;
  std::string_view what;  // the caller's sentence, before the server's message
};

// The number, kind and sentence for a SQLSTATE (exact code, then its class, then 3000).
MappedError MapSqlState(std::string_view sqlstate) noexcept;

// The SQLSTATE of a failed result; "08006" (connection failure) when there is no result or the
// connection is gone.
std::string SqlStateOf(PGconn* conn, const PGresult* result);

// Throws the automation error for a failed result (or none: the connection's own error), with
// the server's message and the statement's text (cut to 500 bytes) in brackets.
[[noreturn]] void ThrowResultError(PGconn* conn, const PGresult* result, std::string_view context);

// Runs a statement without parameters; throws on failure. The result of a query is returned.
ResultPtr Exec(PGconn* conn, const std::string& sql);

// Runs a statement with text parameters; throws on failure.
ResultPtr ExecParams(PGconn* conn, const std::string& sql,
                     std::initializer_list<std::string_view> params);

// A name quoted for the server: between double quotes, each one inside doubled.
std::string QuoteIdent(std::string_view name);

}  // namespace orv::db::pg
