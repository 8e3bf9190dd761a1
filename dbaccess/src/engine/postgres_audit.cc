// The audit trail on a PostgreSQL server: the log, the server-side functions and triggers that
// write it, its check, the listing and the verification.
//
// Where the hash is made. The records are written by the server's own triggers, so that a change
// by any tool is recorded; the hash must therefore be made there too, by the built-in sha256()
// over the same framed text as the file's ("orv-audit-1", then each field as "|<bytes>:<text>"
// or "|-" for a null). The verifier reads the stored fields as text and hashes them with the
// file's RecordHash: one rule, checked by one function, for both engines.
//
// The chain stays linear because orv_audit_write takes the year's write lock (the advisory lock
// our writers take at Begin) before it reads the last record: a foreign tool's transaction waits
// its turn at its first audited change, and under READ COMMITTED each statement of the function
// then sees the records committed before. A writer in a REPEATABLE READ transaction that reads
// an older last record collides with the record's primary key (seq) and is refused: the chain
// never forks.
//
// Values are written as on the file: integers as numbers, doubles as the shortest text that reads
// back exactly with a point or exponent, texts as JSON strings, dates as "YYYY-MM-DD" or
// "YYYY-MM-DD HH:MM:SS"; an insert's or a snapshot's new value leaves NULL columns out, an
// update names only the columns that changed (texts compared byte for byte).
#include "postgres_audit.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <unordered_map>

#include "audit_sql.h"
#include "audit_values.h"
#include "engine_error.h"
#include "orv/db/connection_string.h"
#include "orv/db/schema.h"
#include "orv/db/sql.h"
#include "postgres_schema.h"

namespace orv::db::pg {
namespace {

using audit::Value;

// The advisory lock's keys, as the engine's Begin takes them.
constexpr int32_t kLockClass = 0x4F525600;
constexpr const char* kLog = "orv_audit";
constexpr const char* kWriteFunction = "orv_audit_write";
constexpr const char* kKeepFunction = "orv_audit_keep";
constexpr const char* kNoTruncateFunction = "orv_audit_no_truncate";
constexpr const char* kRecordTrigger = "orv_audit_record";
constexpr const char* kTruncateTrigger = "orv_audit_truncate";
// Most arguments concat_ws takes at once is 100; a wider row is joined in chunks.
constexpr size_t kChunk = 90;

// The log's columns in the hash's order, quoted where the server needs it.
constexpr const char* kServerRecordColumns =
    "seq, at, os_user, program, \"session_user\", tbl, row_id, row_key, action, old, new, hash";

struct Column {
  std::string name;     // as the server has it
  std::string spelled;  // as the records name it (the table definitions' spelling)
  std::string type;     // the server's type name
};

struct AuditedTable {
  std::string name, spelled;
  std::vector<Column> columns;  // without the row id
};

std::string Lower(std::string_view s) {
  return LowerAscii(s);
}

// The definitions' spellings of the year's table and column names, by their folded names.
const std::unordered_map<std::string, std::string>& Spellings() {
  static const std::unordered_map<std::string, std::string> map = [] {
    std::unordered_map<std::string, std::string> m;
    for (const TableDef& t : YearTables()) {
      m.emplace(Lower(t.base_name), std::string(t.base_name));
      for (const ColumnDef& c : t.columns) m.emplace(Lower(c.name), std::string(c.name));
    }
    return m;
  }();
  return map;
}

std::string SpelledColumn(const std::string& name) {
  const auto& m = Spellings();
  auto it = m.find(name);
  return it == m.end() ? name : it->second;
}

// "acc_master_2008_2009" as the file names it: "ACC_MASTER_2008_2009" (the base name's spelling,
// the year suffix as it is).
std::string SpelledTable(const std::string& name) {
  if (name == "orv_database") return "ORV_DATABASE";
  size_t cut = name.size();
  for (int part = 0; part < 2; ++part) {
    const size_t us = cut == 0 ? std::string::npos : name.rfind('_', cut - 1);
    if (us == std::string::npos || us == 0) return name;
    cut = us;
  }
  const auto& m = Spellings();
  auto it = m.find(name.substr(0, cut));
  return it == m.end() ? name : it->second + name.substr(cut);
}

std::string Get(const PGresult* r, int row, int col) {
  return PQgetisnull(r, row, col) ? std::string() : std::string(PQgetvalue(r, row, col));
}

std::optional<std::string_view> Field(const PGresult* r, int row, int col) {
  if (PQgetisnull(r, row, col)) return std::nullopt;
  return std::string_view(PQgetvalue(r, row, col), size_t(PQgetlength(r, row, col)));
}

// The audited tables of `schema`: every ordinary table with the row id but the log, by name.
std::vector<AuditedTable> AuditedTables(PGconn* c, const std::string& schema) {
  ResultPtr r = ExecParams(
      c,
      "SELECT k.relname, a.attname, t.typname FROM pg_class k JOIN pg_namespace n ON n.oid = "
      "k.relnamespace JOIN pg_attribute a ON a.attrelid = k.oid AND a.attnum > 0 AND NOT "
      "a.attisdropped JOIN pg_type t ON t.oid = a.atttypid WHERE n.nspname = $1 AND k.relkind = "
      "'r' AND k.relname <> 'orv_audit' AND EXISTS (SELECT 1 FROM pg_attribute i WHERE i.attrelid "
      "= k.oid AND i.attname = 'orv_rowid' AND NOT i.attisdropped) ORDER BY k.relname, a.attnum",
      {schema});
  std::vector<AuditedTable> out;
  for (int i = 0; i < PQntuples(r.get()); ++i) {
    const std::string table = Get(r.get(), i, 0), column = Get(r.get(), i, 1);
    if (out.empty() || out.back().name != table)
      out.push_back(AuditedTable{table, SpelledTable(table), {}});
    if (column != kRowIdColumn)
      out.back().columns.push_back(Column{column, SpelledColumn(column), Get(r.get(), i, 2)});
  }
  return out;
}

std::string Qualified(const std::string& schema, std::string_view name) {
  return QuoteIdent(schema) + "." + QuoteIdent(name);
}

// The JSON text of column `c` of the row `row` names ("NEW.", "OLD." or "t."); NULL for a NULL.
std::string ValueSql(const std::string& schema, const Column& c, const std::string& row) {
  const std::string v = row + QuoteIdent(c.name);
  if (c.type == "int2" || c.type == "int4" || c.type == "int8" || c.type == "numeric")
    return v + "::text";
  if (c.type == "float4" || c.type == "float8")
    return Qualified(schema, "orv_audit_real") + "(" + v + "::float8)";
  if (c.type == "timestamp" || c.type == "date")
    return Qualified(schema, "orv_audit_date") + "(" + v + "::timestamp)";
  return "to_json(" + v + "::text)::text";
}

std::string KeyLiteral(const std::string& spelled) {
  std::string key = ",";
  audit::AppendJsonString(key, spelled);
  return Quote(key.substr(1) + ":");
}

// '{' || the parts (each NULL when absent) joined by commas || '}'.
std::string ObjectSql(const std::vector<std::string>& parts) {
  if (parts.empty()) return "'{}'";
  std::vector<std::string> chunks;
  for (size_t first = 0; first < parts.size(); first += kChunk) {
    std::string chunk = "concat_ws(','";
    for (size_t i = first; i < parts.size() && i < first + kChunk; ++i) chunk += ", " + parts[i];
    chunks.push_back(chunk + ")");
  }
  if (chunks.size() == 1) return "'{' || " + chunks[0] + " || '}'";
  std::string sql = "'{' || concat_ws(','";
  for (const std::string& chunk : chunks) sql += ", NULLIF(" + chunk + ", '')";
  return sql + ") || '}'";
}

// The JSON object of the columns of `row` that are not NULL.
std::string RowSql(const std::string& schema, const AuditedTable& t, const std::string& row) {
  std::vector<std::string> parts;
  for (const Column& c : t.columns)
    parts.push_back("CASE WHEN " + row + QuoteIdent(c.name) + " IS NOT NULL THEN " +
                    KeyLiteral(c.spelled) + " || " + ValueSql(schema, c, row) + " END");
  return ObjectSql(parts);
}

bool IsText(const Column& c) {
  return c.type == "citext" || c.type == "text" || c.type == "varchar" || c.type == "bpchar";
}

std::string DiffersSql(const Column& c) {
  const std::string o = "OLD." + QuoteIdent(c.name), n = "NEW." + QuoteIdent(c.name);
  // Texts byte for byte: a change of letter case is a change, whatever the type compares.
  if (IsText(c)) return o + "::text IS DISTINCT FROM " + n + "::text";
  return o + " IS DISTINCT FROM " + n;
}

// The JSON object of the columns an update changed, with the values of `side` ("OLD." or
// "NEW."), and the row id when it moved.
std::string ChangedSql(const std::string& schema, const AuditedTable& t, const std::string& side) {
  std::vector<std::string> parts;
  for (const Column& c : t.columns)
    parts.push_back("CASE WHEN " + DiffersSql(c) + " THEN " + KeyLiteral(c.spelled) + " || " +
                    "coalesce(" + ValueSql(schema, c, side) + ", 'null') END");
  parts.push_back("CASE WHEN OLD.orv_rowid IS DISTINCT FROM NEW.orv_rowid THEN '\"rowid\":' || " +
                  side + "orv_rowid::text END");
  return ObjectSql(parts);
}

std::string WriteCall(const std::string& schema, const std::string& args) {
  return "PERFORM " + Qualified(schema, kWriteFunction) + "(" + args + ");\n";
}

// The body of a table's recording function.
std::string RecordBody(const std::string& schema, const AuditedTable& t) {
  const std::string name = Quote(t.spelled);
  const std::string key = t.columns.empty() ? std::string("NULL") : QuoteIdent(t.columns[0].name);
  const auto k = [&](const char* row) {
    return t.columns.empty() ? std::string("NULL") : std::string(row) + key + "::text";
  };
  std::string b = "\nDECLARE o text;\nBEGIN\nIF TG_OP = 'INSERT' THEN\n";
  b += WriteCall(
      schema, name + ", NEW.orv_rowid, " + k("NEW.") + ", 'I', NULL, " + RowSql(schema, t, "NEW."));
  b += "ELSIF TG_OP = 'UPDATE' THEN\no := " + ChangedSql(schema, t, "OLD.") +
       ";\nIF o <> '{}' THEN\n";
  b += WriteCall(schema, name + ", OLD.orv_rowid, " + k("NEW.") + ", 'U', o, " +
                             ChangedSql(schema, t, "NEW."));
  b += "END IF;\nELSE\n";
  b += WriteCall(schema, name + ", OLD.orv_rowid, " + k("OLD.") + ", 'D', " +
                             RowSql(schema, t, "OLD.") + ", NULL");
  return b + "END IF;\nRETURN NULL;\nEND\n";
}

std::string Frame(const std::string& v) {
  return "CASE WHEN " + v + " IS NULL THEN '|-' ELSE '|' || octet_length(" + v + ") || ':' || " +
         v + " END";
}

// The body of orv_audit_write(table, row id, key, action, old, new): the next record, with its
// number, time, who made it and its hash.
std::string WriteBody(const std::string& schema) {
  const std::string log = Qualified(schema, kLog);
  std::string b =
      "\nDECLARE ls bigint; lh text; s text; a text; u text; p text; su text; r text;\nBEGIN\n"
      "PERFORM pg_advisory_xact_lock(" +
      std::to_string(kLockClass) + ", hashtext(" + Quote(schema) +
      "));\n"
      "SELECT seq, hash INTO ls, lh FROM " +
      log +
      " ORDER BY seq DESC LIMIT 1;\n"
      "s := (coalesce(ls, 0) + 1)::text;\n"
      "a := to_char(clock_timestamp() AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"');\n"
      "u := coalesce(nullif(current_setting('orv.os_user', true), ''), session_user::text);\n"
      "p := coalesce(nullif(current_setting('orv.program', true), ''), "
      "nullif(current_setting('application_name', true), ''));\n"
      "su := nullif(current_setting('orv.user', true), '');\n"
      "r := p_r::text;\n"
      "INSERT INTO " +
      log + " (" + kServerRecordColumns +
      ") VALUES (s::bigint, a, u, p, su, p_t, p_r, p_k, p_c, p_o, p_n, "
      "encode(sha256(convert_to('orv-audit-1' || ";
  const std::string fields[] = {"lh",  "s", "a",   "u",   "p",   "su",
                                "p_t", "r", "p_k", "p_c", "p_o", "p_n"};
  for (size_t i = 0; i < std::size(fields); ++i) b += (i ? " || " : "") + Frame(fields[i]);
  return b + ", 'UTF8')), 'hex'));\nEND\n";
}

constexpr const char* kKeepBody =
    "\nBEGIN\nRAISE EXCEPTION 'The audit trail cannot be changed.';\nEND\n";
constexpr const char* kNoTruncateBody =
    "\nBEGIN\nRAISE EXCEPTION 'A year table cannot be truncated while the audit trail records "
    "it: delete its rows instead.';\nEND\n";

std::string Function(const std::string& schema, std::string_view name, std::string_view args,
                     std::string_view returns, std::string_view attributes,
                     const std::string& body) {
  return "CREATE OR REPLACE FUNCTION " + Qualified(schema, name) + "(" + std::string(args) +
         ") RETURNS " + std::string(returns) + " LANGUAGE plpgsql " + std::string(attributes) +
         " AS $orv$" + body + "$orv$";
}

std::string RecordFunctionName(const AuditedTable& t) {
  return "orv_audit_" + t.name;
}

// The statements that make (or remake) a table's recording function and triggers.
std::vector<std::string> TableTrailSql(const std::string& schema, const AuditedTable& t,
                                       bool triggers) {
  std::vector<std::string> out;
  out.push_back(Function(schema, RecordFunctionName(t), "", "trigger", "SET extra_float_digits = 1",
                         RecordBody(schema, t)));
  if (triggers) {
    const std::string table = Qualified(schema, t.name);
    out.push_back("CREATE TRIGGER " + std::string(kRecordTrigger) +
                  " AFTER INSERT OR UPDATE OR DELETE ON " + table +
                  " FOR EACH ROW EXECUTE FUNCTION " + Qualified(schema, RecordFunctionName(t)) +
                  "()");
    out.push_back("CREATE TRIGGER " + std::string(kTruncateTrigger) + " BEFORE TRUNCATE ON " +
                  table + " FOR EACH STATEMENT EXECUTE FUNCTION " +
                  Qualified(schema, kNoTruncateFunction) + "()");
  }
  return out;
}

// The functions every year's trail shares, and the log's keep triggers.
std::vector<std::string> SharedTrailSql(const std::string& schema) {
  const std::string log = Qualified(schema, kLog);
  return {
      "CREATE TABLE " + log +
          " (seq bigint PRIMARY KEY, at text NOT NULL, os_user text, program text, "
          "\"session_user\" text, tbl text, row_id bigint, row_key text, action text NOT NULL, "
          "old text, new text, hash text NOT NULL)",
      "CREATE OR REPLACE FUNCTION " + Qualified(schema, "orv_audit_real") +
          "(v float8) RETURNS text LANGUAGE sql STABLE AS $$ SELECT CASE WHEN v IS NULL THEN NULL "
          "WHEN v = 'Infinity' THEN '9e999' WHEN v = '-Infinity' THEN '-9e999' WHEN v = 'NaN' "
          "THEN 'null' WHEN v::text ~ '[.e]' THEN v::text ELSE v::text || '.0' END $$",
      "CREATE OR REPLACE FUNCTION " + Qualified(schema, "orv_audit_date") +
          "(v timestamp) RETURNS text LANGUAGE sql STABLE AS $$ SELECT '\"' || CASE WHEN v = "
          "date_trunc('day', v) THEN to_char(v, 'YYYY-MM-DD') WHEN v = date_trunc('second', v) "
          "THEN to_char(v, 'YYYY-MM-DD HH24:MI:SS') ELSE to_char(v, 'YYYY-MM-DD HH24:MI:SS.US') "
          "END || '\"' $$",
      Function(schema, kWriteFunction,
               "p_t text, p_r bigint, p_k text, p_c text, p_o text, p_n text", "void",
               "SECURITY DEFINER SET search_path = pg_catalog, pg_temp", WriteBody(schema)),
      Function(schema, kKeepFunction, "", "trigger", "", kKeepBody),
      Function(schema, kNoTruncateFunction, "", "trigger", "", kNoTruncateBody),
      "CREATE TRIGGER orv_audit_keep BEFORE UPDATE OR DELETE ON " + log +
          " FOR EACH ROW EXECUTE FUNCTION " + Qualified(schema, kKeepFunction) + "()",
      "CREATE TRIGGER orv_audit_keep_truncate BEFORE TRUNCATE ON " + log +
          " FOR EACH STATEMENT EXECUTE FUNCTION " + Qualified(schema, kKeepFunction) + "()",
      "REVOKE ALL ON " + log + " FROM PUBLIC",
  };
}

bool HasLog(PGconn* c, const std::string& schema) {
  ResultPtr r = ExecParams(
      c, "SELECT 1 FROM pg_tables WHERE schemaname = $1 AND tablename = 'orv_audit'", {schema});
  return PQntuples(r.get()) > 0;
}

void Start(PGconn* c, const std::string& schema, std::string_view start) {
  ExecParams(c, "SELECT " + Qualified(schema, kWriteFunction) + "(NULL, NULL, NULL, 'S', NULL, $1)",
             {start});
}

// The bodies the check expects: function name -> body.
std::map<std::string, std::string> ExpectedBodies(const std::string& schema,
                                                  const std::vector<AuditedTable>& tables) {
  std::map<std::string, std::string> out{{kWriteFunction, WriteBody(schema)},
                                         {kKeepFunction, kKeepBody},
                                         {kNoTruncateFunction, kNoTruncateBody}};
  for (const AuditedTable& t : tables) out[RecordFunctionName(t)] = RecordBody(schema, t);
  return out;
}

// The trail's triggers as they are: (table, trigger) -> (enabled, function).
struct TriggerState {
  bool enabled = false;
  std::string function;
};
std::map<std::pair<std::string, std::string>, TriggerState> Triggers(PGconn* c,
                                                                     const std::string& schema) {
  ResultPtr r = ExecParams(c,
                           "SELECT k.relname, g.tgname, g.tgenabled <> 'D', p.proname FROM "
                           "pg_trigger g JOIN pg_class k ON k.oid = g.tgrelid JOIN pg_namespace n "
                           "ON n.oid = k.relnamespace JOIN pg_proc p ON p.oid = g.tgfoid WHERE "
                           "n.nspname = $1 AND g.tgname LIKE 'orv\\_audit\\_%' AND NOT "
                           "g.tgisinternal",
                           {schema});
  std::map<std::pair<std::string, std::string>, TriggerState> out;
  for (int i = 0; i < PQntuples(r.get()); ++i)
    out[{Get(r.get(), i, 0), Get(r.get(), i, 1)}] =
        TriggerState{Get(r.get(), i, 2) == "t", Get(r.get(), i, 3)};
  return out;
}

std::map<std::string, std::string> Bodies(PGconn* c, const std::string& schema) {
  ResultPtr r = ExecParams(c,
                           "SELECT p.proname, p.prosrc FROM pg_proc p JOIN pg_namespace n ON n.oid "
                           "= p.pronamespace WHERE n.nspname = $1 AND p.proname LIKE "
                           "'orv\\_audit\\_%'",
                           {schema});
  std::map<std::string, std::string> out;
  for (int i = 0; i < PQntuples(r.get()); ++i) out[Get(r.get(), i, 0)] = Get(r.get(), i, 1);
  return out;
}

}  // namespace

void CreateServerTrail(PGconn* c, const std::string& schema, std::string_view start) {
  for (const std::string& sql : SharedTrailSql(schema)) Exec(c, sql);
  for (const AuditedTable& t : AuditedTables(c, schema))
    for (const std::string& sql : TableTrailSql(schema, t, true)) Exec(c, sql);
  Start(c, schema, start);
}

bool BringUnderServerTrail(PGconn* c, const std::string& schema) {
  if (HasLog(c, schema)) return false;
  Exec(c, "BEGIN ISOLATION LEVEL READ COMMITTED");
  try {
    Exec(c, "SELECT pg_advisory_xact_lock(" + std::to_string(kLockClass) + ", hashtext(" +
                Quote(schema) + "))");
    if (HasLog(c, schema)) {  // another connection brought it under while we waited
      Exec(c, "COMMIT");
      return false;
    }
    Exec(c, "SET LOCAL extra_float_digits = 1");
    const std::vector<AuditedTable> tables = AuditedTables(c, schema);
    int64_t rows = 0;
    for (const AuditedTable& t : tables)
      rows +=
          std::stoll(Get(Exec(c, "SELECT count(*) FROM " + Qualified(schema, t.name)).get(), 0, 0));
    CreateServerTrail(
        c, schema, "{\"event\":\"brought under the trail\",\"rows\":" + std::to_string(rows) + "}");
    // A snapshot record of every row, in row id order.
    for (const AuditedTable& t : tables) {
      const std::string key =
          t.columns.empty() ? std::string("NULL") : "t." + QuoteIdent(t.columns[0].name) + "::text";
      Exec(c, "SELECT " + Qualified(schema, kWriteFunction) + "(" + Quote(t.spelled) +
                  ", t.orv_rowid, " + key + ", 'R', NULL, " + RowSql(schema, t, "t.") +
                  ") FROM (SELECT * FROM " + Qualified(schema, t.name) +
                  " ORDER BY orv_rowid OFFSET 0) t");
    }
    Exec(c, "COMMIT");
  } catch (...) {
    if (PQstatus(c) == CONNECTION_OK) PQclear(PQexec(c, "ROLLBACK"));
    throw;
  }
  return true;
}

void SyncServerTrail(PGconn* c, const std::string& schema) {
  if (!HasLog(c, schema)) return;
  const std::vector<AuditedTable> tables = AuditedTables(c, schema);
  const auto triggers = Triggers(c, schema);
  const auto bodies = Bodies(c, schema);
  for (const AuditedTable& t : tables) {
    const bool has_triggers = triggers.count({t.name, kRecordTrigger}) > 0;
    auto body = bodies.find(RecordFunctionName(t));
    if (has_triggers && body != bodies.end() && body->second == RecordBody(schema, t)) continue;
    for (const std::string& sql : TableTrailSql(schema, t, !has_triggers)) Exec(c, sql);
  }
}

std::vector<std::string> ServerTrailProblems(PGconn* c, const std::string& schema) {
  if (!HasLog(c, schema))
    return {
        "no audit trail: changes to this database are not recorded (opening it for writing "
        "brings it under the trail)"};
  std::vector<std::string> problems;
  const std::vector<AuditedTable> tables = AuditedTables(c, schema);
  const auto triggers = Triggers(c, schema);
  const auto bodies = Bodies(c, schema);
  for (const auto& [name, body] : ExpectedBodies(schema, tables)) {
    auto it = bodies.find(name);
    if (it == bodies.end())
      problems.push_back("function " + name + " is missing: the changes it records go unrecorded");
    else if (it->second != body)
      problems.push_back("function " + name + " is not as the audit trail makes it");
  }
  const auto want = [&](const std::string& table, const std::string& trigger,
                        const std::string& function, const char* what) {
    auto it = triggers.find({table, trigger});
    if (it == triggers.end())
      problems.push_back("trigger " + trigger + " on " + table + " is missing: " + what);
    else if (!it->second.enabled)
      problems.push_back("trigger " + trigger + " on " + table + " is disabled: " + what);
    else if (it->second.function != function)
      problems.push_back("trigger " + trigger + " on " + table +
                         " is not as the audit trail makes it");
  };
  want(kLog, "orv_audit_keep", kKeepFunction, "the log's rows can be changed");
  want(kLog, "orv_audit_keep_truncate", kKeepFunction, "the log can be emptied");
  for (const AuditedTable& t : tables) {
    want(t.name, kRecordTrigger, RecordFunctionName(t), "the changes of the table go unrecorded");
    want(t.name, kTruncateTrigger, kNoTruncateFunction,
         "the table can be emptied without a record");
  }
  return problems;
}

std::string TrailRefusal(std::string_view sql) {
  std::string text = Lower(sql);
  size_t i = 0;
  while (i < text.size() && (std::isspace(static_cast<unsigned char>(text[i])) || text[i] == '('))
    ++i;
  size_t end = i;
  while (end < text.size() && std::isalpha(static_cast<unsigned char>(text[end]))) ++end;
  const std::string first = text.substr(i, end - i);
  const bool ddl = first == "drop" || first == "alter" || first == "create" ||
                   first == "truncate" || first == "comment" || first == "grant" ||
                   first == "revoke";
  const bool names_trail = text.find("orv_audit") != std::string::npos;
  if (ddl && names_trail)
    return "The audit trail's log, functions and triggers cannot be dropped or altered.";
  if (first == "alter" && text.find("trigger") != std::string::npos)
    return "The audit trail's triggers cannot be turned off.";
  if (first == "set" && text.find("session_replication_role") != std::string::npos)
    return "The audit trail's triggers cannot be turned off.";
  if ((first == "insert" || first == "update" || first == "delete") && names_trail)
    return "The audit trail cannot be changed.";
  if (first == "drop" &&
      (text.find("schema") != std::string::npos || text.find("owned") != std::string::npos))
    return "The year database cannot be dropped through a connection to it.";
  // A year table (its name ends with the year pair) takes its recording triggers with it.
  if (first == "drop" && text.find("table") != std::string::npos) {
    for (size_t at = text.find('_'); at != std::string::npos; at = text.find('_', at + 1)) {
      size_t k = at + 1, digits = 0;
      while (k < text.size() && std::isdigit(static_cast<unsigned char>(text[k]))) ++k, ++digits;
      if (digits && k < text.size() && text[k] == '_' && k + 1 < text.size() &&
          std::isdigit(static_cast<unsigned char>(text[k + 1])))
        return "A year table cannot be dropped: the audit trail records its changes.";
    }
  }
  return {};
}

void SetServerAuditIdentity(PGconn* c, const AuditIdentity& who) {
  ExecParams(c,
             "SELECT set_config('orv.os_user', $1, false), set_config('orv.program', $2, false), "
             "set_config('orv.user', $3, false)",
             {who.os_user, who.program, who.session_user});
}

// ---- Reading the trail -----------------------------------------------------------------------

namespace {

// A connection reading the year in one read-only snapshot, with the values in the trail's forms.
ConnPtr OpenReader(const YearLocation& at) {
  if (at.schema.empty())
    ThrowDb(err::kInvalidArgument, "No year database named after '#' in " + MaskUri(at.uri) + ".");
  ConnPtr conn = Connect(at.uri);
  const YearFacts f = ReadYearFacts(conn.get(), at.schema);
  if (!f.schema_exists)
    ThrowDb(3024,
            "Could not find the year database '" + at.schema + "' at " + MaskUri(at.uri) + ".");
  Exec(conn.get(),
       "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY; SET LOCAL extra_float_digits = 1");
  if (!HasLog(conn.get(), at.schema))
    ThrowDb(3000, "'" + JoinYearLocation(MaskUri(at.uri), at.schema) + "' has no audit trail.");
  return conn;
}

// The replay of a server year, in memory: each table's rows by row id, each row's values by
// column.
class MemoryReplay {
 public:
  explicit MemoryReplay(const std::vector<AuditedTable>& tables) {
    for (const AuditedTable& t : tables) {
      Table& table = tables_[Lower(t.spelled)];
      table.name = t.name;
      for (size_t i = 0; i < t.columns.size(); ++i) {
        table.columns.push_back(t.columns[i].spelled);
        table.index[Lower(t.columns[i].spelled)] = int(i);
      }
    }
  }

  std::string Apply(std::string_view action, std::optional<std::string_view> table_name,
                    int64_t row_id, std::optional<std::string_view> old_json,
                    std::optional<std::string_view> new_json) {
    using namespace audit;
    if (action == kStart) return {};
    const bool insert = action == kInsert || action == kSnapshot;
    if (!insert && action != kUpdate && action != kDelete)
      return "an unknown action '" + std::string(action.substr(0, 60)) + "'";
    if (!table_name) return "no table";
    auto it = tables_.find(Lower(*table_name));
    if (it == tables_.end())
      return "table " + std::string(table_name->substr(0, 60)) + " is not in the year";
    Table& t = it->second;
    const std::string where = "row " + std::to_string(row_id) + " of " + t.name;
    Values olds, news;
    if (std::string e = Read(t, insert ? std::nullopt : old_json, &olds); !e.empty()) return e;
    if (std::string e = Read(t, action == kDelete ? std::nullopt : new_json, &news); !e.empty())
      return e;
    if ((insert && news.empty()) || (action == kDelete && olds.empty())) return "no values";
    auto row = t.rows.find(row_id);
    if (insert) {
      if (row != t.rows.end()) return "it inserts " + where + ", which the history already holds";
      std::vector<Value>& values = t.rows[row_id];
      values.resize(t.columns.size());  // a column the record leaves out was NULL
      for (auto& [c, v] : news)
        if (c >= 0) values[size_t(c)] = std::move(v);
      return {};
    }
    if (row == t.rows.end())
      return std::string("it ") + (action == kDelete ? "deletes " : "updates ") + where +
             ", which the history does not hold";
    for (const auto& [c, v] : olds) {
      if (c < 0) continue;
      if (!(row->second[size_t(c)] == v))
        return "it says " + t.columns[size_t(c)] + " of " + where + " was " + JsonOf(v) +
               ", but the history before it gives " + JsonOf(row->second[size_t(c)]);
    }
    if (action == kDelete) {
      t.rows.erase(row);
      return {};
    }
    std::vector<Value> values = row->second;
    int64_t moved_to = row_id;
    for (auto& [c, v] : news) {
      if (c < 0)
        moved_to = v.integer;
      else
        values[size_t(c)] = std::move(v);
    }
    if (moved_to != row_id) {
      if (t.rows.count(moved_to)) return "it moves " + where + " onto a row the history holds";
      t.rows.erase(row);
    }
    t.rows[moved_to] = std::move(values);
    return {};
  }

  // Compares the table's rows (row id and the JSON of its values, in row id order) with the
  // replay; the first row where they differ, or "".
  std::string Compare(const AuditedTable& at, const PGresult* r) {
    Table& t = tables_[Lower(at.spelled)];
    auto replayed = t.rows.begin();
    for (int i = 0;; ++i) {
      const bool have = i < PQntuples(r);
      const int64_t id = have ? std::stoll(Get(r, i, 0)) : INT64_MAX;
      const int64_t rid = replayed != t.rows.end() ? replayed->first : INT64_MAX;
      if (!have && replayed == t.rows.end()) return {};
      if (id < rid)
        return "row " + std::to_string(id) + " of " + t.name +
               " is in the table but the trail never recorded it (changed behind the trail)";
      if (rid < id)
        return "row " + std::to_string(rid) + " of " + t.name +
               " is missing from the table although the trail holds it (deleted behind the "
               "trail)";
      Values values;
      if (std::string e = Read(t, Field(r, i, 1), &values); !e.empty())
        return "row " + std::to_string(id) + " of " + t.name + ": " + e;
      std::vector<Value> row(t.columns.size());
      for (auto& [c, v] : values)
        if (c >= 0) row[size_t(c)] = std::move(v);
      for (size_t c = 0; c < row.size(); ++c)
        if (!(row[c] == replayed->second[c]))
          return "row " + std::to_string(id) + " of " + t.name + ": " + t.columns[c] + " is " +
                 JsonOf(row[c]) + " in the table but " + JsonOf(replayed->second[c]) +
                 " by the trail (changed behind the trail)";
      ++replayed;
    }
  }

 private:
  using Values = audit::RowValues;  // column index (-1: the row id), value
  struct Table {
    std::string name;
    std::vector<std::string> columns;
    std::unordered_map<std::string, int> index;
    std::map<int64_t, std::vector<Value>> rows;
  };

  static std::string Read(const Table& t, std::optional<std::string_view> json, Values* out) {
    return audit::ReadRowValues(json, t.name, t.index, out);
  }

  std::unordered_map<std::string, Table> tables_;
};

}  // namespace

std::vector<AuditRecord> ListServerTrail(const YearLocation& at, const AuditFilter& filter) {
  ConnPtr conn = OpenReader(at);
  PGconn* c = conn.get();
  // The bounds as times of the trail: a date alone covers its whole day.
  const auto bound = [&](const std::optional<std::string>& d, bool upper) {
    if (!d) return std::string();
    ResultPtr r(PQexecParams(
        c,
        "SELECT to_char($1::timestamp + CASE WHEN $2 THEN interval '1 day' ELSE interval '0' END, "
        "'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')",
        2, nullptr,
        std::vector<const char*>{d->c_str(), upper && d->size() == 10 ? "t" : "f"}.data(), nullptr,
        nullptr, 0));
    if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK || PQgetisnull(r.get(), 0, 0)) {
      PQclear(PQexec(c, "ROLLBACK"));
      ThrowDb(err::kInvalidArgument, "'" + *d + "' is not a date (YYYY-MM-DD) or a time");
    }
    return Get(r.get(), 0, 0);
  };
  // A failed bound ends the snapshot's transaction: both are read in one of their own first.
  Exec(c, "ROLLBACK");
  const std::string from = bound(filter.from, false), to = bound(filter.to, true);
  Exec(c, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
  const bool to_whole_day = filter.to && filter.to->size() == 10;
  std::vector<const char*> params = {filter.from ? from.c_str() : nullptr,
                                     filter.to ? to.c_str() : nullptr, to_whole_day ? "f" : "t",
                                     filter.key ? filter.key->c_str() : nullptr};
  ResultPtr r(PQexecParams(
      c,
      ("SELECT " + std::string(kServerRecordColumns) + " FROM " + Qualified(at.schema, kLog) +
       " WHERE ($1::text IS NULL OR at >= $1) AND ($2::text IS NULL OR at < "
       "$2 OR ($3::bool AND at = $2)) AND ($4::text IS NULL OR row_key = $4 "
       "OR row_id::text = $4) ORDER BY seq")
          .c_str(),
      4, nullptr, params.data(), nullptr, nullptr, 0));
  if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK) ThrowResultError(c, r.get(), "the trail");
  std::vector<AuditRecord> out;
  for (int i = 0; i < PQntuples(r.get()); ++i) {
    const std::string table = Get(r.get(), i, 5);
    if (filter.table && !audit::MatchesTable(table, *filter.table)) continue;
    std::optional<std::string_view> fields[audit::kHashedFields];
    for (int k = 0; k < 11; ++k) fields[k + 1] = Field(r.get(), i, k);
    out.push_back(audit::ListedRecord(fields));
  }
  Exec(c, "COMMIT");
  return out;
}

AuditVerifyReport VerifyServerTrail(const YearLocation& at) {
  AuditVerifyReport report;
  ConnPtr conn = OpenReader(at);
  PGconn* c = conn.get();
  auto problem = [&](std::string p) {
    report.ok = false;
    report.problems.push_back(std::move(p));
  };
  for (std::string& p : ServerTrailProblems(c, at.schema)) problem(std::move(p));
  const std::vector<AuditedTable> tables = AuditedTables(c, at.schema);
  MemoryReplay replay(tables);
  // The log is read in batches through a cursor: a year's trail may not fit in memory at once.
  Exec(c, "DECLARE orv_trail NO SCROLL CURSOR FOR SELECT " + std::string(kServerRecordColumns) +
              " FROM " + Qualified(at.schema, kLog) + " ORDER BY seq");
  audit::ChainCheck chain;
  bool replay_ok = true;
  for (;;) {
    ResultPtr r = Exec(c, "FETCH 5000 FROM orv_trail");
    const int n = PQntuples(r.get());
    if (n == 0) break;
    for (int i = 0; i < n; ++i) {
      std::optional<std::string_view> fields[audit::kHashedFields];
      for (int k = 0; k < 11; ++k) fields[k + 1] = Field(r.get(), i, k);
      ++report.records;
      const std::string seq = Get(r.get(), i, 0);
      if (std::string e = chain.Next(std::stoll(seq), fields, Field(r.get(), i, 11)); !e.empty())
        problem(e);
      if (replay_ok) {
        const std::string row_id = Get(r.get(), i, 6);
        const std::string e = replay.Apply(Get(r.get(), i, 8), Field(r.get(), i, 5),
                                           row_id.empty() ? 0 : std::stoll(row_id),
                                           Field(r.get(), i, 9), Field(r.get(), i, 10));
        if (!e.empty()) {
          problem("the replay diverges at record " + seq + ": " + e);
          replay_ok = false;
        }
      }
    }
  }
  report.head_hash = chain.Head();
  if (replay_ok)
    for (const AuditedTable& t : tables) {
      ResultPtr rows = Exec(c, "SELECT orv_rowid, " + RowSql(at.schema, t, "t.") + " FROM " +
                                   Qualified(at.schema, t.name) + " t ORDER BY orv_rowid");
      if (std::string e = replay.Compare(t, rows.get()); !e.empty()) problem(e);
    }
  Exec(c, "COMMIT");
  return report;
}

}  // namespace orv::db::pg
