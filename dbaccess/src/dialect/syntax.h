// The dialect translator's insides: tokens, the syntax tree of a query, the parser that builds it
// and the emitters that write it for each engine. The parser knows both the original dialect and
// the plain SQLite subset the components' callers use; the tree records what was written, and
// each engine's emitter (emitter.h) decides what each node means in that engine's SQL.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orv::db::dialect {

enum class Tok {
  kEnd,
  kName,    // a bare word: keyword or name (text as written)
  kQuoted,  // [name], `name`: always a name (text unquoted)
  kDqText,  // "text": a text in the dialect, a name where only a name may stand
  kText,    // 'text' (text unquoted)
  kNumber,  // 12, 1.5, 1e3
  kDate,    // #4/1/2008# (text = the stored form, YYYY-MM-DD[ HH:MM:SS])
  kParam,   // ?, ?1, :name, @name, $name
  kOp,      // punctuation and operators (text = the operator)
};

struct Token {
  Tok kind = Tok::kEnd;
  std::string text;
  size_t pos = 0;  // 1-based character offset in the query
};

// Splits `sql` into tokens; refuses an unclosed quote, bracket or date literal, and a date
// literal that is no date.
std::vector<Token> Tokenize(std::string_view sql);

// Reads a date literal's inside (#...#) as the dialect does (month/day/year, or year-month-day,
// with an optional time) into the stored form; false when it is no date.
bool DateLiteralToStored(std::string_view inside, std::string& stored);

struct Select;

enum class Ex {
  kNumber,  // text = digits as written
  kText,    // text = the value
  kDate,    // text = the stored form
  kNull,
  kKeyword,   // SQLite's CURRENT_DATE, CURRENT_TIME, CURRENT_TIMESTAMP (text = the word)
  kBool,      // text = "-1" or "0"
  kColumn,    // names = qualifier parts and the name
  kStar,      // names = the qualifier, if any
  kUnary,     // text = "-", "+", "NOT", "~"; args[0]
  kBinary,    // text = the operator as the dialect means it (upper case); args[0], args[1]
  kLike,      // args: value, pattern [, escape]; text = "LIKE" or "GLOB"; negated
  kBetween,   // args: value, low, high; negated
  kInList,    // args: value, items...; negated
  kInSelect,  // args[0] value; query; negated
  kExists,    // query; negated
  kIsNull,    // args[0]; negated
  kIs,        // args: left, right; negated (SQLite's IS / IS NOT)
  kCall,      // text = function name as written; args; distinct; star (count(*))
  kCase,      // args: [operand,] when, then, ..., [else]; has_operand, has_else
  kCast,      // args[0]; text = the type name
  kCollate,   // args[0]; text = the collation
  kSubquery,  // query (a scalar sub-query)
  kParen,     // args[0] (kept so that the output groups as the input did)
};

struct Expr {
  Ex kind;
  size_t pos = 0;
  std::string text;
  std::vector<std::string> names;
  std::vector<std::unique_ptr<Expr>> args;
  std::unique_ptr<Select> query;
  bool negated = false;
  bool distinct = false;
  bool star = false;
  bool has_operand = false;
  bool has_else = false;
};
using ExprPtr = std::unique_ptr<Expr>;

struct Source {
  enum Kind { kTable, kSubquery, kJoin } kind = kTable;
  size_t pos = 0;
  std::vector<std::string> names;  // [schema,] table
  std::string alias;
  std::unique_ptr<Select> query;
  std::unique_ptr<Source> left, right;
  std::string join;  // "INNER JOIN", "LEFT JOIN", "RIGHT JOIN", "CROSS JOIN", "JOIN", ","
  ExprPtr on;
  std::vector<std::string> using_columns;
  bool parenthesized = false;
};

struct ResultColumn {
  ExprPtr expr;
  std::string alias;
};

struct OrderTerm {
  ExprPtr expr;
  std::string direction;  // "", "ASC", "DESC"
};

// One SELECT ... [FROM ...] [WHERE ...] [GROUP BY ...] [HAVING ...].
struct Core {
  size_t pos = 0;
  bool distinct = false;
  bool distinct_row = false;
  ExprPtr top;  // TOP n
  bool top_percent = false;
  std::vector<ResultColumn> columns;
  std::unique_ptr<Source> from;
  ExprPtr where;
  std::vector<ExprPtr> group_by;
  ExprPtr having;
};

struct CommonTable {
  std::string name;
  std::vector<std::string> columns;
  std::unique_ptr<Select> query;
};

struct Select {
  bool recursive = false;
  std::vector<CommonTable> with;
  std::vector<Core> cores;             // the first, then one per compound operator
  std::vector<std::string> compounds;  // "UNION", "UNION ALL", "INTERSECT", "EXCEPT"
  std::vector<OrderTerm> order_by;
  ExprPtr limit, offset;
};

// Parses one read-only query (and an optional trailing semicolon); refuses the rest.
std::unique_ptr<Select> Parse(std::string_view sql);

// Writes `query` in SQLite's SQL, or in PostgreSQL's for a year schema on a server (whose
// helper functions engine/postgres_dialect.cc makes).
std::string EmitSqlite(const Select& query);
std::string EmitPostgres(const Select& query);

// Whether two words are the same without regard to ASCII case, as the dialect's keywords and
// names compare.
inline bool Same(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = char(x - 32);
    if (y >= 'a' && y <= 'z') y = char(y - 32);
    if (x != y) return false;
  }
  return true;
}

// The refused-fragment error: `what` (the construct) at `pos`.
[[noreturn]] void Refuse(std::string_view what, size_t pos);

}  // namespace orv::db::dialect
