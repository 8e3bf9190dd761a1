#include "orv/db/record.h"

#include <cmath>
#include <string>

#include "engine/engine.h"
#include "orv/error.h"

namespace orv::db {
namespace {

Variant ZeroOf(VarType t) {
  switch (t) {
    case VarType::Int16:
      return Variant(int16_t{0});
    case VarType::Int32:
      return Variant(int32_t{0});
    case VarType::Double:
      return Variant(0.0);
    case VarType::Bool:
      return Variant(false);
    case VarType::Date:
      return Variant(Date{0});
    case VarType::Text:
      return Variant(std::string());
    default:
      return Variant();
  }
}

}  // namespace

Record::Record(std::span<const FieldSpec> fields) : fields_(fields) {
  values_.reserve(fields.size());
  for (const FieldSpec& f : fields) values_.push_back(ZeroOf(f.type));
}

void Record::Set(size_t i, const Variant& v) {
  values_[i] = v.ConvertTo(fields_[i].type);
}

void Record::Set(size_t i, Variant&& v) {
  if (v.type() == fields_[i].type)
    values_[i] = std::move(v);
  else
    values_[i] = v.ConvertTo(fields_[i].type);
}

void RefuseNonFinite(const Record& r) {
  for (size_t i = 0; i < r.fields().size(); ++i) {
    const Variant& v = r[i];
    if ((v.type() == VarType::Double || v.type() == VarType::Date) && !std::isfinite(v.dbl()))
      ThrowOverflow();
  }
}

const std::vector<int>& ColumnPositions(Recordset& rs, const Record& r) {
  return rs.ColumnIndexes(r.fields().data(), r.fields().size(), [](const void* key, size_t i) {
    return static_cast<const FieldSpec*>(key)[i].column;
  });
}

void WriteFields(Recordset& rs, const Record& r, size_t first, size_t last) {
  // The positions of the columns as the statement runs now (ColumnIndexes reaches an existing
  // row first; a row being added is not read).
  const std::vector<int>& at = ColumnPositions(rs, r);
  for (size_t i = first; i < last; ++i) {
    const std::string_view column = r.fields()[i].column;
    if (column.empty()) continue;
    if (at[i] >= 0)
      rs.SetField(at[i], r[i]);
    else
      rs.SetField(column, r[i]);  // the recordset's error for a column it does not have
  }
}

void ReadField(Recordset& rs, Record& r, size_t i, int at) {
  const FieldSpec& f = r.fields()[i];
  if (at < 0) {
    r.Set(i, ReadAs(rs.Field(f.column), f.read, f.type));  // the recordset's error
    return;
  }
  const Variant& v = rs.FieldValue(at);
  // The common cases straight into the record, as ReadAs would give them: a value that already
  // has the field's type read strictly or as text, and a Null read as text.
  if (v.type() == f.type && (f.read == ReadMode::kStrict ||
                             (f.read == ReadMode::kNullTolerant && f.type == VarType::Text)))
    r.Set(i, v);
  else if (v.IsNull() && f.read == ReadMode::kNullTolerant && f.type == VarType::Text)
    r.Set(i, Variant(std::string()));
  else
    r.Set(i, ReadAs(v, f.read, f.type));
}

void ReadFields(Recordset& rs, Record& r, size_t first, size_t last) {
  const std::vector<int>& at = ColumnPositions(rs, r);
  for (size_t i = first; i < last; ++i) {
    const FieldSpec& f = r.fields()[i];
    if (f.read == ReadMode::kNone || f.column.empty()) continue;
    ReadField(rs, r, i, at[i]);
  }
}

namespace {

// `head` + " where K1=v1 And K2=v2 ...", each value written in, or "?" for each with `marks`.
std::string KeyedText(std::string_view head, std::span<const KeyValue> key, bool marks) {
  std::string sql(head);
  sql += " where ";
  for (size_t k = 0; k < key.size(); ++k) {
    if (k) sql += " And ";
    sql += key[k].column;
    sql += '=';
    if (marks)
      sql += '?';
    else
      sql += std::to_string(key[k].value);
  }
  return sql;
}

}  // namespace

void OpenByKey(Recordset& rs, const Variant& cn, std::string_view head,
               std::span<const KeyValue> key) {
  Variant values[4];
  if (key.size() <= std::size(values)) {
    for (size_t k = 0; k < key.size(); ++k) values[k] = Variant(key[k].value);
    try {
      rs.OpenReadOnly(KeyedText(head, key, true), cn, std::span<const Variant>(values, key.size()));
      return;
    } catch (const AutomationError&) {
      rs.Close();
    }
  }
  rs.Open(KeyedText(head, key, false), cn);
}

void ReopenByKey(Recordset& rs, const Variant& cn, std::string_view head,
                 std::span<const KeyValue> key) {
  if (rs.State() == kStateOpen && key.size() <= 4) {
    Variant values[4];
    for (size_t k = 0; k < key.size(); ++k) values[k] = Variant(key[k].value);
    if (rs.Rerun(KeyedText(head, key, true), cn, std::span<const Variant>(values, key.size())))
      return;
  }
  rs.Close();
  OpenByKey(rs, cn, head, key);
}

int64_t DeleteByKey(const Variant& cn, std::string_view head, std::span<const KeyValue> key) {
  IConnection& c = ConnectionOf(cn);
  if (c.InTransaction()) {
    Statement* s = nullptr;
    try {
      s = c.AcquireStatement(KeyedText(head, key, true));
    } catch (const AutomationError&) {
      s = nullptr;  // the text with the values written in reports its own error below
    }
    if (s) {
      struct Release {
        IConnection& c;
        Statement* s;
        ~Release() { c.ReleaseStatement(s); }
      } release{c, s};
      try {
        for (size_t k = 0; k < key.size(); ++k) s->BindInt64(int(k) + 1, key[k].value);
        s->Step();
        return c.engine().Changes();
      } catch (const AutomationError&) {
        // A failing delete is undone by the engine as a statement; Execute runs it again and
        // reports its error as before.
      }
    }
  }
  return c.Execute(KeyedText(head, key, false));
}

namespace {

// The text read through a recordset: "" for no row, else the strict text of its value.
std::string LookupTextByRecordset(const Variant& cn, std::string_view head, const KeyValue& key) {
  Recordset rs;
  OpenByKey(rs, cn, head, std::span<const KeyValue>(&key, 1));
  if (rs.Eof()) return {};
  return ReadAs(rs.FieldValue(0), ReadMode::kStrict, VarType::Text).text();
}

}  // namespace

std::string LookupText(const Variant& cn, std::string_view head, const KeyValue& key) {
  TextLookup lookup;
  return lookup.Find(cn, head, key);
}

TextLookup::~TextLookup() {
  Release();
}

void TextLookup::Release() noexcept {
  if (stmt_) cn_->ReleaseStatement(stmt_);
  stmt_ = nullptr;
  cn_ = nullptr;
  owner_ = nullptr;
}

std::string TextLookup::Find(const Variant& cn, std::string_view head, const KeyValue& key) {
  IConnection& c = ConnectionOf(cn);
  // The text is put together in place: the same text again finds the statement held.
  const size_t length = head.size() + 7 + key.column.size() + 2;
  bool same = stmt_ && cn_ == &c && sql_.size() == length;
  if (same) {
    std::string_view held(sql_);
    same = held.substr(0, head.size()) == head &&
           held.substr(head.size() + 7, key.column.size()) == key.column;
  }
  if (!same) {
    Release();
    sql_.assign(head);
    sql_ += " where ";
    sql_ += key.column;
    sql_ += "=?";
    try {
      stmt_ = c.AcquireStatement(sql_);
    } catch (const AutomationError&) {
      return LookupTextByRecordset(cn, head, key);  // which reports the error of the text
    }
    cn_ = &c;
    owner_ = cn.ToObject();
  }
  try {
    stmt_->BindInt64(1, key.value);
    std::string text;
    bool found = false, stored_as_text = false;
    if (stmt_->Step()) {
      found = true;
      if (stmt_->ColumnCount() == 1) {
        Variant v = stmt_->Value(0, ColumnType::kAny);
        if (v.type() == VarType::Text) {
          stored_as_text = true;
          text = v.text();
        }
      }
    }
    stmt_->Reset();  // ends its read; the binding is replaced by the next lookup
    if (!found) return {};
    if (stored_as_text) return text;
  } catch (const AutomationError&) {
    // An engine error: the recordset's read reports it as before, and the statement is given
    // back rather than run again.
    Release();
  }
  // A Null or a number stored in the column, or an engine error.
  return LookupTextByRecordset(cn, head, key);
}

}  // namespace orv::db
