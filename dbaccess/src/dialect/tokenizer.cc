// The tokenizer: one pass over the query text, no lookahead beyond a character or two.
#include "dates.h"
#include "syntax.h"

namespace orv::db::dialect {
namespace {

// Bytes from 0x80 up count as letters, so each byte of a UTF-8 character in a name is accepted as
// part of that name.
bool IsNameStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
// A '$' may continue a name but not start one: a leading '$' falls to the parameter branch
// instead.
bool IsNameChar(char c) {
  return IsNameStart(c) || IsDigit(c) || c == '$';
}

}  // namespace

// The text between the '#' marks goes to ParseDate; `stored` is written only when it reads as a
// date and is left untouched otherwise.
bool DateLiteralToStored(std::string_view inside, std::string& stored) {
  const std::optional<DateTime> d = ParseDate(inside);
  if (!d) return false;
  stored = StoredForm(*d);
  return true;
}

// Each token carries its 1-based start offset. The list always ends with a kEnd token at offset n
// + 1. Any refusal throws through Refuse, so no partial list is ever returned.
std::vector<Token> Tokenize(std::string_view sql) {
  std::vector<Token> out;
  size_t i = 0;
  const size_t n = sql.size();
  while (i < n) {
    const char c = sql[i];
    const size_t pos = i + 1;
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
      ++i;
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      while (i < n && sql[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      const size_t end = sql.find("*/", i + 2);
      if (end == std::string_view::npos) Refuse("an unclosed comment", pos);
      i = end + 2;
    } else if (c == '\'' || c == '"') {
      // A quote inside is written twice.
      std::string value;
      size_t j = i + 1;
      for (;;) {
        if (j >= n) Refuse(c == '\'' ? "an unclosed text" : "an unclosed double-quoted text", pos);
        if (sql[j] == c) {
          // A doubled quote stands for one: 'it''s' gives the value it's.
          if (j + 1 < n && sql[j + 1] == c) {
            value += c;
            j += 2;
            continue;
          }
          break;
        }
        // A NUL would end the statement the engine reads.
        if (sql[j] == '\0') Refuse("a NUL character in a text", j + 1);
        value += sql[j++];
      }
      out.push_back({c == '\'' ? Tok::kText : Tok::kDqText, std::move(value), pos});
      i = j + 1;
    } else if (c == '[' || c == '`') {
      const char close = c == '[' ? ']' : '`';
      // A bracketed name has no escape: the first closing character ends it.
      const size_t end = sql.find(close, i + 1);
      if (end == std::string_view::npos) Refuse("an unclosed bracketed name", pos);
      std::string name(sql.substr(i + 1, end - i - 1));
      if (name.empty()) Refuse("an empty bracketed name", pos);
      for (char k : name)
        if (static_cast<unsigned char>(k) < 0x20) Refuse("a control character in a name", pos);
      out.push_back({Tok::kQuoted, std::move(name), pos});
      i = end + 1;
    } else if (c == '#') {
      // For example, #4/1/2008# becomes a kDate token holding the stored form.
      const size_t end = sql.find('#', i + 1);
      if (end == std::string_view::npos) Refuse("an unclosed date literal", pos);
      std::string stored;
      if (!DateLiteralToStored(sql.substr(i + 1, end - i - 1), stored))
        Refuse("a date literal that is no date", pos);
      out.push_back({Tok::kDate, std::move(stored), pos});
      i = end + 1;
    } else if (IsDigit(c) || (c == '.' && i + 1 < n && IsDigit(sql[i + 1]))) {
      size_t j = i;
      while (j < n && IsDigit(sql[j])) ++j;
      if (j < n && sql[j] == '.') {
        ++j;
        while (j < n && IsDigit(sql[j])) ++j;
      }
      // The exponent is taken only when digits follow it. In "1e" the scan stops at 'e', and the
      // check below then refuses it.
      if (j < n && (sql[j] == 'e' || sql[j] == 'E')) {
        size_t k = j + 1;
        if (k < n && (sql[k] == '+' || sql[k] == '-')) ++k;
        if (k < n && IsDigit(sql[k])) {
          while (k < n && IsDigit(sql[k])) ++k;
          j = k;
        }
      }
      // "12abc" is refused rather than split into 12 and abc.
      if (j < n && IsNameChar(sql[j])) Refuse("a number run into a name", pos);
      out.push_back({Tok::kNumber, std::string(sql.substr(i, j - i)), pos});
      i = j;
    } else if (IsNameStart(c)) {
      size_t j = i;
      while (j < n && IsNameChar(sql[j])) ++j;
      out.push_back({Tok::kName, std::string(sql.substr(i, j - i)), pos});
      i = j;
    } else if (c == '?' || c == ':' || c == '@' || c == '$') {
      // A bare "?" gives the text "?". "?1", ":name", "@name" and "$name" keep their marker in the
      // text.
      size_t j = i + 1;
      while (j < n && IsNameChar(sql[j])) ++j;
      out.push_back({Tok::kParam, std::string(sql.substr(i, j - i)), pos});
      i = j;
    } else {
      static constexpr std::string_view kTwo[] = {"<>", "<=", ">=", "==", "!=", "||", "<<", ">>"};
      std::string op(1, c);
      // A two-character operator wins over its first character, so "<>" is one token, not '<' then
      // '>'.
      if (i + 1 < n)
        for (std::string_view two : kTwo)
          if (sql[i] == two[0] && sql[i + 1] == two[1]) op = std::string(two);
      static constexpr std::string_view kOne = "(),.;*+-/\\^&=<>%|~!";
      // Anything outside the listed characters is refused, and control characters get a message of
      // their own.
      if (op.size() == 1 && kOne.find(c) == std::string_view::npos) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) Refuse("a control character", pos);
        Refuse(std::string("the character '") + c + "'", pos);
      }
      out.push_back({Tok::kOp, op, pos});
      i += op.size();
    }
  }
  out.push_back({Tok::kEnd, "", n + 1});
  return out;
}

}  // namespace orv::db::dialect
