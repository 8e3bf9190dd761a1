// The texts a front-end gives an ADO recordset to order and pick its rows: Sort ("AM_AccName
// DESC, AM_AccId"), Filter ("AM_AccType = 'Assets' AND AM_OpeningBal > 0") and Find (one clause).
//
// Both work on the rows the recordset already holds; nothing here reaches the engine. Field
// names are resolved once, when the text is read, through the recordset's own lookup (which
// raises the item-not-found error for an unknown name). A text that is not such a criterion is
// the invalid-argument error (3001), as the original data-access library gives it.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "orv/variant.h"

namespace orv::db {

// Orders two field values as the original engine's text columns do: Null first, numbers (and
// dates and booleans) by value, texts without regard to ASCII case ("cash" equals "Cash").
int CompareValues(const Variant& a, const Variant& b);

using FieldLookup = std::function<int(std::string_view name)>;

struct SortKey {
  int field;
  bool descending;
};

// "name [ASC|DESC], ...": names may be bracketed ([AM_AccName]); an empty text sorts nothing.
std::vector<SortKey> ParseSort(std::string_view text, const FieldLookup& lookup);

// A row test: clauses "field op value" with op one of = <> < > <= >= LIKE, joined by AND and OR
// (AND binds first) and grouped by parentheses. Values are 'texts' (a quote doubled inside),
// #dates# (yyyy-mm-dd or m/d/yyyy, as the original dialect writes them), numbers, or Null
// (only with = and <>). LIKE patterns use * or % for any run of characters and match without
// regard to case.
class Criteria {
 public:
  // `single_clause`: Find accepts one clause only, as the original does.
  static Criteria Parse(std::string_view text, const FieldLookup& lookup, bool single_clause);
  bool Matches(const std::vector<Variant>& row) const;

 private:
  struct Node {
    enum Kind : uint8_t { kClause, kAnd, kOr } kind;
    enum Op : uint8_t { kEq, kNe, kLt, kLe, kGt, kGe, kLike } op = kEq;
    int field = -1;
    Variant value;
    int left = -1, right = -1;  // the operands of AND and OR
  };
  bool Eval(int node, const std::vector<Variant>& row) const;
  static bool Test(const Node& n, const Variant& v);

  friend class CriteriaParser;
  std::vector<Node> nodes_;
  int root_ = -1;
};

}  // namespace orv::db
