// The year database on a PostgreSQL server: a schema per company and year holding the same
// tables, columns, keys and indexes as the file, made from the same table definitions
// (YearTables), and its check.
//
// Types: texts are citext, so that comparisons, LIKE, ORDER BY and unique keys ignore letter
// case as the file's COLLATE NOCASE does (a nondeterministic ICU collation would do the same for
// equality and order, but this server refuses LIKE under one); 16-bit integers and the -1/0
// booleans are smallint, doubles double precision, dates timestamp (the original's dates have
// no time zone). Names are folded to lower case, as the server folds the components' unquoted
// names. Every table ends with a hidden row id, orv_rowid, which an editable recordset finds a
// row by; it is last so that an insert without column names fills the table's own columns.
#include "postgres_schema.h"

#include <strings.h>

#include <algorithm>
#include <set>

#include "engine_error.h"
#include "orv/db/connection_string.h"
#include "orv/db/schema.h"
#include "orv/db/sql.h"
#include "postgres.h"
#include "postgres_audit.h"
#include "postgres_dialect.h"

namespace orv::db::pg {
namespace {

std::string_view PgType(std::string_view sql_type) {
  if (sql_type == "SMALLINT" || sql_type == "BOOLEAN") return "smallint";
  if (sql_type == "DOUBLE") return "double precision";
  if (sql_type == "DATETIME") return "timestamp without time zone";
  return "citext";
}

std::string Lower(std::string_view name) {
  return LowerAscii(name);
}

std::string Value(const PGresult* r, int row, int col) {
  return PQgetisnull(r, row, col) ? std::string() : std::string(PQgetvalue(r, row, col));
}

// The schema the citext extension lives in, made in the database's public schema when it is not
// there yet (it is a trusted extension: the database's owner may add it).
std::string CitextSchema(PGconn* conn, bool create) {
  constexpr const char* kFind =
      "SELECT n.nspname FROM pg_extension e JOIN pg_namespace n ON n.oid = e.extnamespace "
      "WHERE e.extname = 'citext'";
  ResultPtr r = Exec(conn, kFind);
  if (PQntuples(r.get()) == 0 && create) {
    Exec(conn, "CREATE EXTENSION IF NOT EXISTS citext");
    r = Exec(conn, kFind);
  }
  return PQntuples(r.get()) ? Value(r.get(), 0, 0) : std::string();
}

std::string CreateTableSql(const std::string& schema, const TableDef& t,
                           const std::string& suffix) {
  std::string sql = "CREATE TABLE " + QuoteIdent(schema) + "." +
                    QuoteIdent(Lower(t.base_name) + Lower(suffix)) + " (";
  for (const ColumnDef& c : t.columns) {
    sql += QuoteIdent(Lower(c.name)) + " " + std::string(PgType(c.sql_type));
    if (c.not_null) sql += " NOT NULL";
    if (!c.default_value.empty()) sql += " DEFAULT " + std::string(c.default_value);
    sql += ", ";
  }
  return sql + std::string(kRowIdColumn) + " bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY)";
}

std::string IndexSql(const std::string& schema, const TableDef& t, const std::string& suffix,
                     const std::vector<std::string_view>& cols, bool unique, int n) {
  const std::string table = Lower(t.base_name) + Lower(suffix);
  std::string sql = std::string(unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") +
                    QuoteIdent(table + (unique ? "_key" : "_ix") + std::to_string(n)) + " ON " +
                    QuoteIdent(schema) + "." + QuoteIdent(table) + " (";
  for (size_t i = 0; i < cols.size(); ++i) sql += (i ? ", " : "") + QuoteIdent(Lower(cols[i]));
  return sql + ")";
}

// The years a schema's name ends with ("acme_2008_2009": 2008 and 2009).
bool YearsOfSchema(const std::string& schema, std::string* y1, std::string* y2) {
  const auto number_before = [&](size_t end, size_t* start) {
    size_t b = end;
    while (b > 0 && schema[b - 1] >= '0' && schema[b - 1] <= '9') --b;
    if (b == end) return false;
    if (b > 0 && schema[b - 1] == '-') --b;
    *start = b;
    return b > 0 && schema[b - 1] == '_';
  };
  size_t b2 = 0, b1 = 0;
  if (!number_before(schema.size(), &b2) || !number_before(b2 - 1, &b1)) return false;
  *y1 = schema.substr(b1, b2 - 1 - b1);
  *y2 = schema.substr(b2);
  return true;
}

bool SchemaExists(PGconn* conn, const std::string& schema) {
  return PQntuples(
             ExecParams(conn, "SELECT 1 FROM pg_namespace WHERE nspname = $1", {schema}).get()) > 0;
}

std::string Where(const YearLocation& at) {
  return "'" + at.schema + "' at " + MaskUri(at.uri);
}

}  // namespace

void CreateYearSchema(const YearLocation& at, int16_t y1, int16_t y2) {
  if (at.schema.empty())
    ThrowDb(err::kInvalidArgument, "No year database named after '#' in " + MaskUri(at.uri) + ".");
  ConnPtr conn = Connect(at.uri);
  PGconn* c = conn.get();
  Exec(c, "BEGIN");
  try {
    // Creators of years in one database take turns: two first years made at once would both
    // find no citext extension and the second CREATE EXTENSION fail on the first's, and two
    // makers of the same year would both find no schema. The lock ends with the transaction.
    Exec(c, "SELECT pg_advisory_xact_lock(hashtext('orv: year schemas'))");
    if (SchemaExists(c, at.schema)) ThrowDb(3204, "Database already exists: " + Where(at));
    const std::string citext = CitextSchema(c, true);
    // The types are found through the search path while the tables are made.
    Exec(c, "SET LOCAL search_path = " + QuoteIdent(citext));
    Exec(c, "CREATE SCHEMA " + QuoteIdent(at.schema));
    // The description table has a row id too, so that the trail records its changes as the
    // file's does.
    Exec(c, "CREATE TABLE " + QuoteIdent(at.schema) + ".orv_database (key text PRIMARY KEY, " +
                "value text, " + std::string(kRowIdColumn) +
                " bigint GENERATED ALWAYS AS IDENTITY UNIQUE)");
    const std::string suffix = YearSuffix(y1, y2);
    for (const TableDef& t : YearTables()) {
      Exec(c, CreateTableSql(at.schema, t, suffix));
      int n = 0;
      for (const auto& u : t.unique) Exec(c, IndexSql(at.schema, t, suffix, u, true, ++n));
      for (const auto& ix : t.indexes) Exec(c, IndexSql(at.schema, t, suffix, ix, false, ++n));
    }
    // The trail's first records name this program and its user, as our connections' do.
    SetServerAuditIdentity(c, AuditIdentity());
    CreateServerTrail(c, at.schema, "{\"event\":\"created\"}");
    CreateDialectFunctions(c, at.schema);
    ExecParams(c,
               "INSERT INTO " + QuoteIdent(at.schema) +
                   ".orv_database VALUES ('format', 'orv-year-database 1'), ('year1', $1), "
                   "('year2', $2), ('password', $3)",
               {std::to_string(y1), std::to_string(y2), PasswordCheck(kDatabasePassword)});
    Exec(c, "COMMIT");
  } catch (...) {
    // A connection that is gone has rolled back by itself.
    if (PQstatus(c) == CONNECTION_OK) PQclear(PQexec(c, "ROLLBACK"));
    throw;
  }
}

void DropYearSchema(const YearLocation& at) {
  if (at.schema.empty()) return;
  ConnPtr conn = Connect(at.uri);
  PGconn* c = conn.get();
  Exec(c, "BEGIN");
  try {
    // Taken as the creators take it, so that a maker of the same year waits for the drop.
    Exec(c, "SELECT pg_advisory_xact_lock(hashtext('orv: year schemas'))");
    Exec(c, "DROP SCHEMA IF EXISTS " + QuoteIdent(at.schema) + " CASCADE");
    Exec(c, "COMMIT");
  } catch (...) {
    if (PQstatus(c) == CONNECTION_OK) PQclear(PQexec(c, "ROLLBACK"));
    throw;
  }
}

YearFacts ReadYearFacts(PGconn* conn, const std::string& schema) {
  YearFacts facts;
  facts.schema_exists = SchemaExists(conn, schema);
  if (!facts.schema_exists) return facts;
  ResultPtr has = ExecParams(
      conn, "SELECT 1 FROM pg_tables WHERE schemaname = $1 AND tablename = 'orv_database'",
      {schema});
  if (PQntuples(has.get()) == 0) return facts;
  ResultPtr r = Exec(conn, "SELECT key, value FROM " + QuoteIdent(schema) + ".orv_database");
  for (int i = 0; i < PQntuples(r.get()); ++i) {
    const std::string key = Value(r.get(), i, 0);
    std::string value = Value(r.get(), i, 1);
    if (key == "year1") facts.year1 = value;
    if (key == "year2") facts.year2 = value;
    if (key == "password") facts.password = value;
    if (key == "format") facts.format = value;
  }
  return facts;
}

void VerifyYearSchema(PGconn* conn, const std::string& uri, const std::string& schema) {
  const YearFacts f = ReadYearFacts(conn, schema);
  const std::string where = Where({uri, schema});
  if (!f.schema_exists) ThrowDb(3024, "Could not find the year database " + where + ".");
  if (f.year1.empty() || f.year2.empty() || f.password.empty())
    ThrowDb(3343, "Unrecognized database format: " + where +
                      " is not a year database (its description table is missing or incomplete).");
  if (f.password != PasswordCheck(kDatabasePassword))
    ThrowDb(err::kInvalidPassword, "Not a valid password. [" + where + "]");
  std::string n1, n2;
  if (YearsOfSchema(schema, &n1, &n2) && (n1 != f.year1 || n2 != f.year2))
    ThrowDb(3343, "The year database " + where + " is named for the year " + n1 + "-" + n2 +
                      " but holds the year " + f.year1 + "-" + f.year2 + ".");
}

CheckReport CheckYearSchema(const YearLocation& at) {
  CheckReport report;
  auto problem = [&](std::string p) {
    report.ok = false;
    report.problems.push_back(std::move(p));
  };
  if (at.schema.empty()) {
    problem("no year database named after '#' in " + MaskUri(at.uri));
    return report;
  }
  ConnPtr conn;
  try {
    conn = Connect(at.uri);
  } catch (const AutomationError& e) {
    problem("cannot connect: " + e.description());
    return report;
  }
  PGconn* c = conn.get();
  try {
    // One snapshot for the whole check, which writes nothing.
    Exec(c, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    const YearFacts f = ReadYearFacts(c, at.schema);
    if (!f.schema_exists) {
      problem("no such year database: " + Where(at));
      return report;
    }
    if (f.year1.empty() || f.year2.empty() || f.password.empty()) {
      problem("not a year database (its description table is missing or incomplete)");
      return report;
    }
    if (f.password != PasswordCheck(kDatabasePassword))
      problem(
          "the check value of the database password is not the one the components use: "
          "every open refuses the schema as having a wrong password (3031)");
    std::string n1, n2;
    if (YearsOfSchema(at.schema, &n1, &n2) && (n1 != f.year1 || n2 != f.year2))
      problem("the schema is named for the year " + n1 + "-" + n2 + " but holds the year " +
              f.year1 + "-" + f.year2);
    const std::string suffix = "_" + f.year1 + "_" + f.year2;
    for (const TableDef& t : YearTables()) {
      const std::string table = Lower(t.base_name) + Lower(suffix);
      ResultPtr cols = ExecParams(
          c,
          "SELECT a.attname, format_type(a.atttypid, a.atttypmod) FROM pg_attribute a JOIN "
          "pg_class k ON k.oid = a.attrelid JOIN pg_namespace n ON n.oid = k.relnamespace WHERE "
          "n.nspname = $1 AND k.relname = $2 AND k.relkind = 'r' AND a.attnum > 0 AND NOT "
          "a.attisdropped",
          {at.schema, table});
      if (PQntuples(cols.get()) == 0) {
        problem("missing table " + table);
        continue;
      }
      for (const ColumnDef& col : t.columns) {
        const std::string want = Lower(col.name);
        bool found = false;
        for (int i = 0; i < PQntuples(cols.get()); ++i) {
          if (Value(cols.get(), i, 0) != want) continue;
          found = true;
          // The type may carry its schema ("public.citext").
          const std::string type = Value(cols.get(), i, 1);
          const std::string_view expected = PgType(col.sql_type);
          if (type != expected &&
              !(type.size() > expected.size() && type.ends_with("." + std::string(expected))))
            problem("column " + table + "." + want + " is " + type + ", not " +
                    std::string(expected));
        }
        if (!found) problem("missing column " + table + "." + want);
      }
      bool rowid = false;
      for (int i = 0; i < PQntuples(cols.get()); ++i)
        rowid = rowid || Value(cols.get(), i, 0) == kRowIdColumn;
      if (!rowid) problem("missing row id column " + table + "." + std::string(kRowIdColumn));
      // Every index: uniqueness and its columns in order, joined by commas.
      ResultPtr ix = ExecParams(
          c,
          "SELECT i.indisunique, (SELECT string_agg(a.attname, ',' ORDER BY k.ord) FROM "
          "unnest(i.indkey) WITH ORDINALITY k(attnum, ord) JOIN pg_attribute a ON a.attrelid = "
          "i.indrelid AND a.attnum = k.attnum) FROM pg_index i JOIN pg_class t ON t.oid = "
          "i.indrelid JOIN pg_namespace n ON n.oid = t.relnamespace WHERE n.nspname = $1 AND "
          "t.relname = $2",
          {at.schema, table});
      const auto has_index = [&](const std::vector<std::string_view>& want, bool unique) {
        std::string joined;
        for (size_t i = 0; i < want.size(); ++i) joined += (i ? "," : "") + Lower(want[i]);
        for (int i = 0; i < PQntuples(ix.get()); ++i) {
          const std::string cols_text = Value(ix.get(), i, 1);
          const bool is_unique = Value(ix.get(), i, 0) == "t";
          if (unique ? (is_unique && cols_text == joined)
                     : (cols_text == joined || cols_text.starts_with(joined + ",")))
            return true;
        }
        return false;
      };
      for (const auto& key : t.unique)
        if (!has_index(key, true))
          problem("missing unique key " + table + " (" + std::string(key.front()) +
                  (key.size() > 1 ? ", ...)" : ")"));
      for (const auto& cols_wanted : t.indexes)
        if (!has_index(cols_wanted, false))
          problem("missing index " + table + " (" + std::string(cols_wanted.front()) +
                  (cols_wanted.size() > 1 ? ", ...)" : ")"));
      ResultPtr count =
          Exec(c, "SELECT count(*) FROM " + QuoteIdent(at.schema) + "." + QuoteIdent(table));
      report.row_counts.emplace_back(table, std::stoll(Value(count.get(), 0, 0)));
    }
    for (std::string& p : ServerTrailProblems(c, at.schema)) problem(std::move(p));
    Exec(c, "COMMIT");
  } catch (const AutomationError& e) {
    problem("cannot read the year database: " + e.description());
  }
  return report;
}

}  // namespace orv::db::pg
