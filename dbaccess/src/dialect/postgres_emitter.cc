// The emitter for PostgreSQL: the original dialect's meaning on a year schema of the server.
// Texts are citext there, so a column compares, matches LIKE and sorts without regard to case by
// itself; the text results of the dialect's functions are cast to citext for the same reason. The
// server has a boolean type: a comparison used as a number becomes -1 or 0, a number used as a
// condition is compared with 0. Nulls sort first when ascending, as in the dialect and SQLite.
// What the server lacks is a function of the year's schema (engine/postgres_dialect.cc).
#include <string>

#include "emitter.h"
#include "orv/db/sql.h"

namespace orv::db::dialect {
namespace {

class PostgresEmitter final : public Emitter {
 protected:
  // Quoted, in lower case: the year schema's names are folded, as the server folds unquoted
  // names.
  std::string Name(std::string_view name) override {
    std::string out = "\"";
    for (char c : name) {
      if (c == '"') out += '"';
      out += (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
    }
    return out + "\"";
  }

  const char* Form(const FunctionForm& f) override { return f.postgres; }
  bool HasAggregate(const FunctionForm& f) override { return f.aggregate_on_server; }

  std::string SortKey(const Expr& e) override {
    if (Unwrapped(e).kind == Ex::kText) return "CAST(" + Value(e) + " AS citext)";
    return Value(e);
  }

  std::string Direction(const std::string& direction) override {
    if (direction == "DESC") return " DESC NULLS LAST";
    return direction.empty() ? " NULLS FIRST" : " " + direction + " NULLS FIRST";
  }

  // Compared with a text literal, anything but a column (whose type the literal takes) is made a
  // citext, so that 'a' = 'A' and IIf(..., 'big', ...) = 'BIG' hold as in the dialect: the
  // server would compare a text and a literal with regard to case.
  std::string Compared(const Expr& left, const Expr& right) override {
    const bool text = Unwrapped(left).kind == Ex::kText || Unwrapped(right).kind == Ex::kText;
    if (text && !CarriesCollation(left) && !CarriesCollation(right))
      return "CAST(" + Value(left) + " AS citext)";
    return Value(left);
  }

  // SQLite's name for the file's own schema is the year's schema here.
  std::string TableName(const std::vector<std::string>& names) override {
    if (names.size() == 2 && Same(names[0], "main")) return Name(names[1]);
    return Emitter::TableName(names);
  }

  std::string LikeOperand(const Expr& value) override {
    return "CAST(" + Value(value) + " AS citext)";
  }

  std::string IsOperator(bool negated) override {
    return negated ? " IS DISTINCT FROM " : " IS NOT DISTINCT FROM ";
  }

  std::string DialectLike(const Expr& value, const Expr& pattern, bool negated) override {
    return std::string("(") + (negated ? "NOT " : "") + "orv_like(CAST(" + Value(value) +
           " AS text), CAST(" + Value(pattern) + " AS text)))";
  }

  std::string DateLiteral(const std::string& stored) override {
    return "CAST(" + Quote(stored) + " AS timestamp)";
  }

  std::string Collate(const Expr& e) override {
    if (Same(e.text, "NOCASE")) return "CAST(" + Value(*e.args[0]) + " AS citext)";
    if (Same(e.text, "BINARY")) return "CAST(" + Value(*e.args[0]) + " AS text)";
    Refuse("the collation " + e.text + " on this database engine", e.pos);
  }

  std::string DialectOperator(const std::string& op, const Expr& l, const Expr& r) override {
    if (op == "||") return "CAST((" + Value(l) + " || " + Value(r) + ") AS citext)";
    if (op == "&")
      return "orv_concat(CAST(" + Value(l) + " AS text), CAST(" + Value(r) + " AS text))";
    if (op == "^") return "power(" + Value(l) + ", " + Value(r) + ")";
    return std::string(op == "MOD" ? "orv_mod(" : "orv_idiv(") + Value(l) + ", " + Value(r) + ")";
  }

  std::string AsNumber(const Expr& condition) override {
    return "(-CAST(" + Raw(condition) + " AS integer))";
  }
  std::string AsTruth(const Expr& value) override { return "(" + Raw(value) + " <> 0)"; }

  bool OrdersGroups() override { return true; }

  std::string SubqueryAlias() override { return "orv_q" + std::to_string(++subqueries_); }

 private:
  int subqueries_ = 0;
};

}  // namespace

std::string EmitPostgres(const Select& query) {
  return PostgresEmitter().Query(query, true);
}

}  // namespace orv::db::dialect
