// The components' statement texts, written for the file engine, as the server reads them.
//
// The texts name tables and columns in mixed case without quotes (the server folds those to the
// lower case the year schema is made in), sometimes between double quotes or brackets (which the
// file engine matches without regard to case: folded here), with `?` and `?N` parameters (the
// server's are $N) and the file engine's name for the row id (rowid, _rowid_: the schema's
// orv_rowid). Texts between single quotes and comments are left exactly as they are.
#include "postgres_sql.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "engine_error.h"

namespace orv::db::pg {
namespace {

bool IdentStart(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || (c & 0x80);
}
bool IdentChar(char c) {
  return IdentStart(c) || std::isdigit(static_cast<unsigned char>(c));
}

bool SameWord(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

void AppendQuotedLower(std::string& out, std::string_view name) {
  out += '"';
  for (char c : name) {
    if (c == '"') out += '"';
    out += char(std::tolower(static_cast<unsigned char>(c)));
  }
  out += '"';
}

}  // namespace

ServerSql TranslateSql(std::string_view sql) {
  ServerSql out;
  out.text.reserve(sql.size() + 8);
  int highest = 0;
  size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == '\'') {
      // A text: copied up to its closing quote ('' inside is one quote).
      size_t j = i + 1;
      for (;;) {
        if (j >= sql.size()) break;
        if (sql[j] == '\'') {
          if (j + 1 < sql.size() && sql[j + 1] == '\'') {
            j += 2;
            continue;
          }
          ++j;
          break;
        }
        ++j;
      }
      out.text.append(sql.substr(i, j - i));
      i = j;
    } else if (c == '"' || c == '[' || c == '`') {
      // A quoted name, folded as the file engine matches it.
      const char close = c == '[' ? ']' : c;
      std::string name;
      size_t j = i + 1;
      while (j < sql.size()) {
        if (sql[j] == close) {
          if (close != ']' && j + 1 < sql.size() && sql[j + 1] == close) {
            name += close;
            j += 2;
            continue;
          }
          break;
        }
        name += sql[j++];
      }
      if (j >= sql.size())
        ThrowDb(err::kDatabaseError, "unterminated quoted name [" + std::string(sql) + "]");
      AppendQuotedLower(out.text, name);
      i = j + 1;
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      const size_t end = std::min(sql.find('\n', i), sql.size());
      out.text.append(sql.substr(i, end - i));
      i = end;
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      const size_t close = sql.find("*/", i + 2);
      const size_t end = close == std::string_view::npos ? sql.size() : close + 2;
      out.text.append(sql.substr(i, end - i));
      i = end;
    } else if (c == '?') {
      // ?N is parameter N; a plain ? is one past the highest so far.
      size_t j = i + 1;
      int n = 0;
      while (j < sql.size() && std::isdigit(static_cast<unsigned char>(sql[j]))) ++j;
      if (j > i + 1) {
        std::from_chars(sql.data() + i + 1, sql.data() + j, n);
        if (n < 1 || n > 32766)
          ThrowDb(err::kDatabaseError, "parameter number out of range [" + std::string(sql) + "]");
      } else {
        n = highest + 1;
      }
      highest = std::max(highest, n);
      out.text += '$';
      out.text += std::to_string(n);
      i = j;
    } else if (IdentStart(c)) {
      size_t j = i;
      while (j < sql.size() && IdentChar(sql[j])) ++j;
      const std::string_view word = sql.substr(i, j - i);
      if (out.first_word.empty()) out.first_word = word;
      if (SameWord(word, "rowid") || SameWord(word, "_rowid_"))
        out.text += "orv_rowid";
      else if (SameWord(word, "ifnull"))
        out.text += "coalesce";
      else
        out.text.append(word);
      i = j;
    } else if (c == ';') {
      if (!OnlyTrailingNoise(sql.substr(i)))
        ThrowDb(3142, "Characters found after end of SQL statement. [" + std::string(sql) + "]");
      break;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      // A number, with any letters glued to it (1e5, 0x1F), so that they are not read as a name.
      size_t j = i;
      while (j < sql.size() && (IdentChar(sql[j]) || sql[j] == '.')) ++j;
      out.text.append(sql.substr(i, j - i));
      i = j;
    } else {
      out.text += c;
      ++i;
    }
  }
  out.parameters = highest;
  return out;
}

std::vector<std::string> CalledNames(std::string_view sql) {
  std::vector<std::string> out;
  size_t i = 0;
  const auto called = [&](size_t after) {
    while (after < sql.size() && std::isspace(static_cast<unsigned char>(sql[after]))) ++after;
    return after < sql.size() && sql[after] == '(';
  };
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == '\'') {
      size_t j = i + 1;
      while (j < sql.size() && !(sql[j] == '\'' && (j + 1 >= sql.size() || sql[j + 1] != '\'')))
        j += sql[j] == '\'' ? 2 : 1;
      i = j + 1;
    } else if (c == '"') {
      std::string name;
      size_t j = i + 1;
      while (j < sql.size() && !(sql[j] == '"' && (j + 1 >= sql.size() || sql[j + 1] != '"'))) {
        name += sql[j];
        j += sql[j] == '"' ? 2 : 1;
      }
      if (called(j + 1)) out.push_back(name);
      i = j + 1;
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      i = std::min(sql.find('\n', i), sql.size());
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      const size_t close = sql.find("*/", i + 2);
      i = close == std::string_view::npos ? sql.size() : close + 2;
    } else if (IdentStart(c)) {
      size_t j = i;
      while (j < sql.size() && (IdentChar(sql[j]) || sql[j] == '$')) ++j;
      std::string name(sql.substr(i, j - i));
      for (char& ch : name) ch = char(std::tolower(static_cast<unsigned char>(ch)));
      if (called(j)) out.push_back(name);
      i = j;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      while (i < sql.size() && (IdentChar(sql[i]) || sql[i] == '.')) ++i;
    } else {
      ++i;
    }
  }
  return out;
}

std::vector<std::string> CommonTableNames(std::string_view sql) {
  std::vector<std::string> out;
  size_t i = 0;
  const auto space = [&] {
    while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
  };
  // A quoted text or name from its opening quote to past its closing one.
  const auto quoted = [&] {
    const char q = sql[i++];
    while (i < sql.size() && !(sql[i] == q && (i + 1 >= sql.size() || sql[i + 1] != q)))
      i += sql[i] == q ? 2 : 1;
    ++i;
  };
  // The next name (bare ones in lower case), or empty when something else comes.
  const auto name = [&]() -> std::string {
    space();
    if (i >= sql.size()) return {};
    if (sql[i] == '"') {
      const size_t start = i;
      quoted();
      std::string n;
      for (size_t k = start + 1; k + 1 < i && k < sql.size(); ++k) {
        n += sql[k];
        if (sql[k] == '"') ++k;
      }
      return n;
    }
    if (!IdentStart(sql[i])) return {};
    std::string n;
    while (i < sql.size() && IdentChar(sql[i]))
      n += char(std::tolower(static_cast<unsigned char>(sql[i++])));
    return n;
  };
  // Past the parenthesis that opens at i and everything inside it.
  const auto group = [&] {
    int depth = 0;
    while (i < sql.size()) {
      if (sql[i] == '\'' || sql[i] == '"') {
        quoted();
        continue;
      }
      if (sql[i] == '(') ++depth;
      if (sql[i] == ')' && --depth == 0) {
        ++i;
        return;
      }
      ++i;
    }
  };
  while (i < sql.size()) {
    if (sql[i] == '\'' || sql[i] == '"') {
      quoted();
      continue;
    }
    if (!IdentStart(sql[i])) {
      ++i;
      continue;
    }
    const bool boundary = i == 0 || !IdentChar(sql[i - 1]);
    const std::string word = name();
    if (!boundary || word != "with") continue;
    // WITH [RECURSIVE] name [(columns)] AS [[NOT] MATERIALIZED] (query) [, ...]
    for (std::string n = name(); !n.empty(); n = name()) {
      if (n == "recursive") continue;
      out.push_back(n);
      space();
      if (i < sql.size() && sql[i] == '(') group();
      if (name() != "as") break;
      for (std::string w; (w = name()) == "not" || w == "materialized";) {
      }
      space();
      if (i >= sql.size() || sql[i] != '(') break;
      group();
      space();
      if (i >= sql.size() || sql[i] != ',') break;
      ++i;
    }
  }
  return out;
}

bool HarmlessCall(std::string_view name) {
  // Reading, arithmetic, text and date functions with no effect outside the statement, and the
  // words of SQL itself. Anything else (pg_sleep, advisory locks, pg_terminate_backend,
  // set_config, dblink, lo_import, ...) is refused before the query is run.
  static constexpr std::string_view kAllowed[] = {
      // SQL's own words
      "all",
      "and",
      "any",
      "as",
      "between",
      "by",
      "case",
      "cast",
      "distinct",
      "else",
      "exists",
      "filter",
      "from",
      "in",
      "is",
      "join",
      "like",
      "ilike",
      "not",
      "on",
      "or",
      "over",
      "row",
      "select",
      "some",
      "then",
      "using",
      "values",
      "when",
      "where",
      "array",
      // aggregates and windows
      "count",
      "sum",
      "min",
      "max",
      "avg",
      "string_agg",
      "bool_and",
      "bool_or",
      "every",
      "row_number",
      "rank",
      "dense_rank",
      "lag",
      "lead",
      "first_value",
      "last_value",
      "ntile",
      // numbers
      "abs",
      "round",
      "trunc",
      "floor",
      "ceil",
      "ceiling",
      "sign",
      "mod",
      "power",
      "sqrt",
      "greatest",
      "least",
      "coalesce",
      "nullif",
      // texts
      "lower",
      "upper",
      "length",
      "char_length",
      "substr",
      "substring",
      "trim",
      "ltrim",
      "rtrim",
      "btrim",
      "replace",
      "concat",
      "concat_ws",
      "left",
      "right",
      "position",
      "strpos",
      "lpad",
      "rpad",
      "initcap",
      "reverse",
      "repeat",
      "format",
      "split_part",
      "translate",
      // dates
      "to_char",
      "to_date",
      "to_number",
      "to_timestamp",
      "date_trunc",
      "date_part",
      "extract",
      "make_date",
      "make_timestamp",
      "age",
      // the citext type's own
      "citext",
      "text",
      "numeric",
      "date",
      "timestamp",
      "int",
      "integer",
      "smallint",
  };
  for (std::string_view a : kAllowed)
    if (a == name) return true;
  return false;
}

bool ReadsOnly(std::string_view first_word) {
  return SameWord(first_word, "SELECT") || SameWord(first_word, "VALUES") ||
         SameWord(first_word, "SHOW") || SameWord(first_word, "EXPLAIN") ||
         SameWord(first_word, "TABLE");
}

bool ChangesSchema(std::string_view first_word) {
  return SameWord(first_word, "CREATE") || SameWord(first_word, "ALTER") ||
         SameWord(first_word, "DROP");
}

}  // namespace orv::db::pg
