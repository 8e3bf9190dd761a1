/*
 * Parses Sort, Filter and Find texts and tests rows against them. CriteriaParser moves a single
 * cursor through the text and resolves each field name with the caller's lookup. It appends clause
 * nodes and AND/OR nodes to the Criteria's node vector, so both operands are stored before the
 * node that joins them. Matches walks those nodes from the root. Test first converts the
 * criterion's value to the field's kind, and CompareValues then orders the two values. ParseSort
 * uses the same tokenizer with a throwaway Criteria. Malformed text raises the invalid-argument
 * error.
 */
#include "ado_criteria.h"

#include <charconv>
#include <string>

#include "engine_error.h"

namespace orv::db {
namespace {

// Never returns. The message quotes at most the first 200 characters of the whole text, so a long
// filter does not swell it.
[[noreturn]] void BadCriteria(std::string_view text, std::string_view why) {
  ThrowDb(err::kInvalidArgument,
          "Arguments are of the wrong type, are out of acceptable range, or are in conflict with "
          "one another: " +
              std::string(why) + " [" + std::string(text.substr(0, 200)) + "]");
}

// Only ASCII A–Z are folded. Bytes of 0x80 and above are compared as they are, so accented letters
// of different case stay different.
char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Texts of different lengths are unequal at once; otherwise the bytes are compared after Lower.
bool SameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// 0 Null, 1 a number (dates and booleans are numbers of days and -1/0), 2 a text.
int Rank(const Variant& v) {
  switch (v.type()) {
    case VarType::Empty:
    case VarType::Null:
      return 0;
    case VarType::Int16:
    case VarType::Int32:
    case VarType::Double:
    case VarType::Date:
    case VarType::Bool:
      return 1;
    // Every type not listed, text included, ranks with the texts and is later compared through its
    // ToText form.
    default:
      return 2;
  }
}

double NumberOf(const Variant& v) {
  switch (v.type()) {
    case VarType::Int16:
      return v.int16();
    case VarType::Int32:
      return v.int32();
    case VarType::Bool:
      // True is -1, so among numbers True orders before False (0).
      return v.boolean() ? -1 : 0;
    default:
      return v.dbl();  // doubles and dates
  }
}

// Compares bytes after Lower; when one text is a prefix of the other, the shorter comes first:
// 'CASH' equals 'cash', and 'Cash' sorts before 'cashbook'.
int CompareTexts(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (Lower(a[i]) != Lower(b[i])) return Lower(a[i]) < Lower(b[i]) ? -1 : 1;
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

// `text` matched against a LIKE pattern where * and % stand for any run of characters.
bool Like(std::string_view text, std::string_view pattern) {
  // Greedy matching with backtracking: star is the position of the last wildcard in the pattern,
  // and mark is the text position where it currently stops. Example: 'Assets' against '*ts': the *
  // is taken (star=0, mark=0), then 't' fails against 'A', 's', 's' and 'e', so mark steps on to
  // 4, where 'ts' matches the rest of the pattern.
  size_t t = 0, p = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '*' || pattern[p] == '%')) {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && Lower(pattern[p]) == Lower(text[t])) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // Backtrack: the last wildcard swallows one more character of the text, and matching resumes
      // just after the wildcard.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && (pattern[p] == '*' || pattern[p] == '%')) ++p;
  return p == pattern.size();
}

// Reads a date between # signs: yyyy-mm-dd or m/d/yyyy, each with an optional time.
bool ReadDate(std::string_view s, Date* out) {
  // The ISO form is tried first. Only if it fails is the text read as month/day/year: '4/1/2009'
  // gives month 4, day 1 and year 2009.
  if (ParseDate(s, out)) return true;
  int parts[3] = {0, 0, 0};
  size_t i = 0;
  for (int k = 0; k < 3; ++k) {
    // from_chars accepts a leading minus but no blanks or plus sign, so ' 4/1/2009' is not a date
    // here.
    const auto [end, ec] = std::from_chars(s.data() + i, s.data() + s.size(), parts[k]);
    if (ec != std::errc()) return false;
    i = size_t(end - s.data());
    if (k < 2) {
      // Only the first two numbers must be followed by '/'. Whatever follows the year is left for
      // the time branch below.
      if (i >= s.size() || s[i] != '/') return false;
      ++i;
    }
  }
  DateParts d;
  d.month = parts[0];
  d.day = parts[1];
  d.year = parts[2];
  if (i < s.size()) {
    // A time after the date is read by the ISO reader.
    Date whole;
    // Month and day are padded to two digits and the rest of the text is appended: '4/1/2009
    // 10:30' becomes '2009-04-01 10:30'.
    const std::string iso = std::to_string(d.year) + "-" + (d.month < 10 ? "0" : "") +
                            std::to_string(d.month) + "-" + (d.day < 10 ? "0" : "") +
                            std::to_string(d.day) + std::string(s.substr(i));
    if (!ParseDate(iso, &whole)) return false;
    *out = whole;
    return true;
  }
  // When MakeDate throws AutomationError, the function returns false, so the caller reports 'not a
  // date' instead.
  try {
    *out = MakeDate(d);
  } catch (const AutomationError&) {
    return false;
  }
  return true;
}

}  // namespace

// Values of different ranks are ordered by rank alone: Null, then any number, then any text. A
// number therefore never equals a text here, which is why Test converts the criterion's value
// beforehand.
int CompareValues(const Variant& a, const Variant& b) {
  const int ra = Rank(a), rb = Rank(b);
  if (ra != rb) return ra < rb ? -1 : 1;
  // Two Null or Empty values are equal.
  if (ra == 0) return 0;
  if (ra == 1) {
    const double x = NumberOf(a), y = NumberOf(b);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  return CompareTexts(a.ToText(), b.ToText());
}

// Reads the criteria texts: a small tokenizer and a recursive-descent parser.
class CriteriaParser {
 public:
  // The parser keeps references only, so the text, the lookup and the output must outlive it. i_
  // is the one cursor that every method advances.
  CriteriaParser(std::string_view text, const FieldLookup& lookup, Criteria& out)
      : text_(text), lookup_(lookup), out_(out) {}

  void SkipBlanks() {
    while (i_ < text_.size() &&
           (text_[i_] == ' ' || text_[i_] == '\t' || text_[i_] == '\r' || text_[i_] == '\n'))
      ++i_;
  }
  bool AtEnd() {
    SkipBlanks();
    return i_ >= text_.size();
  }

  // A name: letters, digits and underscores, or anything between brackets.
  std::string_view Name() {
    SkipBlanks();
    if (i_ < text_.size() && text_[i_] == '[') {
      // A bracketed name is taken verbatim up to the first ']', including blanks and symbols.
      const size_t end = text_.find(']', i_ + 1);
      if (end == std::string_view::npos) BadCriteria(text_, "a bracket is not closed");
      const std::string_view name = text_.substr(i_ + 1, end - i_ - 1);
      i_ = end + 1;
      return name;
    }
    const size_t start = i_;
    // Bytes of 0x80 and above count as name characters, so non-ASCII names need no brackets.
    while (i_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[i_])) ||
                                 text_[i_] == '_' || static_cast<unsigned char>(text_[i_]) >= 0x80))
      ++i_;
    // An empty run means the next character cannot start a name, for example an operator or a
    // quote.
    if (i_ == start) BadCriteria(text_, "a field name is expected");
    return text_.substr(start, i_ - start);
  }

  // Takes `word` when it comes next as a whole word.
  bool Keyword(std::string_view word) {
    SkipBlanks();
    // The comparison ignores case, so 'and', 'And' and 'AND' are all taken.
    if (text_.size() - i_ < word.size() || !SameWord(text_.substr(i_, word.size()), word))
      return false;
    const size_t end = i_ + word.size();
    // Whole-word check: in 'ORDER' the word 'OR' is not taken, because a letter follows it.
    if (end < text_.size() &&
        (std::isalnum(static_cast<unsigned char>(text_[end])) || text_[end] == '_'))
      return false;
    i_ = end;
    return true;
  }

  bool Char(char c) {
    SkipBlanks();
    if (i_ < text_.size() && text_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }

  Criteria::Node::Op Operator() {
    SkipBlanks();
    using N = Criteria::Node;
    if (Keyword("LIKE")) return N::kLike;
    const std::string_view rest = text_.substr(i_);
    static constexpr struct {
      std::string_view text;
      N::Op op;
    } kOps[] = {{"<>", N::kNe}, {"<=", N::kLe}, {">=", N::kGe},
                {"=", N::kEq},  {"<", N::kLt},  {">", N::kGt}};
    for (const auto& o : kOps)
      if (rest.starts_with(o.text)) {
        i_ += o.text.size();
        return o.op;
      }
    // BadCriteria never returns, so no value is needed after the loop.
    BadCriteria(text_, "a comparison (= <> < > <= >= LIKE) is expected");
  }

  // The first character picks the kind of value: a quote means text, '#' means a date, the word
  // NULL means Null, and anything else is read as a number, always stored as a double.
  Variant Value() {
    SkipBlanks();
    if (i_ >= text_.size()) BadCriteria(text_, "a value is expected");
    const char c = text_[i_];
    if (c == '\'' || c == '"') {
      std::string value;
      for (++i_;; ++i_) {
        if (i_ >= text_.size()) BadCriteria(text_, "a text is not closed");
        if (text_[i_] == c) {
          // A doubled quote inside the text is one quote of the value: 'O''Brien' gives O'Brien.
          if (i_ + 1 < text_.size() && text_[i_ + 1] == c) {
            value += c;
            ++i_;
            continue;
          }
          ++i_;
          return Variant(std::move(value));
        }
        value += text_[i_];
      }
    }
    if (c == '#') {
      const size_t end = text_.find('#', i_ + 1);
      if (end == std::string_view::npos) BadCriteria(text_, "a date is not closed");
      Date d;
      if (!ReadDate(text_.substr(i_ + 1, end - i_ - 1), &d)) BadCriteria(text_, "not a date");
      i_ = end + 1;
      return Variant(d);
    }
    if (Keyword("NULL")) return Variant::MakeNull();
    double number = 0;
    // from_chars does not accept a leading '+', so it is stepped over; '-5' is read with its sign.
    const char* first = text_.data() + i_ + (c == '+' ? 1 : 0);
    const auto [end, ec] =
        std::from_chars(first, text_.data() + text_.size(), number, std::chars_format::general);
    if (ec != std::errc()) BadCriteria(text_, "a value is expected");
    i_ = size_t(end - text_.data());
    return Variant(number);
  }

  // A parenthesis restarts parsing at Or, which is how grouping overrides AND binding first. The
  // inner expression's index is returned without a node of its own.
  int Clause() {
    if (Char('(')) {
      const int inner = Or();
      if (!Char(')')) BadCriteria(text_, "a parenthesis is not closed");
      return inner;
    }
    Criteria::Node n{Criteria::Node::kClause};
    // The lookup runs while parsing, so an unknown field fails Parse, not Matches. Its result
    // becomes the index into the row in Eval.
    n.field = lookup_(Name());
    n.op = Operator();
    n.value = Value();
    // Null is allowed only with = and <>, which Test reads as 'is Null' and 'is not Null'.
    if (n.value.IsNull() && n.op != Criteria::Node::kEq && n.op != Criteria::Node::kNe)
      BadCriteria(text_, "Null is compared with = or <> only");
    if (n.op == Criteria::Node::kLike && n.value.type() != VarType::Text)
      BadCriteria(text_, "LIKE takes a text");
    out_.nodes_.push_back(std::move(n));
    return int(out_.nodes_.size()) - 1;
  }

  int Join(Criteria::Node::Kind kind, int left, int right) {
    Criteria::Node n{kind};
    n.left = left;
    n.right = right;
    out_.nodes_.push_back(std::move(n));
    return int(out_.nodes_.size()) - 1;
  }

  // AND is parsed one level below OR. 'a=1 OR b=2 AND c=3' builds nodes a, b, c, then AND(b,c),
  // then OR(a, AND), and chains fold to the left.
  int And() {
    int left = Clause();
    while (Keyword("AND")) left = Join(Criteria::Node::kAnd, left, Clause());
    return left;
  }

  int Or() {
    int left = And();
    while (Keyword("OR")) left = Join(Criteria::Node::kOr, left, And());
    return left;
  }

 private:
  std::string_view text_;
  const FieldLookup& lookup_;
  Criteria& out_;
  size_t i_ = 0;
};

// The Criteria given to the parser stays unused. 'A DESC, [B c]' gives two keys: A descending and
// 'B c' ascending. ASC is optional.
std::vector<SortKey> ParseSort(std::string_view text, const FieldLookup& lookup) {
  std::vector<SortKey> keys;
  Criteria unused;
  CriteriaParser p(text, lookup, unused);
  if (p.AtEnd()) return keys;
  do {
    SortKey k{lookup(p.Name()), false};
    if (p.Keyword("DESC"))
      k.descending = true;
    else
      p.Keyword("ASC");
    keys.push_back(k);
  } while (p.Char(','));
  if (!p.AtEnd()) BadCriteria(text, "a sort is field names, each with ASC or DESC");
  return keys;
}

// Even with single_clause, Clause accepts a parenthesised group, so the root's kind is checked
// after parsing as well: '(a=1 OR b=2)' is refused that way.
Criteria Criteria::Parse(std::string_view text, const FieldLookup& lookup, bool single_clause) {
  Criteria c;
  CriteriaParser p(text, lookup, c);
  if (p.AtEnd()) BadCriteria(text, "the criteria are empty");
  c.root_ = single_clause ? p.Clause() : p.Or();
  if (!p.AtEnd())
    BadCriteria(text, single_clause ? "Find takes one comparison" : "text after the criteria");
  if (single_clause && c.nodes_[size_t(c.root_)].kind != Node::kClause)
    BadCriteria(text, "Find takes one comparison");
  return c;
}

bool Criteria::Matches(const std::vector<Variant>& row) const {
  return Eval(root_, row);
}

// AND and OR short-circuit, so the right side is not tested when the left decides. The row must
// hold as many values as the lookup's indexes reach.
bool Criteria::Eval(int node, const std::vector<Variant>& row) const {
  const Node& n = nodes_[size_t(node)];
  switch (n.kind) {
    case Node::kAnd:
      return Eval(n.left, row) && Eval(n.right, row);
    case Node::kOr:
      return Eval(n.left, row) || Eval(n.right, row);
    case Node::kClause:
      break;
  }
  return Test(n, row[size_t(n.field)]);
}

// For a Null or Empty field, '= NULL' is true and '<> NULL' is false. Every other comparison, LIKE
// included, is false.
bool Criteria::Test(const Node& n, const Variant& v) {
  const bool null = v.IsNull() || v.IsEmpty();
  // Against a Null criterion only = and <> can reach this point, because the parser refused the
  // others.
  if (n.value.IsNull()) return n.op == Node::kEq ? null : !null;
  if (null) return false;
  // LIKE compares the field's text form, so a number field is matched through ToText.
  if (n.op == Node::kLike) return Like(v.ToText(), n.value.text());
  // The criterion's value is read as the field's kind: '100' against a number is 100, a text
  // against a date is a date.
  Variant c = n.value;
  if (Rank(v) == 1 && c.type() == VarType::Text) {
    if (v.type() == VarType::Date) {
      Date d;
      // A text that is not a date makes the clause false rather than an error.
      if (!ReadDate(c.text(), &d)) return false;
      c = Variant(d);
    } else {
      try {
        c = Variant(c.ToDouble());
      } catch (const AutomationError&) {
        return false;  // a text that is no number equals no number
      }
    }
  } else if (Rank(v) == 2 && Rank(c) == 1) {
    c = Variant(c.ToText());
  }
  const int r = CompareValues(v, c);
  switch (n.op) {
    case Node::kEq:
      return r == 0;
    case Node::kNe:
      return r != 0;
    case Node::kLt:
      return r < 0;
    case Node::kLe:
      return r <= 0;
    case Node::kGt:
      return r > 0;
    case Node::kGe:
      return r >= 0;
    case Node::kLike:
      break;
  }
  // kLike was answered above, so this point returns false.
  return false;
}

}  // namespace orv::db
