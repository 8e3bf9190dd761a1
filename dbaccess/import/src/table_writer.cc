#include "orv/import/table_writer.h"

#include <strings.h>

#include <cmath>
#include <functional>
#include <memory>

#include "import_error.h"
#include "orv/db/recordset.h"
#include "orv/db/schema.h"

namespace orv::imp {
namespace {

enum class Kind : uint8_t { kInt16, kInteger, kDouble, kBool, kDate, kText, kAny };

Kind KindOf(std::string_view decl) {
  auto starts = [&](std::string_view p) {
    return decl.size() >= p.size() && strncasecmp(decl.data(), p.data(), p.size()) == 0;
  };
  if (starts("SMALLINT")) return Kind::kInt16;
  if (starts("INT")) return Kind::kInteger;
  if (starts("DOUBLE") || starts("REAL") || starts("FLOAT")) return Kind::kDouble;
  if (starts("BOOL")) return Kind::kBool;
  if (starts("DATE")) return Kind::kDate;
  if (starts("TEXT") || starts("VARCHAR") || starts("CHAR") || starts("MEMO")) return Kind::kText;
  return Kind::kAny;
}

// The value a required column takes for a Null: its declared default, else its type's zero.
Variant DefaultFor(Kind kind, std::string_view literal) {
  if (literal.size() >= 2 && literal.front() == '\'') {
    std::string text;
    for (size_t i = 1; i + 1 < literal.size(); ++i) {
      text += literal[i];
      if (literal[i] == '\'') ++i;
    }
    return Variant(std::move(text));
  }
  if (!literal.empty()) return Variant(ParseNumber(literal));
  switch (kind) {
    case Kind::kText:
      return Variant(std::string());
    case Kind::kDate:
      return Variant(Date{0});
    case Kind::kBool:
      return Variant(false);
    default:
      return Variant(int16_t(0));
  }
}

// `v` converted as the column's type requires; the conversion's own error when it cannot be.
Variant Convert(const Variant& v, Kind kind) {
  // A whole-number column takes a fraction only by rounding it away: refused instead.
  if ((kind == Kind::kInt16 || kind == Kind::kInteger) &&
      (v.type() == VarType::Double || v.type() == VarType::Date) && v.dbl() != std::trunc(v.dbl()))
    ThrowError(6, kImportSource, "a fraction does not fit a whole-number column");
  switch (kind) {
    case Kind::kInt16:
      return v.type() == VarType::Int16 ? v : Variant(v.ToInt16());
    case Kind::kInteger:
      return v.type() == VarType::Int16 || v.type() == VarType::Int32 ? v : Variant(v.ToInt32());
    case Kind::kDouble:
      return v.type() == VarType::Double ? v : Variant(v.ToDouble());
    case Kind::kBool:
      return v.type() == VarType::Bool ? v : Variant(v.ToBool());
    case Kind::kDate:
      return v.type() == VarType::Date ? v : Variant(v.ToDate());
    case Kind::kText:
      return v.type() == VarType::Text ? v : Variant(v.ToText());
    case Kind::kAny:
      return v;
  }
  return v;
}

// The year's definition of a table named by its base name and a year suffix; null for another.
const db::TableDef* DefinitionOf(std::string_view table) {
  for (const db::TableDef& d : db::YearTables()) {
    const std::string_view base = d.base_name;
    if (table.size() > base.size() + 1 &&
        strncasecmp(table.data(), base.data(), base.size()) == 0 && table[base.size()] == '_' &&
        table.find_first_not_of("0123456789_-", base.size()) == std::string_view::npos)
      return &d;
  }
  return nullptr;
}

std::string Shown(const Variant& v) {
  if (v.IsNull()) return "Null";
  if (v.type() == VarType::Text) return "'" + v.text() + "'";
  return v.ToText();
}

// A column's type, default and required flag, as the definitions or a declaration give them.
struct Info {
  std::string name, type, dflt;
  bool notnull;
};

// What a declaration as the import writes it says: "<TYPE ...> [NOT NULL] [DEFAULT <literal>]".
Info Declared(const std::string& name, std::string_view decl) {
  Info i{name, std::string(decl), "", false};
  i.notnull = decl.find("NOT NULL") != std::string_view::npos;
  if (const size_t at = decl.find("DEFAULT "); at != std::string_view::npos)
    i.dflt = std::string(decl.substr(at + 8));
  return i;
}

}  // namespace

struct TableWriter::Impl {
  db::IConnection& cn;
  std::string table;
  std::string select;
  WriteOptions options;
  std::vector<std::string>* fixes;
  struct Target {
    std::string name;
    int field = -1;  // the recordset's field index
    Kind kind = Kind::kAny;
    bool required = false;
    Variant fallback;
  };
  std::vector<Target> targets;  // one per source column
  std::vector<int> key;         // indexes into targets
  db::Recordset rs;

  Impl(db::IConnection& c, std::string t, WriteOptions o, std::vector<std::string>* f)
      : cn(c), table(std::move(t)), select("Select * from " + table), options(o), fixes(f) {}

  std::string KeyText(const std::vector<Variant>& values) const {
    std::string out;
    for (int k : key) {
      if (!out.empty()) out += ", ";
      out += targets[size_t(k)].name + "=" + Shown(values[size_t(k)]);
    }
    return out;
  }

  std::string Where(const std::vector<Variant>& values, int64_t row) const {
    std::string out = "table " + table + ", row " + std::to_string(row);
    if (!key.empty()) out += " (" + KeyText(values) + ")";
    return out;
  }
};

TableWriter::TableWriter(db::IConnection& cn, std::string table,
                         const std::vector<std::string>& columns,
                         std::vector<std::string> key_columns, WriteOptions options,
                         std::vector<std::string>* fixes, const std::vector<std::string>& declared)
    : impl_(std::make_unique<Impl>(cn, std::move(table), options, fixes)) {
  Impl& m = *impl_;
  // The declared types, required flags and defaults of the table's columns.
  std::vector<Info> info;
  const db::TableDef* def = DefinitionOf(m.table);
  for (const std::string& name : db::TableColumns(cn, m.table)) {
    Info i{name, "", "", false};
    const db::ColumnDef* c = nullptr;
    if (def)
      for (const db::ColumnDef& d : def->columns)
        if (strcasecmp(std::string(d.name).c_str(), name.c_str()) == 0) c = &d;
    if (c) {
      i = {name, std::string(c->sql_type), std::string(c->default_value), c->not_null};
    } else {
      for (size_t k = 0; k < columns.size() && k < declared.size(); ++k)
        if (strcasecmp(columns[k].c_str(), name.c_str()) == 0) i = Declared(name, declared[k]);
    }
    info.push_back(std::move(i));
  }
  if (info.empty()) ThrowImport(kMissingColumn, "the year database has no table " + m.table);
  m.rs.Open(m.select, cn);
  for (const std::string& c : columns) {
    Impl::Target t;
    t.name = c;
    for (const Info& i : info)
      if (strcasecmp(i.name.c_str(), c.c_str()) == 0) {
        t.kind = KindOf(i.type);
        t.required = i.notnull;
        t.fallback = DefaultFor(t.kind, i.dflt);
      }
    for (int f = 0; f < m.rs.FieldCount(); ++f)
      if (strcasecmp(m.rs.FieldName(f).c_str(), c.c_str()) == 0) t.field = f;
    if (t.field < 0) ThrowImport(kMissingColumn, "table " + m.table + " has no column " + c);
    m.targets.push_back(std::move(t));
  }
  // A required column without a default that no source column fills could never be written.
  for (const Info& i : info) {
    if (!i.notnull || !i.dflt.empty()) continue;
    bool filled = false;
    for (const auto& t : m.targets)
      filled = filled || strcasecmp(t.name.c_str(), i.name.c_str()) == 0;
    if (!filled) ThrowImport(kMissingColumn, "table " + m.table + " needs a column " + i.name);
  }
  for (const std::string& k : key_columns)
    for (size_t i = 0; i < m.targets.size(); ++i)
      if (strcasecmp(m.targets[i].name.c_str(), k.c_str()) == 0) m.key.push_back(int(i));
}

TableWriter::~TableWriter() = default;

bool TableWriter::Write(const std::vector<Variant>& values, int64_t row_number) {
  Impl& m = *impl_;
  if (values.size() != m.targets.size())
    ThrowImport(kBadArgument, m.Where(values, row_number) + ": " + std::to_string(values.size()) +
                                  " values for " + std::to_string(m.targets.size()) + " columns");
  m.rs.AddNew();
  for (size_t i = 0; i < values.size(); ++i) {
    const Impl::Target& t = m.targets[i];
    const Variant* v = &values[i];
    if (v->IsNull() && t.required) {
      if (!m.options.defaults_for_null)
        ThrowImport(kCannotHold, m.Where(values, row_number) + ", column " + t.name +
                                     ": Null where the year database requires a value "
                                     "(--defaults-for-null stores the column's default)");
      v = &t.fallback;
      if (m.fixes)
        m.fixes->push_back(m.Where(values, row_number) + ", column " + t.name +
                           ": Null stored as " + Shown(t.fallback));
    }
    try {
      m.rs.SetField(t.field, v->IsNull() ? *v : Convert(*v, t.kind));
    } catch (const AutomationError& e) {
      ThrowImport(kCannotHold, m.Where(values, row_number) + ", column " + t.name + ": " +
                                   Shown(*v) + " cannot be stored: " + e.description());
    }
  }
  try {
    m.rs.Update();
  } catch (const AutomationError& e) {
    // A taken key, as the file's engine ("UNIQUE constraint failed") or the server's ("a
    // duplicate value in a key") says it; other refusals share the number.
    const bool duplicate = e.number() == 3022 &&
                           (e.description().find("UNIQUE") != std::string::npos ||
                            e.description().find("duplicate value in a key") != std::string::npos);
    // The failed row stays pending in the recordset: start afresh on the same statement.
    m.rs.Close();
    m.rs.Open(m.select, m.cn);
    if (!duplicate) ThrowImport(e.number(), m.Where(values, row_number) + ": " + e.description());
    if (!m.options.skip_duplicate_keys)
      ThrowImport(kCannotHold, m.Where(values, row_number) +
                                   ": its natural key is already taken by an earlier row "
                                   "(--skip-duplicate-keys leaves such rows out)");
    if (m.fixes)
      m.fixes->push_back(m.Where(values, row_number) + ": left out, its natural key is taken");
    return false;
  }
  return true;
}

}  // namespace orv::imp
