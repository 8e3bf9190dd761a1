// Making the audit trail: the SQL functions its triggers call, the log table and the triggers,
// bringing an older database under it, and the guard our connection keeps over it.
#include <errno.h>
#include <pwd.h>
#include <unistd.h>

#include <array>
#include <tuple>

#include "audit_sql.h"
#include "audit_values.h"
#include "engine_error.h"
#include "orv/db/audit.h"
#include "orv/db/connection.h"
#include "orv/db/sql.h"

namespace orv::db {
namespace audit {
std::string TriggerName(const std::string& table, std::string_view what) {
  return "orv_audit_" + table + "_" + std::string(what);
}

namespace {

// The guard triggers refuse every change of a log row, whatever tool makes it.
constexpr const char* kRefusal = "The audit trail cannot be changed.";

std::string Text(sqlite3_stmt* s, int c) {
  const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
  return t ? std::string(t, size_t(sqlite3_column_bytes(s, c))) : std::string();
}

StmtPtr Prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &raw, nullptr) != SQLITE_OK)
    ThrowEngineError(db, sql);
  return StmtPtr(raw);
}

// The most arguments a function of the engine takes; a row of more columns than half of it is
// written by concatenation instead of one call.
constexpr size_t kMaxArguments = 127;

// An expression giving the JSON object of the columns of the row `prefix` names ("NEW.", "OLD."
// or "" for the table's own row) that hold a value: a NULL is left out (the replay takes a
// missing column for NULL), which keeps the records of sparse rows small.
std::string RowJson(std::string_view prefix, const std::vector<std::string>& columns) {
  std::string sql;
  if (2 * columns.size() < kMaxArguments) {
    sql = "orv_audit_row(";
    for (size_t i = 0; i < columns.size(); ++i)
      sql +=
          (i ? ", " : "") + Quote(columns[i]) + ", " + std::string(prefix) + QuoteName(columns[i]);
    return sql + ")";
  }
  sql = "'{'||substr(";
  for (const std::string& c : columns) {
    std::string key = ",";
    AppendJsonString(key, c);
    key += ':';
    const std::string v = std::string(prefix) + QuoteName(c);
    sql += "iif(" + v + " IS NULL,''," + Quote(key) + "||orv_audit_value(" + v + "))||";
  }
  return sql + "'',2)||'}'";
}

// An expression giving the JSON object of the columns an update changed, with the values of the
// side `side` ("OLD." or "NEW."). Texts compare byte for byte: a change of letter case is a
// change, whatever the column's collation.
std::string ChangedJson(std::string_view side, const std::vector<std::string>& columns) {
  std::string sql = "'{'||substr(";
  for (const std::string& c : columns) {
    std::string key = ",";
    AppendJsonString(key, c);
    key += ':';
    sql += "iif(NEW." + QuoteName(c) + " IS NOT OLD." + QuoteName(c) + " COLLATE BINARY," +
           Quote(key) + "||orv_audit_value(" + std::string(side) + QuoteName(c) + "),'')||";
  }
  sql += "iif(NEW.rowid IS NOT OLD.rowid,',\"rowid\":'||" + std::string(side) + "rowid,'')";
  return sql + ",2)||'}'";
}

std::string ChangedCondition(const std::vector<std::string>& columns) {
  std::string sql;
  for (const std::string& c : columns)
    sql += "NEW." + QuoteName(c) + " IS NOT OLD." + QuoteName(c) + " COLLATE BINARY OR ";
  return sql + "NEW.rowid IS NOT OLD.rowid";
}

// The most columns one call of a recording trigger names: a call takes at most 127 arguments.
constexpr size_t kNamedPerCall = 60;

// The statement of a recording trigger: orv_audit_note(table, action, row id[, new row id][,
// column, old value]...). The row's values before the change come from the engine's pre-update
// hook, which the recorder installs (audit_recorder.cc); the trigger says that the change is one
// the trail records (an update's or delete's trigger fires before the change, and so tells the
// hook which row to read), and fails where the function is missing, so that a tool without it
// cannot change a row quietly. An update or delete also passes the old values of the columns
// that have a default (`defaulted`): for a row stored before such a column was added, the hook
// hands over NULL where the row reads as the default.
std::string NoteSql(const std::string& table, std::string_view action,
                    const std::vector<std::string>& defaulted) {
  const std::string head = "orv_audit_note(" + Quote(table) + ", " + Quote(action);
  if (action == kInsert) return "SELECT " + head + ", NEW.rowid)";
  const std::string rows = action == kUpdate ? ", OLD.rowid, NEW.rowid" : ", OLD.rowid";
  if (defaulted.empty()) return "SELECT " + head + rows + ")";
  std::string sql = "SELECT ";
  for (size_t first = 0; first < defaulted.size(); first += kNamedPerCall) {
    if (first) sql += ", ";
    sql += head + (action == kUpdate ? rows : rows + ", NULL");
    for (size_t i = first; i < defaulted.size() && i < first + kNamedPerCall; ++i)
      sql += ", " + Quote(defaulted[i]) + ", OLD." + QuoteName(defaulted[i]);
    sql += ")";
  }
  return sql;
}

// The most values one call of the second version's recording triggers passed: a wider row was
// passed in several calls of one statement, each saying where its values start.
constexpr size_t kNotedPerCall = 100;

// The statement of a recording trigger as the second version of the trail made it:
// orv_audit_note(table, action, row id, new row id, first column, values...) with the values of
// the row before the change ("OLD."), or only the row id for an insert (the same as now). The
// recorder's function still takes these calls, and ignores the values, which the hook gives.
std::string SecondNoteSql(const std::string& table, std::string_view action,
                          const std::vector<std::string>& columns) {
  const std::string head = "orv_audit_note(" + Quote(table) + ", " + Quote(action);
  if (action == kInsert) return "SELECT " + head + ", NEW.rowid)";
  const std::string rows = action == kUpdate ? ", OLD.rowid, NEW.rowid, " : ", OLD.rowid, NULL, ";
  std::string sql = "SELECT ";
  for (size_t first = 0; first < columns.size(); first += kNotedPerCall) {
    if (first) sql += ", ";
    sql += head + rows + std::to_string(first);
    for (size_t i = first; i < columns.size() && i < first + kNotedPerCall; ++i)
      sql += ", OLD." + QuoteName(columns[i]);
    sql += ")";
  }
  return sql;
}

// The functions' values.
// The functions build their text in a buffer kept per thread, so that a record costs no
// allocation once the buffer has grown to the size of a row.
std::string& Buffer() {
  thread_local std::string out;
  out.clear();
  return out;
}

void ValueFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  std::string& out = Buffer();
  if (!AppendJson(out, argv[0])) {
    sqlite3_result_error(ctx, "The audit trail cannot record a BLOB value.", -1);
    return;
  }
  sqlite3_result_text(ctx, out.data(), int(out.size()), SQLITE_TRANSIENT);
}

// orv_audit_row(name1, value1, name2, value2, ...): the JSON object of the values that are not
// NULL.
void RowFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  std::string& out = Buffer();
  out += '{';
  for (int i = 0; i + 1 < argc; i += 2) {
    if (sqlite3_value_type(argv[i + 1]) == SQLITE_NULL) continue;
    if (out.size() > 1) out += ',';
    AppendJsonString(out,
                     std::string_view(reinterpret_cast<const char*>(sqlite3_value_text(argv[i])),
                                      size_t(sqlite3_value_bytes(argv[i]))));
    out += ':';
    if (!AppendJson(out, argv[i + 1])) {
      sqlite3_result_error(ctx, "The audit trail cannot record a BLOB value.", -1);
      return;
    }
  }
  out += '}';
  sqlite3_result_text(ctx, out.data(), int(out.size()), SQLITE_TRANSIENT);
}

void HashFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  std::optional<std::string_view> fields[kHashedFields];
  for (int i = 0; i < argc && i < kHashedFields; ++i)
    if (sqlite3_value_type(argv[i]) != SQLITE_NULL)
      fields[i] = std::string_view(reinterpret_cast<const char*>(sqlite3_value_text(argv[i])),
                                   size_t(sqlite3_value_bytes(argv[i])));
  const std::string hash = RecordHash(fields);
  sqlite3_result_text(ctx, hash.data(), int(hash.size()), SQLITE_TRANSIENT);
}

template <std::string AuditIdentity::*Field>
void WhoFunction(sqlite3_context* ctx, int, sqlite3_value**) {
  const auto* who = static_cast<const AuditIdentity*>(sqlite3_user_data(ctx));
  const std::string& v = who->*Field;
  if (v.empty())
    sqlite3_result_null(ctx);
  else
    sqlite3_result_text(ctx, v.data(), int(v.size()), SQLITE_TRANSIENT);
}

}  // namespace

void Exec(sqlite3* db, const std::string& sql) {
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
    ThrowEngineError(db, sql);
}

std::vector<std::string> AuditedTables(sqlite3* db, const char* db_name) {
  StmtPtr s = Prepare(db, "SELECT name FROM " + QuoteName(db_name) +
                              ".sqlite_schema WHERE type='table' AND name NOT LIKE 'sqlite\\_%' "
                              "ESCAPE '\\' AND name <> 'ORV_AUDIT' COLLATE NOCASE ORDER BY rowid");
  std::vector<std::string> out;
  while (sqlite3_step(s.get()) == SQLITE_ROW) out.push_back(Text(s.get(), 0));
  return out;
}

std::vector<std::string> ColumnsOf(sqlite3* db, const std::string& table, const char* db_name) {
  StmtPtr s = Prepare(db, "SELECT name FROM pragma_table_info(?1, ?2)");
  sqlite3_bind_text(s.get(), 1, table.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(s.get(), 2, db_name, -1, SQLITE_TRANSIENT);
  std::vector<std::string> out;
  while (sqlite3_step(s.get()) == SQLITE_ROW) out.push_back(Text(s.get(), 0));
  return out;
}

std::vector<std::string> DefaultedColumns(sqlite3* db, const std::string& table,
                                          const char* db_name) {
  StmtPtr s = Prepare(db,
                      "SELECT name FROM pragma_table_info(?1, ?2) WHERE dflt_value IS NOT NULL "
                      "AND upper(dflt_value) <> 'NULL'");
  sqlite3_bind_text(s.get(), 1, table.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(s.get(), 2, db_name, -1, SQLITE_TRANSIENT);
  std::vector<std::string> out;
  while (sqlite3_step(s.get()) == SQLITE_ROW) out.push_back(Text(s.get(), 0));
  return out;
}

bool HasLog(sqlite3* db, const char* db_name) {
  StmtPtr s = Prepare(db, "SELECT 1 FROM " + QuoteName(db_name) +
                              ".sqlite_schema WHERE type='table' AND name='ORV_AUDIT' COLLATE "
                              "NOCASE");
  return sqlite3_step(s.get()) == SQLITE_ROW;
}

namespace {

// How many of `table`'s columns with a default (`defaulted`, in order) the recording trigger
// `stored` for `action` names, when it is the trail's trigger made before the others were
// added; nullopt when it is not.
std::optional<size_t> DefaultsNamed(const std::string& table, std::string_view action,
                                    const std::vector<std::string>& defaulted,
                                    const std::string& stored) {
  const std::string head = "CREATE TRIGGER " +
                           QuoteName(TriggerName(table, action == kUpdate ? "update" : "delete")) +
                           (action == kUpdate ? " BEFORE UPDATE" : " BEFORE DELETE") + " ON " +
                           QuoteName(table) + " FOR EACH ROW BEGIN ";
  for (size_t n = defaulted.size(); n-- > 0;) {
    const std::vector<std::string> named(defaulted.begin(), defaulted.begin() + ptrdiff_t(n));
    if (stored == head + NoteSql(table, action, named) + "; END") return n;
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> DefaultedColumnsAddedSince(sqlite3* db, const std::string& table,
                                                    const char* db_name) {
  StmtPtr s = Prepare(db, "SELECT sql FROM " + QuoteName(db_name) +
                              ".sqlite_schema WHERE type='trigger' AND name=?1");
  const std::string name = TriggerName(table, "update");
  sqlite3_bind_text(s.get(), 1, name.c_str(), -1, SQLITE_TRANSIENT);
  if (sqlite3_step(s.get()) != SQLITE_ROW) return {};
  const std::vector<std::string> defaulted = DefaultedColumns(db, table, db_name);
  const auto n = DefaultsNamed(table, kUpdate, defaulted, Text(s.get(), 0));
  if (!n) return {};
  return std::vector<std::string>(defaulted.begin() + ptrdiff_t(*n), defaulted.end());
}

std::vector<std::string> TrailProblems(sqlite3* db, const char* db_name) {
  if (!HasLog(db, db_name))
    return {
        "no audit trail: changes to this database are not recorded (opening it for writing "
        "brings it under the trail)"};
  std::vector<std::string> problems;
  StmtPtr s = Prepare(db, "SELECT sql FROM " + QuoteName(db_name) +
                              ".sqlite_schema WHERE type='trigger' AND name=?1");
  const std::vector<std::string> tables = AuditedTables(db, db_name);
  const auto current = TrailTriggers(db, tables, db_name);
  const auto earlier = EarlierTrailTriggers(db, tables, db_name);  // the same names, in order
  auto made_earlier = [&](size_t i, const std::string& stored) {
    for (const Triggers& version : earlier)
      if (i < version.size() && stored == version[i].second) return true;
    // An update or delete trigger made before another tool added columns with a default.
    for (const std::string& t : tables)
      for (const std::string_view action : {kUpdate, kDelete})
        if (current[i].first == TriggerName(t, action == kUpdate ? "update" : "delete"))
          return DefaultsNamed(t, action, DefaultedColumns(db, t, db_name), stored).has_value();
    return false;
  };
  for (size_t i = 0; i < current.size(); ++i) {
    const auto& [name, sql] = current[i];
    sqlite3_bind_text(s.get(), 1, name.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(s.get()) != SQLITE_ROW)
      problems.push_back("trigger " + name + " is missing: " +
                         (name.starts_with("orv_audit_keep_") ? "the log's rows can be changed"
                                                              : "the changes it records go "
                                                                "unrecorded"));
    else if (const std::string stored = Text(s.get(), 0); stored != sql && !made_earlier(i, stored))
      problems.push_back("trigger " + name + " is not as the audit trail makes it");
    sqlite3_reset(s.get());
  }
  return problems;
}

void SyncTriggers(sqlite3* db) {
  if (!HasLog(db, "main")) return;
  StmtPtr s = Prepare(db, "SELECT sql FROM main.sqlite_schema WHERE type='trigger' AND name=?1");
  for (const auto& [name, sql] : TrailTriggers(db, AuditedTables(db, "main"), "main")) {
    sqlite3_bind_text(s.get(), 1, name.c_str(), -1, SQLITE_TRANSIENT);
    const bool present = sqlite3_step(s.get()) == SQLITE_ROW;
    const bool same = present && Text(s.get(), 0) == sql;
    sqlite3_reset(s.get());
    if (same) continue;
    if (present) Exec(db, "DROP TRIGGER " + QuoteName(name));
    Exec(db, sql);
  }
}

std::string RecordInsertSql(std::string_view table, std::string_view row_id, std::string_view key,
                            std::string_view action, std::string_view old_values,
                            std::string_view new_values, std::string_view from) {
  // The record's number and the previous hash are read in the same statement that writes it,
  // inside the writer's transaction: two writers can never take the same place in the chain.
  std::string sql = "INSERT INTO ORV_AUDIT (" + std::string(kRecordColumns) +
                    ") SELECT s, a, u, p, su, t, r, k, c, o, n, "
                    "orv_audit_hash(h, s, a, u, p, su, t, r, k, c, o, n) FROM (SELECT "
                    "(SELECT ifnull(max(seq), 0) + 1 FROM ORV_AUDIT) AS s, "
                    "(SELECT hash FROM ORV_AUDIT ORDER BY seq DESC LIMIT 1) AS h, "
                    "strftime('%Y-%m-%dT%H:%M:%fZ', 'now') AS a, orv_audit_os_user() AS u, "
                    "orv_audit_program() AS p, orv_audit_session_user() AS su, ";
  sql += std::string(table) + " AS t, " + std::string(row_id) + " AS r, " + std::string(key) +
         " AS k, " + std::string(action) + " AS c, " + std::string(old_values) + " AS o, " +
         std::string(new_values) + " AS n";
  if (!from.empty()) sql += " FROM " + std::string(from);
  return sql + ")";
}

namespace {

// The log's keep triggers, then each audited table's three recording triggers as `add` makes
// them from the table's name and columns (a table without columns has none).
template <class AddTable>
Triggers MakeTriggers(sqlite3* db, const std::vector<std::string>& tables, const char* db_name,
                      AddTable add) {
  Triggers out;
  for (const char* what : {"update", "delete"})
    out.emplace_back("orv_audit_keep_" + std::string(what),
                     "CREATE TRIGGER " + QuoteName("orv_audit_keep_" + std::string(what)) +
                         " BEFORE " + (what[0] == 'u' ? "UPDATE" : "DELETE") +
                         " ON ORV_AUDIT BEGIN SELECT RAISE(ABORT, " + Quote(kRefusal) + "); END");
  for (const std::string& t : tables) {
    const std::vector<std::string> cols = ColumnsOf(db, t, db_name);
    if (!cols.empty()) add(t, cols, out);
  }
  return out;
}

}  // namespace

namespace {

// The recording triggers that call orv_audit_note, each statement as `note` makes it from the
// table, the action and the columns. The insert trigger fires after the insert; the update and
// delete triggers fire before the change when `before` (the current triggers), else after it
// (the second ones).
template <class Note>
Triggers NotingTriggers(sqlite3* db, const std::vector<std::string>& tables, const char* db_name,
                        bool before, Note note) {
  const char* update = before ? " BEFORE UPDATE" : " AFTER UPDATE";
  const char* del = before ? " BEFORE DELETE" : " AFTER DELETE";
  return MakeTriggers(
      db, tables, db_name, [&](const std::string& t, const auto& cols, Triggers& out) {
        const std::string head = " ON " + QuoteName(t) + " FOR EACH ROW BEGIN ";
        for (const auto& [what, event, action] :
             {std::tuple{"insert", " AFTER INSERT", kInsert}, std::tuple{"update", update, kUpdate},
              std::tuple{"delete", del, kDelete}})
          out.emplace_back(TriggerName(t, what), "CREATE TRIGGER " +
                                                     QuoteName(TriggerName(t, what)) + event +
                                                     head + note(t, action, cols) + "; END");
      });
}

// The recording triggers as the first version of the trail made them: each wrote its record.
Triggers FirstTrailTriggers(sqlite3* db, const std::vector<std::string>& tables,
                            const char* db_name) {
  return MakeTriggers(
      db, tables, db_name, [](const std::string& t, const auto& cols, Triggers& out) {
        const std::string name = Quote(t), key = QuoteName(cols[0]);
        const std::string head = " ON " + QuoteName(t) + " FOR EACH ROW ";
        out.emplace_back(TriggerName(t, "insert"),
                         "CREATE TRIGGER " + QuoteName(TriggerName(t, "insert")) + " AFTER INSERT" +
                             head + "BEGIN " +
                             RecordInsertSql(name, "NEW.rowid", "NEW." + key, Quote(kInsert),
                                             "NULL", RowJson("NEW.", cols)) +
                             "; END");
        out.emplace_back(TriggerName(t, "update"),
                         "CREATE TRIGGER " + QuoteName(TriggerName(t, "update")) + " AFTER UPDATE" +
                             head + "WHEN " + ChangedCondition(cols) + " BEGIN " +
                             RecordInsertSql(name, "OLD.rowid", "NEW." + key, Quote(kUpdate),
                                             ChangedJson("OLD.", cols), ChangedJson("NEW.", cols)) +
                             "; END");
        out.emplace_back(TriggerName(t, "delete"),
                         "CREATE TRIGGER " + QuoteName(TriggerName(t, "delete")) + " AFTER DELETE" +
                             head + "BEGIN " +
                             RecordInsertSql(name, "OLD.rowid", "OLD." + key, Quote(kDelete),
                                             RowJson("OLD.", cols), "NULL") +
                             "; END");
      });
}

}  // namespace

Triggers TrailTriggers(sqlite3* db, const std::vector<std::string>& tables, const char* db_name) {
  std::string defaults_of;  // the table whose columns with a default `defaulted` holds
  std::vector<std::string> defaulted;
  return NotingTriggers(db, tables, db_name, true,
                        [&](const std::string& t, std::string_view action, const auto&) {
                          if (defaults_of != t) {
                            defaulted = DefaultedColumns(db, t, db_name);
                            defaults_of = t;
                          }
                          return NoteSql(t, action, defaulted);
                        });
}

std::vector<Triggers> EarlierTrailTriggers(sqlite3* db, const std::vector<std::string>& tables,
                                           const char* db_name) {
  std::vector<Triggers> out;
  out.push_back(FirstTrailTriggers(db, tables, db_name));
  out.push_back(NotingTriggers(db, tables, db_name, false, SecondNoteSql));
  return out;
}

namespace {

// Creates the log, its triggers and the first record, whose new value is `start`.
void MakeTrail(sqlite3* db, const std::string& start) {
  Exec(db,
       "CREATE TABLE ORV_AUDIT (seq INTEGER PRIMARY KEY, at TEXT NOT NULL, os_user TEXT, "
       "program TEXT, session_user TEXT, tbl TEXT, row_id INTEGER, row_key, action TEXT NOT NULL, "
       "old TEXT, new TEXT, hash TEXT NOT NULL)");
  for (const auto& [name, sql] : TrailTriggers(db, AuditedTables(db))) Exec(db, sql);
  Exec(db, RecordInsertSql("NULL", "NULL", "NULL", Quote(kStart), "NULL", Quote(start)));
}

}  // namespace
}  // namespace audit

AuditIdentity::AuditIdentity() {
  passwd pw{};
  passwd* found = nullptr;
  std::array<char, 4096> buf{};
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && pw.pw_name)
    os_user = pw.pw_name;
  else
    os_user = "uid " + std::to_string(geteuid());
  program = program_invocation_short_name;
}

void RegisterAuditFunctions(sqlite3* db, const AuditIdentity* who) {
  using namespace audit;
  constexpr int kPure = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  constexpr int kWho = SQLITE_UTF8 | SQLITE_INNOCUOUS;
  void* me = const_cast<AuditIdentity*>(who);
  struct Fn {
    const char* name;
    int args, flags;
    void* data;
    void (*fn)(sqlite3_context*, int, sqlite3_value**);
  };
  const Fn fns[] = {
      {"orv_audit_value", 1, kPure, nullptr, ValueFunction},
      {"orv_audit_row", -1, kPure, nullptr, RowFunction},
      {"orv_audit_hash", kHashedFields, kPure, nullptr, HashFunction},
      {"orv_audit_os_user", 0, kWho, me, WhoFunction<&AuditIdentity::os_user>},
      {"orv_audit_program", 0, kWho, me, WhoFunction<&AuditIdentity::program>},
      {"orv_audit_session_user", 0, kWho, me, WhoFunction<&AuditIdentity::session_user>},
  };
  for (const Fn& f : fns)
    if (sqlite3_create_function_v2(db, f.name, f.args, f.flags, f.data, f.fn, nullptr, nullptr,
                                   nullptr) != SQLITE_OK)
      ThrowEngineError(db, f.name);
}

bool HasAuditTrail(sqlite3* db) {
  return audit::HasLog(db, "main");
}

void CreateAuditTrail(sqlite3* db) {
  audit::MakeTrail(db, "{\"event\":\"created\"}");
}

bool BringUnderAuditTrail(sqlite3* db) {
  using namespace audit;
  if (HasAuditTrail(db)) return false;
  if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
    // A file that cannot be written cannot be changed behind the trail's back either.
    if ((sqlite3_extended_errcode(db) & 0xff) == SQLITE_READONLY) return false;
    ThrowEngineError(db, "BEGIN IMMEDIATE");
  }
  try {
    if (HasAuditTrail(db)) {  // another process brought it under while we waited
      Exec(db, "COMMIT");
      return false;
    }
    const std::vector<std::string> tables = AuditedTables(db);
    int64_t rows = 0;
    std::vector<std::pair<std::string, std::vector<int64_t>>> row_ids;
    for (const std::string& t : tables) {
      StmtPtr s = Prepare(db, "SELECT rowid FROM " + QuoteName(t) + " ORDER BY rowid");
      auto& ids = row_ids.emplace_back(t, std::vector<int64_t>()).second;
      while (sqlite3_step(s.get()) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(s.get(), 0));
      rows += int64_t(ids.size());
    }
    MakeTrail(db, "{\"event\":\"brought under the trail\",\"rows\":" + std::to_string(rows) + "}");
    for (const auto& [t, ids] : row_ids) {
      const std::vector<std::string> cols = ColumnsOf(db, t);
      if (cols.empty()) continue;
      StmtPtr ins = Prepare(
          db, RecordInsertSql(Quote(t), "rowid", QuoteName(cols[0]), Quote(kSnapshot), "NULL",
                              RowJson("", cols), QuoteName(t) + " WHERE rowid = ?1"));
      for (const int64_t id : ids) {
        sqlite3_bind_int64(ins.get(), 1, id);
        if (sqlite3_step(ins.get()) != SQLITE_DONE) ThrowEngineError(db, "snapshot of " + t);
        sqlite3_reset(ins.get());
      }
    }
    Exec(db, "COMMIT");
  } catch (...) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  return true;
}

void SyncAuditTriggers(sqlite3* db) {
  audit::SyncTriggers(db);
}

bool RenewAuditTriggers(sqlite3* db) {
  using namespace audit;
  if (sqlite3_db_readonly(db, "main") != 0 || !HasLog(db, "main")) return false;
  auto renew = [&](bool apply) {
    StmtPtr s = Prepare(db, "SELECT sql FROM main.sqlite_schema WHERE type='trigger' AND name=?1");
    const std::vector<std::string> tables = AuditedTables(db, "main");
    const auto current = TrailTriggers(db, tables, "main");
    const auto earlier = EarlierTrailTriggers(db, tables, "main");
    bool any = false;
    for (size_t i = 0; i < current.size(); ++i) {
      sqlite3_bind_text(s.get(), 1, current[i].first.c_str(), -1, SQLITE_TRANSIENT);
      // Only an earlier version's own triggers: a missing or altered one stays for the check.
      bool old = false;
      if (sqlite3_step(s.get()) == SQLITE_ROW) {
        const std::string stored = Text(s.get(), 0);
        for (const Triggers& version : earlier)
          old = old ||
                (i < version.size() && stored == version[i].second && stored != current[i].second);
      }
      sqlite3_reset(s.get());
      if (!old) continue;
      any = true;
      if (!apply) return true;
      Exec(db, "DROP TRIGGER " + QuoteName(current[i].first));
      Exec(db, current[i].second);
    }
    return any;
  };
  if (!renew(false)) return false;
  Exec(db, "BEGIN IMMEDIATE");
  try {
    const bool any = renew(true);
    Exec(db, "COMMIT");
    return any;
  } catch (...) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

int AuditGuardAuthorizer(void* user_data, int action, const char* arg1, const char* arg2,
                         const char* /*db_name*/, const char* trigger) {
  auto* state = static_cast<AuditGuardState*>(user_data);
  if (state && state->setting_up) return SQLITE_OK;  // the trail's own work
  auto is_log = [](const char* name) { return name && sqlite3_stricmp(name, kAuditTable) == 0; };
  auto ours = [](const char* name) {
    return name && sqlite3_strnicmp(name, "orv_audit_", 10) == 0;
  };
  bool refuse = false;
  switch (action) {
    case SQLITE_DROP_TABLE:  // arg1: the table
      refuse = is_log(arg1);
      break;
    case SQLITE_ALTER_TABLE:  // arg1: the database, arg2: the table
      refuse = is_log(arg2);
      // A table's recording triggers name its columns: they are made anew after the change.
      if (state && !refuse) state->schema_changed = true;
      break;
    case SQLITE_CREATE_TABLE:  // a new table gets its recording triggers after it is made
      if (state) state->schema_changed = true;
      break;
    case SQLITE_DROP_TRIGGER:  // arg1: the trigger, arg2: its table; also run by DROP TABLE
    case SQLITE_DROP_TEMP_TRIGGER:
      refuse = ours(arg1);
      break;
    case SQLITE_CREATE_TRIGGER:  // a trigger on the log could hide or forge its rows
    case SQLITE_CREATE_TEMP_TRIGGER:
      refuse = ours(arg1) || is_log(arg2);
      break;
    case SQLITE_INSERT:  // arg1: the table; `trigger`: the innermost trigger running it
      refuse = is_log(arg1) && !ours(trigger);
      break;
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
      refuse = is_log(arg1);
      break;
    case SQLITE_PRAGMA:  // arg1: the pragma; a writable schema could rewrite the triggers
      refuse = arg1 && sqlite3_stricmp(arg1, "writable_schema") == 0 && arg2;
      break;
    default:
      break;
  }
  return refuse ? SQLITE_DENY : SQLITE_OK;
}

std::vector<std::string> AuditTrailProblems(sqlite3* db) {
  return audit::TrailProblems(db, "main");
}

}  // namespace orv::db
