// The emitter for SQLite: the original dialect's meaning in SQLite's SQL. Texts compare and sort
// under COLLATE NOCASE (the year file's columns carry it), truth values are SQLite's numbers, and
// what SQLite lacks is a function each connection registers (dialect/runtime.cc).
#include <string>

#include "emitter.h"
#include "orv/db/sql.h"

namespace orv::db::dialect {
namespace {

class SqliteEmitter final : public Emitter {
 protected:
  // Between brackets (a bracket cannot occur inside) or, when the name holds a bracket, between
  // backquotes.
  std::string Name(std::string_view name) override {
    if (name.find(']') == std::string_view::npos) return "[" + std::string(name) + "]";
    std::string out = "`";
    for (char c : name) {
      if (c == '`') out += '`';
      out += c;
    }
    return out + "`";
  }

  const char* Form(const FunctionForm& f) override { return f.sqlite; }
  bool HasAggregate(const FunctionForm&) override { return true; }

  std::string SortKey(const Expr& e) override {
    if (CarriesCollation(e) || Unwrapped(e).kind == Ex::kNumber) return Value(e);
    return "(" + Value(e) + ") COLLATE NOCASE";
  }

  // SQLite sorts Nulls first when ascending, as the dialect does.
  std::string Direction(const std::string& direction) override {
    return direction.empty() ? std::string() : " " + direction;
  }

  // A column already compares without regard to case (and keeps its index usable); anything
  // else is given the collation.
  std::string Compared(const Expr& left, const Expr& right) override {
    if (CarriesCollation(left) || CarriesCollation(right)) return Value(left);
    return "(" + Value(left) + ") COLLATE NOCASE";
  }

  std::string DialectLike(const Expr& value, const Expr& pattern, bool negated) override {
    return std::string("(") + (negated ? "NOT " : "") + "orv_like(" + Value(value) + ", " +
           Value(pattern) + "))";
  }

  // SQLite's truth values are 1 and 0; the dialect's True is -1.
  std::string AsNumber(const Expr& condition) override { return "(-" + Raw(condition) + ")"; }

  std::string DateLiteral(const std::string& stored) override { return Quote(stored); }

  std::string Collate(const Expr& e) override {
    return "(" + Value(*e.args[0]) + " COLLATE " + Name(e.text) + ")";
  }

  std::string DialectOperator(const std::string& op, const Expr& l, const Expr& r) override {
    if (op == "||") return "(" + Value(l) + " || " + Value(r) + ")";
    const char* fn = op == "&"     ? "orv_concat"
                     : op == "MOD" ? "orv_mod"
                     : op == "^"   ? "orv_pow"
                                   : "orv_idiv";
    return std::string(fn) + "(" + Value(l) + ", " + Value(r) + ")";
  }
};

}  // namespace

std::string EmitSqlite(const Select& query) {
  return SqliteEmitter().Query(query, true);
}

}  // namespace orv::db::dialect
