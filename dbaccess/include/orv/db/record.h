// Record classes as tables: each property is one row of a FieldSpec table (name, type, column,
// read mode, dispatch id). The table drives the property members, the order in which a save
// writes the columns and the order in which a read fills the properties.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orv/db/read_mode.h"
#include "orv/db/recordset.h"
#include "orv/dispatch.h"

namespace orv::db {

struct FieldSpec {
  std::string_view property;
  VarType type;             // Int16, Double, Text, Bool or Date
  std::string_view column;  // the column saved and read; empty when the property is not stored
  ReadMode read;            // kNone: not read from the column
  DispId dispid;
  bool get_only = false;
};

// Short names for writing a field table, brought into a component's source file (never a
// header) with `using namespace db::field_table;`.
namespace field_table {
inline constexpr VarType kInt16 = VarType::Int16;
inline constexpr VarType kDouble = VarType::Double;
inline constexpr VarType kText = VarType::Text;
inline constexpr VarType kBool = VarType::Bool;
inline constexpr VarType kDate = VarType::Date;
inline constexpr ReadMode kStrict = ReadMode::kStrict;              // Null fails
inline constexpr ReadMode kNullTolerant = ReadMode::kNullTolerant;  // Null gives ""
inline constexpr ReadMode kNumeric = ReadMode::kNumeric;  // Null or non-numeric text gives 0
inline constexpr ReadMode kNotRead = ReadMode::kNone;     // not read from the column
}  // namespace field_table

// The values of a record's properties, one per field, each always of its field's type.
class Record {
 public:
  explicit Record(std::span<const FieldSpec> fields);

  std::span<const FieldSpec> fields() const noexcept { return fields_; }
  const Variant& operator[](size_t i) const noexcept { return values_[i]; }
  // Stores `v` converted to the field's type (the conversion errors of an assignment).
  void Set(size_t i, const Variant& v);
  // The same for a value the caller gives up: kept as it is when it already has the type.
  void Set(size_t i, Variant&& v);

  int16_t Int16(size_t i) const noexcept { return values_[i].int16(); }
  double Double(size_t i) const noexcept { return values_[i].dbl(); }
  const std::string& Text(size_t i) const noexcept { return values_[i].text(); }
  bool Bool(size_t i) const noexcept { return values_[i].boolean(); }

 private:
  std::span<const FieldSpec> fields_;
  std::vector<Variant> values_;
};

// Raises the overflow error when a double or date field of `r` holds NaN or an infinity. Such a
// value has no stored form (the engine keeps NaN as Null, and an infinity reads back as 0 through
// the text form), so a save checks its record with this before it writes anything.
void RefuseNonFinite(const Record& r);

// Sets the columns of fields [first, last) on the recordset's current row, in table order.
// Fields without a column are skipped.
void WriteFields(Recordset& rs, const Record& r, size_t first, size_t last);
// Reads fields [first, last) from the current row by their read modes, in table order. A failing
// column stops the read; the fields before it keep their new values.
void ReadFields(Recordset& rs, Record& r, size_t first, size_t last);

// One column of a record's key and the value a keyed select looks for.
struct KeyValue {
  std::string_view column;
  int16_t value;
};

// Opens on `rs` a record class's keyed select, `head` (such as "Select * from VOUCHERS_2008_2009")
// followed by " where K1=v1 And K2=v2 ...". It runs as that text with each value a parameter
// ("K1=? And K2=?"): the connection keeps one preparation of it, found by the text alone, without
// lifting the values out of the text on every read. Should that text fail, the text with the
// values written in is opened instead and reports its own error, as a read always did.
void OpenByKey(Recordset& rs, const Variant& cn, std::string_view head,
               std::span<const KeyValue> key);

// Runs a record class's keyed delete, `head` (such as "Delete from VOUCHERS_2008_2009") followed
// by " where K1=v1 And K2=v2 ...", and returns the number of rows it removed. Inside a
// transaction (a save's write unit) it runs as that text with each value a parameter, through the
// connection's kept preparation; outside one, or when that fails, the connection's Execute runs
// the text with the values written in, as it always did (its own transaction, its error).
int64_t DeleteByKey(const Variant& cn, std::string_view head, std::span<const KeyValue> key);

// OpenByKey once more on a recordset it opened before: when `rs` is open on the same text with
// its values as parameters, the statement runs again with the new key (no trip to the
// connection's cache, no new description); otherwise `rs` is closed and opened by OpenByKey.
// The rows and errors are those of OpenByKey.
void ReopenByKey(Recordset& rs, const Variant& cn, std::string_view head,
                 std::span<const KeyValue> key);

// The text column of the one row the keyed select `head` (such as "Select AM_AccName from
// ACC_MASTER_2008_2009") + " where K=v" finds: "" when there is none, else the row's value read
// strictly as text (a Null is the invalid-use-of-Null error). A value stored as text comes
// straight from the connection's kept statement; anything else, and any failure, goes through a
// recordset opened by OpenByKey, which converts or reports it as every read does.
std::string LookupText(const Variant& cn, std::string_view head, const KeyValue& key);

// LookupText for several keys in a row (the legs of one voucher): the connection's kept statement
// is taken at the first lookup, reset after each, and given back when the lookup goes (or at the
// first lookup of another text or connection). Results and errors are LookupText's.
class TextLookup {
 public:
  TextLookup() = default;
  ~TextLookup();
  TextLookup(const TextLookup&) = delete;
  TextLookup& operator=(const TextLookup&) = delete;

  std::string Find(const Variant& cn, std::string_view head, const KeyValue& key);

 private:
  void Release() noexcept;

  IConnection* cn_ = nullptr;
  Ref<Object> owner_;          // keeps the connection object alive while the statement is held
  Statement* stmt_ = nullptr;  // the connection's, held until Release
  std::string sql_;            // the text it was acquired by
};

// The recordset's positions of the columns of `r`'s fields (-1 for a field without a column or
// a column the recordset does not show), worked out once per preparation of its statement.
const std::vector<int>& ColumnPositions(Recordset& rs, const Record& r);
// Reads field `i` of `r` by its read mode from the current row, at position `at` from
// ColumnPositions (below 0: by the field's column name, whose error that is).
void ReadField(Recordset& rs, Record& r, size_t i, int at);

// Appends a property member (get, and put unless get-only) for every field of `record`'s table.
template <class T>
void AddFieldMembers(std::vector<MemberDef<T>>& defs, std::span<const FieldSpec> fields,
                     Record T::*record) {
  for (size_t i = 0; i < fields.size(); ++i) {
    const FieldSpec& f = fields[i];
    MemberDef<T> d;
    d.info = MemberInfo{f.property, f.dispid,
                        uint8_t(f.get_only ? kPropertyGet : kPropertyGet | kPropertyPut), f.type};
    d.get = [record, i](T& self) { return (self.*record)[i]; };
    if (!f.get_only) d.put = [record, i](T& self, const Variant& v) { (self.*record).Set(i, v); };
    defs.push_back(std::move(d));
  }
}

}  // namespace orv::db
