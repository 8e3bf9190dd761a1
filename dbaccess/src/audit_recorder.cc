// Writing the audit trail's records: each table's recording triggers call orv_audit_note for
// each row they see change (an update's or a delete's just before the change, so that the
// engine's pre-update hook then reads the row's values, which it hands over only there; an
// insert's just after it), and the recorder writes one record per row that differs, just before
// the transaction commits.
//
// A row is noted once per batch (the changes between two writes of records), with its values
// before its first change; what it holds after the batch is read from the table when the
// records are written. The records therefore show what the batch did, not each step of it: a
// savepoint rolled back or a statement the engine refused has changed nothing and leaves nothing
// (its notes stay, but the row reads as noted), a row inserted and deleted again leaves nothing,
// and a row back as it was leaves nothing. A delete and an insert of the same key (the row's
// first column) become one update that names the columns that differ and the row id's move, so
// that the replay, which finds rows by their row id, ends with every row where the table has it.
//
// Only the rows whose recording trigger called get records: a table without the triggers
// (another tool dropped them) is not recorded, and the file's check says so. For its other
// changes the hook costs a look at an empty list.

// The engine's header declares the pre-update hook's functions only when asked to.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1

#include <time.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "audit_sql.h"
#include "audit_values.h"
#include "engine_error.h"
#include "orv/db/audit.h"
#include "orv/db/connection.h"
#include "orv/db/sql.h"

namespace orv::db {
namespace audit {
namespace {

constexpr const char* kBlobRefused = "The audit trail cannot record a BLOB value.";
constexpr const char* kUnread = "orv_audit_note: the engine did not hand over the row's values";
constexpr size_t kNone = size_t(-1);

// A row noted in the batch.
struct Noted {
  uint32_t table = 0;
  int64_t row_id = 0;
  bool existed = false;           // the row was there before the batch changed it
  bool recorded = false;          // its recording trigger called: the batch records it
  const char* refusal = nullptr;  // why its change cannot be recorded (a BLOB value), or null
  std::vector<Value> before;      // its values then, in column order (when it existed)
  std::vector<Value> now;         // its values when the records are written
};

// A row whose update or delete trigger has fired and whose change the hook has not seen yet.
struct Armed {
  uint32_t table = 0;
  int64_t row_id = 0;
  std::vector<std::pair<size_t, Value>> passed;  // old values the trigger passed, by column
};

// A table the batch changed.
struct NotedTable {
  std::string name;
  std::vector<std::string> columns;  // its column names, read when a trigger names a column
  StmtPtr select;  // SELECT rowid, * ... WHERE rowid BETWEEN ?1 AND ?2, kept between batches
};

std::string_view TextOf(sqlite3_value* v) {
  return {reinterpret_cast<const char*>(sqlite3_value_text(v)), size_t(sqlite3_value_bytes(v))};
}

StmtPtr Prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v3(db, sql.c_str(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &raw,
                         nullptr) != SQLITE_OK)
    ThrowEngineError(db, sql);
  return StmtPtr(raw);
}

// Sets `out` to the time of the records, as the trail writes times: UTC to the millisecond
// (2026-04-01T09:30:00.125Z). Digits are placed by hand: the batch's one formatted print cost
// more than the rest of its clock.
void Now(std::string& out) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm t{};
  gmtime_r(&ts.tv_sec, &t);
  char buf[] = "0000-00-00T00:00:00.000Z";
  auto put = [&](size_t at, int value, int digits) {
    for (; digits-- > 0; value /= 10) buf[at + size_t(digits)] = char('0' + value % 10);
  };
  const int year = t.tm_year + 1900;
  if (year < 0 || year > 9999) {  // beyond four digits: the general form
    char wide[96];
    std::snprintf(wide, sizeof wide, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", year, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, int(ts.tv_nsec / 1000000));
    out = wide;
    return;
  }
  put(0, year, 4);
  put(5, t.tm_mon + 1, 2);
  put(8, t.tm_mday, 2);
  put(11, t.tm_hour, 2);
  put(14, t.tm_min, 2);
  put(17, t.tm_sec, 2);
  put(20, int(ts.tv_nsec / 1000000), 3);
  out.assign(buf, sizeof buf - 1);
}

std::string Decimal(int64_t n) {
  char buf[24];
  return std::string(buf, size_t(std::to_chars(buf, buf + sizeof buf, n).ptr - buf));
}

// A batch of a few rows finds its notes by looking through them; a larger one by an index.
constexpr size_t kScanned = 32;

// A record made and hashed, waiting to go in with the next few in one statement.
struct Staged {
  int64_t seq = 0, row_id = 0;
  std::string_view table, action;
  Value key;
  bool has_old = false, has_new = false;
  std::string old_json, new_json;
  char hash[kHashSize];
};
// The most records one insert takes: a resave's five legs and a little more.
constexpr size_t kStagedMax = 8;

}  // namespace
}  // namespace audit

struct AuditRecorder::Notes {
  sqlite3* db = nullptr;
  AuditGuardState* guard = nullptr;
  const AuditIdentity* who = nullptr;
  std::vector<audit::NotedTable> tables;
  std::unordered_map<std::string, uint32_t> table_index;
  // The batch's notes are rows[0, used): the entries beyond are kept for their buffers, so that
  // a batch like the last costs no allocation.
  std::vector<audit::Noted> rows;
  size_t used = 0;
  size_t recorded = 0;              // notes whose trigger called
  std::vector<audit::Armed> armed;  // armed[0, armed_used): the rows to read
  size_t armed_used = 0;
  size_t filling = audit::kNone;  // the note a wide row's further values go to (second triggers)
  std::unordered_map<uint64_t, size_t> index;  // (table, row id) → note, in a large batch
  static constexpr size_t kKeptBuckets = 1024;
  bool utf8 = true;     // the database's texts are UTF-8
  bool failed = false;  // writing the records failed: only a rollback ends the batch
  StmtPtr head, text_of;
  StmtPtr insert_of[audit::kStagedMax + 1];  // the insert of n records, by n
  std::vector<audit::Staged> staged;
  // Write's working lists and texts, kept so that a batch like the last allocates nothing.
  std::vector<const std::vector<audit::Value>*> after;
  std::vector<size_t> order, deletes, inserts, partner;
  std::string old_json, new_json, prev, at;

  uint32_t TableOf(std::string_view name) {
    // Most batches change one or two tables: try the last one first.
    if (!tables.empty() && tables[last_table].name == name) return last_table;
    auto it = table_index.find(std::string(name));
    if (it == table_index.end()) {
      it = table_index.emplace(std::string(name), uint32_t(tables.size())).first;
      tables.push_back({std::string(name), {}, nullptr});
    }
    return last_table = it->second;
  }

  static uint64_t Key(uint32_t table, int64_t row_id) {
    return (uint64_t(row_id) * 0x9E3779B97F4A7C15ull) ^ table;
  }

  // The note of the row in this batch, or kNone.
  size_t Find(uint32_t table, int64_t row_id) const {
    if (used <= audit::kScanned) {
      for (size_t i = 0; i < used; ++i)
        if (rows[i].row_id == row_id && rows[i].table == table) return i;
      return audit::kNone;
    }
    const auto range = index.equal_range(Key(table, row_id));
    for (auto it = range.first; it != range.second; ++it)
      if (rows[it->second].row_id == row_id && rows[it->second].table == table) return it->second;
    return audit::kNone;
  }

  // A new note of the row (the caller found none), its values before left to the caller.
  audit::Noted& Add(uint32_t table, int64_t row_id, bool existed) {
    if (used == rows.size()) rows.emplace_back();
    if (used >= audit::kScanned) {
      if (used == audit::kScanned)
        for (size_t i = 0; i < used; ++i) index.emplace(Key(rows[i].table, rows[i].row_id), i);
      index.emplace(Key(table, row_id), used);
    }
    audit::Noted& n = rows[used++];
    n.table = table;
    n.row_id = row_id;
    n.existed = existed;
    n.recorded = false;
    n.refusal = nullptr;
    return n;
  }

  // The recorded update or delete of the row is about to happen: the hook reads the row.
  audit::Armed& Arm(uint32_t table, int64_t row_id) {
    if (armed_used == armed.size()) armed.emplace_back();
    audit::Armed& a = armed[armed_used++];
    a.table = table;
    a.row_id = row_id;
    a.passed.clear();
    return a;
  }

  // The armed row of `table` (by name) and `row_id`, or kNone.
  size_t ArmedFor(const char* table, int64_t row_id) const {
    for (size_t a = armed_used; a-- > 0;)
      if (armed[a].row_id == row_id && tables[armed[a].table].name == table) return a;
    return audit::kNone;
  }

  // The pre-update hook for armed row `a`: noted with its values (and those its trigger passed)
  // when the batch has no note of it yet, and recorded.
  void Before(size_t a) {
    const uint32_t table = armed[a].table;
    const int64_t row_id = armed[a].row_id;
    size_t i = Find(table, row_id);
    if (i == audit::kNone) {
      const int count = sqlite3_preupdate_count(db);
      // Made whole before it is added, so that a failed allocation leaves no half note.
      if (used == rows.size()) rows.emplace_back();
      std::vector<audit::Value>& before = rows[used].before;
      before.resize(size_t(std::max(count, 0)));
      const char* refusal = nullptr;
      for (int c = 0; c < count; ++c) {
        sqlite3_value* v = nullptr;
        if (sqlite3_preupdate_old(db, c, &v) != SQLITE_OK || !v) {
          refusal = audit::kUnread;
          continue;
        }
        if (sqlite3_value_type(v) == SQLITE_BLOB) refusal = audit::kBlobRefused;
        audit::Assign(before[size_t(c)], v, utf8);
      }
      for (auto& [c, value] : armed[a].passed)
        if (c < before.size()) std::swap(before[c], value);
      Add(table, row_id, true).refusal = refusal;
      i = used - 1;
    }
    Record(rows[i]);
    // Disarmed: the last armed row takes its place.
    if (a + 1 != armed_used) std::swap(armed[a], armed[armed_used - 1]);
    --armed_used;
  }

  // The note of the row, made (as one of a row that was not there) when the batch has none.
  audit::Noted& NoteOf(uint32_t table, int64_t row_id) {
    if (const size_t i = Find(table, row_id); i != audit::kNone) return rows[i];
    audit::Noted& n = Add(table, row_id, false);
    n.before.clear();
    return n;
  }

  void Record(audit::Noted& n) {
    if (!n.recorded) ++recorded;
    n.recorded = true;
  }

  // The position of column `name` of table `t`; kNone when it has none.
  size_t ColumnOf(uint32_t t, std::string_view name) {
    auto find = [&] {
      const auto& cols = tables[t].columns;
      for (size_t c = 0; c < cols.size(); ++c)
        if (cols[c] == name) return c;
      return audit::kNone;
    };
    size_t c = find();
    if (c == audit::kNone) {  // not read yet, or the table has changed since
      tables[t].columns = audit::ColumnsOf(db, tables[t].name);
      c = find();
    }
    return c;
  }

  void Clear() noexcept {
    used = 0;
    recorded = 0;
    armed_used = 0;
    filling = audit::kNone;
    // Clearing a map touches every bucket it has, even when it holds nothing: after one large
    // batch (an import through our connection) every later commit would pay for its buckets.
    // A map grown past a small batch's size is given back instead.
    if (index.bucket_count() > kKeptBuckets)
      std::unordered_map<uint64_t, size_t>().swap(index);
    else if (!index.empty())
      index.clear();
    failed = false;
  }

  void Finalize() noexcept {
    Clear();
    rows.clear();
    armed.clear();
    tables.clear();
    table_index.clear();
    head.reset();
    for (StmtPtr& s : insert_of) s.reset();
    staged.clear();
    text_of.reset();
  }

  void Write();

 private:
  uint32_t last_table = 0;
};

namespace {

// The engine calls this before it changes a row of any table of the connection: the row whose
// recording trigger has just fired (an update's or a delete's fires before the change) is read
// now, the only time the engine hands over its values. Other changes cost a look at an empty
// list: an insert needs no values before, and a table without the triggers is not recorded.
void PreUpdateHook(void* p, sqlite3* /*db*/, int op, const char* db_name, const char* table,
                   sqlite3_int64 old_row, sqlite3_int64 /*new_row*/) {
  auto* n = static_cast<AuditRecorder::Notes*>(p);
  if (n->armed_used == 0 || op == SQLITE_INSERT || std::strcmp(db_name, "main") != 0) return;
  const size_t a = n->ArmedFor(table, old_row);
  if (a == audit::kNone) return;
  try {
    n->Before(a);
  } catch (const std::bad_alloc&) {
    // The row goes without a note; its change is not recorded, so the commit is refused.
    n->failed = true;
  }
}

// Whether the trail can hold value `v` that a trigger passed; the call fails when not.
bool Passed(sqlite3_context* ctx, sqlite3_value* v) {
  if (sqlite3_value_type(v) != SQLITE_BLOB) return true;
  sqlite3_result_error(ctx, audit::kBlobRefused, -1);
  return false;
}

// orv_audit_note(table, action, row id[, new row id][, column, old value]...): what the
// recording triggers call for each row they see change. An insert's trigger calls after the
// insert; an update's or a delete's before the change, and the hook then reads the row's values
// (those passed replace the hook's for the columns named: the engine hands over NULL for a
// column added to the table after the row was stored, where the trigger sees its default).
// The trail's second triggers called after the change with every old value, from position
// `first`, in place of the names: orv_audit_note(table, action, row id, new row id, first,
// values...); those values are the note.
void NoteFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  auto* n = static_cast<AuditRecorder::Notes*>(sqlite3_user_data(ctx));
  if (argc < 3 || sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
    sqlite3_result_error(ctx, "orv_audit_note: no table", -1);
    return;
  }
  try {
    const uint32_t table = n->TableOf(audit::TextOf(argv[0]));
    const std::string_view action = audit::TextOf(argv[1]);
    const int64_t row_id = sqlite3_value_int64(argv[2]);
    if (action == audit::kInsert) {
      n->Record(n->NoteOf(table, row_id));
      return;
    }
    const bool second = argc > 4 && sqlite3_value_type(argv[4]) == SQLITE_INTEGER;
    if (second) {
      const int64_t first = sqlite3_value_int64(argv[4]);
      if (first == 0) {
        const size_t i = n->Find(table, row_id);
        n->filling = audit::kNone;
        if (i != audit::kNone) {
          n->Record(n->rows[i]);
        } else {
          audit::Noted& note = n->Add(table, row_id, true);
          note.before.clear();
          n->Record(note);
          n->filling = n->used - 1;
        }
      }
      if (n->filling != audit::kNone) {
        auto& before = n->rows[n->filling].before;
        for (int a = 5; a < argc; ++a) {
          if (!Passed(ctx, argv[a])) return;
          before.emplace_back();
          audit::Assign(before.back(), argv[a]);
        }
      }
    } else if (const size_t i = n->Find(table, row_id); i != audit::kNone) {
      n->Record(n->rows[i]);  // noted before: its first values are kept
    } else {
      // A row of many columns with a default is armed by several calls of one trigger.
      size_t armed_at = n->ArmedFor(n->tables[table].name.c_str(), row_id);
      if (armed_at == audit::kNone) {
        n->Arm(table, row_id);
        armed_at = n->armed_used - 1;
      }
      audit::Armed& armed = n->armed[armed_at];
      for (int a = 4; a + 1 < argc; a += 2) {
        if (sqlite3_value_type(argv[a]) != SQLITE_TEXT) continue;
        const size_t c = n->ColumnOf(table, audit::TextOf(argv[a]));
        if (c == audit::kNone) continue;
        if (!Passed(ctx, argv[a + 1])) return;
        armed.passed.emplace_back(c, audit::Value());
        audit::Assign(armed.passed.back().second, argv[a + 1]);
      }
    }
    // A row given another row id leaves its old one and takes the new one.
    if (argc > 3 && sqlite3_value_type(argv[3]) != SQLITE_NULL &&
        sqlite3_value_int64(argv[3]) != row_id)
      n->Record(n->NoteOf(table, sqlite3_value_int64(argv[3])));
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(ctx);
  } catch (const std::exception& e) {
    sqlite3_result_error(ctx, e.what(), -1);
  }
}

// A commit with recorded changes that have no records yet becomes a rollback; any other commit
// ends the batch (notes of rows whose triggers did not call go with it).
int CommitHook(void* p) {
  auto* n = static_cast<AuditRecorder::Notes*>(p);
  const bool refuse = n->recorded != 0 || n->failed;
  n->Clear();
  return refuse ? 1 : 0;
}

void RollbackHook(void* p) {
  static_cast<AuditRecorder::Notes*>(p)->Clear();
}

}  // namespace

void AuditRecorder::Notes::Write() {
  using namespace audit;
  if (failed)
    ThrowDb(err::kDatabaseError,
            "The audit records of this transaction could not be written; roll it back.");
  if (recorded == 0) {
    Clear();
    return;
  }
  failed = true;  // until every record is in
  for (size_t i = 0; i < used; ++i)
    if (rows[i].recorded && rows[i].refusal)
      ThrowDb(err::kDatabaseError,
              std::string(rows[i].refusal) + " [" + tables[rows[i].table].name + "]");
  // The records go in through the recorder's own statements, which the connection's guard
  // lets through only now.
  // The caller's last inserted row id is kept: the records are not the caller's rows.
  struct Let {
    sqlite3* db;
    AuditGuardState* guard;
    bool was;
    int64_t last_row = sqlite3_last_insert_rowid(db);
    Let(sqlite3* d, AuditGuardState* g) : db(d), guard(g), was(g && g->setting_up) {
      if (guard) guard->setting_up = true;
    }
    ~Let() {
      if (guard) guard->setting_up = was;
      sqlite3_set_last_insert_rowid(db, last_row);
    }
  } let(db, guard);

  // What each recorded row holds now (null where it is gone, or not recorded); the values go in
  // the note's buffer, kept for the next batch. The rows are read by runs of consecutive row ids,
  // each run in one statement: every row id of a run is noted, so the range returns no other
  // row, and the legs a save deletes, like those it inserts, usually make one run each.
  after.assign(used, nullptr);
  order.clear();
  for (size_t i = 0; i < used; ++i)
    if (rows[i].recorded) order.push_back(i);
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return rows[a].table != rows[b].table ? rows[a].table < rows[b].table
                                          : rows[a].row_id < rows[b].row_id;
  });
  for (size_t first = 0, last; first < order.size(); first = last) {
    const uint32_t table = rows[order[first]].table;
    const int64_t from = rows[order[first]].row_id;
    last = first + 1;
    while (last < order.size() && rows[order[last]].table == table &&
           rows[order[last]].row_id == rows[order[last - 1]].row_id + 1)  // sorted: no overflow
      ++last;
    NotedTable& t = tables[table];
    if (!t.select)
      t.select = Prepare(
          db, "SELECT rowid, * FROM main." + QuoteName(t.name) + " WHERE rowid BETWEEN ?1 AND ?2");
    sqlite3_stmt* s = t.select.get();
    sqlite3_bind_int64(s, 1, from);
    sqlite3_bind_int64(s, 2, rows[order[last - 1]].row_id);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      const int64_t at = sqlite3_column_int64(s, 0) - from;
      if (at < 0 || at >= int64_t(last - first)) continue;
      const size_t i = order[first + size_t(at)];
      std::vector<Value>& values = rows[i].now;
      const int n = sqlite3_column_count(s) - 1;
      values.resize(size_t(n));
      for (int c = 0; c < n; ++c) {
        // One call of the statement per value: each takes the connection's lock.
        sqlite3_value* v = sqlite3_column_value(s, c + 1);
        if (sqlite3_value_type(v) == SQLITE_BLOB) {
          sqlite3_reset(s);
          ThrowDb(err::kDatabaseError, std::string(kBlobRefused) + " [" + t.name + "]");
        }
        Assign(values[size_t(c)], v, utf8);
      }
      after[i] = &values;
    }
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) ThrowEngineError(db, t.name);
  }

  // Before and after side by side; a column the note lacks (added since) was NULL.
  static const Value kNull;
  auto before_at = [&](size_t i, size_t c) -> const Value& {
    return c < rows[i].before.size() ? rows[i].before[c] : kNull;
  };
  // The columns two rows differ in, counted up to `limit`.
  auto differing = [&](size_t del, size_t ins, size_t limit) {
    size_t d = 0;
    const auto& a = *after[ins];
    for (size_t c = 0; c < a.size() && d < limit; ++c) d += !(before_at(del, c) == a[c]);
    return d;
  };

  // Deletes and inserts of the same key pair up as moves of the row: each insert takes, among
  // the first few deleted rows of its table and key, the one it differs from least.
  deletes.clear();
  inserts.clear();
  partner.assign(used, kNone);
  for (size_t i = 0; i < used; ++i) {
    if (rows[i].recorded && rows[i].existed && !after[i]) deletes.push_back(i);
    if (!rows[i].existed && after[i]) inserts.push_back(i);
  }
  // Keys are the same when their JSON texts are: of the same type and, for a real, the same bits
  // (the text of a double is the shortest that reads back to it).
  auto same_key = [](const Value& a, const Value& b) {
    if (a.type != b.type) return false;
    if (a.type == Value::kReal) return std::memcmp(&a.real, &b.real, sizeof a.real) == 0;
    return a == b;
  };
  if (!deletes.empty() && !inserts.empty()) {
    // A few deletes are looked through; many are grouped by table and key first.
    std::unordered_map<std::string, std::vector<size_t>> by_key;
    const bool scan = deletes.size() <= kScanned;
    if (!scan)
      for (size_t d : deletes)
        by_key[Decimal(rows[d].table) + ":" + JsonOf(before_at(d, 0))].push_back(d);
    std::vector<size_t> same;  // the deletes of the insert's table and key, in order
    for (size_t ins : inserts) {
      const auto& a = *after[ins];
      if (a.empty()) continue;
      const std::vector<size_t>* candidates = &same;
      if (scan) {
        same.clear();
        for (size_t d : deletes)
          if (rows[d].table == rows[ins].table && same_key(before_at(d, 0), a[0]))
            same.push_back(d);
        if (same.empty()) continue;
      } else {
        auto it = by_key.find(Decimal(rows[ins].table) + ":" + JsonOf(a[0]));
        if (it == by_key.end()) continue;
        candidates = &it->second;
      }
      size_t best = kNone, best_diff = 0, seen = 0;
      for (size_t d : *candidates) {
        if (partner[d] != kNone) continue;
        const size_t diff = differing(d, ins, best == kNone ? SIZE_MAX : best_diff);
        if (best == kNone || diff < best_diff) best = d, best_diff = diff;
        // A row that differs in one column at most (a resaved leg whose amount changed) is
        // taken at once: a partner that close makes as clear a record as any.
        if (best_diff <= 1 || ++seen == 8) break;
      }
      if (best == kNone) continue;
      partner[best] = ins;
      partner[ins] = best;
    }
  }

  // The records: deletes first, then updates and moves, then inserts, so that a value a
  // unique column holds is given up before it is taken again.
  if (!head) head = Prepare(db, "SELECT seq, hash FROM ORV_AUDIT ORDER BY seq DESC LIMIT 1");
  // The records go in a few at a time, each group in one statement: a statement's own work (its
  // start, its cursor, its end) is most of a small record's cost. OR FAIL spares the engine a
  // journal of the statement (a record refused midway fails the batch, which is then rolled
  // back whole).
  size_t staged_used = 0;
  auto flush = [&] {
    const size_t n = staged_used;
    if (n == 0) return;
    StmtPtr& statement = insert_of[n];
    if (!statement) {
      std::string sql =
          std::string("INSERT OR FAIL INTO ORV_AUDIT (") + kRecordColumns + ") VALUES ";
      for (size_t r = 0; r < n; ++r) {
        sql += r ? ", (" : "(";
        for (size_t f = 1; f <= 12; ++f) sql += (f > 1 ? ", ?" : "?") + std::to_string(12 * r + f);
        sql += ')';
      }
      statement = Prepare(db, sql);
    }
    sqlite3_stmt* s = statement.get();
    auto text = [&](int p, std::string_view v) {
      sqlite3_bind_text(s, p, v.data(), int(v.size()), SQLITE_STATIC);
    };
    auto maybe = [&](int p, bool has, std::string_view v) {
      if (has)
        text(p, v);
      else
        sqlite3_bind_null(s, p);
    };
    for (size_t r = 0; r < n; ++r) {
      const Staged& st = staged[r];
      const int p = int(12 * r);
      sqlite3_bind_int64(s, p + 1, st.seq);
      text(p + 2, at);
      maybe(p + 3, !who->os_user.empty(), who->os_user);
      maybe(p + 4, !who->program.empty(), who->program);
      maybe(p + 5, !who->session_user.empty(), who->session_user);
      text(p + 6, st.table);
      sqlite3_bind_int64(s, p + 7, st.row_id);
      Bind(s, p + 8, st.key);
      text(p + 9, st.action);
      maybe(p + 10, st.has_old, st.old_json);
      maybe(p + 11, st.has_new, st.new_json);
      text(p + 12, std::string_view(st.hash, kHashSize));
    }
    const int rc = sqlite3_step(s);
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    staged_used = 0;
    if (rc != SQLITE_DONE) ThrowEngineError(db, "ORV_AUDIT");
  };
  int64_t seq = 0;
  prev.clear();
  bool has_prev = false;
  if (const int rc = sqlite3_step(head.get()); rc == SQLITE_ROW) {
    seq = sqlite3_column_int64(head.get(), 0);
    has_prev = true;
    prev.assign(reinterpret_cast<const char*>(sqlite3_column_text(head.get(), 1)),
                size_t(sqlite3_column_bytes(head.get(), 1)));
  } else if (rc != SQLITE_DONE) {
    sqlite3_reset(head.get());
    ThrowEngineError(db, "ORV_AUDIT");
  }
  sqlite3_reset(head.get());

  Now(at);
  auto who_field = [](const std::string& v) {
    return v.empty() ? std::optional<std::string_view>() : std::optional<std::string_view>(v);
  };
  std::string key_text, seq_text, row_text;
  auto write = [&](size_t i, std::string_view action, const Value& key, bool has_old,
                   bool has_new) {
    seq_text = Decimal(++seq);
    row_text = Decimal(rows[i].row_id);
    std::optional<std::string_view> key_field;
    switch (key.type) {
      case Value::kNull:
        break;
      case Value::kInteger:
        key_field = key_text = Decimal(key.integer);
        break;
      case Value::kText:
        key_field = key.text;
        break;
      case Value::kReal:  // the engine's own text of the number, as the check reads it back
        if (!text_of) text_of = Prepare(db, "SELECT CAST(?1 AS TEXT)");
        sqlite3_bind_double(text_of.get(), 1, key.real);
        sqlite3_step(text_of.get());
        key_text.assign(reinterpret_cast<const char*>(sqlite3_column_text(text_of.get(), 0)),
                        size_t(sqlite3_column_bytes(text_of.get(), 0)));
        sqlite3_reset(text_of.get());
        key_field = key_text;
        break;
    }
    const std::string& table = tables[rows[i].table].name;
    const std::optional<std::string_view> fields[kHashedFields] = {
        has_prev ? std::optional<std::string_view>(prev) : std::nullopt,
        seq_text,
        at,
        who_field(who->os_user),
        who_field(who->program),
        who_field(who->session_user),
        table,
        row_text,
        key_field,
        action,
        has_old ? std::optional<std::string_view>(old_json) : std::nullopt,
        has_new ? std::optional<std::string_view>(new_json) : std::nullopt};
    if (staged_used == staged.size()) staged.emplace_back();
    Staged& st = staged[staged_used++];
    RecordHash(fields, st.hash);
    st.seq = seq;
    st.row_id = rows[i].row_id;
    st.table = table;
    st.action = action;
    st.key = key;
    st.has_old = has_old;
    st.has_new = has_new;
    // The texts change places with the staged record's: both keep their buffers.
    std::swap(st.old_json, old_json);
    std::swap(st.new_json, new_json);
    prev.assign(st.hash, kHashSize);
    has_prev = true;
    if (staged_used == kStagedMax) flush();
  };

  // The JSON of a whole row (the columns that hold a value), and of the columns two rows differ
  // in (with the row id when it moved).
  auto names = [&](size_t i) { return tables[rows[i].table].select.get(); };
  // The reading statement's first column is the row id.
  auto name_of = [](sqlite3_stmt* cols, size_t c) { return sqlite3_column_name(cols, int(c) + 1); };
  auto row_json = [&](std::string& out, sqlite3_stmt* cols, const auto& value_at, size_t n) {
    out = "{";
    for (size_t c = 0; c < n; ++c) {
      const Value& v = value_at(c);
      if (v.type == Value::kNull) continue;
      if (out.size() > 1) out += ',';
      AppendJsonString(out, name_of(cols, c));
      out += ':';
      AppendJson(out, v);
    }
    out += '}';
  };
  // Returns whether they differ at all.
  auto change_json = [&](size_t from, size_t to) {
    const auto& a = *after[to];
    sqlite3_stmt* cols = names(to);
    old_json = "{";
    new_json = "{";
    for (size_t c = 0; c < a.size(); ++c) {
      const Value& b = before_at(from, c);
      if (b == a[c]) continue;
      if (old_json.size() > 1) old_json += ',', new_json += ',';
      const char* name = name_of(cols, c);
      AppendJsonString(old_json, name);
      old_json += ':';
      AppendJson(old_json, b);
      AppendJsonString(new_json, name);
      new_json += ':';
      AppendJson(new_json, a[c]);
    }
    if (rows[from].row_id != rows[to].row_id) {
      if (old_json.size() > 1) old_json += ',', new_json += ',';
      old_json += "\"rowid\":" + Decimal(rows[from].row_id);
      new_json += "\"rowid\":" + Decimal(rows[to].row_id);
    }
    old_json += '}';
    new_json += '}';
    return old_json.size() > 2;
  };

  {
    for (size_t d : deletes) {
      if (partner[d] != kNone) continue;
      const size_t n = rows[d].before.size();
      row_json(
          old_json, names(d), [&](size_t c) -> const Value& { return before_at(d, c); },
          std::min<size_t>(n, size_t(sqlite3_column_count(names(d)) - 1)));
      write(d, kDelete, before_at(d, 0), true, false);
    }
    for (size_t i = 0; i < used; ++i) {
      const bool update = rows[i].existed && after[i];
      const bool move = !rows[i].existed && after[i] && partner[i] != kNone;
      if (!update && !move) continue;
      const size_t from = update ? i : partner[i];
      if (!change_json(from, i)) continue;  // back as it was
      // The record names the row where it was, as an update's does.
      const Value key = (*after[i]).empty() ? Value() : (*after[i])[0];
      const int64_t to_row = rows[i].row_id;
      rows[i].row_id = rows[from].row_id;
      write(i, kUpdate, key, true, true);
      rows[i].row_id = to_row;
    }
    for (size_t ins : inserts) {
      if (partner[ins] != kNone) continue;
      const auto& a = *after[ins];
      row_json(
          new_json, names(ins), [&](size_t c) -> const Value& { return a[c]; }, a.size());
      write(ins, kInsert, a.empty() ? Value() : a[0], false, true);
    }
    flush();
  }
  Clear();
}

AuditRecorder::AuditRecorder() : notes_(std::make_unique<Notes>()) {
  notes_->who = &who;
}

AuditRecorder::~AuditRecorder() {
  Detach();
}

void AuditRecorder::Attach(sqlite3* db, AuditGuardState* guard) {
  Detach();
  // Without the hook the recorder would not see the rows' values: no write may go unrecorded,
  // so a library built without it is refused before anything is opened for writing.
  if (!sqlite3_compileoption_used("ENABLE_PREUPDATE_HOOK"))
    ThrowDb(err::kDatabaseError,
            std::string("The SQLite library in use (") + sqlite3_libversion() +
                ") was built without SQLITE_ENABLE_PREUPDATE_HOOK, which the audit trail needs.");
  RegisterAuditFunctions(db, &who);
  if (sqlite3_create_function_v2(db, "orv_audit_note", -1, SQLITE_UTF8 | SQLITE_INNOCUOUS,
                                 notes_.get(), NoteFunction, nullptr, nullptr,
                                 nullptr) != SQLITE_OK)
    ThrowEngineError(db, "orv_audit_note");
  sqlite3_commit_hook(db, CommitHook, notes_.get());
  sqlite3_rollback_hook(db, RollbackHook, notes_.get());
  sqlite3_preupdate_hook(db, PreUpdateHook, notes_.get());
  notes_->db = db;
  {
    StmtPtr s = audit::Prepare(db, "PRAGMA main.encoding");
    notes_->utf8 = sqlite3_step(s.get()) == SQLITE_ROW &&
                   std::string_view(audit::TextOf(sqlite3_column_value(s.get(), 0))) == "UTF-8";
  }
  notes_->guard = guard;
}

void AuditRecorder::Detach() noexcept {
  if (!notes_->db) return;
  sqlite3_commit_hook(notes_->db, nullptr, nullptr);
  sqlite3_rollback_hook(notes_->db, nullptr, nullptr);
  sqlite3_preupdate_hook(notes_->db, nullptr, nullptr);
  notes_->Finalize();
  notes_->db = nullptr;
}

void AuditRecorder::WriteRecords() {
  if (notes_->db) notes_->Write();
}

bool AuditRecorder::Pending() const noexcept {
  return notes_->recorded != 0;
}

}  // namespace orv::db
