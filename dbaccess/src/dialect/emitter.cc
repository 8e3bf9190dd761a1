// The walk over the syntax tree that the engines' emitters share (see emitter.h).
#include "emitter.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iterator>
#include <string>

#include "orv/db/schema.h"
#include "orv/db/sql.h"

namespace orv::db::dialect {
namespace {

constexpr FunctionForm kFunctions[] = {
#define DIALECT_FUNCTION(name, least, most, sqlite, postgres) \
  {name, least, most, sqlite, postgres, false, false},
#define DIALECT_AGGREGATE(name, least, most, on_server) \
  {name, least, most, nullptr, nullptr, true, on_server},
#include "functions.def"
};

}  // namespace

const Expr& Unwrapped(const Expr& e) {
  const Expr* p = &e;
  while (p->kind == Ex::kParen) p = p->args[0].get();
  return *p;
}

// Expressions whose value is a truth value.
bool IsCondition(const Expr& e) {
  const Expr& u = Unwrapped(e);
  switch (u.kind) {
    case Ex::kLike:
    case Ex::kBetween:
    case Ex::kInList:
    case Ex::kInSelect:
    case Ex::kExists:
    case Ex::kIsNull:
    case Ex::kIs:
      return true;
    case Ex::kUnary:
      return u.text == "NOT";
    case Ex::kBinary:
      return u.text == "AND" || u.text == "OR" || u.text == "=" || u.text == "<>" ||
             u.text == "<" || u.text == "<=" || u.text == ">" || u.text == ">=";
    default:
      return false;
  }
}

// A column carries its own collation (texts are NOCASE in the year database); so does an
// explicit COLLATE.
bool CarriesCollation(const Expr& e) {
  const Expr& u = Unwrapped(e);
  return u.kind == Ex::kColumn || u.kind == Ex::kCollate;
}

const FunctionForm* FunctionTable(size_t& count) {
  count = std::size(kFunctions);
  return kFunctions;
}

namespace {

// The dialect's wildcards: * ? # and [ ... ].
bool HasDialectWildcards(std::string_view pattern) {
  return pattern.find_first_of("*?#[") != std::string_view::npos;
}

// True when a text literal in `e` carries the dialect's wildcards (a pattern built with &).
bool PatternUsesDialect(const Expr& e) {
  if (e.kind == Ex::kText) return HasDialectWildcards(e.text);
  if (e.kind == Ex::kBinary && e.text == "&") return true;
  return std::any_of(e.args.begin(), e.args.end(),
                     [](const ExprPtr& a) { return a && PatternUsesDialect(*a); });
}

// Whether `e` calls an aggregate outside any sub-query of its own (the query then returns one
// row, and has no row order to give).
bool CallsAggregate(const Expr& e) {
  if (e.kind == Ex::kCall)
    for (const FunctionForm& f : kFunctions)
      if (f.aggregate && Same(f.name, e.text) &&
          (e.star || (int(e.args.size()) >= std::max(f.least, 1) && int(e.args.size()) <= f.most)))
        return true;
  return std::any_of(e.args.begin(), e.args.end(),
                     [](const ExprPtr& a) { return a && CallsAggregate(*a); });
}

// The key columns of the year table `table` names (base name, "_", year, "_", year, in any
// case), or none for a table without a unique key or a name that is no year table.
const std::vector<std::string_view>* YearTableKey(std::string_view table) {
  for (const TableDef& t : YearTables()) {
    if (t.unique.empty() || table.size() <= t.base_name.size() + 1 ||
        !Same(table.substr(0, t.base_name.size()), t.base_name) || table[t.base_name.size()] != '_')
      continue;
    // The year suffix: two whole numbers (each perhaps negative) joined by an underscore.
    std::string_view rest = table.substr(t.base_name.size() + 1);
    int numbers = 0;
    while (!rest.empty() && numbers < 2) {
      size_t i = rest.front() == '-' ? 1 : 0;
      const size_t start = i;
      while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') ++i;
      if (i == start) break;
      ++numbers;
      rest.remove_prefix(i);
      if (numbers == 1) {
        if (rest.empty() || rest.front() != '_') break;
        rest.remove_prefix(1);
      }
    }
    if (numbers == 2 && rest.empty()) return &t.unique.front();
  }
  return nullptr;
}

}  // namespace

std::string Emitter::Query(const Select& q, bool outermost) {
  // Rows without an ORDER BY come in the order of the table's key, as the original engine's
  // tables gave them, not in the order they were inserted.
  const std::string keys = outermost ? KeyOrder(q) : std::string();
  std::string out;
  if (!q.with.empty()) {
    out += q.recursive ? "WITH RECURSIVE " : "WITH ";
    for (size_t i = 0; i < q.with.size(); ++i) {
      const CommonTable& cte = q.with[i];
      if (i) out += ", ";
      out += Name(cte.name);
      if (!cte.columns.empty()) {
        out += "(";
        for (size_t k = 0; k < cte.columns.size(); ++k)
          out += (k ? "," : "") + Name(cte.columns[k]);
        out += ")";
      }
      out += " AS (" + Query(*cte.query) + ")";
    }
    out += " ";
  }
  const Core& first = q.cores.front();
  for (size_t i = 1; i < q.cores.size(); ++i)
    if (q.cores[i].top) Refuse("TOP in a compound query", q.cores[i].top->pos);
  if (first.top) {
    if (q.cores.size() > 1) Refuse("TOP in a compound query", first.top->pos);
    if (q.limit) Refuse("TOP together with LIMIT", first.top->pos);
    if (first.top_percent || !q.order_by.empty()) return out + TopWithTies(q, keys);
  }
  out += CoreSql(first);
  for (size_t i = 1; i < q.cores.size(); ++i)
    out += " " + q.compounds[i - 1] + " " + CoreSql(q.cores[i]);
  if (!q.order_by.empty())
    out += " ORDER BY " + OrderList(q, first);
  else if (!keys.empty())
    out += " ORDER BY " + keys;
  else if (outermost && q.cores.size() == 1 && !first.group_by.empty() && OrdersGroups())
    out += " ORDER BY " + GroupOrder(first);
  if (first.top) out += " LIMIT " + first.top->text;
  if (q.limit) {
    out += " LIMIT " + Value(*q.limit);
    if (q.offset) out += " OFFSET " + Value(*q.offset);
  }
  return out;
}

// The key order of a query without ORDER BY that reads one year table with a unique key, as
// "[T].[K1], [T].[K2]" (qualified, so that a result column of the same name cannot stand in
// for the key); empty for any other query. A query that groups, removes duplicates, combines
// selects or names common tables (one may take a year table's name) keeps the engine's order.
std::string Emitter::KeyOrder(const Select& q) {
  if (!q.order_by.empty() || !q.with.empty() || q.cores.size() != 1) return {};
  const Core& c = q.cores.front();
  if (c.distinct || !c.group_by.empty() || !c.from || c.from->kind != Source::kTable ||
      c.from->names.empty() || c.having ||
      std::any_of(c.columns.begin(), c.columns.end(),
                  [](const ResultColumn& r) { return CallsAggregate(*r.expr); }))
    return {};
  const std::vector<std::string_view>* key = YearTableKey(c.from->names.back());
  if (!key) return {};
  std::string qualifier;
  if (!c.from->alias.empty()) {
    qualifier = Name(c.from->alias);
  } else {
    qualifier = TableName(c.from->names);
  }
  std::string out;
  for (size_t i = 0; i < key->size(); ++i)
    out += (i ? ", " : "") + qualifier + "." + Name((*key)[i]);
  return out;
}

// TOP n with ORDER BY returns the first n rows and every row tied with the last of them; TOP n
// PERCENT returns that share of the rows, rounded up. Both are a rank over the query's order.
std::string Emitter::TopWithTies(const Select& q, const std::string& keys) {
  const Core& core = q.cores.front();
  if (core.distinct && !q.order_by.empty()) Refuse("TOP with DISTINCT and ORDER BY", core.top->pos);
  std::string window;
  if (q.order_by.empty()) {
    window = keys.empty() ? "row_number() OVER ()" : "row_number() OVER (ORDER BY " + keys + ")";
  } else {
    window = "rank() OVER (ORDER BY ";
    for (size_t i = 0; i < q.order_by.size(); ++i) {
      const OrderTerm& term = q.order_by[i];
      if (i) window += ", ";
      window += SortKey(WindowKey(core, *term.expr)) + Direction(term.direction);
    }
    window += ")";
  }
  // The rank (and the row count) follow the result columns.
  std::string extra = ", " + window + " AS orv_rank";
  if (core.top_percent) extra += ", count(*) OVER () AS orv_rows";
  const std::string inner = CoreSql(core, extra);
  const std::string& n = core.top->text;
  std::string keep =
      core.top_percent ? "(orv_rank - 1) * 100 < " + n + " * orv_rows" : "orv_rank <= " + n;
  std::string alias = SubqueryAlias();
  if (!alias.empty()) alias = " AS " + alias;
  return "SELECT * FROM (" + inner + ")" + alias + " WHERE " + keep + " ORDER BY orv_rank";
}

// An ORDER BY term as the window's order: a column number or an alias stands for its result
// column's expression.
const Expr& Emitter::WindowKey(const Core& core, const Expr& key) {
  const Expr& u = Unwrapped(key);
  if (u.kind == Ex::kNumber) {
    const size_t n = size_t(std::strtoull(u.text.c_str(), nullptr, 10));
    if (n < 1 || n > core.columns.size() || core.columns[n - 1].expr->kind == Ex::kStar)
      Refuse("TOP with ORDER BY a column number that names no single column", u.pos);
    return *core.columns[n - 1].expr;
  }
  if (u.kind == Ex::kColumn && u.names.size() == 1)
    for (const ResultColumn& c : core.columns)
      if (!c.alias.empty() && Same(c.alias, u.names[0])) return *c.expr;
  return key;
}

// The groups of a grouped query without ORDER BY in the order of their keys, as an engine that
// groups by sorting returns them.
std::string Emitter::GroupOrder(const Core& c) {
  std::string out;
  for (size_t i = 0; i < c.group_by.size(); ++i) {
    const Expr& key = *c.group_by[i];
    out += (i ? ", " : "") + SortKey(key) + Direction("");
  }
  return out;
}

std::string Emitter::CoreSql(const Core& c, std::string_view extra_columns) {
  std::string out = "SELECT ";
  if (c.distinct) out += "DISTINCT ";
  if (c.distinct_row && !c.distinct && c.from && c.from->kind == Source::kJoin)
    Refuse("DISTINCTROW over more than one table", c.pos);
  out += ColumnList(c);
  out += extra_columns;
  if (c.from) out += " FROM " + SourceSql(*c.from);
  if (c.where) out += " WHERE " + Truth(*c.where);
  if (!c.group_by.empty()) {
    out += " GROUP BY ";
    for (size_t i = 0; i < c.group_by.size(); ++i) {
      if (i) out += ", ";
      out += SortKey(*c.group_by[i]);
    }
  }
  if (c.having) out += " HAVING " + Truth(*c.having);
  return out;
}

std::string Emitter::ColumnList(const Core& c) {
  std::string out;
  for (size_t i = 0; i < c.columns.size(); ++i) {
    if (i) out += ", ";
    const Expr& e = *c.columns[i].expr;
    if (e.kind == Ex::kStar) {
      for (const std::string& n : e.names) out += Name(n) + ".";
      out += "*";
      continue;
    }
    out += Value(e);
    if (!c.columns[i].alias.empty()) out += " AS " + Name(c.columns[i].alias);
  }
  return out;
}

std::string Emitter::OrderList(const Select& q, const Core& first) {
  std::string out;
  for (size_t i = 0; i < q.order_by.size(); ++i) {
    const OrderTerm& term = q.order_by[i];
    if (i) out += ", ";
    const Expr& u = Unwrapped(*term.expr);
    const size_t n = u.kind == Ex::kNumber ? size_t(std::strtoull(u.text.c_str(), nullptr, 10)) : 0;
    if (n >= 1 && n <= first.columns.size() && q.cores.size() == 1 &&
        first.columns[n - 1].expr->kind != Ex::kStar) {
      // ORDER BY a column number sorts by that column's expression: written out, it cannot
      // shift with columns a recordset adds, and a text still sorts without regard to case.
      out += SortKey(*first.columns[n - 1].expr);
    } else {
      out += SortKey(*term.expr);
    }
    out += Direction(term.direction);
  }
  return out;
}

std::string Emitter::SourceSql(const Source& s) {
  std::string out;
  std::string alias = s.alias.empty() ? std::string() : Name(s.alias);
  switch (s.kind) {
    case Source::kTable:
      out = TableName(s.names);
      break;
    case Source::kSubquery:
      out = "(" + Query(*s.query) + ")";
      if (alias.empty()) alias = SubqueryAlias();
      break;
    case Source::kJoin:
      out = SourceSql(*s.left);
      out += s.join == "," ? ", " : " " + s.join + " ";
      out += SourceSql(*s.right);
      if (s.on) out += " ON " + Truth(*s.on);
      if (!s.using_columns.empty()) {
        out += " USING (";
        for (size_t i = 0; i < s.using_columns.size(); ++i)
          out += (i ? ", " : "") + Name(s.using_columns[i]);
        out += ")";
      }
      if (s.parenthesized) out = "(" + out + ")";
      break;
  }
  if (!alias.empty()) out += " AS " + alias;
  return out;
}

std::string Emitter::Call(const Expr& e) {
  const int n = int(e.args.size());
  bool named = false;
  bool elsewhere = false;  // the function exists, but not on this engine
  for (const FunctionForm& f : kFunctions) {
    if (!Same(f.name, e.text)) continue;
    named = true;
    if (f.aggregate) {
      if (e.star ? !Same(f.name, "Count") : (n < f.least || n > f.most || n == 0)) continue;
      if (!HasAggregate(f)) {
        elsewhere = true;
        continue;
      }
      std::string out = std::string(f.name) + "(";
      if (e.star) return out + "*)";
      if (e.distinct) out += "DISTINCT ";
      for (int i = 0; i < n; ++i) out += (i ? ", " : "") + Value(*e.args[size_t(i)]);
      return out + ")";
    }
    if (e.star || e.distinct || n < f.least || n > f.most) continue;
    const char* form = Form(f);
    if (!form) {
      elsewhere = true;
      continue;
    }
    std::string out;
    for (const char* p = form; *p; ++p) {
      if (*p == '$' && p[1] == '*') {
        for (int i = 0; i < n; ++i) out += (i ? ", " : "") + Value(*e.args[size_t(i)]);
        ++p;
      } else if ((*p == '$' || *p == '@') && p[1] >= '1' && p[1] <= '9') {
        const Expr& arg = *e.args[size_t(p[1] - '1')];
        out += *p == '@' ? Truth(arg) : Value(arg);
        ++p;
      } else {
        out += *p;
      }
    }
    return out;
  }
  if (elsewhere)
    Refuse("the function " + e.text + " with " + std::to_string(n) + " argument" +
               (n == 1 ? "" : "s") + " on this database engine",
           e.pos);
  if (named)
    Refuse("the function " + e.text + " with " + std::to_string(n) + " argument" +
               (n == 1 ? "" : "s") +
               (e.star       ? " (*)"
                : e.distinct ? " (DISTINCT)"
                             : ""),
           e.pos);
  Refuse("the function " + e.text, e.pos);
}

std::string Emitter::TableName(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) out += (i ? "." : "") + Name(names[i]);
  return out;
}

std::string SqlLikePattern(std::string_view pattern, bool& escaped) {
  std::string like;
  escaped = false;
  for (char c : pattern) {
    if (c == '*') {
      like += '%';
    } else if (c == '?') {
      like += '_';
    } else if (c == '%' || c == '_' || c == '\\') {
      like += '\\';
      like += c;
      escaped = true;
    } else {
      like += c;
    }
  }
  return like;
}

std::string Emitter::Like(const Expr& e) {
  const Expr& value = *e.args[0];
  const Expr& pattern = *e.args[1];
  const std::string no = e.negated ? "NOT " : "";
  // The engine's own forms: GLOB, an ESCAPE clause, or a pattern written with % and _ alone.
  if (e.text == "GLOB" || e.args.size() > 2 || !PatternUsesDialect(pattern)) {
    std::string out = "(" + LikeOperand(value) + " " + no + e.text + " " + Value(pattern);
    if (e.args.size() > 2) out += " ESCAPE " + Value(*e.args[2]);
    return out + ")";
  }
  // A literal pattern with * and ? alone is SQL's LIKE (which can use an index); % and _ are
  // literal characters in the dialect's patterns.
  if (pattern.kind == Ex::kText && pattern.text.find_first_of("#[") == std::string::npos) {
    bool escaped = false;
    const std::string like = SqlLikePattern(pattern.text, escaped);
    return "(" + LikeOperand(value) + " " + no + "LIKE " + Quote(like) +
           (escaped ? " ESCAPE '\\'" : "") + ")";
  }
  return DialectLike(value, pattern, e.negated);
}

std::string Emitter::Value(const Expr& e) {
  if (e.kind == Ex::kParen) return "(" + Value(*e.args[0]) + ")";
  if (IsCondition(e)) return AsNumber(e);
  return Raw(e);
}

std::string Emitter::Truth(const Expr& e) {
  if (e.kind == Ex::kParen) return "(" + Truth(*e.args[0]) + ")";
  if (IsCondition(e)) return Raw(e);
  return AsTruth(e);
}

std::string Emitter::Raw(const Expr& e) {
  switch (e.kind) {
    case Ex::kNumber:
      return e.text;
    case Ex::kText:
      return Quote(e.text);
    case Ex::kDate:
      return DateLiteral(e.text);
    case Ex::kNull:
      return "NULL";
    case Ex::kKeyword:
      return e.text;
    case Ex::kBool:
      return e.text;
    case Ex::kColumn: {
      std::string out;
      for (size_t i = 0; i < e.names.size(); ++i) out += (i ? "." : "") + Name(e.names[i]);
      return out;
    }
    case Ex::kStar:
      Refuse("* outside the list of result columns", e.pos);
    case Ex::kUnary:
      if (e.text == "NOT") return "(NOT " + Truth(*e.args[0]) + ")";
      return "(" + e.text + Value(*e.args[0]) + ")";
    case Ex::kBinary:
      return Binary(e);
    case Ex::kLike:
      return Like(e);
    case Ex::kBetween:
      return "(" + Compared(*e.args[0], *e.args[1]) + (e.negated ? " NOT" : "") + " BETWEEN " +
             Value(*e.args[1]) + " AND " + Value(*e.args[2]) + ")";
    case Ex::kInList: {
      std::string out = "(" + Compared(*e.args[0], e.args.size() > 1 ? *e.args[1] : *e.args[0]) +
                        (e.negated ? " NOT" : "") + " IN (";
      for (size_t i = 1; i < e.args.size(); ++i) out += (i > 1 ? ", " : "") + Value(*e.args[i]);
      return out + "))";
    }
    case Ex::kInSelect:
      return "(" + Value(*e.args[0]) + (e.negated ? " NOT" : "") + " IN (" + Query(*e.query) + "))";
    case Ex::kExists:
      return std::string("(") + (e.negated ? "NOT " : "") + "EXISTS (" + Query(*e.query) + "))";
    case Ex::kIsNull:
      return "(" + Value(*e.args[0]) + (e.negated ? " IS NOT NULL)" : " IS NULL)");
    case Ex::kIs:
      return "(" + Value(*e.args[0]) + IsOperator(e.negated) + Value(*e.args[1]) + ")";
    case Ex::kCall:
      return Call(e);
    case Ex::kCase: {
      std::string out = "(CASE";
      size_t i = 0;
      if (e.has_operand) out += " " + Value(*e.args[i++]);
      const size_t end = e.args.size() - (e.has_else ? 1 : 0);
      for (; i + 1 < end; i += 2)
        out += " WHEN " + (e.has_operand ? Value(*e.args[i]) : Truth(*e.args[i])) + " THEN " +
               Value(*e.args[i + 1]);
      if (e.has_else) out += " ELSE " + Value(*e.args.back());
      return out + " END)";
    }
    case Ex::kCast:
      return "CAST(" + Value(*e.args[0]) + " AS " + e.text + ")";
    case Ex::kCollate:
      return Collate(e);
    case Ex::kSubquery:
      return "(" + Query(*e.query) + ")";
    case Ex::kParen:
      return "(" + Raw(*e.args[0]) + ")";
  }
  Refuse("an expression", e.pos);
}

std::string Emitter::Binary(const Expr& e) {
  const Expr& l = *e.args[0];
  const Expr& r = *e.args[1];
  const std::string& op = e.text;
  if (op == "AND" || op == "OR") return "(" + Truth(l) + " " + op + " " + Truth(r) + ")";
  if (op == "=" || op == "<>" || op == "<" || op == "<=" || op == ">" || op == ">=") {
    // A truth value compared with True or False: the dialect's True is -1, SQL's 1 (or true),
    // so the comparison is written as the condition itself (or its negation).
    const Expr& ul = Unwrapped(l);
    const Expr& ur = Unwrapped(r);
    if ((op == "=" || op == "<>") && (ul.kind == Ex::kBool || ur.kind == Ex::kBool)) {
      const Expr& flag = ul.kind == Ex::kBool ? ul : ur;
      const Expr& other = ul.kind == Ex::kBool ? r : l;
      if (IsCondition(other)) {
        const bool keep = (flag.text == "-1") == (op == "=");
        return keep ? "(" + Truth(other) + ")" : "(NOT " + Truth(other) + ")";
      }
    }
    return "(" + Compared(l, r) + " " + op + " " + Value(r) + ")";
  }
  if (op == "&" || op == "MOD" || op == "\\" || op == "^") return DialectOperator(op, l, r);
  if (op == "+" && (Unwrapped(l).kind == Ex::kText || Unwrapped(r).kind == Ex::kText))
    return DialectOperator("||", l, r);
  return "(" + Value(l) + " " + op + " " + Value(r) + ")";
}

}  // namespace orv::db::dialect
