#include "orv/db/record.h"

#include <cmath>
#include <string>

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

namespace {

// The recordset's positions of the columns of `r`'s fields, worked out once per statement.
const std::vector<int>& Positions(Recordset& rs, const Record& r) {
  return rs.ColumnIndexes(r.fields().data(), r.fields().size(), [](const void* key, size_t i) {
    return static_cast<const FieldSpec*>(key)[i].column;
  });
}

}  // namespace

void WriteFields(Recordset& rs, const Record& r, size_t first, size_t last) {
  const std::vector<int>& at = Positions(rs, r);
  for (size_t i = first; i < last; ++i) {
    const std::string_view column = r.fields()[i].column;
    if (column.empty()) continue;
    if (at[i] >= 0)
      rs.SetField(at[i], r[i]);
    else
      rs.SetField(column, r[i]);  // the recordset's error for a column it does not have
  }
}

void ReadFields(Recordset& rs, Record& r, size_t first, size_t last) {
  const std::vector<int>& at = Positions(rs, r);
  for (size_t i = first; i < last; ++i) {
    const FieldSpec& f = r.fields()[i];
    if (f.read == ReadMode::kNone || f.column.empty()) continue;
    if (at[i] < 0) {
      r.Set(i, ReadAs(rs.Field(f.column), f.read, f.type));  // the recordset's error
      continue;
    }
    const Variant& v = rs.FieldValue(at[i]);
    // The common cases straight into the record, as ReadAs would give them: a value that
    // already has the field's type read strictly or as text, and a Null read as text.
    if (v.type() == f.type && (f.read == ReadMode::kStrict ||
                               (f.read == ReadMode::kNullTolerant && f.type == VarType::Text)))
      r.Set(i, v);
    else if (v.IsNull() && f.read == ReadMode::kNullTolerant && f.type == VarType::Text)
      r.Set(i, Variant(std::string()));
    else
      r.Set(i, ReadAs(v, f.read, f.type));
  }
}

void OpenByKey(Recordset& rs, const Variant& cn, std::string_view head,
               std::span<const KeyValue> key) {
  std::string sql(head);
  sql += " where ";
  Variant values[4];
  for (size_t k = 0; k < key.size(); ++k) {
    if (k) sql += " And ";
    sql += key[k].column;
    sql += "=?";
    if (k < std::size(values)) values[k] = Variant(key[k].value);
  }
  if (key.size() <= std::size(values)) {
    try {
      rs.OpenReadOnly(sql, cn, std::span<const Variant>(values, key.size()));
      return;
    } catch (const AutomationError&) {
      rs.Close();
    }
  }
  sql.assign(head);
  sql += " where ";
  for (size_t k = 0; k < key.size(); ++k) {
    if (k) sql += " And ";
    sql += key[k].column;
    sql += '=';
    sql += std::to_string(key[k].value);
  }
  rs.Open(sql, cn);
}

}  // namespace orv::db
