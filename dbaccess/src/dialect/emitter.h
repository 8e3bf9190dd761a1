// The walk over a query's syntax tree that every engine's emitter shares. It writes the query's
// structure (WITH, compound selects, joins, TOP, the key order of a bare year table, ORDER BY a
// column number) once; what an engine writes its own way (names, case-free comparison and
// order, the dialect's Like, truth values, operators with no SQL counterpart, the functions of
// functions.def) is asked of the engine's emitter through the virtual members. Every operator
// is written inside parentheses, so that the two dialects' different orders of operators cannot
// regroup anything.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "syntax.h"

namespace orv::db::dialect {

// One line of functions.def.
struct FunctionForm {
  std::string_view name;
  int least;
  int most;
  const char* sqlite;    // nullptr for an aggregate
  const char* postgres;  // nullptr for an aggregate, or a function the server lacks
  bool aggregate;
  bool aggregate_on_server;
};

// The lines of functions.def, in its order.
const FunctionForm* FunctionTable(size_t& count);

const Expr& Unwrapped(const Expr& e);
// Whether `e` (inside its parentheses) is a truth value: a comparison, Like, Between, In,
// Exists, Is [Not] Null, And, Or, Not.
bool IsCondition(const Expr& e);
// Whether `e` carries its own collation: a column (the year's texts compare without regard to
// case on either engine) or an explicit COLLATE.
bool CarriesCollation(const Expr& e);

class Emitter {
 public:
  virtual ~Emitter() = default;
  // `outermost`: the statement itself, whose rows the caller reads in order (not a sub-query or
  // a common table).
  std::string Query(const Select& q, bool outermost = false);

 protected:
  // A name as the engine reads it whatever it holds.
  virtual std::string Name(std::string_view name) = 0;
  // A table's name with its schema, if written.
  virtual std::string TableName(const std::vector<std::string>& names);
  // The form of a function for this engine (nullptr when the engine lacks it), and whether an
  // aggregate is available.
  virtual const char* Form(const FunctionForm& f) = 0;
  virtual bool HasAggregate(const FunctionForm& f) = 0;
  // A sort or group key: compared without regard to case like every text of the dialect.
  virtual std::string SortKey(const Expr& e) = 0;
  // The direction of an ORDER BY term ("", "ASC", "DESC"), with where Nulls go (first when
  // ascending, as the original engine sorts them).
  virtual std::string Direction(const std::string& direction) = 0;
  // The left operand of a comparison with `right`: texts compare without regard to case.
  virtual std::string Compared(const Expr& left, const Expr& right) = 0;
  // Like with the dialect's wildcards in its pattern (GLOB, ESCAPE and plain % _ patterns are
  // written by the walk).
  virtual std::string DialectLike(const Expr& value, const Expr& pattern, bool negated) = 0;
  // A date literal (text = the stored form), an explicit COLLATE.
  virtual std::string DateLiteral(const std::string& stored) = 0;
  virtual std::string Collate(const Expr& e) = 0;
  // &, Mod, \ and ^, which have no operator of the same meaning in SQL, and || for + with a
  // text operand.
  virtual std::string DialectOperator(const std::string& op, const Expr& l, const Expr& r) = 0;
  // A truth value where a number is wanted, and a number where a truth value is wanted. SQLite
  // reads both as numbers; a server with a boolean type converts (True is -1 in the dialect).
  virtual std::string AsNumber(const Expr& condition) { return Raw(condition); }
  virtual std::string AsTruth(const Expr& value) { return Raw(value); }
  // Whether a grouped query without ORDER BY is given the order of its groups (an engine that may
  // group by hashing returns them in any order; SQLite groups by sorting).
  virtual bool OrdersGroups() { return false; }
  // An alias for a sub-query in FROM that has none (some engines require one); empty for none.
  virtual std::string SubqueryAlias() { return {}; }
  // The left operand of LIKE (SQLite compares any value as text; a server wants a text).
  virtual std::string LikeOperand(const Expr& value) { return Value(value); }
  // SQLite's IS / IS NOT: equality that treats two Nulls as equal.
  virtual std::string IsOperator(bool negated) { return negated ? " IS NOT " : " IS "; }

  // `e` as a value, and as a truth value (WHERE, ON, HAVING, And, Or, Not, CASE WHEN).
  std::string Value(const Expr& e);
  std::string Truth(const Expr& e);
  // `e` as written, its own kind of value.
  std::string Raw(const Expr& e);

 private:
  std::string KeyOrder(const Select& q);
  std::string TopWithTies(const Select& q, const std::string& keys);
  const Expr& WindowKey(const Core& core, const Expr& key);
  std::string GroupOrder(const Core& c);
  std::string CoreSql(const Core& c, std::string_view extra_columns = {});
  std::string ColumnList(const Core& c);
  std::string OrderList(const Select& q, const Core& first);
  std::string SourceSql(const Source& s);
  std::string Call(const Expr& e);
  std::string Like(const Expr& e);
  std::string Binary(const Expr& e);
};

// The text of a Like pattern with * and ? alone as SQL's LIKE pattern (% and _ for them, the
// SQL wildcards escaped with \); `escaped` tells whether an ESCAPE clause is needed.
std::string SqlLikePattern(std::string_view pattern, bool& escaped);

}  // namespace orv::db::dialect
