#include "orv/db/recordset.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <optional>
#include <unordered_map>

#include "caller_rules.h"
#include "engine/engine.h"
#include "engine_error.h"
#include "orv/db/dialect.h"
#include "orv/db/schema.h"
#include "orv/db/sql.h"
#include "orv/db/unit.h"

namespace orv::db {
namespace {

// The most rows a caller's query may return: the list methods index their arrays with 16 bits.
constexpr size_t kMaxCallerRows = 32767;

bool NameEquals(const char* a, std::string_view b) {
  size_t i = 0;
  for (; i < b.size(); ++i) {
    char x = a[i], y = b[i];
    if (x == '\0') return false;
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return a[i] == '\0';
}

struct Column {
  std::string name;    // as the query names it (short names stay in the string itself)
  std::string origin;  // the table column behind it when its name differs
  bool from_table;     // false for an expression
  ColumnType kind;
  const std::string& Origin() const { return origin.empty() ? name : origin; }
};

// What a prepared statement's columns are; worked out once per preparation.
struct Description {
  int reprepared;  // the statement's re-preparation count when it was described
  std::vector<Column> columns;
  std::string table;  // the one table the columns come from
  bool mixed_tables = false;
  // INSERT and UPDATE texts built for this statement's columns, by the columns they set.
  mutable std::unordered_map<std::string, std::string> statements;
  // The columns of the last change written, and its text (an element of `statements`, whose
  // nodes stay put).
  struct Shape {
    bool adding = false;
    std::vector<int> columns;
    const std::string* sql = nullptr;
  };
  mutable Shape last_shape;
  // Positions of callers' tables of column names (Recordset::ColumnIndexes), by table.
  struct Positions {
    const void* key;
    std::vector<std::string_view> names;  // the names they were worked out for
    std::vector<int> at;
  };
  mutable std::deque<Positions> positions;  // a deque: a caller's reference outlives additions
};

// Describes every column of `stmt` but the row id at `rowid_column` (-1 for none).
std::shared_ptr<const Description> Describe(Statement& stmt, int rowid_column) {
  auto d = std::make_shared<Description>();
  d->reprepared = stmt.Generation();
  const int n = rowid_column >= 0 ? rowid_column : stmt.ColumnCount();
  d->columns.reserve(size_t(n));
  for (int i = 0; i < n; ++i) {
    const ColumnInfo info = stmt.Column(i);
    Column c{std::string(info.name), "", !info.table.empty(), info.type};
    if (!info.origin.empty() && info.name != info.origin) c.origin = std::string(info.origin);
    if (!info.table.empty()) {
      if (d->table.empty())
        d->table = std::string(info.table);
      else if (!NameEquals(d->table.c_str(), info.table))
        d->mixed_tables = true;
    }
    d->columns.push_back(std::move(c));
  }
  return d;
}

// Binds the parameters of a read-only open: 16- and 32-bit integers as integers, texts as
// texts, anything else as a number.
void BindParameters(Statement& stmt, std::span<const Variant> params) {
  for (size_t k = 0; k < params.size(); ++k) {
    const Variant& v = params[k];
    const int idx = int(k) + 1;
    switch (v.type()) {
      case VarType::Int16:
      case VarType::Int32:
        stmt.BindInt64(idx, v.ToInt32());
        break;
      case VarType::Text:
        stmt.BindText(idx, v.text());
        break;
      default:
        stmt.BindDouble(idx, v.ToDouble());
        break;
    }
  }
}

[[noreturn]] void NoCurrentRecord() {
  ThrowDb(err::kNoCurrentRecord,
          "Either BOF or EOF is True, or the current record has been deleted. Requested operation "
          "requires a current record.");
}

}  // namespace

struct Recordset::Impl {
  Ref<Object> owner;  // keeps the connection object alive while the recordset is open
  IConnection* cn = nullptr;
  Statement* stmt = nullptr;                // held until the recordset closes
  bool done = false;                        // every row has been read
  int rowid_column = -1;                    // the row id we added as the last column
  std::shared_ptr<const Description> desc;  // shared with the cached statement
  // A caller's query, prepared outside the cache under its rules (`stmt` is it); its rows
  // cannot be changed.
  std::unique_ptr<CallerStatement> caller;
  struct Row {
    int64_t rowid = 0;
    std::vector<Variant> values;
  };
  std::vector<Row> rows;  // a vector: a recordset that reads no row allocates nothing for them
  size_t pos = 0;
  // A row this recordset added is current until the next MoveNext; rows not yet read stay
  // where they are, unread.
  std::optional<Row> added;
  int32_t added_count = 0;
  // The row ids of rows this recordset added that its own read has not returned yet: a row
  // added before the read reached the end comes back from the read too, and is counted once.
  std::vector<int64_t> added_unread;
  bool adding = false;
  std::vector<std::pair<int, Variant>> pending;  // changes to the current or new row
  // Per column, its entry in `pending` or -1; sized at the first change.
  std::vector<int> pending_at;
  size_t next_lookup = 0;
  // A column a pending change was set on that a change of schema took away (see Redescribe).
  std::string gone;
  // Descriptions replaced by Redescribe, kept while the recordset is open.
  std::vector<std::shared_ptr<const Description>> retired;
  // The text of a read-only open (OpenReadOnly), which Rerun runs again; empty otherwise.
  std::string read_only_sql;
  // The INSERT or UPDATE of the last change written (an element of the description's
  // `statements`) and its statement, held while the recordset is open: rows added one after
  // another (the legs of a voucher) run it again without a trip to the connection's cache.
  const std::string* change_sql = nullptr;
  Statement* change = nullptr;

  ~Impl() {
    ReleaseChange();
    if (stmt && !caller) cn->ReleaseStatement(stmt);
  }

  void ReleaseChange() noexcept {
    if (change) cn->ReleaseStatement(change);
    change = nullptr;
    change_sql = nullptr;
  }

  // The description is kept with the cached statement: later opens of the same text reuse it.
  // A change of schema re-prepares a statement; its description is then worked out anew.
  void TakeDescription() {
    std::shared_ptr<const void>& slot = cn->StatementSlot(stmt);
    if (!slot || static_cast<const Description*>(slot.get())->reprepared != stmt->Generation())
      slot = Describe(*stmt, rowid_column);
    desc = std::static_pointer_cast<const Description>(slot);
  }

  bool FetchOne() {
    if (done) return false;
    if (caller && !caller->Entered()) {
      caller->Enter();
      try {
        const bool row = FetchOne();
        caller->Leave();
        return row;
      } catch (...) {
        caller->Leave();
        throw;
      }
    }
    bool row;
    try {
      row = stmt->Step();
    } catch (...) {
      done = true;
      throw;
    }
    if (row) {
      if (rows.empty()) Redescribe();
      if (caller && rows.size() >= kMaxCallerRows) {
        done = true;  // a query without end stops here, its rows read so far kept
        ThrowError(
            err::kOverflow, kSource,
            "Overflow: the query returns more than " + std::to_string(kMaxCallerRows) + " rows");
      }
      Row r;
      if (rowid_column >= 0) {
        r.rowid = stmt->Int64(rowid_column);
        if (auto it = std::find(added_unread.begin(), added_unread.end(), r.rowid);
            it != added_unread.end()) {
          added_unread.erase(it);
          --added_count;
        }
      }
      r.values.reserve(desc->columns.size());
      for (size_t i = 0; i < desc->columns.size(); ++i)
        r.values.push_back(stmt->Value(int(i), desc->columns[i].kind));
      rows.push_back(std::move(r));
      return true;
    }
    done = true;
    stmt->Reset();  // ends the statement's read of the database
    return false;
  }

  // A statement kept in the cache across a change of schema (a column added or dropped
  // through Execute, or by another connection) is prepared again by its first step; its
  // columns are then described again, before any row is read by the old description, and the
  // connection keeps the new description (and the column positions worked out from it) with
  // the statement.
  //
  // Changes set before that first row (on a row being added, or on a row this recordset added)
  // were filed by the old positions: they follow their columns by name to the new ones, as does
  // the added row's copy of its values, so that no value lands in another column. A change to a
  // column that is gone is reported by Update. The old description is kept until the recordset
  // closes: positions a caller took from it stay readable (a caller asks again after a move).
  void Redescribe() {
    if (desc->reprepared == stmt->Generation()) return;
    if (rowid_column >= 0) rowid_column = stmt->ColumnCount() - 1;
    std::shared_ptr<const Description> old = std::move(desc);
    desc = Describe(*stmt, rowid_column);
    next_lookup = 0;  // Find searches the new columns
    if (!pending.empty()) {
      std::vector<std::pair<int, Variant>> moved;
      moved.reserve(pending.size());
      for (auto& [i, v] : pending) {
        const std::string& name = old->columns[size_t(i)].name;
        if (const int at = Find(name); at >= 0)
          moved.emplace_back(at, std::move(v));
        else if (gone.empty())
          gone = name;
      }
      pending = std::move(moved);
    }
    pending_at.clear();
    if (!pending.empty()) {
      pending_at.assign(desc->columns.size(), -1);
      for (size_t k = 0; k < pending.size(); ++k) pending_at[size_t(pending[k].first)] = int(k);
    }
    if (added) {
      std::vector<Variant> values(desc->columns.size(), Variant::MakeNull());
      for (size_t i = 0; i < old->columns.size() && i < added->values.size(); ++i)
        if (const int at = Find(old->columns[i].name); at >= 0)
          values[size_t(at)] = std::move(added->values[i]);
      added->values = std::move(values);
    }
    next_lookup = 0;
    retired.push_back(std::move(old));
    if (!caller) cn->StatementSlot(stmt) = desc;
  }

  bool AtEnd() {
    if (added) return false;
    while (pos >= rows.size())
      if (!FetchOne()) return true;
    return false;
  }

  Row& Current() { return added ? *added : rows[pos]; }

  // Callers mostly ask for columns in table order, so the search starts after the last column
  // found and wraps around. -1 when no column has the name.
  int Find(std::string_view name) {
    const size_t n = desc->columns.size();
    for (size_t k = 0; k < n; ++k) {
      const size_t i = (next_lookup + k) % n;
      if (NameEquals(desc->columns[i].name.c_str(), name)) {
        next_lookup = i + 1;
        return int(i);
      }
    }
    return -1;
  }

  int Index(std::string_view name) {
    if (const int i = Find(name); i >= 0) return i;
    ThrowDb(err::kItemNotFound,
            "Item cannot be found in the collection corresponding to the requested name or "
            "ordinal: " +
                std::string(name));
  }

  void CheckIndex(int i) const {
    if (i < 0 || size_t(i) >= desc->columns.size())
      ThrowDb(err::kItemNotFound,
              "Item cannot be found in the collection corresponding to the requested name or "
              "ordinal: " +
                  std::to_string(i));
  }

  // The one table whose columns the recordset shows; changing an existing row also needs its
  // rowid.
  const std::string& TargetTable(bool changing_existing_row) const {
    if (caller || desc->table.empty() || desc->mixed_tables ||
        (changing_existing_row && rowid_column < 0))
      ThrowDb(3251, "Current Recordset does not support updating.");
    return desc->table;
  }

  const Variant& Get(int i) {
    static const Variant kNull = Variant::MakeNull();  // a new row's columns not set yet
    if (!pending_at.empty() && pending_at[size_t(i)] >= 0)
      return pending[size_t(pending_at[size_t(i)])].second;
    if (adding) return kNull;
    if (AtEnd()) NoCurrentRecord();
    return Current().values[size_t(i)];
  }

  void Set(int i, const Variant& v) {
    if (!adding && AtEnd()) NoCurrentRecord();
    if (!desc->columns[size_t(i)].from_table)
      ThrowDb(3251, "Current Recordset does not support updating: " +
                        desc->columns[size_t(i)].name + " is not a table column.");
    if (pending_at.empty()) {
      pending_at.assign(desc->columns.size(), -1);
      pending.reserve(desc->columns.size());
    }
    int& at = pending_at[size_t(i)];
    if (at >= 0) {
      pending[size_t(at)].second = v;
      return;
    }
    pending.emplace_back(i, v);
    at = int(pending.size()) - 1;
  }

  void ClearPending() noexcept {
    for (const auto& p : pending) pending_at[size_t(p.first)] = -1;
    pending.clear();
    gone.clear();
  }

  // The INSERT (adding) or UPDATE-by-rowid text for the pending columns, each a parameter.
  std::string ChangeSql(const std::string& table) const {
    if (adding && pending.empty()) return "INSERT INTO " + QuoteName(table) + " DEFAULT VALUES";
    std::string sql =
        (adding ? "INSERT INTO " : "UPDATE ") + QuoteName(table) + (adding ? " (" : " SET ");
    for (size_t k = 0; k < pending.size(); ++k) {
      if (k) sql += ',';
      sql += QuoteName(desc->columns[size_t(pending[k].first)].Origin());
      if (!adding) sql += "=?";
    }
    if (!adding) return sql + " WHERE " + std::string(cn->engine().RowIdColumn()) + "=?";
    sql += ") VALUES (?";
    for (size_t k = 1; k < pending.size(); ++k) sql += ",?";
    return sql + ")";
  }

  void Update() {
    if (!gone.empty()) {
      // Nothing is written: the caller learns which of its changes has no column any more.
      const std::string name = std::move(gone);
      ClearPending();
      ThrowDb(err::kItemNotFound,
              "Item cannot be found in the collection corresponding to the requested name or "
              "ordinal: " +
                  name);
    }
    if (!adding && pending.empty()) return;
    const std::string& table = TargetTable(!adding && !added);
    // The statement text depends only on which columns changed: it is kept with the
    // description, so repeated saves of the same shape build it once.
    // A record class writes the same columns on every save: the last shape's text is taken
    // without building and hashing its key again.
    const Description::Shape& last = desc->last_shape;
    bool same = last.sql && last.adding == adding && last.columns.size() == pending.size();
    for (size_t k = 0; same && k < pending.size(); ++k) same = last.columns[k] == pending[k].first;
    if (!same) {
      std::string key(1, adding ? 'i' : 'u');
      for (const auto& p : pending)
        key.append(reinterpret_cast<const char*>(&p.first), sizeof p.first);
      std::string& text = desc->statements[key];
      if (text.empty()) text = ChangeSql(table);
      Description::Shape shape{adding, {}, &text};
      for (const auto& p : pending) shape.columns.push_back(p.first);
      desc->last_shape = std::move(shape);
    }
    const std::string& sql = *desc->last_shape.sql;
    // Outside a transaction the change is a unit of its own, so that its audit record is
    // written before it commits.
    std::optional<WriteUnit> unit;
    if (!cn->InTransaction()) unit.emplace(*cn);
    if (change_sql != &sql) {
      ReleaseChange();
      change = cn->AcquireStatement(sql);
      change_sql = &sql;
    }
    Statement* s = change;
    int64_t rowid = 0;
    try {
      for (size_t k = 0; k < pending.size(); ++k)
        s->Bind(int(k) + 1, pending[k].second, desc->columns[size_t(pending[k].first)].kind);
      if (!adding) s->BindInt64(int(pending.size()) + 1, Current().rowid);
      while (s->Step()) {
      }
      rowid = cn->engine().LastInsertRowId();
    } catch (...) {
      ReleaseChange();  // a failed statement goes back, reset, as it always did
      throw;
    }
    s->Reset(true);  // as a release would: its values are not kept past the change
    if (unit) unit->Commit();
    if (adding) {
      Row r;
      r.rowid = rowid;
      r.values.assign(desc->columns.size(), Variant::MakeNull());
      for (auto& [i, v] : pending) r.values[size_t(i)] = v;
      if (!done && rowid_column >= 0) added_unread.push_back(rowid);
      added = std::move(r);
      ++added_count;
      adding = false;
    } else {
      for (auto& [i, v] : pending) Current().values[size_t(i)] = v;
    }
    ClearPending();
  }
};

Recordset::Recordset() = default;
Recordset::~Recordset() = default;

Recordset::Impl& Recordset::Opened() {
  if (!impl_) ThrowDb(err::kObjectClosed, "Operation is not allowed when the object is closed.");
  return *impl_;
}

void Recordset::Open(std::string_view sql, const Variant& cn) {
  Ref<Object> owner = cn.ToObject();
  IConnection& c = ConnectionOf(cn);
  Open(sql, c);
  impl_->owner = std::move(owner);
}

void Recordset::Open(std::string_view sql, IConnection& cn) {
  if (impl_) ThrowObjectOpen();
  if (sql.empty())
    ThrowDb(err::kInvalidArgument, "Command text was not set for the command object.");
  auto impl = std::make_unique<Impl>();
  impl->cn = &cn;
  // Read the rowid alongside the row when the text has an editable shape, so that a changed
  // row can be written back to exactly the row it came from.
  if (const std::string with_rowid = cn.engine().SelectWithRowId(sql); !with_rowid.empty()) {
    try {
      impl->stmt = cn.AcquireStatement(with_rowid);
      const int last = impl->stmt->ColumnCount() - 1;
      if (impl->stmt->Column(last).table.empty()) {
        cn.ReleaseStatement(impl->stmt);
        impl->stmt = nullptr;
      } else {
        impl->rowid_column = last;
      }
    } catch (const AutomationError&) {
      impl->stmt = nullptr;  // the text as written reports its own error
    }
  }
  if (!impl->stmt) impl->stmt = cn.AcquireStatement(sql);
  impl->TakeDescription();
  impl_ = std::move(impl);
}

void Recordset::OpenReadOnly(std::string_view sql, const Variant& cn,
                             std::span<const Variant> params) {
  if (impl_) ThrowObjectOpen();
  Ref<Object> owner = cn.ToObject();
  IConnection& c = ConnectionOf(cn);
  auto impl = std::make_unique<Impl>();
  impl->cn = &c;
  impl->stmt = c.AcquireStatement(sql);  // released by the Impl should a binding fail
  BindParameters(*impl->stmt, params);
  impl->TakeDescription();
  impl->owner = std::move(owner);
  impl->read_only_sql.assign(sql);
  impl_ = std::move(impl);
}

bool Recordset::Rerun(std::string_view sql, const Variant& cn, std::span<const Variant> params) {
  if (!impl_ || impl_->read_only_sql.empty() || impl_->read_only_sql != sql) return false;
  Impl& r = *impl_;
  if (&ConnectionOf(cn) != r.cn || r.cn->State() != kStateOpen) return false;
  r.stmt->Reset(true);
  r.rows.clear();
  r.pos = 0;
  r.done = false;
  r.added.reset();
  r.added_count = 0;
  r.added_unread.clear();
  r.adding = false;
  if (!r.pending.empty()) r.ClearPending();
  r.gone.clear();
  try {
    BindParameters(*r.stmt, params);
  } catch (...) {
    Close();  // as a failing open leaves it
    throw;
  }
  return true;
}

void Recordset::OpenCallerQuery(std::string_view sql, const Variant& cn, int16_t y1, int16_t y2) {
  if (impl_) ThrowObjectOpen();
  // The one way a front-end's query reaches the engine. It may be written in the original
  // engine's dialect or in plain SQL: it is translated first, then run under the rules.
  Ref<Object> owner = cn.ToObject();
  IConnection& c = ConnectionOf(cn);
  if (sql.empty())
    ThrowDb(err::kInvalidArgument, "Command text was not set for the command object.");
  const std::string text = TranslateCallerQuery(c, sql);
  auto impl = std::make_unique<Impl>();
  impl->owner = std::move(owner);
  impl->cn = &c;
  // Prepared outside the statement cache: the text is the caller's, used once, and may be big.
  impl->caller = c.engine().PrepareCaller(text, ListQueryRules(c, y1, y2));
  impl->stmt = impl->caller.get();
  impl->desc = Describe(*impl->stmt, -1);
  impl_ = std::move(impl);
}

void Recordset::Close() noexcept {
  impl_.reset();
}

bool Recordset::Eof() {
  Impl& r = Opened();
  return !r.adding && r.AtEnd();
}

int32_t Recordset::RecordCount() {
  Impl& r = Opened();
  // A caller's query reads all its rows under its rules at once, not row by row.
  if (r.caller && !r.done && !r.caller->Entered()) {
    r.caller->Enter();
    try {
      while (r.FetchOne()) {
      }
    } catch (...) {
      r.caller->Leave();
      throw;
    }
    r.caller->Leave();
  }
  while (r.FetchOne()) {
  }
  return int32_t(r.rows.size()) + r.added_count;
}

void Recordset::MoveNext() {
  Impl& r = Opened();
  if (r.adding || !r.pending.empty()) r.Update();
  if (r.added) {
    r.added.reset();
    return;
  }
  if (r.AtEnd()) NoCurrentRecord();
  ++r.pos;
}

void Recordset::AddNew() {
  Impl& r = Opened();
  if (r.adding || !r.pending.empty()) r.Update();
  r.TargetTable(false);
  r.added.reset();
  r.adding = true;
}

void Recordset::Update() {
  Opened().Update();
}

Variant Recordset::Field(std::string_view column) {
  Impl& r = Opened();
  return r.Get(r.Index(column));
}

Variant Recordset::Field(int index) {
  return FieldValue(index);
}

const Variant& Recordset::FieldValue(int index) {
  Impl& r = Opened();
  r.CheckIndex(index);
  return r.Get(index);
}

void Recordset::SetField(std::string_view column, const Variant& value) {
  Impl& r = Opened();
  r.Set(r.Index(column), value);
}

void Recordset::SetField(int index, const Variant& value) {
  Impl& r = Opened();
  r.CheckIndex(index);
  r.Set(index, value);
}

const std::vector<int>& Recordset::ColumnIndexes(const void* key, size_t count,
                                                 std::string_view (*name_of)(const void*, size_t)) {
  Impl& r = Opened();
  // The first row of existing rows is reached first: a statement the engine prepares anew at
  // its first step (another program changed the table) describes its columns anew, and the
  // positions must be those of the columns as they are now.
  if (!r.adding && !r.added && r.rows.empty()) r.AtEnd();
  // The same table is the same names in the same storage: comparing where the names are (not
  // what they say) keeps a table that was freed and another made in its place from reusing
  // positions that are not its own.
  const auto same = [&](const Description::Positions& p) {
    if (p.key != key || p.names.size() != count) return false;
    for (size_t i = 0; i < count; ++i) {
      const std::string_view name = name_of(key, i);
      if (name.data() != p.names[i].data() || name.size() != p.names[i].size()) return false;
    }
    return true;
  };
  for (const Description::Positions& p : r.desc->positions)
    if (same(p)) return p.at;
  Description::Positions p{key, {}, std::vector<int>(count, -1)};
  for (size_t i = 0; i < count; ++i) {
    p.names.push_back(name_of(key, i));
    if (!p.names[i].empty()) p.at[i] = r.Find(p.names[i]);
  }
  r.desc->positions.push_back(std::move(p));
  return r.desc->positions.back().at;
}

int Recordset::FieldCount() {
  return int(Opened().desc->columns.size());
}

std::string Recordset::FieldName(int index) {
  Impl& r = Opened();
  r.CheckIndex(index);
  return r.desc->columns[size_t(index)].name;  // copied: the text belongs to the statement
}

}  // namespace orv::db
