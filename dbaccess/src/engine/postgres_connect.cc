// Connection URIs, connecting, and the error table of the PostgreSQL engine.
#include <strings.h>

#include <cctype>
#include <vector>

#include "engine_error.h"
#include "orv/db/connection_string.h"
#include "orv/db/sql.h"
#include "postgres.h"

namespace orv::db::pg {
namespace {

struct ErrorRow {
  std::string_view sqlstate;
  int32_t number;
  ErrorKind kind;
  std::string_view what;
};

constexpr ErrorKind kPlain = ErrorKind::kPlain;
constexpr ErrorKind kRetry = ErrorKind::kRetry;
constexpr ErrorKind kLost = ErrorKind::kLost;

constexpr ErrorRow kErrors[] = {
#define PG_ERROR(state, number, kind, what) {state, number, kind, what},
#include "postgres_errors.def"
#undef PG_ERROR
};

constexpr MappedError kOther{err::kDatabaseError, ErrorKind::kPlain, ""};

struct OptionsDeleter {
  void operator()(PQconninfoOption* o) const noexcept { PQconninfoFree(o); }
};

// libpq's messages end with a newline; the caller's message does not.
std::string Trimmed(const char* text) {
  std::string s = text ? text : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// The URI as libpq reads it: libpq knows the scheme in lower case only.
std::string ForLibpq(std::string_view uri) {
  std::string out(uri);
  for (size_t i = 0; i < out.size() && out[i] != ':'; ++i)
    out[i] = char(std::tolower(static_cast<unsigned char>(out[i])));
  return out;
}

// The server's notices (a cascade's list of dropped tables) are not the caller's concern.
void IgnoreNotice(void*, const char*) {}

}  // namespace

bool IsPostgresUri(std::string_view text) noexcept {
  return StartsWithNoCase(text, "postgresql://") || StartsWithNoCase(text, "postgres://");
}

YearLocation SplitYearLocation(std::string_view text) {
  const size_t hash = text.find('#');
  if (hash == std::string_view::npos) return {std::string(text), {}};
  return {std::string(text.substr(0, hash)), std::string(text.substr(hash + 1))};
}

std::string JoinYearLocation(std::string_view uri, std::string_view schema) {
  return std::string(uri) + "#" + std::string(schema);
}

std::string YearSchemaName(std::string_view short_name, int16_t y1, int16_t y2) {
  std::string name = LowerAscii(short_name) + YearSuffix(y1, y2);
  if (short_name.empty() || name.find('\0') != std::string::npos || name.size() > 63)
    ThrowDb(err::kInvalidArgument,
            "'" + std::string(short_name) + "' cannot name a year database on a PostgreSQL " +
                "server: a schema's name is 1 to 63 bytes without NUL (\"" + name + "\")");
  return name;
}

std::string MaskUri(std::string_view uri) {
  std::string out(uri);
  // "scheme://user:password@host": the password runs from the first ":" after "//" up to the
  // last "@" before the path.
  const size_t start = out.find("://");
  if (start != std::string::npos) {
    const size_t authority = start + 3;
    const size_t end = std::min(out.find_first_of("/?#", authority), out.size());
    const size_t at = out.rfind('@', end);
    if (at != std::string::npos && at >= authority) {
      const size_t colon = out.find(':', authority);
      if (colon != std::string::npos && colon < at) out.replace(colon + 1, at - colon - 1, "***");
    }
  }
  // "password=..." among the parameters, up to the next "&" or "#".
  for (size_t p = out.find('?'); p != std::string::npos && p < out.size();) {
    const size_t name = p + 1;
    const size_t next = std::min(out.find_first_of("&#", name), out.size());
    if (StartsWithNoCase(std::string_view(out).substr(name), "password=")) {
      out.replace(name + 9, next - name - 9, "***");
      p = out.find_first_of("&#", name);
    } else {
      p = next;
    }
    if (p != std::string::npos && p < out.size() && out[p] == '#') break;
  }
  return out;
}

void ValidateUri(std::string_view uri) {
  if (!IsPostgresUri(uri))
    ThrowDb(err::kInvalidArgument,
            "'" + MaskUri(uri) + "' is not a PostgreSQL URI (postgresql://... or postgres://...).");
  char* raw_error = nullptr;
  const std::string text = ForLibpq(uri);
  std::unique_ptr<PQconninfoOption, OptionsDeleter> options(
      PQconninfoParse(text.c_str(), &raw_error));
  if (!options) {
    std::string message = Trimmed(raw_error);
    PQfreemem(raw_error);
    ThrowDb(err::kInvalidArgument,
            "The PostgreSQL URI '" + MaskUri(uri) + "' is not valid: " + message);
  }
  for (const PQconninfoOption* o = options.get(); o->keyword; ++o)
    if (std::string_view(o->keyword) == "password" && o->val && *o->val)
      ThrowDb(err::kInvalidArgument,
              "The PostgreSQL URI '" + MaskUri(uri) +
                  "' holds a password: give it through PGPASSWORD or a password file "
                  "(~/.pgpass, or passfile= in the URI) instead, so that it is never shown.");
}

ConnPtr Connect(std::string_view uri) {
  ValidateUri(uri);
  const std::string text = ForLibpq(uri);
  // Defaults before the URI, which may override them; the encoding after it, which may not.
  const char* keys[] = {"connect_timeout", "application_name", "dbname", "client_encoding",
                        nullptr};
  const char* values[] = {"10", "orv", text.c_str(), "UTF8", nullptr};
  ConnPtr conn(PQconnectdbParams(keys, values, 1));
  if (!conn) ThrowDb(err::kOutOfMemory, "Out of memory.");
  if (PQstatus(conn.get()) == CONNECTION_OK) {
    PQsetNoticeProcessor(conn.get(), IgnoreNotice, nullptr);
    return conn;
  }
  const std::string message = Trimmed(PQerrorMessage(conn.get()));
  const std::string where = " [" + MaskUri(uri) + "]";
  // The server's refusal carries no SQLSTATE to the client before the session exists; libpq
  // says whether a password was wanted, and the server's sentence says which refusal it was.
  if (PQconnectionNeedsPassword(conn.get()))
    ThrowDb(err::kInvalidPassword,
            "Not a valid password: the server asks for one and none was given (PGPASSWORD or a "
            "password file). " +
                message + where);
  if (message.find("password authentication failed") != std::string::npos)
    ThrowDb(err::kInvalidPassword, "Not a valid password. " + message + where);
  if (message.find("database \"") != std::string::npos &&
      message.find("does not exist") != std::string::npos)
    ThrowDb(3024, "Could not find the database. " + message + where);
  ThrowDb(3151, "Cannot connect to the PostgreSQL server. " + message + where);
}

MappedError MapSqlState(std::string_view sqlstate) noexcept {
  for (const ErrorRow& row : kErrors)
    if (row.sqlstate == sqlstate) return {row.number, row.kind, row.what};
  for (const ErrorRow& row : kErrors)
    if (row.sqlstate.size() == 2 && sqlstate.substr(0, 2) == row.sqlstate)
      return {row.number, row.kind, row.what};
  return kOther;
}

std::string SqlStateOf(PGconn* conn, const PGresult* result) {
  if (conn && PQstatus(conn) == CONNECTION_BAD) return "08006";
  const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  return state && *state ? state : "08006";
}

void ThrowResultError(PGconn* conn, const PGresult* result, std::string_view context) {
  // A lost connection gives no result, or a result whose message is libpq's own.
  const std::string state = SqlStateOf(conn, result);
  const MappedError mapped = MapSqlState(state);
  std::string server = Trimmed(result ? PQresultErrorMessage(result) : nullptr);
  if (server.empty() && conn) server = Trimmed(PQerrorMessage(conn));
  std::string message(mapped.what);
  if (!server.empty()) message += (message.empty() ? "" : " ") + server;
  message += " (SQLSTATE " + state + ")";
  if (!context.empty()) message += " [" + std::string(context.substr(0, 500)) + "]";
  ThrowDb(mapped.number, std::move(message));
}

ResultPtr Exec(PGconn* conn, const std::string& sql) {
  ResultPtr r(PQexec(conn, sql.c_str()));
  const ExecStatusType s = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
  if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK) ThrowResultError(conn, r.get(), sql);
  return r;
}

ResultPtr ExecParams(PGconn* conn, const std::string& sql,
                     std::initializer_list<std::string_view> params) {
  std::vector<std::string> copies(params.begin(), params.end());
  std::vector<const char*> values;
  for (const std::string& c : copies) values.push_back(c.c_str());
  ResultPtr r(PQexecParams(conn, sql.c_str(), int(values.size()), nullptr, values.data(), nullptr,
                           nullptr, 0));
  const ExecStatusType s = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
  if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK) ThrowResultError(conn, r.get(), sql);
  return r;
}

std::string QuoteIdent(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace orv::db::pg

namespace orv::db {

bool IsPostgresUri(std::string_view data_source) noexcept {
  return pg::IsPostgresUri(data_source);
}

}  // namespace orv::db
