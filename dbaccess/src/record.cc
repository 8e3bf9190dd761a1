#include "orv/db/record.h"

#include <cmath>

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
    r.Set(i, ReadAs(at[i] >= 0 ? rs.FieldValue(at[i]) : rs.Field(f.column), f.read, f.type));
  }
}

}  // namespace orv::db
