// Reading the audit trail: the listing, and the verification (trigger check, chain, replay from
// the empty database, comparison with every table). Both open the file read-only and change
// nothing; the replay runs in an in-memory database with the file attached beside it. A year on a
// server is read by postgres_audit.cc, which shares the chain check and the listed records.
#include <cctype>
#include <charconv>
#include <cstring>
#include <map>
#include <unordered_map>

#include "audit_sql.h"
#include "audit_values.h"
#include "engine/postgres.h"
#include "engine/postgres_audit.h"
#include "engine_error.h"
#include "orv/db/audit.h"
#include "orv/db/connection.h"
#include "orv/db/connection_string.h"
#include "orv/db/sql.h"

namespace orv::db {
namespace audit {
namespace {

namespace fs = std::filesystem;

// Every query in this file reads the file through the prefix "y.", and the helpers receive this
// name; the ATTACH in OpenBeside spells the same name out, so the two must stay equal.
constexpr const char* kFile = "y";  // the schema name the file is attached under

// Passing the SQL's size spares the engine a scan for the terminator. On failure it hands the
// engine's error and the SQL text to ThrowEngineError, so callers get a statement owned by StmtPtr
// or no return at all.
StmtPtr Prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &raw, nullptr) != SQLITE_OK)
    ThrowEngineError(db, sql);
  return StmtPtr(raw);
}

// A SQL NULL becomes nullopt, which the record hash frames apart from an empty text. The view
// points into the statement's own buffer and holds only until the statement steps again, resets or
// is finalized. The text is asked for before its byte count, so the count is that of the converted
// text.
std::optional<std::string_view> Field(sqlite3_stmt* s, int c) {
  if (sqlite3_column_type(s, c) == SQLITE_NULL) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(s, c)),
                          size_t(sqlite3_column_bytes(s, c)));
}

// Copies the field, so the string outlives the next step; NULL reads as "".
std::string Text(sqlite3_stmt* s, int c) {
  return std::string(Field(s, c).value_or(""));
}

// A file URI for `path`, read-only: every byte but the unreserved ones and '/' escaped.
std::string ReadOnlyUri(const fs::path& path) {
  // Percent-escaping keeps '?', '#' and '%' in a path from being read as URI syntax, and "mode=ro"
  // opens the file read-only. For example, "/data/a b.db" becomes "file:/data/a%20b.db?mode=ro".
  std::string uri = "file:";
  for (const unsigned char c : fs::absolute(path).string()) {
    if (std::isalnum(c) || std::strchr("/-._~", c)) {
      uri += char(c);
    } else {
      // Three characters "%XX" plus the terminating zero.
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      uri += buf;
    }
  }
  return uri + "?mode=ro";
}

// An in-memory database with `file` attached read-only as schema "y".
DbPtr OpenBeside(const fs::path& file) {
  std::error_code ec;
  // The error_code overload reports a missing or unreadable path as false instead of throwing, so
  // both end in error 3024.
  if (!fs::is_regular_file(file, ec)) ThrowDb(3024, "Could not find file '" + file.string() + "'.");
  sqlite3* raw = nullptr;
  // The replay tables live in this in-memory main schema, and SQLITE_OPEN_URI lets the ATTACH
  // below accept the file: URI with its mode.
  const int rc = sqlite3_open_v2(
      ":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI, nullptr);
  DbPtr db(raw);
  if (rc != SQLITE_OK) ThrowEngineError(db.get(), "in-memory database");
  // Extended codes make the error test below mask with 0xff to recover the primary code
  // SQLITE_NOTADB.
  sqlite3_extended_result_codes(db.get(), 1);
  // Waits up to 30 seconds on a lock held by a writer instead of failing at once.
  sqlite3_busy_timeout(db.get(), 30000);
  // The URI goes in as a parameter, so no character of the path needs quoting inside the SQL.
  StmtPtr attach = Prepare(db.get(), "ATTACH ?1 AS y");
  const std::string uri = ReadOnlyUri(file);
  sqlite3_bind_text(attach.get(), 1, uri.c_str(), -1, SQLITE_TRANSIENT);
  if (sqlite3_step(attach.get()) != SQLITE_DONE) ThrowEngineError(db.get(), file.string());
  // Releases the ATTACH statement before the schema is read through other statements.
  attach.reset();
  // Reading the schema is the first real read: a file that is no database fails here.
  if (sqlite3_exec(db.get(), "SELECT count(*) FROM y.sqlite_schema", nullptr, nullptr, nullptr) !=
      SQLITE_OK) {
    if ((sqlite3_extended_errcode(db.get()) & 0xff) == SQLITE_NOTADB)
      ThrowDb(3343, "Unrecognized database format '" + file.string() + "'.");
    ThrowEngineError(db.get(), file.string());
  }
  // A readable database without the log table is refused, with error 3000.
  if (!HasLog(db.get(), kFile)) ThrowDb(3000, "'" + file.string() + "' has no audit trail.");
  return db;
}

// Turns a stored action code into the word used in listings and in replay messages. An unknown
// code is returned as it stands.
std::string ActionWord(std::string_view a) {
  if (a == kInsert) return "insert";
  if (a == kUpdate) return "update";
  if (a == kDelete) return "delete";
  if (a == kStart) return "start";
  if (a == kSnapshot) return "snapshot";
  return std::string(a);
}

// Caps a text at 60 characters. A 100-character text keeps its first 57 and gains "...", giving 60
// in all.
std::string Short(std::string_view text) {
  return text.size() > 60 ? std::string(text.substr(0, 57)) + "..." : std::string(text);
}

// The replay: the file's tables, empty, in the in-memory database, and the statements that
// apply records to them.
class Replay {
 public:
  // For each audited table of the file, this creates an empty copy in main and prepares the
  // statements that apply records to it. Apply then has to be fed the records in sequence order
  // for the copy to rebuild the history.
  explicit Replay(sqlite3* db) : db_(db) {
    // The CREATE statement of every table in the file, by its exact name.
    StmtPtr s = Prepare(db, "SELECT name, sql FROM y.sqlite_schema WHERE type='table'");
    std::map<std::string, std::string> sql;
    while (sqlite3_step(s.get()) == SQLITE_ROW) sql[Text(s.get(), 0)] = Text(s.get(), 1);
    for (const std::string& t : AuditedTables(db, kFile)) {
      // Running the file's own CREATE text gives the copy the same columns and types, without the
      // file's indexes and triggers.
      Exec(db, sql[t]);  // the same table, without its indexes and triggers
      // SQL names ignore case, so tables are keyed in lower case and Apply looks them up the same
      // way.
      Table& table = tables_[LowerAscii(t)];
      table.name = t;
      table.columns = ColumnsOf(db, t, kFile);
      for (size_t i = 0; i < table.columns.size(); ++i)
        table.index[LowerAscii(table.columns[i])] = int(i);
      std::string list;
      for (const std::string& c : table.columns) list += (list.empty() ? "" : ", ") + QuoteName(c);
      // Selects the columns in their declared order, so column i of a result lines up with
      // columns[i] and with Values' positions.
      table.select =
          Prepare(db, "SELECT " + list + " FROM main." + QuoteName(t) + " WHERE rowid=?1");
      // The row id takes ?1 and column i takes ?(i+2); three columns give "?1, ?2, ?3, ?4".
      std::string marks = "?1";
      for (size_t i = 0; i < table.columns.size(); ++i) marks += ", ?" + std::to_string(i + 2);
      table.insert = Prepare(
          db, "INSERT INTO main." + QuoteName(t) + " (rowid, " + list + ") VALUES (" + marks + ")");
      table.remove = Prepare(db, "DELETE FROM main." + QuoteName(t) + " WHERE rowid=?1");
    }
  }

  // Applies one record; the text of the divergence when it cannot, or "" when it did.
  std::string Apply(std::string_view action, std::optional<std::string_view> table_name,
                    int64_t row_id, std::optional<std::string_view> old_json,
                    std::optional<std::string_view> new_json) {
    // A start record changes no row, so it is accepted as it stands.
    if (action == kStart) return {};
    // A snapshot puts a row that already existed into the history, so it is applied as an insert.
    const bool insert = action == kInsert || action == kSnapshot;
    if (!insert && action != kUpdate && action != kDelete)
      return "an unknown action '" + Short(action) + "'";
    if (!table_name) return "no table";
    auto it = tables_.find(LowerAscii(*table_name));
    if (it == tables_.end()) return "table " + Short(*table_name) + " is not in the file";
    Table& t = it->second;
    const std::string where = "row " + std::to_string(row_id) + " of " + t.name;
    Values old_values, new_values;
    // Old values matter only to updates and deletes, new ones only to inserts and updates; the
    // unused side is read as absent, whatever the record holds there.
    if (std::string e = Read(t, insert ? std::nullopt : old_json, &old_values); !e.empty())
      return e;
    if (std::string e = Read(t, action == kDelete ? std::nullopt : new_json, &new_values);
        !e.empty())
      return e;
    // An update naming no value passes on, while an insert or delete without one is a divergence.
    if ((insert && new_values.empty()) || (action == kDelete && old_values.empty()))
      return "no values";

    // What the history holds for the row now.
    sqlite3_bind_int64(t.select.get(), 1, row_id);
    const bool exists = sqlite3_step(t.select.get()) == SQLITE_ROW;
    std::vector<Value> current;
    if (exists)
      for (size_t i = 0; i < t.columns.size(); ++i)
        current.push_back(ColumnValue(t.select.get(), int(i)));
    // The current values are copies, so the select can be reset here and reused for the next
    // record.
    sqlite3_reset(t.select.get());

    if (insert) {
      if (exists) return "it inserts " + where + ", which the history already holds";
      // Every column is given: one the record leaves out was NULL, not the column's default.
      sqlite3_stmt* ins = t.insert.get();
      sqlite3_bind_int64(ins, 1, row_id);
      // The row id is already at ?1, so position -1 is skipped. Columns the record does not name
      // stay unbound, which binds them as NULL.
      for (const auto& [c, v] : new_values)
        if (c >= 0) Bind(ins, c + 2, v);
      const int rc = sqlite3_step(ins);
      sqlite3_reset(ins);
      // Clearing the bindings keeps a column this record set from carrying over into the next
      // insert, which may not name it.
      sqlite3_clear_bindings(ins);
      return rc == SQLITE_DONE ? std::string() : std::string(sqlite3_errmsg(db_));
    }
    if (!exists)
      return "it " + ActionWord(action) + "s " + where + ", which the history does not hold";
    // Each old value a record states must equal what the replay holds; the first mismatch is
    // reported.
    for (const auto& [c, v] : old_values) {
      if (c < 0) continue;  // the row id: the row was found by it
      if (!(current[size_t(c)] == v))
        return "it says " + t.columns[size_t(c)] + " of " + where + " was " + Short(JsonOf(v)) +
               ", but the history before it gives " + Short(JsonOf(current[size_t(c)]));
    }
    if (action == kDelete) {
      sqlite3_bind_int64(t.remove.get(), 1, row_id);
      const int rc = sqlite3_step(t.remove.get());
      sqlite3_reset(t.remove.get());
      return rc == SQLITE_DONE ? std::string() : sqlite3_errmsg(db_);
    }
    // The SET list follows the record's order, with value i at ?(i+2) as Run binds it. New values
    // at positions -1 and 2 give "rowid = ?2, <column 2> = ?3", so a record may also move the row
    // id.
    std::string sets;
    for (size_t i = 0; i < new_values.size(); ++i) {
      const int c = new_values[i].first;
      sets += (i ? ", " : "") + (c < 0 ? std::string("rowid") : QuoteName(t.columns[size_t(c)])) +
              " = ?" + std::to_string(i + 2);
    }
    // An update that names no new value changes nothing and is accepted.
    if (sets.empty()) return {};
    // The SQL differs by which columns a record names, so Run caches one statement per distinct
    // text.
    return Run("UPDATE main." + QuoteName(t.name) + " SET " + sets + " WHERE rowid = ?1", row_id,
               new_values);
  }

  // operator[] adds an empty entry for an unknown table, so such a table yields no columns.
  const std::vector<std::string>& Columns(const std::string& table) {
    return tables_[LowerAscii(table)].columns;
  }

 private:
  using Values = RowValues;  // column index (-1: the row id), value
  // One audited table: its name as the file spells it, its columns in order, the lower-case name
  // index, and its prepared statements.
  struct Table {
    std::string name;
    std::vector<std::string> columns;
    std::unordered_map<std::string, int> index;
    StmtPtr select, remove, insert;
  };

  std::string Read(const Table& t, std::optional<std::string_view> json, Values* out) {
    return ReadRowValues(json, t.name, t.index, out);
  }

  // Looks up or prepares the statement, binds the row id at ?1 and each value at ?(i+2), then
  // resets and clears it so it can be reused. Returns the engine's message when the step does not
  // finish.
  std::string Run(const std::string& sql, int64_t row_id, const Values& values) {
    auto it = statements_.find(sql);
    if (it == statements_.end()) it = statements_.emplace(sql, Prepare(db_, sql)).first;
    sqlite3_stmt* s = it->second.get();
    sqlite3_bind_int64(s, 1, row_id);
    for (size_t i = 0; i < values.size(); ++i) Bind(s, int(i) + 2, values[i].second);
    const int rc = sqlite3_step(s);
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    return rc == SQLITE_DONE ? std::string() : std::string(sqlite3_errmsg(db_));
  }

  // Not owned; the caller's connection must outlive the replay.
  sqlite3* db_;
  std::unordered_map<std::string, Table> tables_;
  // Statements prepared by Run, keyed by their SQL text.
  std::unordered_map<std::string, StmtPtr> statements_;
};

// The columns with a default that another tool added to table `t` of the file after its
// triggers were made, by position in `SELECT rowid, *`, each with its default's value. A row
// stored before such a column came reads as its default, while no record names it and the
// replay holds NULL there.
std::vector<std::pair<int, Value>> AddedDefaults(sqlite3* db, const std::string& t) {
  std::vector<std::pair<int, Value>> out;
  const std::vector<std::string> added = DefaultedColumnsAddedSince(db, t, kFile);
  if (added.empty()) return out;
  StmtPtr s = Prepare(db, "SELECT cid, dflt_value FROM pragma_table_info(?1, ?2) WHERE name=?3");
  for (const std::string& c : added) {
    sqlite3_bind_text(s.get(), 1, t.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s.get(), 2, kFile, -1, SQLITE_STATIC);
    sqlite3_bind_text(s.get(), 3, c.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(s.get()) == SQLITE_ROW) {
      // The default is a constant (the engine refuses any other for an added column).
      StmtPtr value = Prepare(db, "SELECT " + Text(s.get(), 1));
      if (sqlite3_step(value.get()) == SQLITE_ROW)
        out.emplace_back(sqlite3_column_int(s.get(), 0) + 1, ColumnValue(value.get(), 0));
    }
    // Resets the statement so it can be bound again for the next added column.
    sqlite3_reset(s.get());
  }
  return out;
}

// Whether `file` is what a row stored before column `c` was added reads, where the replay has
// `replay`: NULL there, and the default (a number compared by value, as the column's type may
// have made an integer of a real or the reverse) in the file.
bool ReadsAsAdded(const std::vector<std::pair<int, Value>>& added, int c, const Value& file,
                  const Value& replay) {
  // Only a NULL in the replay can stand for a column the trail never saw.
  if (replay.type != Value::kNull) return false;
  for (const auto& [column, v] : added) {
    if (column != c) continue;
    if (file == v) return true;
    // A default of 1.0 kept as integer 1 by an INTEGER column compares equal here, as 1.0 against
    // 1.0.
    auto number = [](const Value& x) {
      return x.type == Value::kInteger ? double(x.integer) : x.real;
    };
    const bool numbers = (file.type == Value::kInteger || file.type == Value::kReal) &&
                         (v.type == Value::kInteger || v.type == Value::kReal);
    return numbers && number(file) == number(v);
  }
  return false;
}

// Compares table `t` in the file with its replay; the first row where they differ, or "".
std::string CompareTable(sqlite3* db, const std::string& t) {
  StmtPtr file = Prepare(db, "SELECT rowid, * FROM y." + QuoteName(t) + " ORDER BY rowid");
  StmtPtr replay = Prepare(db, "SELECT rowid, * FROM main." + QuoteName(t) + " ORDER BY rowid");
  // The replay table was made from the file's own CREATE text, so one count fits both results.
  const int n = sqlite3_column_count(file.get());
  const std::vector<std::pair<int, Value>> added = AddedDefaults(db, t);
  // Walks both tables in row id order, as a merge, and stops at the first difference.
  for (;;) {
    const bool f = sqlite3_step(file.get()) == SQLITE_ROW;
    const bool r = sqlite3_step(replay.get()) == SQLITE_ROW;
    if (!f && !r) return {};
    // An exhausted side reads as INT64_MAX, so every row the other side still has counts as extra.
    // With file rows 1, 2, 3 and replay rows 1, 3, the second step compares 2 with 3 and reports
    // row 2.
    const int64_t fid = f ? sqlite3_column_int64(file.get(), 0) : INT64_MAX;
    const int64_t rid = r ? sqlite3_column_int64(replay.get(), 0) : INT64_MAX;
    if (fid < rid)
      return "row " + std::to_string(fid) + " of " + t +
             " is in the file but the trail never recorded it (changed behind the trail)";
    if (rid < fid)
      return "row " + std::to_string(rid) + " of " + t +
             " is missing from the file although the trail holds it (deleted behind the trail)";
    // Starts at 1 because the row ids, at column 0, are already equal.
    for (int c = 1; c < n; ++c) {
      const Value a = ColumnValue(file.get(), c), b = ColumnValue(replay.get(), c);
      if (!(a == b) && !ReadsAsAdded(added, c, a, b))
        return "row " + std::to_string(fid) + " of " + t + ": " +
               sqlite3_column_name(file.get(), c) + " is " + Short(JsonOf(a)) +
               " in the file but " + Short(JsonOf(b)) + " by the trail (changed behind the trail)";
    }
  }
}

bool IsDigest(std::string_view h) {
  // Only 64 lower-case hex characters are accepted, the form RecordHash writes, so an upper-case
  // digest fails.
  if (h.size() != 64) return false;
  for (char c : h)
    if (!std::isdigit(static_cast<unsigned char>(c)) && (c < 'a' || c > 'f')) return false;
  return true;
}

std::string CsvField(std::string_view v) {
  // A field without a comma, quote or line break goes out bare; otherwise it is quoted with its
  // quotes doubled, so a"b becomes "a""b".
  if (v.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(v);
  std::string out = "\"";
  for (char c : v) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

bool MatchesTable(std::string_view recorded, std::string_view wanted) {
  // The base name must match as a prefix, ignoring case.
  if (recorded.size() < wanted.size() ||
      LowerAscii(recorded.substr(0, wanted.size())) != LowerAscii(wanted))
    return false;
  const std::string_view rest = recorded.substr(wanted.size());
  if (rest.empty()) return true;
  // A base name matches its table of any year: "_<year>_<year>".
  size_t underscores = 0;
  for (char c : rest) {
    if (c == '_')
      ++underscores;
    else if (!std::isdigit(static_cast<unsigned char>(c)))
      return false;
  }
  // The rest must be digits with exactly two underscores, starting with one and not ending with
  // one. For "orders", "orders_7_8" matches, while "orders_7" and "orders7_8" do not.
  return rest[0] == '_' && underscores == 2 && rest.back() != '_';
}

std::string ChainCheck::Next(int64_t seq, std::optional<std::string_view> (&fields)[kHashedFields],
                             std::optional<std::string_view> stored) {
  std::string problem;
  const std::string at = "record " + std::to_string(seq);
  // After the first break, ok_ stays false, so later records are not checked and only the first
  // break is reported. prev_ is still updated for every record.
  if (ok_) {
    fields[0] = std::nullopt;
    // Record 1 hashes a null previous hash, framed apart from an empty one.
    if (seq > 1) fields[0] = prev_;
    // With record 5 expected, seq 7 reports 5 missing and seq 3 reports 5 out of place.
    if (seq != expected_) {
      problem = "the chain breaks before " + at + ": record " + std::to_string(expected_) +
                (seq > expected_ ? " is missing" : " is out of place") +
                " (removed, reordered or renumbered)";
    } else if (!stored || !IsDigest(*stored)) {
      problem = "the chain breaks at " + at + ": its hash is not a SHA-256 digest (" +
                Short(stored ? *stored : "null") + ")";
    } else if (RecordHash(fields) != *stored) {
      problem = "the chain breaks at " + at +
                ": its hash does not match its contents and the previous record's (edited, "
                "reordered or forged)";
    }
    ok_ = problem.empty();
    // Counts only the records checked, which keeps the expected number in step with the chain.
    ++expected_;
  }
  // A stored hash of NULL becomes "", which the next record then hashes as empty, not null.
  prev_ = std::string(stored.value_or(""));
  return problem;
}

AuditRecord ListedRecord(const std::optional<std::string_view> (&fields)[kHashedFields]) {
  // fields[0] holds the previous hash, so record column c sits at c + 1.
  const auto text = [&](int c) { return std::string(fields[c + 1].value_or("")); };
  const auto number = [&](int c) {
    int64_t v = 0;
    if (fields[c + 1])
      std::from_chars(fields[c + 1]->data(), fields[c + 1]->data() + fields[c + 1]->size(), v);
    return v;
  };
  AuditRecord r;
  r.seq = number(0);
  r.at = text(1);
  r.os_user = text(2);
  r.program = text(3);
  r.session_user = text(4);
  r.table = text(5);
  r.row_id = number(6);
  r.row_key = text(7);
  r.action = ActionWord(text(8));
  // A value text that does not parse is listed whole, as one change named "(unreadable)".
  auto read = [](std::optional<std::string_view> json) {
    std::vector<std::pair<std::string, Value>> v;
    if (json) {
      if (auto o = ParseObject(*json))
        v = std::move(*o);
      else
        v.emplace_back("(unreadable)", Value{Value::kText, 0, 0, std::string(*json)});
    }
    return v;
  };
  const auto olds = read(fields[10]), news = read(fields[11]);
  // Each new value is paired with the old value of the same name, if any; an insert therefore
  // shows empty old values.
  for (const auto& [name, v] : news) {
    AuditRecord::Change c{name, "", JsonOf(v)};
    for (const auto& [oname, ov] : olds)
      if (oname == name) c.old_value = JsonOf(ov);
    r.changes.push_back(std::move(c));
  }
  // A record with no new values, such as a delete, lists its old values with empty new ones.
  if (news.empty())
    for (const auto& [name, v] : olds) r.changes.push_back({name, JsonOf(v), ""});
  return r;
}

}  // namespace audit

AuditVerifyReport VerifyAuditTrail(const std::filesystem::path& file) {
  using namespace audit;
  // A server location goes to the server verifier, which shares ChainCheck and ListedRecord.
  if (pg::IsPostgresUri(file.native()))
    return pg::VerifyServerTrail(pg::SplitYearLocation(file.native()));
  AuditVerifyReport report;
  DbPtr db = OpenBeside(file);
  auto problem = [&](std::string p) {
    report.ok = false;
    report.problems.push_back(std::move(p));
  };
  for (std::string& p : TrailProblems(db.get(), kFile)) problem(std::move(p));

  // Built before the walk, so each record is applied in sequence order as it is checked.
  Replay replay(db.get());
  StmtPtr log =
      Prepare(db.get(), std::string("SELECT ") + kRecordColumns + " FROM y.ORV_AUDIT ORDER BY seq");
  ChainCheck chain;
  bool replay_ok = true;
  int rc;
  while ((rc = sqlite3_step(log.get())) == SQLITE_ROW) {
    sqlite3_stmt* s = log.get();
    const int64_t seq = sqlite3_column_int64(s, 0);
    ++report.records;
    const std::string at = "record " + std::to_string(seq);
    std::optional<std::string_view> fields[kHashedFields];
    // Columns 0 to 10 fill fields 1 to 11; column 11 is the stored hash the chain compares
    // against.
    for (int c = 0; c < 11; ++c) fields[c + 1] = Field(s, c);
    if (std::string e = chain.Next(seq, fields, Field(s, 11)); !e.empty()) problem(std::move(e));
    // After the first divergence, the replay stops, since later records would meet a state that is
    // already wrong. The chain check goes on.
    if (replay_ok) {
      const std::string e = replay.Apply(Text(s, 8), Field(s, 5), sqlite3_column_int64(s, 6),
                                         Field(s, 9), Field(s, 10));
      if (!e.empty()) {
        problem("the replay diverges at " + at + ": " + e);
        replay_ok = false;
      }
    }
  }
  if (rc != SQLITE_DONE) problem(std::string("cannot read the trail: ") + sqlite3_errmsg(db.get()));
  report.head_hash = chain.Head();
  // Tables are compared only when the replay finished every record and the whole trail was read.
  if (replay_ok && rc == SQLITE_DONE)
    for (const std::string& t : AuditedTables(db.get(), kFile))
      if (std::string e = CompareTable(db.get(), t); !e.empty()) problem(e);
  return report;
}

std::vector<AuditRecord> ListAuditTrail(const std::filesystem::path& file,
                                        const AuditFilter& filter) {
  using namespace audit;
  if (pg::IsPostgresUri(file.native()))
    return pg::ListServerTrail(pg::SplitYearLocation(file.native()), filter);
  DbPtr db = OpenBeside(file);
  // The bounds as times of the trail: a date alone covers its whole day.
  auto bound = [&](const std::optional<std::string>& d, bool upper) -> std::optional<std::string> {
    if (!d) return std::nullopt;
    StmtPtr s =
        Prepare(db.get(), "SELECT strftime('%Y-%m-%dT%H:%M:%fZ', ?1, iif(?2, '+1 day', '+0 day'))");
    sqlite3_bind_text(s.get(), 1, d->c_str(), -1, SQLITE_TRANSIENT);
    // A date alone has 10 characters, and as an upper bound it moves to midnight of the next day.
    const bool whole_day = upper && d->size() == 10;
    sqlite3_bind_int(s.get(), 2, whole_day);
    if (sqlite3_step(s.get()) != SQLITE_ROW || sqlite3_column_type(s.get(), 0) == SQLITE_NULL)
      ThrowDb(err::kInvalidArgument, "'" + *d + "' is not a date (YYYY-MM-DD) or a time");
    return Text(s.get(), 0);
  };
  const auto from = bound(filter.from, false), to = bound(filter.to, true);
  const bool to_whole_day = filter.to && filter.to->size() == 10;
  StmtPtr s = Prepare(db.get(), std::string("SELECT ") + kRecordColumns +
                                    " FROM y.ORV_AUDIT WHERE (?1 IS NULL OR at >= ?1) AND (?2 IS "
                                    "NULL OR at < ?2 OR (?3 AND at = ?2)) AND (?4 IS NULL OR "
                                    "CAST(row_key AS TEXT) = ?4 OR CAST(row_id AS TEXT) = ?4) "
                                    "ORDER BY seq");
  auto bind = [&](int i, const std::optional<std::string>& v) {
    if (v) sqlite3_bind_text(s.get(), i, v->c_str(), -1, SQLITE_TRANSIENT);
  };
  bind(1, from);
  bind(2, to);
  // For a time, ?3 makes the upper bound inclusive; for a date, the next midnight stays exclusive.
  sqlite3_bind_int(s.get(), 3, !to_whole_day);
  // A key is compared as text with both the row key and the row id.
  bind(4, filter.key);
  std::vector<AuditRecord> out;
  int rc;
  while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
    // The table filter runs here because MatchesTable also accepts a base name's year tables.
    if (filter.table && !MatchesTable(Text(s.get(), 5), *filter.table)) continue;
    std::optional<std::string_view> fields[kHashedFields];
    for (int c = 0; c < 11; ++c) fields[c + 1] = Field(s.get(), c);
    out.push_back(ListedRecord(fields));
  }
  if (rc != SQLITE_DONE) ThrowEngineError(db.get(), "the audit trail");
  return out;
}

std::string FormatAuditTrail(const std::vector<AuditRecord>& records, bool csv) {
  using audit::CsvField;
  std::string out;
  if (csv) {
    // Twelve columns: one line per change, each repeating the record's fields.
    out = "seq,at,os_user,program,session_user,table,row_id,key,action,column,old,new\n";
    for (const AuditRecord& r : records) {
      const std::string head =
          std::to_string(r.seq) + "," + CsvField(r.at) + "," + CsvField(r.os_user) + "," +
          CsvField(r.program) + "," + CsvField(r.session_user) + "," + CsvField(r.table) + "," +
          std::to_string(r.row_id) + "," + CsvField(r.row_key) + "," + CsvField(r.action) + ",";
      // head ends in a comma, so the extra ",," gives empty column, old and new fields for a
      // record without changes.
      if (r.changes.empty()) out += head + ",,\n";
      for (const auto& c : r.changes)
        out += head + CsvField(c.column) + "," + CsvField(c.old_value) + "," +
               CsvField(c.new_value) + "\n";
    }
    return out;
  }
  for (const AuditRecord& r : records) {
    out += "#" + std::to_string(r.seq) + "  " + r.at + "  " + r.os_user + " (" + r.program + ")";
    if (!r.session_user.empty()) out += " as " + r.session_user;
    out += "  " + r.action;
    if (!r.table.empty())
      out += " " + r.table + " row " + std::to_string(r.row_id) + " (key " + r.row_key + ")";
    out += "\n";
    for (const auto& c : r.changes) {
      out += "    " + c.column + ": ";
      // An update shows old → new; otherwise only one side is set, and that side is shown.
      if (r.action == "update")
        out += c.old_value + " → " + c.new_value;
      else
        out += c.old_value.empty() ? c.new_value : c.old_value;
      out += "\n";
    }
  }
  return out;
}

}  // namespace orv::db
