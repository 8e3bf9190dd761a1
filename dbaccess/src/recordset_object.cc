// The automation face of a recordset (ADODB.Recordset), its Fields collection and a Field.
//
// The recordset reads every row of its query when it opens, under the caller-query rules, and
// keeps them: a static cursor on the client side. Moving, sorting, filtering, finding and
// counting then work on those rows. A change, an added row or a deletion is written at once,
// one write unit each, through the connection's own statements (so under its audit guard and
// recorded by the trail), and the row is read back as the file holds it.
//
// Members the original library has and this one does not (Bookmark, AbsolutePosition,
// PageSize, Requery, Resync, Save, Seek, NextRecordset, Clone, UpdateBatch, ...) are not in the
// member table, so a call to one fails with the no-such-member error (438) and changes nothing.
#include <strings.h>

#include <algorithm>
#include <optional>

#include "ado_criteria.h"
#include "ado_objects.h"
#include "engine/engine.h"
#include "engine_error.h"
#include "orv/db/ado.h"
#include "orv/db/dialect.h"
#include "orv/db/recordset.h"
#include "orv/db/sql.h"
#include "orv/db/unit.h"

namespace orv::db {
namespace {

// The original library's constants that front-ends pass.
constexpr int32_t kLockReadOnly = 1;
constexpr int32_t kLockOptimistic = 3;
constexpr int32_t kOpenStatic = 3;
constexpr int32_t kUseClient = 3;
constexpr int32_t kSearchForward = 1;
constexpr int32_t kSearchBackward = -1;
constexpr int32_t kGetRowsRest = -1;
constexpr int32_t kBookmarkCurrent = 0;
constexpr int32_t kBookmarkFirst = 1;
constexpr int32_t kBookmarkLast = 2;
constexpr int32_t kAffectCurrent = 1;
constexpr int32_t kFilterNone = 0;

constexpr std::string_view kRowidColumn = "orv_rowid_";

[[noreturn]] void Closed() {
  ThrowDb(err::kObjectClosed, "Operation is not allowed when the object is closed.");
}

[[noreturn]] void NoCurrentRecord() {
  ThrowDb(err::kNoCurrentRecord,
          "Either BOF or EOF is True, or the current record has been deleted. Requested operation "
          "requires a current record.");
}

[[noreturn]] void NotUpdatable(std::string_view why) {
  ThrowDb(3251,
          "Current Recordset does not support updating. This may be a limitation of the "
          "provider, or of the selected locktype: " +
              std::string(why));
}

[[noreturn]] void NotSupported(std::string_view what) {
  ThrowDb(3251, "Object or provider is not capable of performing requested operation: " +
                    std::string(what));
}

}  // namespace

std::string SourceTable(std::string_view source) {
  size_t b = 0, e = source.size();
  while (b < e && (source[b] == ' ' || source[b] == '\t')) ++b;
  while (e > b && (source[e - 1] == ' ' || source[e - 1] == '\t' || source[e - 1] == ';')) --e;
  std::string_view name = source.substr(b, e - b);
  const bool bracketed = name.size() > 2 && name.front() == '[' && name.back() == ']' &&
                         name.find(']') == name.size() - 1;
  if (bracketed) name = name.substr(1, name.size() - 2);
  const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [&](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || (bracketed && c == ' ');
  });
  return plain ? std::string(name) : std::string();
}

std::string SourceText(std::string_view source) {
  const std::string name = SourceTable(source);
  if (name.empty()) return std::string(source);
  // A plain name stays bare, so that the rows can be changed (see SelectWithRowid).
  if (name.find(' ') == std::string::npos) return "SELECT * FROM " + name;
  return "SELECT * FROM [" + name + "]";
}

namespace {

class RecordsetObject;

// One column of the recordset's current row; reads and writes through the recordset.
class FieldObject final : public DispatchObject<FieldObject> {
 public:
  FieldObject(Ref<RecordsetObject> rs, int index) : rs_(std::move(rs)), index_(index) {}
  static const ClassTable<FieldObject>& Table();

 private:
  Ref<RecordsetObject> rs_;
  int index_;
};

class FieldsObject final : public DispatchObject<FieldsObject> {
 public:
  explicit FieldsObject(Ref<RecordsetObject> rs) : rs_(std::move(rs)) {}
  static const ClassTable<FieldsObject>& Table();

 private:
  Ref<RecordsetObject> rs_;
};

class RecordsetObject final : public DispatchObject<RecordsetObject> {
 public:
  static const ClassTable<RecordsetObject>& Table();

  // The default member with an argument is a field's value: rs("AM_AccName"), and the put
  // rs("AM_AccName") = v, which front-ends' late binding also makes of rs!AM_AccName.
  Variant Invoke(DispId id, InvokeKind kind, std::span<Variant> args) override {
    if (id == 0 && (kind == kPropertyGet || kind == kMethod) && args.size() == 1)
      return Get(IndexOf(args[0]));
    if (id == 0 && kind == kPropertyPut && args.size() == 2) {
      Set(IndexOf(args[0]), args[1]);
      return {};
    }
    return DispatchObject::Invoke(id, kind, args);
  }

  // Opens `source` on `cn` (a connection object or a connection string) and reads its rows;
  // read-only when the lock type says so.
  void Open(std::string_view source, const Variant& cn);
  void Close() {
    if (!open_) Closed();
    Reset();
  }
  void SetLockType(int32_t lock) { lock_type_ = lock; }

  int IndexOf(const Variant& item) {
    Opened();
    if (item.type() == VarType::Text) return Lookup(item.text());
    const int32_t i = item.ToInt32();
    if (i < 0 || size_t(i) >= names_.size())
      ThrowDb(err::kItemNotFound,
              "Item cannot be found in the collection corresponding to the requested name or "
              "ordinal: " +
                  std::to_string(i));
    return i;
  }
  int Lookup(std::string_view name) const {
    for (size_t i = 0; i < names_.size(); ++i)
      if (names_[i].size() == name.size() &&
          strncasecmp(names_[i].data(), name.data(), name.size()) == 0)
        return int(i);
    ThrowDb(err::kItemNotFound,
            "Item cannot be found in the collection corresponding to the requested name or "
            "ordinal: " +
                std::string(name));
  }
  int FieldCount() {
    Opened();
    return int(names_.size());
  }
  const std::string& FieldName(int i) {
    Opened();
    return names_[size_t(i)];
  }

  Variant Get(int i) {
    if (edit_ != Edit::kNone)
      for (const auto& [k, v] : pending_)
        if (k == i) return v;
    if (edit_ == Edit::kAdd) return Variant::MakeNull();
    return CurrentRow().values[size_t(i)];
  }

  void Set(int i, const Variant& v) {
    CheckUpdatable();
    if (origins_[size_t(i)].empty())
      NotUpdatable(names_[size_t(i)] + " is not a column of " + table_);
    if (edit_ == Edit::kNone) {
      CurrentRow();
      edit_ = Edit::kEdit;
    }
    for (auto& p : pending_)
      if (p.first == i) {
        p.second = v;
        return;
      }
    pending_.emplace_back(i, v);
  }

 private:
  struct Row {
    int64_t rowid = 0;
    std::vector<Variant> values;
    bool deleted = false;
  };
  enum class Edit : uint8_t { kNone, kEdit, kAdd };

  // Forgets what one opening read; the connection, source and cursor settings stay.
  void Reset() {
    open_ = false;
    names_.clear();
    origins_.clear();
    table_.clear();
    rows_.clear();
    view_.clear();
    pos_ = 0;
    edit_ = Edit::kNone;
    pending_.clear();
    sort_.clear();
    sort_text_.clear();
    filter_.reset();
    filter_text_.clear();
  }

  // Sets fields from the lists of AddNew and Update: one name or index and one value, or an
  // array of each, of the same length.
  void SetList(const Variant& fields, const Variant& values) {
    if (fields.type() != VarType::Array) {
      Set(IndexOf(fields), values);
      return;
    }
    if (values.type() != VarType::Array ||
        values.array().items.size() != fields.array().items.size())
      ThrowDb(err::kInvalidArgument,
              "Arguments are of the wrong type, are out of acceptable range, or are in conflict "
              "with one another: as many values as fields are needed");
    for (size_t i = 0; i < fields.array().items.size(); ++i)
      Set(IndexOf(fields.array().items[i]), values.array().items[i]);
  }

  // The table in the statements that change it. A plain name stays bare, so that the
  // connection's recordset reads the row id beside the row (see SelectWithRowid).
  std::string TableRef() const {
    const bool plain = std::all_of(table_.begin(), table_.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    });
    return plain && !table_.empty() && !std::isdigit(static_cast<unsigned char>(table_[0]))
               ? table_
               : QuoteName(table_);
  }

  void Opened() const {
    if (!open_) Closed();
  }
  IConnection& Connection() { return ConnectionOf(cn_); }
  // The engine's hidden row id, by which a changed or deleted row is found again.
  std::string RowIdColumn() { return std::string(Connection().engine().RowIdColumn()); }
  ptrdiff_t Size() const { return ptrdiff_t(view_.size()); }
  Row& RowAt(ptrdiff_t p) { return rows_[view_[size_t(p)]]; }

  Row& CurrentRow() {
    Opened();
    if (pos_ < 0 || pos_ >= Size()) NoCurrentRecord();
    Row& r = RowAt(pos_);
    if (r.deleted) NoCurrentRecord();
    return r;
  }

  void CheckUpdatable() {
    Opened();
    if (lock_type_ == kLockReadOnly) NotUpdatable("it was opened read-only");
    if (table_.empty())
      NotUpdatable("its rows do not come from one table through a plain column list");
  }

  // The first row not deleted from `p` on, going by `step` (+1 or -1); -1 or Size() when none.
  ptrdiff_t Seek(ptrdiff_t p, int step) {
    while (p >= 0 && p < Size() && RowAt(p).deleted) p += step;
    return std::clamp<ptrdiff_t>(p, -1, Size());
  }

  // A move saves a pending change first, as the original does.
  void BeforeMove() {
    Opened();
    if (edit_ != Edit::kNone) Update();
  }

  void Move(int how) {
    BeforeMove();
    if (Seek(0, 1) >= Size()) NoCurrentRecord();  // no rows: both BOF and EOF
    switch (how) {
      case 0:  // first
        pos_ = Seek(0, 1);
        if (pos_ >= Size()) NoCurrentRecord();
        break;
      case 1:  // last
        pos_ = Seek(Size() - 1, -1);
        if (pos_ < 0) NoCurrentRecord();
        break;
      case 2:  // next
        if (pos_ >= Size()) NoCurrentRecord();
        pos_ = Seek(pos_ + 1, 1);
        break;
      default:  // previous
        if (pos_ < 0) NoCurrentRecord();
        pos_ = Seek(pos_ - 1, -1);
        break;
    }
  }

  bool Bof() {
    Opened();
    return Seek(0, 1) >= Size() || pos_ < 0;
  }
  bool Eof() {
    Opened();
    return Seek(0, 1) >= Size() || pos_ >= Size();
  }

  int32_t RecordCount() {
    Opened();
    return int32_t(
        std::count_if(view_.begin(), view_.end(), [this](size_t i) { return !rows_[i].deleted; }));
  }

  // The rows shown, after the filter, in the sort order; the first of them becomes current.
  void Rebuild() {
    view_.clear();
    for (size_t i = 0; i < rows_.size(); ++i)
      if (!rows_[i].deleted && (!filter_ || filter_->Matches(rows_[i].values))) view_.push_back(i);
    if (!sort_.empty())
      std::stable_sort(view_.begin(), view_.end(), [this](size_t a, size_t b) {
        for (const SortKey& k : sort_) {
          const int c =
              CompareValues(rows_[a].values[size_t(k.field)], rows_[b].values[size_t(k.field)]);
          if (c != 0) return k.descending ? c > 0 : c < 0;
        }
        return false;
      });
    pos_ = Seek(0, 1);
  }

  FieldLookup Names() {
    return [this](std::string_view name) { return Lookup(name); };
  }

  void PutSort(const std::string& text) {
    BeforeMove();
    sort_ = ParseSort(text, Names());
    sort_text_ = text;
    Rebuild();
  }

  void PutFilter(const Variant& v) {
    BeforeMove();
    if (v.type() != VarType::Text) {
      if (v.ToInt32() != kFilterNone)
        NotSupported("a Filter other than criteria or adFilterNone (0)");
      filter_.reset();
      filter_text_.clear();
    } else if (v.text().find_first_not_of(" \t") == std::string::npos) {
      filter_.reset();
      filter_text_.clear();
    } else {
      filter_ = Criteria::Parse(v.text(), Names(), false);
      filter_text_ = v.text();
    }
    Rebuild();
  }

  void Find(const std::string& criteria, int32_t skip, int32_t direction, const Variant& start) {
    BeforeMove();
    if (!start.IsEmpty()) NotSupported("bookmarks (the Start argument of Find)");
    if (direction != kSearchForward && direction != kSearchBackward)
      ThrowDb(err::kInvalidArgument,
              "Arguments are of the wrong type, are out of acceptable range, or are in conflict "
              "with one another: SearchDirection is 1 or -1");
    const Criteria c = Criteria::Parse(criteria, Names(), true);
    if (direction == kSearchForward ? pos_ >= Size() : pos_ < 0) NoCurrentRecord();
    // From the current row; from BOF forward, from the first row, and from EOF backward, from
    // the last.
    ptrdiff_t p = pos_ < 0         ? Seek(0, 1)
                  : pos_ >= Size() ? Seek(Size() - 1, -1)
                                   : Seek(pos_, direction);
    for (int32_t k = 0; k < skip && p >= 0 && p < Size(); ++k) p = Seek(p + direction, direction);
    for (; p >= 0 && p < Size(); p = Seek(p + direction, direction))
      if (c.Matches(RowAt(p).values)) break;
    pos_ = p;
  }

  // The rows from the current one on as an array of fields, each an array of rows (a(f)(r)
  // where the original's two-dimensional array reads a(f, r)); the cursor moves past them.
  Variant GetRows(int32_t count, const Variant& start, const Variant& fields) {
    BeforeMove();
    if (!start.IsEmpty()) {
      switch (start.ToInt32()) {
        case kBookmarkCurrent:
          break;
        case kBookmarkFirst:
          pos_ = Seek(0, 1);
          break;
        case kBookmarkLast:
          pos_ = Seek(Size() - 1, -1);
          break;
        default:
          NotSupported("bookmarks other than adBookmarkCurrent, First and Last");
      }
    }
    if (count < kGetRowsRest || count == 0)
      ThrowDb(err::kInvalidArgument,
              "Arguments are of the wrong type, are out of acceptable range, or are in conflict "
              "with one another: Rows is -1 or a positive number");
    std::vector<int> columns;
    if (fields.IsEmpty()) {
      for (size_t i = 0; i < names_.size(); ++i) columns.push_back(int(i));
    } else if (fields.type() == VarType::Array) {
      for (const Variant& f : fields.array().items) columns.push_back(IndexOf(f));
    } else {
      columns.push_back(IndexOf(fields));
    }
    pos_ = Seek(pos_ < 0 ? 0 : pos_, 1);
    if (pos_ >= Size()) NoCurrentRecord();
    SafeArray out;
    out.items.resize(columns.size(), Variant(SafeArray{}));
    for (int32_t n = 0; pos_ < Size() && (count == kGetRowsRest || n < count); ++n) {
      for (size_t c = 0; c < columns.size(); ++c)
        out.items[c].array().items.push_back(RowAt(pos_).values[size_t(columns[c])]);
      pos_ = Seek(pos_ + 1, 1);
    }
    return Variant(std::move(out));
  }

  void AddNew() {
    BeforeMove();
    CheckUpdatable();
    pos_before_add_ = pos_;
    edit_ = Edit::kAdd;
  }

  void CancelUpdate() {
    Opened();
    if (edit_ == Edit::kAdd) pos_ = pos_before_add_;
    edit_ = Edit::kNone;
    pending_.clear();
  }

  // The row `rowid` of the table as the file holds it now, in this recordset's columns; nothing
  // when it is gone.
  std::optional<std::vector<Variant>> ReadBack(int64_t rowid, const std::vector<Variant>& before) {
    Recordset r;
    r.Open("SELECT * FROM " + TableRef() + " WHERE " + RowIdColumn() + "=" + std::to_string(rowid),
           Connection());
    if (r.Eof()) return std::nullopt;
    std::vector<Variant> values = before;
    values.resize(names_.size());
    for (size_t i = 0; i < names_.size(); ++i)
      if (!origins_[i].empty()) values[i] = r.Field(origins_[i]);
    return values;
  }

  // Writes the pending change or the added row as one unit, then shows the row as stored. On
  // an error nothing is written and the change stays pending (CancelUpdate drops it).
  void Update() {
    Opened();
    if (edit_ == Edit::kNone) return;
    IConnection& cn = Connection();
    WriteUnit unit(cn);
    int64_t rowid = 0;
    {
      Recordset w;
      if (edit_ == Edit::kAdd) {
        w.Open("SELECT * FROM " + TableRef(), cn);
        w.AddNew();
      } else {
        rowid = CurrentRow().rowid;
        w.Open(
            "SELECT * FROM " + TableRef() + " WHERE " + RowIdColumn() + "=" + std::to_string(rowid),
            cn);
        if (w.Eof())
          ThrowDb(err::kNoCurrentRecord,
                  "The row cannot be found for updating: it was deleted since it was read.");
      }
      for (const auto& [i, v] : pending_) w.SetField(origins_[size_t(i)], v);
      w.Update();
      if (edit_ == Edit::kAdd) rowid = cn.engine().LastInsertRowId();
    }
    unit.Commit();
    if (edit_ == Edit::kAdd) {
      Row r;
      r.rowid = rowid;
      r.values = ReadBack(rowid, std::vector<Variant>(names_.size(), Variant::MakeNull()))
                     .value_or(std::vector<Variant>(names_.size(), Variant::MakeNull()));
      rows_.push_back(std::move(r));
      view_.push_back(rows_.size() - 1);
      pos_ = Size() - 1;
    } else {
      Row& r = CurrentRow();
      if (auto values = ReadBack(rowid, r.values)) r.values = std::move(*values);
    }
    edit_ = Edit::kNone;
    pending_.clear();
  }

  void Delete(int32_t affect) {
    Opened();
    if (affect != kAffectCurrent) NotSupported("Delete of other than the current record");
    CheckUpdatable();
    if (edit_ == Edit::kAdd) {  // the new row was never written: deleting it drops it
      CancelUpdate();
      return;
    }
    Row& r = CurrentRow();
    IConnection& cn = Connection();
    WriteUnit unit(cn);
    const int64_t n = cn.Execute("DELETE FROM " + TableRef() + " WHERE " + RowIdColumn() + "=" +
                                 std::to_string(r.rowid));
    if (n == 0)
      ThrowDb(err::kNoCurrentRecord,
              "The row cannot be found for deleting: it was deleted since it was read.");
    unit.Commit();
    edit_ = Edit::kNone;
    pending_.clear();
    r.deleted = true;
  }

  bool open_ = false;
  Variant cn_;
  std::string source_;
  std::vector<std::string> names_;
  // Per column, the table column it shows (empty for an expression); with table_, set only
  // when the rows can be changed.
  std::vector<std::string> origins_;
  std::string table_;
  std::vector<Row> rows_;
  std::vector<size_t> view_;  // indexes into rows_, in the order shown
  ptrdiff_t pos_ = 0;         // -1 before the first (BOF), Size() after the last (EOF)
  Edit edit_ = Edit::kNone;
  std::vector<std::pair<int, Variant>> pending_;
  ptrdiff_t pos_before_add_ = 0;
  std::vector<SortKey> sort_;
  std::string sort_text_;
  std::optional<Criteria> filter_;
  std::string filter_text_;
  int32_t lock_type_ = kLockOptimistic;
  int32_t cursor_type_ = kOpenStatic;
  int32_t cursor_location_ = kUseClient;

  friend class FieldsObject;
  friend class FieldObject;
};

void RecordsetObject::Open(std::string_view source, const Variant& cn) {
  if (open_) ThrowObjectOpen();
  Variant connection = cn;
  if (cn.type() == VarType::Text) {
    // A connection string: a connection of the recordset's own, opened as any other.
    Ref<Dispatch> own = NewConnection();
    own->Call("Open", {cn});
    connection = Variant(own);
  }
  if (connection.type() != VarType::Object || !connection.object())
    ThrowDb(err::kConnectionNotUsable,
            "The connection cannot be used to perform this operation. It is either closed or "
            "invalid in this context.");
  IConnection& c = ConnectionOf(connection);
  Engine& engine = c.engine();  // the connection-not-usable error when it is closed
  if (source.find_first_not_of(" \t\r\n") == std::string_view::npos)
    ThrowDb(err::kInvalidArgument, "Command text was not set for the command object.");
  const std::string text = SourceText(source);
  const auto [y1, y2] = YearsOf(c);

  // The row id rides along as a last column when the text has an editable shape; if the text
  // does not run that way, it runs as written and its rows cannot be changed.
  Recordset r;
  bool with_rowid = false;
  const std::string editable =
      lock_type_ == kLockReadOnly ? std::string() : engine.SelectWithRowId(text);
  if (!editable.empty()) {
    try {
      r.OpenCallerQuery(editable, connection, y1, y2);
      with_rowid = r.FieldCount() > 0 && r.FieldName(r.FieldCount() - 1) == kRowidColumn;
      if (!with_rowid) r.Close();
    } catch (const AutomationError&) {
      r.Close();
    }
  }
  if (!with_rowid) r.OpenCallerQuery(text, connection, y1, y2);
  const int32_t count = r.RecordCount();  // every row, under the rules

  const int n = r.FieldCount() - (with_rowid ? 1 : 0);
  std::vector<std::string> names;
  for (int i = 0; i < n; ++i) names.push_back(r.FieldName(i));
  std::vector<Row> rows;
  rows.reserve(size_t(count));
  for (; !r.Eof(); r.MoveNext()) {
    Row row;
    row.values.reserve(size_t(n));
    for (int i = 0; i < n; ++i) row.values.push_back(r.Field(i));
    if (with_rowid) row.rowid = int64_t(r.Field(n).ToDouble());
    rows.push_back(std::move(row));
  }
  r.Close();

  // The table and columns a change writes to, from the engine's description of the query.
  std::string table;
  std::vector<std::string> origins;
  if (with_rowid) {
    const std::string translated = TranslateCallerQuery(c, editable);
    std::unique_ptr<Statement> stmt;
    try {
      stmt = engine.Prepare(translated, false);
    } catch (const AutomationError&) {
      // Its rows cannot be changed, as for any query whose columns cannot be told.
    }
    if (stmt) {
      bool one_table = true;
      for (int i = 0; i < n; ++i) {
        const ColumnInfo info = stmt->Column(i);
        origins.emplace_back(info.table.empty() ? std::string_view() : info.origin);
        if (info.table.empty()) continue;
        const std::string t(info.table);
        if (table.empty())
          table = t;
        else if (strcasecmp(table.c_str(), t.c_str()) != 0)
          one_table = false;
      }
      if (!one_table) table.clear();
    }
    if (table.empty()) origins.clear();
  }

  Reset();
  names_ = std::move(names);
  rows_ = std::move(rows);
  table_ = std::move(table);
  origins_ = std::move(origins);
  cn_ = std::move(connection);
  source_ = std::string(source);
  open_ = true;
  Rebuild();
}

const ClassTable<FieldObject>& FieldObject::Table() {
  static const ClassTable<FieldObject> table(
      "Field", "{5F2B8C41-7D3E-4A69-B0C2-9E8F1A6D3B5B}", "Field",
      "{5F2B8C41-7D3E-4A69-B0C2-9E8F1A6D3B5C}",
      {
          {{"Value", 0, kPropertyGet | kPropertyPut},
           [](FieldObject& f) { return f.rs_->Get(f.index_); },
           [](FieldObject& f, const Variant& v) { f.rs_->Set(f.index_, v); }},
          {{"Name", 1, kPropertyGet, VarType::Text},
           [](FieldObject& f) { return Variant(f.rs_->FieldName(f.index_)); }},
      });
  return table;
}

const ClassTable<FieldsObject>& FieldsObject::Table() {
  static const ClassTable<FieldsObject> table(
      "Fields", "{5F2B8C41-7D3E-4A69-B0C2-9E8F1A6D3B5D}", "Fields",
      "{5F2B8C41-7D3E-4A69-B0C2-9E8F1A6D3B5E}",
      {
          {{"Item", 0, kMethod | kPropertyGet, VarType::Object, {{"Index", VarType::Empty}}},
           nullptr,
           nullptr,
           [](FieldsObject& f, std::span<Variant> a) {
             return Variant(MakeRef<FieldObject>(f.rs_, f.rs_->IndexOf(a[0])));
           }},
          {{"Count", 1, kPropertyGet, VarType::Int32},
           [](FieldsObject& f) { return Variant(int32_t(f.rs_->FieldCount())); }},
      });
  return table;
}

const ClassTable<RecordsetObject>& RecordsetObject::Table() {
  // A method without arguments or result.
  auto none = [](void (RecordsetObject::*fn)()) {
    return [fn](RecordsetObject& r, std::span<Variant>) {
      (r.*fn)();
      return Variant();
    };
  };
  auto move = [](int how) {
    return [how](RecordsetObject& r, std::span<Variant>) {
      r.Move(how);
      return Variant();
    };
  };
  auto arg = [](std::span<Variant> a, size_t i) { return i < a.size() ? a[i] : Variant(); };
  auto int_arg = [arg](std::span<Variant> a, size_t i, int32_t absent) {
    const Variant v = arg(a, i);
    return v.IsEmpty() ? absent : v.ToInt32();
  };
  static const ClassTable<RecordsetObject> table(
      "Recordset", "{5F2B8C41-7D3E-4A69-B0C2-9E8F1A6D3B59}", "_Recordset",
      "{5F2B8C41-7D3E-4A69-B0C2-9E8F1A6D3B5A}",
      {
          // The default member: the Fields collection; with an argument, a field's value (see
          // Invoke).
          {{"Fields", 0, kPropertyGet, VarType::Object},
           [](RecordsetObject& r) {
             r.Opened();
             return Variant(MakeRef<FieldsObject>(Ref<RecordsetObject>(&r)));
           }},
          {{"Open",
            1,
            kMethod,
            VarType::Empty,
            {{"Source", VarType::Empty, false, true},
             {"ActiveConnection", VarType::Empty, false, true},
             {"CursorType", VarType::Int32, false, true},
             {"LockType", VarType::Int32, false, true},
             {"Options", VarType::Int32, false, true}}},
           nullptr,
           nullptr,
           [arg, int_arg](RecordsetObject& r, std::span<Variant> a) {
             const Variant source = arg(a, 0).IsEmpty() ? Variant(r.source_) : arg(a, 0);
             const Variant cn = arg(a, 1).IsEmpty() ? r.cn_ : arg(a, 1);
             if (!arg(a, 2).IsEmpty()) r.cursor_type_ = int_arg(a, 2, kOpenStatic);
             if (!arg(a, 3).IsEmpty()) r.lock_type_ = int_arg(a, 3, kLockOptimistic);
             const int32_t options = int_arg(a, 4, -1);
             std::string text = source.JoinText();
             if (options == 2 || options == 512) text = "[" + text + "]";  // adCmdTable
             r.Open(text, cn);
             return Variant();
           }},
          {{"EOF", 2, kPropertyGet, VarType::Bool},
           [](RecordsetObject& r) { return Variant(r.Eof()); }},
          {{"RecordCount", 3, kPropertyGet, VarType::Int32},
           [](RecordsetObject& r) { return Variant(r.RecordCount()); }},
          {{"MoveNext", 4, kMethod}, nullptr, nullptr, move(2)},
          {{"AddNew",
            5,
            kMethod,
            VarType::Empty,
            {{"FieldList", VarType::Empty, false, true}, {"Values", VarType::Empty, false, true}}},
           nullptr,
           nullptr,
           [arg](RecordsetObject& r, std::span<Variant> a) {
             r.AddNew();
             if (!arg(a, 0).IsEmpty()) {
               r.SetList(arg(a, 0), arg(a, 1));
               r.Update();
             }
             return Variant();
           }},
          {{"Update",
            6,
            kMethod,
            VarType::Empty,
            {{"Fields", VarType::Empty, false, true}, {"Values", VarType::Empty, false, true}}},
           nullptr,
           nullptr,
           [arg](RecordsetObject& r, std::span<Variant> a) {
             if (!arg(a, 0).IsEmpty()) r.SetList(arg(a, 0), arg(a, 1));
             r.Update();
             return Variant();
           }},
          {{"State", 7, kPropertyGet, VarType::Int32},
           [](RecordsetObject& r) { return Variant(r.open_ ? kStateOpen : kStateClosed); }},
          {{"Close", 8, kMethod}, nullptr, nullptr, none(&RecordsetObject::Close)},
          {{"BOF", 9, kPropertyGet, VarType::Bool},
           [](RecordsetObject& r) { return Variant(r.Bof()); }},
          {{"MoveFirst", 10, kMethod}, nullptr, nullptr, move(0)},
          {{"MoveLast", 11, kMethod}, nullptr, nullptr, move(1)},
          {{"MovePrevious", 12, kMethod}, nullptr, nullptr, move(3)},
          {{"Delete",
            13,
            kMethod,
            VarType::Empty,
            {{"AffectRecords", VarType::Int32, false, true}}},
           nullptr,
           nullptr,
           [int_arg](RecordsetObject& r, std::span<Variant> a) {
             r.Delete(int_arg(a, 0, kAffectCurrent));
             return Variant();
           }},
          {{"CancelUpdate", 14, kMethod}, nullptr, nullptr, none(&RecordsetObject::CancelUpdate)},
          {{"Sort", 15, kPropertyGet | kPropertyPut, VarType::Text},
           [](RecordsetObject& r) {
             r.Opened();
             return Variant(r.sort_text_);
           },
           [](RecordsetObject& r, const Variant& v) { r.PutSort(v.JoinText()); }},
          {{"Filter", 16, kPropertyGet | kPropertyPut},
           [](RecordsetObject& r) {
             r.Opened();
             return r.filter_ ? Variant(r.filter_text_) : Variant(kFilterNone);
           },
           [](RecordsetObject& r, const Variant& v) { r.PutFilter(v); }},
          {{"Find",
            17,
            kMethod,
            VarType::Empty,
            {{"Criteria", VarType::Text},
             {"SkipRecords", VarType::Int32, false, true},
             {"SearchDirection", VarType::Int32, false, true},
             {"Start", VarType::Empty, false, true}}},
           nullptr,
           nullptr,
           [arg, int_arg](RecordsetObject& r, std::span<Variant> a) {
             r.Find(a[0].JoinText(), int_arg(a, 1, 0), int_arg(a, 2, kSearchForward), arg(a, 3));
             return Variant();
           }},
          {{"GetRows",
            18,
            kMethod,
            VarType::Array,
            {{"Rows", VarType::Int32, false, true},
             {"Start", VarType::Empty, false, true},
             {"Fields", VarType::Empty, false, true}}},
           nullptr,
           nullptr,
           [arg, int_arg](RecordsetObject& r, std::span<Variant> a) {
             return r.GetRows(int_arg(a, 0, kGetRowsRest), arg(a, 1), arg(a, 2));
           }},
          {{"ActiveConnection", 19, kPropertyGet | kPropertyPut | kPropertyPutRef},
           [](RecordsetObject& r) { return r.cn_; },
           [](RecordsetObject& r, const Variant& v) {
             if (r.open_) ThrowObjectOpen();
             r.cn_ = v;
           }},
          {{"Source", 20, kPropertyGet | kPropertyPut, VarType::Text},
           [](RecordsetObject& r) { return Variant(r.source_); },
           [](RecordsetObject& r, const Variant& v) {
             if (r.open_) ThrowObjectOpen();
             r.source_ = v.JoinText();
           }},
          // The cursor is always static and kept by the client; the settings are kept for the
          // front-end to read back, and a read-only lock refuses every change.
          {{"CursorType", 21, kPropertyGet | kPropertyPut, VarType::Int32},
           [](RecordsetObject& r) { return Variant(r.cursor_type_); },
           [](RecordsetObject& r, const Variant& v) { r.cursor_type_ = v.ToInt32(); }},
          {{"LockType", 22, kPropertyGet | kPropertyPut, VarType::Int32},
           [](RecordsetObject& r) { return Variant(r.lock_type_); },
           [](RecordsetObject& r, const Variant& v) {
             if (r.open_) ThrowObjectOpen();
             r.lock_type_ = v.ToInt32();
           }},
          {{"CursorLocation", 23, kPropertyGet | kPropertyPut, VarType::Int32},
           [](RecordsetObject& r) { return Variant(r.cursor_location_); },
           [](RecordsetObject& r, const Variant& v) { r.cursor_location_ = v.ToInt32(); }},
      });
  return table;
}

}  // namespace

const TypeInfo& RecordsetTypeInfo() {
  return RecordsetObject::Table().type();
}

Ref<Dispatch> NewRecordsetObject() {
  return Ref<Dispatch>(MakeRef<RecordsetObject>());
}

Variant OpenQueryRecordset(const Variant& cn, std::string_view text) {
  Ref<RecordsetObject> rs = MakeRef<RecordsetObject>();
  rs->SetLockType(kLockReadOnly);
  rs->Open(text, cn);
  return Variant(rs);
}

}  // namespace orv::db
