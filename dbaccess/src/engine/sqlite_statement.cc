/*
 * Wraps one SQLite prepared statement behind the engine's statement interface. Bind turns a
 * Variant into a storage class chosen by the column's declared type, and falls back to the
 * Variant's own type when the declared type is kAny. Value reverses this: it reads the stored
 * class and shapes it into the declared type where it can. A failed bind raises the engine's last
 * error with the statement text, while Step first offers a failure to the caller rules, if any. A
 * statement with caller rules applies them through Enter and Leave, and the destructor leaves them
 * if still running before finalizing.
 */
#include "engine/sqlite_statement.h"

#include <strings.h>

#include <cmath>
#include <cstring>

#include "engine/sqlite_caller.h"
#include "engine_error.h"

namespace orv::db {

// A case-insensitive prefix test, tried in this order: "DATETIME" gives kDate, "VARCHAR(20)" gives
// kText, and "INTEGER" or a null decl gives kAny.
ColumnType ColumnTypeOfDecl(const char* decl) noexcept {
  if (!decl) return ColumnType::kAny;
  auto starts = [decl](const char* prefix) {
    return strncasecmp(decl, prefix, std::strlen(prefix)) == 0;
  };
  if (starts("SMALLINT")) return ColumnType::kInt16;
  if (starts("DOUBLE") || starts("REAL") || starts("FLOAT")) return ColumnType::kDouble;
  if (starts("BOOL")) return ColumnType::kBool;
  if (starts("DATE")) return ColumnType::kDate;
  if (starts("TEXT") || starts("VARCHAR") || starts("CHAR") || starts("MEMO"))
    return ColumnType::kText;
  return ColumnType::kAny;
}

namespace {

// Values outside the 32-bit range become doubles, so 3000000000 reads as 3e9; a double holds
// integers exactly only up to 2^53.
Variant IntegerValue(int64_t v) {
  if (v >= INT32_MIN && v <= INT32_MAX) return Variant(int32_t(v));
  return Variant(double(v));
}

Variant TextValue(sqlite3_stmt* s, int i) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
  // Passing the byte count keeps embedded NUL bytes; a null pointer gives an empty string.
  return Variant(std::string(p ? p : "", size_t(sqlite3_column_bytes(s, i))));
}

// A double to be stored: NaN and the infinities are the overflow error, since the engine would
// keep NaN as Null (a row that no strict read accepts) and an infinity has no text form that
// reads back.
double Storable(double d) {
  if (!std::isfinite(d)) ThrowOverflow();
  return d;
}

}  // namespace

SqliteStatement::SqliteStatement(sqlite3_stmt* stmt,
                                 std::unique_ptr<SqliteCallerRules> rules) noexcept
    : stmt_(stmt), rules_(std::move(rules)) {}

SqliteStatement::~SqliteStatement() {
  // Undoes the caller rules when the statement is destroyed while still entered, before the handle
  // is finalized.
  if (rules_ && rules_->running()) rules_->Leave();
  sqlite3_finalize(stmt_);
}

void SqliteStatement::Check(int rc) {
  if (rc != SQLITE_OK) ThrowEngineError(sqlite3_db_handle(stmt_), sqlite3_sql(stmt_));
}

void SqliteStatement::Bind(int idx, const Variant& v, ColumnType type) {
  sqlite3_stmt* s = stmt_;
  // Null and Empty both bind SQL NULL, whatever the declared type.
  if (v.IsNull() || v.IsEmpty()) return Check(sqlite3_bind_null(s, idx));
  switch (type) {
    case ColumnType::kInt16:
      return Check(sqlite3_bind_int(s, idx, v.ToInt16()));
    case ColumnType::kDouble:
      return Check(sqlite3_bind_double(s, idx, Storable(v.ToDouble())));
    case ColumnType::kBool:
      // True is stored as -1; Value's kBool case counts any nonzero as true, so it reads back as
      // true.
      return Check(sqlite3_bind_int(s, idx, v.ToBool() ? -1 : 0));
    case ColumnType::kDate: {
      // Dates are stored as their FormatDate text; a non-finite date raises the overflow error
      // before formatting.
      const std::string t = FormatDate(Date{Storable(v.ToDate().value)});
      return Check(sqlite3_bind_text(s, idx, t.data(), int(t.size()), SQLITE_TRANSIENT));
    }
    case ColumnType::kText: {
      if (v.type() == VarType::Text)  // the value outlives the step: no copy needed
        return Check(
            sqlite3_bind_text(s, idx, v.text().data(), int(v.text().size()), SQLITE_STATIC));
      // The other text cases use SQLITE_TRANSIENT because `t` is a local that dies on return.
      const std::string t = v.ToText();
      return Check(sqlite3_bind_text(s, idx, t.data(), int(t.size()), SQLITE_TRANSIENT));
    }
    case ColumnType::kAny:
      break;
  }
  switch (v.type()) {
    case VarType::Int16:
    case VarType::Int32:
      // Int16 and Int32 both widen through ToInt32 and bind as 64-bit integers.
      return Check(sqlite3_bind_int64(s, idx, v.ToInt32()));
    case VarType::Bool:
      return Check(sqlite3_bind_int(s, idx, v.boolean() ? -1 : 0));
    case VarType::Double:
      return Check(sqlite3_bind_double(s, idx, Storable(v.dbl())));
    // Any other Variant type binds as its text.
    default: {
      const std::string t = v.ToText();
      return Check(sqlite3_bind_text(s, idx, t.data(), int(t.size()), SQLITE_TRANSIENT));
    }
  }
}

void SqliteStatement::BindInt64(int index, int64_t value) {
  Check(sqlite3_bind_int64(stmt_, index, value));
}

void SqliteStatement::BindDouble(int index, double value) {
  Check(sqlite3_bind_double(stmt_, index, value));
}

void SqliteStatement::BindText(int index, std::string_view value) {
  Check(sqlite3_bind_text(stmt_, index, value.data(), int(value.size()), SQLITE_TRANSIENT));
}

void SqliteStatement::BindNull(int index) {
  Check(sqlite3_bind_null(stmt_, index));
}

void SqliteStatement::BindColumn(int index, Statement& from, int column) {
  // sqlite3_bind_value copies the column's value without conversion, which needs both statements
  // to be SQLite ones.
  auto* other = dynamic_cast<SqliteStatement*>(&from);
  if (!other)
    ThrowError(err::kDatabaseError, kSource,
               "A value of another database engine cannot be copied unchanged.");
  Check(sqlite3_bind_value(stmt_, index, sqlite3_column_value(other->stmt_, column)));
}

bool SqliteStatement::Step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // If ThrowStepError returns without throwing, the engine's last error is raised instead.
  if (rules_) rules_->ThrowStepError(rc, sqlite3_sql(stmt_));
  ThrowEngineError(sqlite3_db_handle(stmt_), sqlite3_sql(stmt_));
}

void SqliteStatement::Reset(bool clear) noexcept {
  // The reset's result is dropped: the step it would report was already raised by Step. With
  // `clear`, every parameter goes back to NULL.
  sqlite3_reset(stmt_);
  if (clear) sqlite3_clear_bindings(stmt_);
}

ColumnInfo SqliteStatement::Column(int i) {
  auto view = [](const char* p) { return p ? std::string_view(p) : std::string_view(); };
  // An expression column has no table, so its origin name is left empty.
  const char* table = sqlite3_column_table_name(stmt_, i);
  return {view(sqlite3_column_name(stmt_, i)),
          table ? view(sqlite3_column_origin_name(stmt_, i)) : std::string_view(), view(table),
          ColumnTypeOfDecl(sqlite3_column_decltype(stmt_, i))};
}

std::string_view SqliteStatement::Text(int i) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
  return p ? std::string_view(p, size_t(sqlite3_column_bytes(stmt_, i))) : std::string_view();
}

Variant SqliteStatement::Value(int i, ColumnType type) {
  sqlite3_stmt* s = stmt_;
  const int storage = sqlite3_column_type(s, i);
  // A stored NULL reads as Null for every declared type.
  if (storage == SQLITE_NULL) return Variant::MakeNull();
  switch (type) {
    case ColumnType::kInt16:
      if (storage == SQLITE_INTEGER) {
        const int64_t v = sqlite3_column_int64(s, i);
        // 16-bit values become Int16; larger ones pass to IntegerValue, so 40000 reads as Int32.
        if (v >= -32768 && v <= 32767) return Variant(int16_t(v));
        return IntegerValue(v);
      }
      break;
    case ColumnType::kDouble:
      if (storage == SQLITE_INTEGER || storage == SQLITE_FLOAT)
        return Variant(sqlite3_column_double(s, i));
      break;
    case ColumnType::kBool:
      if (storage == SQLITE_INTEGER || storage == SQLITE_FLOAT)
        return Variant(sqlite3_column_double(s, i) != 0);
      break;
    case ColumnType::kDate:
      if (storage == SQLITE_TEXT) {
        Variant text = TextValue(s, i);
        Date d;
        if (ParseDate(text.text(), &d)) return Variant(d);
        // Text that does not parse as a date comes back as text rather than failing.
        return text;
      }
      if (storage == SQLITE_FLOAT || storage == SQLITE_INTEGER)
        return Variant(Date{sqlite3_column_double(s, i)});
      break;
    case ColumnType::kText:
    case ColumnType::kAny:
      break;
  }
  // Reached when the declared type cannot shape the stored class, for example text in a kInt16
  // column: the value reads in its storage class, and anything not numeric reads as text.
  switch (storage) {
    case SQLITE_INTEGER:
      return IntegerValue(sqlite3_column_int64(s, i));
    case SQLITE_FLOAT:
      return Variant(sqlite3_column_double(s, i));
    default:
      return TextValue(s, i);
  }
}

void SqliteStatement::Enter() {
  if (rules_) rules_->Enter();
}

void SqliteStatement::Leave() noexcept {
  if (rules_) rules_->Leave();
}

bool SqliteStatement::Entered() const noexcept {
  return rules_ && rules_->running();
}

}  // namespace orv::db
