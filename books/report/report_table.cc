/*
 * Formats amounts and writes a Table as aligned text or as CSV. Both amount formatters first round
 * to whole paise with llround, then split the absolute value into rupees and two paise digits, so
 * the sign is written once and -0.004 (0 paise) gets no minus. WriteText works in two passes: it
 * builds every cell (flattened, cut, indented) while widening each column to its widest cell, then
 * pads and prints. Width, Fit and Pad count UTF-8 characters, not bytes, so names with non-ASCII
 * letters still line up. WriteCsv needs no widths and streams each row as it goes.
 */
#include "orv/books/report_table.h"

#include <cmath>
#include <cstdio>

namespace orv::books::report {
namespace {

// The number of characters of UTF-8 text (continuation bytes do not count).
size_t Width(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// At most `max` characters of `s`, line breaks as blanks, cut with "..." when longer.
std::string Fit(const std::string& s, size_t max) {
  std::string flat;
  // Tabs and line breaks become blanks before measuring, so a value stays on one line; "\r\n"
  // becomes two blanks.
  for (char c : s) flat += (c == '\r' || c == '\n' || c == '\t') ? ' ' : c;
  if (Width(flat) <= max) return flat;
  std::string out;
  size_t n = 0;
  for (size_t i = 0; i < flat.size(); ++i) {
    const auto c = static_cast<unsigned char>(flat[i]);
    // Only lead bytes are counted, and the loop stops at the character that would pass max - 3, so
    // with max 40 a long text keeps 37 characters plus "..." for 40 in all. A character's
    // continuation bytes are copied along with it, so no character is split.
    if ((c & 0xC0) != 0x80 && ++n > max - 3) break;
    out += flat[i];
  }
  return out + "...";
}

std::string Pad(const std::string& s, size_t width, bool right) {
  const size_t w = Width(s);
  // A text already at or past `width` gets no fill and is not cut.
  const std::string fill(w < width ? width - w : 0, ' ');
  return right ? fill + s : s + fill;
}

}  // namespace

std::string IndianAmount(double value, bool blank_zero) {
  // Rounding before anything else makes 999.999 into 100000 paise, printed as 1,000.00, and takes
  // the sign from the rounded value. Negation goes through unsigned arithmetic.
  const long long paise = std::llround(value * 100.0);
  if (paise == 0 && blank_zero) return "";
  const unsigned long long a = paise < 0 ? 0ULL - static_cast<unsigned long long>(paise)
                                         : static_cast<unsigned long long>(paise);
  std::string digits = std::to_string(a / 100);
  // The last three digits stand together; before them the digits go in pairs.
  std::string grouped;
  const size_t n = digits.size();
  for (size_t i = 0; i < n; ++i) {
    grouped += digits[i];
    const size_t left = n - 1 - i;  // digits still to come
    // Tracing "1234567" (n 7): a comma follows the digit with 5 digits still to come and the one
    // with 3, giving "12,34,567".
    if (left >= 3 && (left - 3) % 2 == 0) grouped += ',';
  }
  char cents[4];
  // a % 100 is below 100, so two digits and the terminator fit; 5 paise is written "05".
  std::snprintf(cents, sizeof cents, "%02llu", a % 100);
  return (paise < 0 ? "-" : "") + grouped + "." + cents;
}

std::string PlainAmount(double value) {
  const long long paise = std::llround(value * 100.0);
  const unsigned long long a = paise < 0 ? 0ULL - static_cast<unsigned long long>(paise)
                                         : static_cast<unsigned long long>(paise);
  char buf[40];
  // 40 bytes hold a minus, every digit of an unsigned long long divided by 100, the point and two
  // digits.
  std::snprintf(buf, sizeof buf, "%s%llu.%02llu", paise < 0 ? "-" : "", a / 100, a % 100);
  return buf;
}

void WriteText(const Table& t, std::ostream& out, size_t max_text) {
  std::vector<size_t> widths;
  for (const Column& c : t.columns) widths.push_back(Width(c.heading));
  std::vector<std::vector<std::string>> cells;
  for (const Row& r : t.rows) {
    auto& line = cells.emplace_back();
    for (size_t i = 0; i < t.columns.size(); ++i) {
      std::string s = i < r.cells.size() ? r.cells[i] : "";
      // Amount cells are never cut, so a long total keeps all its digits; only text cells pass
      // through Fit.
      s = t.columns[i].amount ? s : Fit(s, max_text);
      // Two blanks per level go before the first cell, and they count towards that column's width.
      if (i == 0) s = std::string(size_t(r.indent) * 2, ' ') + s;
      widths[i] = std::max(widths[i], Width(s));
      line.push_back(std::move(s));
    }
  }
  out << t.company << "  " << t.year << "\n" << t.title << "\n\n";
  auto write_line = [&](const std::vector<std::string>& line) {
    std::string text;
    for (size_t i = 0; i < line.size(); ++i)
      text += (i ? "  " : "") + Pad(line[i], widths[i], t.columns[i].amount);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out << text << "\n";
  };
  std::vector<std::string> head, rule;
  for (size_t i = 0; i < t.columns.size(); ++i) {
    head.push_back(t.columns[i].heading);
    // The rule uses the final widths, so each dash run spans its whole column.
    rule.push_back(std::string(widths[i], '-'));
  }
  write_line(head);
  write_line(rule);
  for (size_t r = 0; r < cells.size(); ++r) {
    // Only an emphasised last row gets a rule above it; emphasised rows elsewhere do not.
    if (t.rows[r].emphasis && r + 1 == cells.size()) write_line(rule);
    write_line(cells[r]);
  }
}

void WriteCsv(const Table& t, std::ostream& out) {
  auto field = [](const std::string& s) {
    // A field is quoted only when it holds a comma, quote, CR or LF. Indian-grouped amounts
    // contain commas, so they come out quoted.
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string q = "\"";
    for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
  };
  for (size_t i = 0; i < t.columns.size(); ++i)
    out << (i ? "," : "") << field(t.columns[i].heading);
  // Lines end in CR LF, the last one too.
  out << "\r\n";
  for (const Row& r : t.rows) {
    for (size_t i = 0; i < t.columns.size(); ++i)
      out << (i ? "," : "") << field(i < r.cells.size() ? r.cells[i] : "");
    out << "\r\n";
  }
}

}  // namespace orv::books::report
