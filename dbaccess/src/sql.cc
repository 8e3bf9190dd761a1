#include "orv/db/sql.h"

#include "caller_rules.h"
#include "engine_error.h"
#include "orv/db/schema.h"

namespace orv::db {
namespace {

bool IsIdentStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool IsIdentChar(char c) {
  return IsIdentStart(c) || (c >= '0' && c <= '9') || c == '$';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool KeywordIs(std::string_view word, std::string_view kw) {
  if (word.size() != kw.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    char c = word[i];
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (c != kw[i]) return false;
  }
  return true;
}

[[noreturn]] void Refuse(std::string what, std::string_view fragment) {
  ThrowDb(err::kUnsafeSqlFragment, what + ": " + std::string(fragment.substr(0, 200)));
}

}  // namespace

std::string YearSuffix(int16_t y1, int16_t y2) {
  return "_" + std::to_string(y1) + "_" + std::to_string(y2);
}

std::string Quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '\'';
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

std::string QuoteName(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 2);
  out += '"';
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

void CheckComparison(std::string_view op) {
  // Blanks around the operator are what a front-end's text often carries (" = ", "<= "); they
  // change nothing in the statement. Inside it they would ("< =" is two operators).
  std::string_view bare = op;
  while (!bare.empty() && IsBlank(bare.front())) bare.remove_prefix(1);
  while (!bare.empty() && IsBlank(bare.back())) bare.remove_suffix(1);
  for (std::string_view ok : {"=", "<>", "<", "<=", ">", ">="})
    if (bare == ok) return;
  Refuse("Not a comparison operator (expected =, <>, <, <=, > or >=)", op);
}

void CheckSortList(std::string_view list) {
  size_t i = 0;
  auto skip_blanks = [&] {
    while (i < list.size() && IsBlank(list[i])) ++i;
  };
  // One name: an identifier or a bracketed name.
  auto name = [&] {
    if (i < list.size() && list[i] == '[') {
      const size_t end = list.find(']', i + 1);
      if (end == std::string_view::npos || end == i + 1) Refuse("Not a sort list", list);
      // A bracketed name holds no quote, no bracket and no control character (a NUL would end
      // the statement the engine reads).
      for (size_t k = i + 1; k < end; ++k)
        if (list[k] == '[' || list[k] == '\'' || list[k] == '"' ||
            static_cast<unsigned char>(list[k]) < 0x20)
          Refuse("Not a sort list", list);
      i = end + 1;
    } else if (i < list.size() && IsIdentStart(list[i])) {
      while (i < list.size() && IsIdentChar(list[i])) ++i;
    } else {
      Refuse("Not a sort list (expected column names with ASC or DESC, separated by commas)", list);
    }
  };
  for (;;) {
    skip_blanks();
    // A column, optionally qualified by its table (ACC_MASTER_2008_2009.AM_AccName): still one
    // column of the query, so the statement keeps its shape. A wrong table is the engine's
    // "no such column" when the list opens.
    name();
    if (i < list.size() && list[i] == '.') {
      ++i;
      name();
    }
    skip_blanks();
    if (i < list.size() && IsIdentStart(list[i])) {
      const size_t start = i;
      while (i < list.size() && IsIdentChar(list[i])) ++i;
      const std::string_view word = list.substr(start, i - start);
      if (!KeywordIs(word, "ASC") && !KeywordIs(word, "DESC")) Refuse("Not a sort list", list);
      skip_blanks();
    }
    if (i == list.size()) return;
    if (list[i] != ',') Refuse("Not a sort list", list);
    ++i;
  }
}

CallerRules RulesFor(CallerRules::Kind kind, IConnection& cn, int16_t y1, int16_t y2) {
  CallerRules rules;
  rules.kind = kind;
  const std::string suffix = YearSuffix(y1, y2);
  for (const TableDef& t : YearTables()) rules.tables.push_back(std::string(t.base_name) + suffix);
  rules.budget = std::chrono::seconds(cn.CommandTimeout());
  return rules;
}

void CheckReadOnlyQuery(IConnection& cn, std::string_view sql, int16_t y1, int16_t y2) {
  cn.engine().PrepareCaller(sql, ListQueryRules(cn, y1, y2));
}

namespace {

// Where the quoted text, quoted name or comment starting at `i` ends (one past it), or `i` when
// none starts there. Unterminated ones run to the end.
size_t SkipQuoted(std::string_view sql, size_t i) {
  const char c = sql[i];
  if (c == '\'' || c == '"' || c == '`' || c == '[') {
    const char close = c == '[' ? ']' : c;
    const size_t end = sql.find(close, i + 1);
    return end == std::string_view::npos ? sql.size() : end + 1;  // '' restarts: fine to split
  }
  if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
    const size_t end = sql.find('\n', i);
    return end == std::string_view::npos ? sql.size() : end;
  }
  if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
    const size_t end = sql.find("*/", i + 2);
    return end == std::string_view::npos ? sql.size() : end + 2;
  }
  return i;
}

}  // namespace

std::string SelectWithRowid(std::string_view sql) {
  size_t i = 0;
  auto blanks = [&] {
    const size_t start = i;
    while (i < sql.size() && IsBlank(sql[i])) ++i;
    return i > start;
  };
  auto word = [&] {
    const size_t start = i;
    if (i < sql.size() && IsIdentStart(sql[i]))
      while (i < sql.size() && IsIdentChar(sql[i])) ++i;
    return sql.substr(start, i - start);
  };
  // A plain or bracketed column name.
  auto name = [&] {
    if (i < sql.size() && sql[i] == '[') {
      const size_t end = sql.find(']', i + 1);
      if (end == std::string_view::npos || end == i + 1) return false;
      i = end + 1;
      return true;
    }
    return !word().empty();
  };
  blanks();
  if (!KeywordIs(word(), "SELECT") || !blanks()) return {};
  if (i < sql.size() && sql[i] == '*') {
    ++i;
  } else {
    for (;;) {
      if (!name()) return {};
      const size_t after = i;
      blanks();
      if (i < sql.size() && sql[i] == ',') {
        ++i;
        blanks();
        continue;
      }
      i = after;
      break;
    }
  }
  const size_t list_end = i;
  blanks();
  if (!KeywordIs(word(), "FROM") || !blanks() || word().empty()) return {};
  // After the table: nothing, or a WHERE or ORDER BY clause.
  const size_t table_end = i;
  blanks();
  if (!OnlyTrailingNoise(sql.substr(table_end))) {
    const std::string_view next = word();
    if (!KeywordIs(next, "WHERE") && !KeywordIs(next, "ORDER")) return {};
  }
  // A compound SELECT would get the row id in its first part only.
  for (size_t k = table_end; k < sql.size();) {
    if (const size_t end = SkipQuoted(sql, k); end != k) {
      k = end;
    } else if (IsIdentStart(sql[k])) {
      i = k;
      const std::string_view w = word();
      if (KeywordIs(w, "UNION") || KeywordIs(w, "INTERSECT") || KeywordIs(w, "EXCEPT")) return {};
      k = i;
    } else {
      ++k;
    }
  }
  return std::string(sql.substr(0, list_end)) + ",_rowid_ AS orv_rowid_" +
         std::string(sql.substr(list_end));
}

namespace {

// True when `sql` holds no literal that LiftLiterals could lift: no quote (a text or a blob) and
// no digit that starts a number (digits inside names, like a year table's suffix, do not). Such
// a text, like most that this layer builds, is kept as it is without being taken apart.
bool NothingToLift(std::string_view sql) noexcept {
  for (size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (c == '\'') return false;
    if (IsDigit(c) && (i == 0 || !IsIdentChar(sql[i - 1]))) return false;
  }
  return true;
}

}  // namespace

LiftedSql LiftLiterals(std::string_view sql) {
  if (NothingToLift(sql)) return LiftedSql{std::string(sql), {}};
  LiftedSql out;
  out.text.reserve(sql.size());
  bool lift = false;
  size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == '\'') {
      // A text literal; '' inside stands for one quote.
      std::string value;
      size_t j = i + 1;
      bool closed = false;
      while (j < sql.size()) {
        if (sql[j] == '\'') {
          if (j + 1 < sql.size() && sql[j + 1] == '\'') {
            value += '\'';
            j += 2;
            continue;
          }
          closed = true;
          break;
        }
        value += sql[j++];
      }
      if (!closed) {  // leave it to the engine to report
        out.text.append(sql.substr(i));
        break;
      }
      if (lift) {
        out.text += '?';
        out.literals.push_back({LiftedSql::Literal::kText, std::move(value)});
      } else {
        out.text.append(sql.substr(i, j + 1 - i));
      }
      i = j + 1;
    } else if (c == '"' || c == '[' || c == '`') {
      const char close = c == '[' ? ']' : c;
      size_t j = sql.find(close, i + 1);
      j = j == std::string_view::npos ? sql.size() : j + 1;
      out.text.append(sql.substr(i, j - i));
      i = j;
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      size_t j = sql.find('\n', i);
      j = j == std::string_view::npos ? sql.size() : j;
      out.text.append(sql.substr(i, j - i));
      i = j;
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      size_t j = sql.find("*/", i + 2);
      j = j == std::string_view::npos ? sql.size() : j + 2;
      out.text.append(sql.substr(i, j - i));
      i = j;
    } else if (IsIdentStart(c)) {
      size_t j = i;
      while (j < sql.size() && IsIdentChar(sql[j])) ++j;
      const std::string_view word = sql.substr(i, j - i);
      if ((word == "x" || word == "X") && j < sql.size() && sql[j] == '\'') {
        // A blob literal stays whole: its quotes are part of it.
        const size_t end = sql.find('\'', j + 1);
        j = end == std::string_view::npos ? sql.size() : end + 1;
        out.text.append(sql.substr(i, j - i));
        i = j;
        continue;
      }
      if (KeywordIs(word, "WHERE") || KeywordIs(word, "SET") || KeywordIs(word, "VALUES") ||
          KeywordIs(word, "ON") || KeywordIs(word, "HAVING"))
        lift = true;
      else if (KeywordIs(word, "SELECT") || KeywordIs(word, "ORDER") || KeywordIs(word, "GROUP") ||
               KeywordIs(word, "LIMIT") || KeywordIs(word, "FROM"))
        lift = false;
      out.text.append(word);
      i = j;
    } else if (IsDigit(c) || (c == '.' && i + 1 < sql.size() && IsDigit(sql[i + 1]))) {
      size_t j = i;
      bool real = false;
      if (c == '0' && j + 1 < sql.size() && (sql[j + 1] == 'x' || sql[j + 1] == 'X')) {
        j += 2;
        while (j < sql.size() && IsIdentChar(sql[j])) ++j;
        out.text.append(sql.substr(i, j - i));
        i = j;
        continue;
      }
      while (j < sql.size() && IsDigit(sql[j])) ++j;
      if (j < sql.size() && sql[j] == '.') {
        real = true;
        ++j;
        while (j < sql.size() && IsDigit(sql[j])) ++j;
      }
      if (j < sql.size() && (sql[j] == 'e' || sql[j] == 'E')) {
        size_t k = j + 1;
        if (k < sql.size() && (sql[k] == '+' || sql[k] == '-')) ++k;
        if (k < sql.size() && IsDigit(sql[k])) {
          real = true;
          while (k < sql.size() && IsDigit(sql[k])) ++k;
          j = k;
        }
      }
      const std::string_view number = sql.substr(i, j - i);
      // A number glued to a name ("1abc") is the engine's to reject; long integers stay text.
      const bool glued = j < sql.size() && IsIdentChar(sql[j]);
      if (lift && !glued && (real || number.size() <= 18)) {
        out.text += '?';
        out.literals.push_back(
            {real ? LiftedSql::Literal::kReal : LiftedSql::Literal::kInteger, std::string(number)});
      } else {
        out.text.append(number);
      }
      i = j;
    } else if (c == '?' || c == ':' || c == '@' || c == '$') {
      // Parameters of the statement's own (such as the ones this layer builds) would mix with
      // ours: leave the statement as it is. A '?' inside a text literal is only text.
      LiftedSql plain;
      plain.text = std::string(sql);
      return plain;
    } else {
      out.text += c;
      ++i;
    }
  }
  return out;
}

}  // namespace orv::db
