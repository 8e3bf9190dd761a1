// The recursive-descent parser. One function per level of the expression grammar, from the
// loosest binding (OR) to the tightest (a primary with its COLLATE suffix). The levels merge the
// dialect's order (^, unary minus, * and /, \, Mod, + and -, &, comparisons, Not, And, Or) with
// SQLite's operators that a plain query may use (||, %, IS, GLOB, CASE, CAST, COLLATE).
#include <algorithm>
#include <array>

#include "engine_error.h"
#include "syntax.h"

namespace orv::db::dialect {

// Throws through ThrowDb and never returns, which lets callers such as Primary end a switch case
// with it; pos is the offending token's position in the query text.
[[noreturn]] void Refuse(std::string_view what, size_t pos) {
  ThrowDb(err::kUnsafeSqlFragment,
          "Not supported in a query: " + std::string(what) + " at position " + std::to_string(pos));
}

namespace {

// Uppercases ASCII letters only; operators such as LIKE and reserved words in messages are stored
// in this one spelling.
std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return out;
}

// Words that cannot stand bare for a name or an alias.
constexpr std::string_view kReserved[] = {
    "ALL",    "AND",     "AS",     "ASC",    "BETWEEN",   "BY",          "CASE",
    "CAST",   "COLLATE", "CROSS",  "DESC",   "DISTINCT",  "DISTINCTROW", "ELSE",
    "END",    "ESCAPE",  "EXCEPT", "EXISTS", "FROM",      "FULL",        "GLOB",
    "GROUP",  "HAVING",  "IN",     "INNER",  "INTERSECT", "INTO",        "IS",
    "JOIN",   "LEFT",    "LIKE",   "LIMIT",  "MOD",       "NATURAL",     "NOT",
    "NULL",   "OFFSET",  "ON",     "OR",     "ORDER",     "OUTER",       "RIGHT",
    "SELECT", "THEN",    "TOP",    "UNION",  "USING",     "WHEN",        "WHERE",
    "WITH",   "EQV",     "IMP",    "XOR",    "PIVOT",     "TRANSFORM",   "PARAMETERS"};

// The length bounds match the shortest entries ("AS", "IN") and the longest ("DISTINCTROW", 11
// letters), so other words skip the scan.
bool IsReserved(std::string_view word) {
  if (word.size() < 2 || word.size() > 11) return false;
  return std::any_of(std::begin(kReserved), std::end(kReserved),
                     [&](std::string_view r) { return Same(word, r); });
}

// The deepest nesting of expressions and sub-queries accepted: far beyond any real query, and
// well inside the stack.
constexpr int kMaxDepth = 200;

// Holds the token list, a cursor into it and the current nesting depth; every grammar method reads
// from the cursor and leaves it on the first token it did not use.
class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : t_(std::move(tokens)) {}

  // Known non-query verbs are refused by name first so the message says what was found; then
  // exactly one query is parsed and only semicolons may follow it. A leading "(" passes the check
  // here and is refused in CoreSelect.
  std::unique_ptr<Select> Statement() {
    const Token& first = Peek();
    if (first.kind == Tok::kName) {
      static constexpr std::array<std::pair<const char*, const char*>, 14> kRefused = {{
          {"INSERT", "a write statement (INSERT)"},
          {"UPDATE", "a write statement (UPDATE)"},
          {"DELETE", "a write statement (DELETE)"},
          {"REPLACE", "a write statement (REPLACE)"},
          {"CREATE", "a definition statement (CREATE)"},
          {"DROP", "a definition statement (DROP)"},
          {"ALTER", "a definition statement (ALTER)"},
          {"TRANSFORM", "a crosstab query (TRANSFORM ... PIVOT)"},
          {"PARAMETERS", "a parameter query (PARAMETERS)"},
          {"PRAGMA", "a PRAGMA"},
          {"ATTACH", "ATTACH"},
          {"DETACH", "DETACH"},
          {"VALUES", "a VALUES statement"},
          {"EXECUTE", "a procedure call (EXECUTE)"},
      }};
      for (const auto& [word, what] : kRefused)
        if (Same(first.text, word)) Refuse(what, first.pos);
    }
    if (!IsWord("SELECT") && !IsWord("WITH") && !IsOp("("))
      Refuse(Peek().kind == Tok::kEnd ? std::string("an empty query")
                                      : "a statement that is not a SELECT (" + Show(Peek()) + ")",
             Peek().pos);
    auto query = Query();
    while (IsOp(";")) Next();
    if (Peek().kind != Tok::kEnd) Refuse("text after the query (" + Show(Peek()) + ")", Peek().pos);
    return query;
  }

 private:
  // Tokens --------------------------------------------------------------------------------------

  const Token& Peek(size_t ahead = 0) const { return t_[std::min(i_ + ahead, t_.size() - 1)]; }
  // Peek clamps to the last token and Next never moves past it, so once the cursor reaches the end
  // every further read returns that same token.
  const Token& Next() {
    const Token& t = t_[i_];
    if (i_ + 1 < t_.size()) ++i_;
    return t;
  }
  bool IsWord(std::string_view w, size_t ahead = 0) const {
    const Token& t = Peek(ahead);
    return t.kind == Tok::kName && Same(t.text, w);
  }
  bool IsOp(std::string_view op, size_t ahead = 0) const {
    const Token& t = Peek(ahead);
    return t.kind == Tok::kOp && t.text == op;
  }
  bool EatWord(std::string_view w) {
    if (!IsWord(w)) return false;
    Next();
    return true;
  }
  bool EatOp(std::string_view op) {
    if (!IsOp(op)) return false;
    Next();
    return true;
  }
  // Renders a token for error messages, cutting its text to 40 characters and showing its kind by
  // the quotes or brackets it had.
  static std::string Show(const Token& t) {
    switch (t.kind) {
      case Tok::kEnd:
        return "the end of the query";
      case Tok::kText:
        return "'" + t.text.substr(0, 40) + "'";
      case Tok::kDqText:
        return "\"" + t.text.substr(0, 40) + "\"";
      case Tok::kQuoted:
        return "[" + t.text.substr(0, 40) + "]";
      case Tok::kDate:
        return "a date literal";
      default:
        return "'" + t.text.substr(0, 40) + "'";
    }
  }
  [[noreturn]] void Expected(std::string_view what) {
    Refuse("expected " + std::string(what) + ", found " + Show(Peek()), Peek().pos);
  }
  void WantWord(std::string_view w) {
    if (!EatWord(w)) Expected(w);
  }
  void WantOp(std::string_view op) {
    if (!EatOp(op)) Expected("'" + std::string(op) + "'");
  }

  // Counts nesting on each recursive entry and refuses once past kMaxDepth; the destructor undoes
  // the count on every return, so only the live chain of calls adds up.
  struct Depth {
    explicit Depth(Parser& p) : p_(p) {
      if (++p_.depth_ > kMaxDepth) Refuse("a query nested too deeply", p_.Peek().pos);
    }
    ~Depth() { --p_.depth_; }
    Parser& p_;
  };

  // A name: a bare word that is no keyword, or a bracketed one. A double-quoted text stands for a
  // name only where nothing but a name may stand (`allow_dq`).
  bool AtName(bool allow_dq = false) const {
    // A bracketed name is accepted even when its text is a reserved word.
    const Token& t = Peek();
    return t.kind == Tok::kQuoted || (t.kind == Tok::kName && !IsReserved(t.text)) ||
           (allow_dq && t.kind == Tok::kDqText);
  }
  std::string Name(std::string_view what, bool allow_dq = false) {
    if (!AtName(allow_dq)) Expected(what);
    return Next().text;
  }

  // Queries -------------------------------------------------------------------------------------

  std::unique_ptr<Select> Query() {
    // One query: an optional WITH list, one or more cores joined by compound operators, then ORDER
    // BY and LIMIT that apply to the whole compound; compounds ends up one entry shorter than
    // cores.
    Depth depth(*this);
    auto q = std::make_unique<Select>();
    if (EatWord("WITH")) {
      q->recursive = EatWord("RECURSIVE");
      do {
        CommonTable cte;
        cte.name = Name("a table name", true);
        if (EatOp("(")) {
          do cte.columns.push_back(Name("a column name", true));
          while (EatOp(","));
          WantOp(")");
        }
        WantWord("AS");
        WantOp("(");
        // Each common table's body is a full query, so it may have its own WITH, compounds and
        // ORDER BY.
        cte.query = Query();
        WantOp(")");
        q->with.push_back(std::move(cte));
      } while (EatOp(","));
    }
    q->cores.push_back(CoreSelect());
    for (;;) {
      std::string op;
      if (EatWord("UNION")) {
        op = EatWord("ALL") ? "UNION ALL" : "UNION";
      } else if (EatWord("INTERSECT")) {
        op = "INTERSECT";
      } else if (EatWord("EXCEPT")) {
        op = "EXCEPT";
      } else {
        break;
      }
      q->compounds.push_back(op);
      q->cores.push_back(CoreSelect());
    }
    if (EatWord("ORDER")) {
      WantWord("BY");
      do {
        OrderTerm term;
        term.expr = Expression();
        if (EatWord("ASC"))
          term.direction = "ASC";
        else if (EatWord("DESC"))
          term.direction = "DESC";
        // A NULLS FIRST/LAST clause is refused rather than skipped.
        if (IsWord("NULLS")) Refuse("NULLS FIRST/LAST", Peek().pos);
        q->order_by.push_back(std::move(term));
      } while (EatOp(","));
    }
    if (EatWord("LIMIT")) {
      q->limit = Expression();
      // Both spellings store skip and count alike: "LIMIT 10, 5" and "LIMIT 5 OFFSET 10" both give
      // offset 10 and limit 5.
      if (EatWord("OFFSET")) {
        q->offset = Expression();
      } else if (EatOp(",")) {
        // LIMIT skip, count
        q->offset = std::move(q->limit);
        q->limit = Expression();
      }
    }
    return q;
  }

  Core CoreSelect() {
    Core c;
    c.pos = Peek().pos;
    if (IsOp("(")) {
      // A parenthesized SELECT as a compound's member is SQLite-invalid; say so plainly.
      Refuse("a parenthesized SELECT in a compound query", Peek().pos);
    }
    WantWord("SELECT");
    // The modifiers may come in any order and repeat; ALL is accepted and dropped. TOP needs a
    // number token right after it, and its node takes the position of TOP itself.
    for (;;) {
      if (EatWord("DISTINCT")) {
        c.distinct = true;
      } else if (EatWord("DISTINCTROW")) {
        c.distinct_row = true;
      } else if (EatWord("ALL")) {
      } else if (IsWord("TOP")) {
        const size_t pos = Next().pos;
        if (Peek().kind != Tok::kNumber) Refuse("TOP without a number", pos);
        c.top = Leaf(Ex::kNumber, Next());
        c.top->pos = pos;
        c.top_percent = EatWord("PERCENT");
      } else {
        break;
      }
    }
    do {
      ResultColumn col;
      if (IsOp("*")) {
        auto star = std::make_unique<Expr>();
        star->kind = Ex::kStar;
        star->pos = Next().pos;
        col.expr = std::move(star);
      } else {
        col.expr = Expression();
        // A qualified star such as t.* comes back from Expression as a star node and takes no
        // alias.
        if (col.expr->kind == Ex::kStar) {
          // t.* takes no alias
        } else if (EatWord("AS")) {
          col.alias = Name("an alias", true);
          if (col.alias.empty()) Refuse("an empty alias", Peek().pos);
        } else if (AtName() || Peek().kind == Tok::kDqText) {
          col.alias = Next().text;
        }
      }
      c.columns.push_back(std::move(col));
    } while (EatOp(","));
    if (IsWord("INTO")) Refuse("an action query (SELECT ... INTO)", Peek().pos);
    if (EatWord("FROM")) {
      c.from = JoinChain();
      // Comma-separated sources become a left-deep chain of join nodes with join "," and no
      // condition: "a, b, c" gives ((a, b), c).
      while (IsOp(",")) {
        const size_t pos = Next().pos;
        auto join = std::make_unique<Source>();
        join->kind = Source::kJoin;
        join->pos = pos;
        join->join = ",";
        join->left = std::move(c.from);
        join->right = JoinChain();
        c.from = std::move(join);
      }
    }
    // Clauses are read only in this order; a WHERE after GROUP BY is left unread and then refused
    // as unexpected text by whichever caller meets it.
    if (EatWord("WHERE")) c.where = Expression();
    if (EatWord("GROUP")) {
      WantWord("BY");
      do c.group_by.push_back(Expression());
      while (EatOp(","));
    }
    if (EatWord("HAVING")) c.having = Expression();
    if (IsWord("WINDOW")) Refuse("WINDOW", Peek().pos);
    return c;
  }

  // source { join source [ON expr | USING (names)] }
  std::unique_ptr<Source> JoinChain() {
    // Builds a left-deep tree: "a JOIN b JOIN c" gives ((a JOIN b) JOIN c). INNER, LEFT, RIGHT and
    // FULL need ON or USING, CROSS JOIN and bare JOIN may have neither, and OUTER is optional
    // after LEFT, RIGHT and FULL.
    Depth depth(*this);
    auto left = SingleSource();
    for (;;) {
      const size_t pos = Peek().pos;
      std::string join;
      if (IsWord("NATURAL")) Refuse("NATURAL JOIN", pos);
      if (EatWord("INNER")) {
        join = "INNER JOIN";
      } else if (EatWord("LEFT")) {
        EatWord("OUTER");
        join = "LEFT JOIN";
      } else if (EatWord("RIGHT")) {
        EatWord("OUTER");
        join = "RIGHT JOIN";
      } else if (EatWord("FULL")) {
        EatWord("OUTER");
        join = "FULL JOIN";
      } else if (EatWord("CROSS")) {
        join = "CROSS JOIN";
      } else if (IsWord("JOIN")) {
        join = "JOIN";
      } else {
        return left;
      }
      // Every join form must be followed by the word JOIN; for a bare JOIN this consumes it.
      WantWord("JOIN");
      auto node = std::make_unique<Source>();
      node->kind = Source::kJoin;
      node->pos = pos;
      node->join = join;
      node->left = std::move(left);
      node->right = SingleSource();
      if (EatWord("ON")) {
        node->on = Expression();
      } else if (EatWord("USING")) {
        WantOp("(");
        do node->using_columns.push_back(Name("a column name", true));
        while (EatOp(","));
        WantOp(")");
      } else if (join != "CROSS JOIN" && join != "JOIN") {
        Expected("ON");
      }
      left = std::move(node);
    }
  }

  std::unique_ptr<Source> SingleSource() {
    auto s = std::make_unique<Source>();
    s->pos = Peek().pos;
    // After "(" a SELECT or WITH starts a subquery; anything else is a parenthesized join chain,
    // which takes an alias only when it holds a single source.
    if (EatOp("(")) {
      if (IsWord("SELECT") || IsWord("WITH")) {
        s->kind = Source::kSubquery;
        s->query = Query();
        WantOp(")");
      } else {
        s = JoinChain();
        WantOp(")");
        s->parenthesized = true;
        if (s->kind != Source::kJoin) Alias(*s);
        return s;
      }
    } else {
      s->kind = Source::kTable;
      s->names.push_back(Name("a table name", true));
      // Allows a two-part name such as schema.table; a third part is not read here.
      if (EatOp(".")) s->names.push_back(Name("a table name", true));
    }
    if (IsWord("IN") && s->kind == Source::kTable)
      Refuse("a table in another database (IN)", Peek().pos);
    Alias(*s);
    if (IsWord("INDEXED")) Refuse("INDEXED BY", Peek().pos);
    return s;
  }

  // The bare form takes no double-quoted text and no reserved word, so in "FROM t LEFT JOIN u"
  // LEFT is not read as an alias.
  void Alias(Source& s) {
    if (EatWord("AS"))
      s.alias = Name("an alias", true);
    else if (AtName())
      s.alias = Next().text;
  }

  // Expressions ---------------------------------------------------------------------------------

  ExprPtr Leaf(Ex kind, const Token& t) {
    // Copies the token's text and position into a childless node.
    auto e = std::make_unique<Expr>();
    e->kind = kind;
    e->pos = t.pos;
    e->text = t.text;
    return e;
  }
  static ExprPtr Node(Ex kind, size_t pos, std::string text, std::vector<ExprPtr> args) {
    auto e = std::make_unique<Expr>();
    e->kind = kind;
    e->pos = pos;
    e->text = std::move(text);
    e->args = std::move(args);
    return e;
  }
  // Null b and c are left out, so a LIKE without ESCAPE has two arguments and one with it three.
  static std::vector<ExprPtr> Args(ExprPtr a, ExprPtr b = nullptr, ExprPtr c = nullptr) {
    std::vector<ExprPtr> v;
    v.push_back(std::move(a));
    if (b) v.push_back(std::move(b));
    if (c) v.push_back(std::move(c));
    return v;
  }

  // Entry point for a full expression; the depth guard here counts every nested expression, list
  // item and call argument.
  ExprPtr Expression() {
    Depth depth(*this);
    return Or();
  }

  // The loosest level; XOR, EQV and IMP are refused where they would join two operands.
  ExprPtr Or() {
    auto left = And();
    for (;;) {
      for (std::string_view w : {"XOR", "EQV", "IMP"})
        if (IsWord(w)) Refuse("the operator " + std::string(w), Peek().pos);
      if (!IsWord("OR")) return left;
      const size_t pos = Next().pos;
      left = Node(Ex::kBinary, pos, "OR", Args(std::move(left), And()));
    }
  }

  ExprPtr And() {
    auto left = Not();
    while (IsWord("AND")) {
      const size_t pos = Next().pos;
      left = Node(Ex::kBinary, pos, "AND", Args(std::move(left), Not()));
    }
    return left;
  }

  // NOT recurses on itself so "NOT NOT x" nests; that recursion bypasses Expression, hence its own
  // depth guard.
  ExprPtr Not() {
    if (IsWord("NOT")) {
      Depth depth(*this);
      const size_t pos = Next().pos;
      return Node(Ex::kUnary, pos, "NOT", Args(Not()));
    }
    return Comparison();
  }

  // Comparisons chain left to right ("a = b = c" is (a = b) = c) and take their operands from
  // Concat, so "a & b = c" groups the & first.
  ExprPtr Comparison() {
    auto left = Concat();
    for (;;) {
      const Token& t = Peek();
      const size_t pos = t.pos;
      if (t.kind == Tok::kOp &&
          (t.text == "=" || t.text == "==" || t.text == "<>" || t.text == "!=" || t.text == "<" ||
           t.text == "<=" || t.text == ">" || t.text == ">=")) {
        // Maps the alternative spellings so later stages see only "=" and "<>".
        std::string op = t.text == "==" ? "=" : t.text == "!=" ? "<>" : t.text;
        Next();
        left = Node(Ex::kBinary, pos, op, Args(std::move(left), Concat()));
        continue;
      }
      if (IsWord("IS")) {
        Next();
        const bool negated = EatWord("NOT");
        // "IS NULL" and "IS NOT NULL" become an IsNull node; any other IS takes a right operand,
        // and NOT is kept as the negated flag in both.
        if (EatWord("NULL")) {
          left = Node(Ex::kIsNull, pos, "", Args(std::move(left)));
        } else {
          left = Node(Ex::kIs, pos, "", Args(std::move(left), Concat()));
        }
        left->negated = negated;
        continue;
      }
      // SQLite's postfix forms: x ISNULL, x NOTNULL, x NOT NULL.
      if (IsWord("ISNULL") || IsWord("NOTNULL") || (IsWord("NOT") && IsWord("NULL", 1))) {
        const bool negated = !IsWord("ISNULL");
        if (IsWord("NOT")) Next();
        Next();
        left = Node(Ex::kIsNull, pos, "", Args(std::move(left)));
        left->negated = negated;
        continue;
      }
      // A NOT followed by none of these words is left unread; the expression ends there and the
      // NOT is refused by the caller that expected something else.
      bool negated = false;
      if (IsWord("NOT") &&
          (IsWord("LIKE", 1) || IsWord("GLOB", 1) || IsWord("BETWEEN", 1) || IsWord("IN", 1))) {
        Next();
        negated = true;
      }
      if (IsWord("LIKE") || IsWord("GLOB")) {
        const std::string op = Upper(Next().text);
        auto pattern = Concat();
        ExprPtr escape;
        if (EatWord("ESCAPE")) escape = Concat();
        left =
            Node(Ex::kLike, pos, op, Args(std::move(left), std::move(pattern), std::move(escape)));
      } else if (EatWord("BETWEEN")) {
        auto low = Concat();
        // The bounds are parsed below the AND level, so the AND here belongs to BETWEEN and is
        // required.
        WantWord("AND");
        auto high = Concat();
        left = Node(Ex::kBetween, pos, "", Args(std::move(left), std::move(low), std::move(high)));
      } else if (EatWord("IN")) {
        WantOp("(");
        if (IsWord("SELECT") || IsWord("WITH")) {
          left = Node(Ex::kInSelect, pos, "", Args(std::move(left)));
          left->query = Query();
        } else {
          auto in = Node(Ex::kInList, pos, "", Args(std::move(left)));
          // An empty list "x IN ()" is accepted and leaves the node with only its left operand.
          if (!IsOp(")")) {
            do in->args.push_back(Expression());
            while (EatOp(","));
          }
          left = std::move(in);
        }
        WantOp(")");
      } else {
        return left;
      }
      left->negated = negated;
    }
  }

  // &, and SQLite's bitwise | << >> at the same level (looser than + and -).
  ExprPtr Concat() {
    // Left-associative: "a & b | c" is (a & b) | c.
    auto left = Additive();
    for (;;) {
      const Token& t = Peek();
      if (t.kind != Tok::kOp ||
          (t.text != "&" && t.text != "|" && t.text != "<<" && t.text != ">>"))
        return left;
      const size_t pos = t.pos;
      std::string op = Next().text;
      left = Node(Ex::kBinary, pos, op, Args(std::move(left), Additive()));
    }
  }

  ExprPtr Additive() {
    auto left = Modulo();
    while (IsOp("+") || IsOp("-")) {
      const size_t pos = Peek().pos;
      std::string op = Next().text;
      left = Node(Ex::kBinary, pos, op, Args(std::move(left), Modulo()));
    }
    return left;
  }

  ExprPtr Modulo() {
    auto left = IntegerDivision();
    while (IsWord("MOD")) {
      const size_t pos = Next().pos;
      left = Node(Ex::kBinary, pos, "MOD", Args(std::move(left), IntegerDivision()));
    }
    return left;
  }

  ExprPtr IntegerDivision() {
    auto left = Multiplicative();
    while (IsOp("\\")) {
      const size_t pos = Next().pos;
      left = Node(Ex::kBinary, pos, "\\", Args(std::move(left), Multiplicative()));
    }
    return left;
  }

  ExprPtr Multiplicative() {
    auto left = Unary();
    while (IsOp("*") || IsOp("/") || IsOp("%")) {
      const size_t pos = Peek().pos;
      std::string op = Next().text;
      left = Node(Ex::kBinary, pos, op, Args(std::move(left), Unary()));
    }
    return left;
  }

  ExprPtr Unary() {
    // Signs nest right to left with their own depth guard, and each applies to a Power, so "-2^2"
    // is -(2^2).
    if (IsOp("-") || IsOp("+") || IsOp("~")) {
      Depth depth(*this);
      const size_t pos = Peek().pos;
      std::string op = Next().text;
      return Node(Ex::kUnary, pos, op, Args(Unary()));
    }
    return Power();
  }

  // ^ binds tighter than a sign (-2^2 is -4), and SQLite's || tighter still.
  ExprPtr Power() {
    // Left-associative, so "2^3^2" is (2^3)^2.
    auto left = Pipe();
    while (IsOp("^")) {
      const size_t pos = Next().pos;
      left = Node(Ex::kBinary, pos, "^", Args(std::move(left), Pipe()));
    }
    return left;
  }

  // The tightest binary level, so "a || b ^ c" groups as (a || b) ^ c.
  ExprPtr Pipe() {
    auto left = Postfix();
    while (IsOp("||")) {
      const size_t pos = Next().pos;
      left = Node(Ex::kBinary, pos, "||", Args(std::move(left), Postfix()));
    }
    return left;
  }

  ExprPtr Postfix() {
    // Several COLLATE suffixes may stack, each wrapping the previous node; the collation name may
    // be a bare or bracketed name but not double-quoted text.
    auto e = Primary();
    while (IsWord("COLLATE")) {
      const size_t pos = Next().pos;
      auto c = Node(Ex::kCollate, pos, Name("a collation name"), Args(std::move(e)));
      e = std::move(c);
    }
    if (IsOp("!")) Refuse("the ! operator", Peek().pos);
    return e;
  }

  ExprPtr Primary() {
    Depth depth(*this);
    const Token& t = Peek();
    // The kParam, kEnd and non-"(" kOp cases end in Refuse or Expected, which never return, so
    // none of them falls into the next case.
    switch (t.kind) {
      case Tok::kNumber:
        return Leaf(Ex::kNumber, Next());
      case Tok::kText:
      case Tok::kDqText:
        return Leaf(Ex::kText, Next());
      case Tok::kDate:
        return Leaf(Ex::kDate, Next());
      case Tok::kParam:
        Refuse("a parameter (" + t.text + ")", t.pos);
      case Tok::kEnd:
        Expected("an expression");
      case Tok::kOp:
        if (t.text == "(") {
          const size_t pos = Next().pos;
          if (IsWord("SELECT") || IsWord("WITH")) {
            auto e = Node(Ex::kSubquery, pos, "", {});
            e->query = Query();
            WantOp(")");
            return e;
          }
          auto inner = Expression();
          // A comma here would make a row value, which is refused; a single parenthesized
          // expression keeps a Paren node so the grouping survives.
          if (IsOp(",")) Refuse("a row value", Peek().pos);
          WantOp(")");
          return Node(Ex::kParen, pos, "", Args(std::move(inner)));
        }
        Expected("an expression");
      case Tok::kQuoted:
        return ColumnOrCall();
      case Tok::kName:
        break;
    }
    const size_t pos = t.pos;
    // Words that are values, unless a call or a qualified name follows.
    if (!IsOp("(", 1) && !IsOp(".", 1)) {
      if (Same(t.text, "NULL")) return Leaf(Ex::kNull, Next());
      for (std::string_view w : {"CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP"})
        if (Same(t.text, w)) {
          auto e = Leaf(Ex::kKeyword, Next());
          e->text = std::string(w);
          return e;
        }
      for (std::string_view w : {"TRUE", "YES", "ON"})
        if (Same(t.text, w)) {
          // True words store "-1" and false words "0" as their text.
          auto e = Leaf(Ex::kBool, Next());
          e->text = "-1";
          return e;
        }
      for (std::string_view w : {"FALSE", "NO", "OFF"})
        if (Same(t.text, w)) {
          auto e = Leaf(Ex::kBool, Next());
          e->text = "0";
          return e;
        }
    }
    if (EatWord("EXISTS")) {
      WantOp("(");
      auto e = Node(Ex::kExists, pos, "", {});
      e->query = Query();
      WantOp(")");
      return e;
    }
    if (EatWord("CASE")) return CaseExpression(pos);
    if (EatWord("CAST")) {
      WantOp("(");
      auto value = Expression();
      WantWord("AS");
      // A type name is bare words (SQLite reads only its affinity from them).
      if (Peek().kind != Tok::kName || IsReserved(Peek().text)) Expected("a type name");
      std::string type = Next().text;
      while (Peek().kind == Tok::kName && !IsReserved(Peek().text)) type += " " + Next().text;
      if (EatOp("(")) {
        type += "(";
        do {
          if (Peek().kind != Tok::kNumber) Expected("a number");
          type += Next().text;
          if (IsOp(",")) type += ",";
        } while (EatOp(","));
        WantOp(")");
        type += ")";
      }
      WantOp(")");
      return Node(Ex::kCast, pos, type, Args(std::move(value)));
    }
    // A reserved word is refused as a value but may still name a function, as in "Left(x, 3)".
    if (IsReserved(t.text) && !IsOp("(", 1)) Refuse("the word " + Upper(t.text) + " here", pos);
    return ColumnOrCall();
  }

  // Lays the arguments out flat: the operand if any, then WHEN and THEN values in pairs, then the
  // ELSE value; has_operand and has_else mark where the pairs start and end. "CASE x WHEN 1 THEN
  // 'a' ELSE 'b' END" gives [x, 1, 'a', 'b'].
  ExprPtr CaseExpression(size_t pos) {
    auto e = Node(Ex::kCase, pos, "", {});
    if (!IsWord("WHEN")) {
      e->has_operand = true;
      e->args.push_back(Expression());
    }
    // At least one WHEN is required.
    if (!IsWord("WHEN")) Expected("WHEN");
    while (EatWord("WHEN")) {
      e->args.push_back(Expression());
      WantWord("THEN");
      e->args.push_back(Expression());
    }
    if (EatWord("ELSE")) {
      e->has_else = true;
      e->args.push_back(Expression());
    }
    WantWord("END");
    return e;
  }

  ExprPtr ColumnOrCall() {
    const Token& first = Next();
    const size_t pos = first.pos;
    // Only a bare word followed by "(" is a call; a bracketed name before "(" stays a column and
    // the "(" is left to the caller.
    if (first.kind == Tok::kName && IsOp("(")) {
      Next();
      auto call = Node(Ex::kCall, pos, first.text, {});
      // "f(*)" sets star and keeps no arguments; "f()" keeps an empty argument list.
      if (EatOp("*")) {
        call->star = true;
      } else if (!IsOp(")")) {
        call->distinct = EatWord("DISTINCT");
        do call->args.push_back(Expression());
        while (EatOp(","));
      }
      WantOp(")");
      if (IsWord("OVER") || IsWord("FILTER")) Refuse("a window function", Peek().pos);
      return call;
    }
    auto col = Node(Ex::kColumn, pos, "", {});
    col->names.push_back(first.text);
    // A name takes up to three parts and a fourth "." is refused; a trailing ".*" turns the node
    // into a star whose qualifier parts stay in names.
    while (IsOp(".")) {
      Next();
      if (IsOp("*")) {
        Next();
        col->kind = Ex::kStar;
        return col;
      }
      if (col->names.size() >= 3) Expected("an operator");
      col->names.push_back(Name("a column name", true));
    }
    return col;
  }

  // The tokens in source order, the index of the next unread one, and how many Depth guards are
  // live.
  std::vector<Token> t_;
  size_t i_ = 0;
  int depth_ = 0;
};

}  // namespace

// Tokenizes the whole text first, then parses one statement; parse rejections are thrown through
// Refuse, never returned as a null result.
std::unique_ptr<Select> Parse(std::string_view sql) {
  return Parser(Tokenize(sql)).Statement();
}

}  // namespace orv::db::dialect
