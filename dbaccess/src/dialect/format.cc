// Format(value, pattern): the dialect's named formats and the common date and number patterns,
// written the same on every machine (English month and day names, "." as the decimal point, ","
// between thousands).
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "dates.h"
#include "runtime.h"

namespace orv::db {
namespace {
using namespace dialect;

// Indexed by month minus one from the civil date; the first three letters give the "mmm" form.
constexpr const char* kMonths[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};
// Indexed by the weekday computed in FormatDate, with Sunday at 0; the first three letters give
// the "ddd" form.
constexpr const char* kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};

// Lowers only ASCII A to Z, independent of the C library's locale, so pattern letters compare the
// same on every machine.
char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? char(c + 32) : c;
}

// Pads to at least two digits with a leading zero (7 gives "07") and never truncates, so 123 stays
// "123".
std::string Two(int64_t v) {
  char b[24];
  std::snprintf(b, sizeof b, "%02lld", static_cast<long long>(v));
  return b;
}

// Walks the pattern left to right, takes each run of one repeated letter (compared
// case-insensitively) as a single field, and appends the matching date part; characters it does
// not know are copied unchanged.
std::string FormatDate(const DateTime& d, std::string_view p) {
  const Civil c = CivilFromDays(d.days);
  // The double modulo keeps negative day counts in 0..6: days = -5 gives -1 % 7 = -1, then (-1 +
  // 7) % 7 = 6. The +4 sets which kDays entry day 0 falls on.
  const int weekday = int(((d.days + 4) % 7 + 7) % 7);
  // For 45296 seconds this gives h = 12, n = 34, s = 56.
  const int h = d.seconds / 3600, n = d.seconds / 60 % 60, s = d.seconds % 60;
  // Any "am/pm" anywhere in the pattern, in any case and even inside quotes, turns every hour
  // field into 12-hour form.
  const bool twelve = [&] {
    std::string l;
    for (char ch : p) l += Lower(ch);
    return l.find("am/pm") != std::string::npos;
  }();
  std::string out;
  // Lets "m" read as minutes right after an hour field: h sets it and only spaces and colons keep
  // it (see the reset at the loop's end), so "hh:mm" prints minutes while "hh-mm" prints the
  // month.
  bool after_hour = false;
  size_t i = 0;
  while (i < p.size()) {
    const char ch = Lower(p[i]);
    size_t run = 1;
    while (i + run < p.size() && Lower(p[i + run]) == ch) ++run;
    // Needs five characters left, matches on the first three ("am/", letters in either case) and
    // consumes five; the case of the first letter alone picks "AM"/"PM" or "am"/"pm".
    if (ch == 'a' && p.substr(i, 5).size() == 5 && Lower(p[i + 1]) == 'm' && p[i + 2] == '/') {
      const bool upper = p[i] == 'A';
      out += h < 12 ? (upper ? "AM" : "am") : (upper ? "PM" : "pm");
      i += 5;
      continue;
    }
    switch (ch) {
      // A run is cut to the width it uses and the rest is read again: "yyyyy" gives the four-digit
      // year and then, from the leftover y, the day of the year, and "yyy" gives the two-digit
      // year plus the day of the year. A lone y on 1 February prints 32.
      case 'y':
        if (run >= 4)
          out += std::to_string(c.year), run = 4;
        else if (run >= 2)
          out += Two(c.year % 100), run = 2;
        else
          out += std::to_string(d.days - DaysFromCivil(c.year, 1, 1) + 1);
        break;
      // Months 1 to 3 give 1 and 4 to 6 give 2; run is forced to 1, so "qq" prints the quarter
      // twice.
      case 'q':
        out += std::to_string((c.month - 1) / 3 + 1), run = 1;
        break;
      // Minutes win only when an hour came just before and the run is one or two letters; "mmm"
      // after an hour still prints the month abbreviation.
      case 'm':
        if (after_hour && run <= 2)
          out += run == 2 ? Two(n) : std::to_string(n);
        else if (run >= 4)
          out += kMonths[c.month - 1], run = 4;
        else if (run == 3)
          out += std::string(kMonths[c.month - 1]).substr(0, 3);
        else
          out += run == 2 ? Two(c.month) : std::to_string(c.month);
        break;
      case 'd':
        if (run >= 4)
          out += kDays[weekday], run = 4;
        else if (run == 3)
          out += std::string(kDays[weekday]).substr(0, 3);
        else
          out += run == 2 ? Two(c.day) : std::to_string(c.day);
        break;
      case 'w':
        out += std::to_string(weekday + 1), run = 1;
        break;
      // Hours 0 and 12 both show as 12 in 12-hour mode, and 13 as 1. This case skips the reset at
      // the end of the loop so after_hour stays set for a following m.
      case 'h': {
        const int hour = twelve ? (h % 12 == 0 ? 12 : h % 12) : h;
        run = std::min<size_t>(run, 2);
        out += run == 2 ? Two(hour) : std::to_string(hour);
        after_hour = true;
        i += run;
        continue;
      }
      case 'n':
        run = std::min<size_t>(run, 2);
        out += run == 2 ? Two(n) : std::to_string(n);
        break;
      case 's':
        run = std::min<size_t>(run, 2);
        out += run == 2 ? Two(s) : std::to_string(s);
        break;
      // A backslash copies the next character as it is; a trailing backslash emits nothing and the
      // i += 2 ends the loop.
      case '\\':
        if (i + 1 < p.size()) out += p[i + 1];
        i += 2;
        continue;
      // Text between double quotes is copied without the quotes; an unclosed quote copies the rest
      // of the pattern.
      case '"': {
        const size_t end = p.find('"', i + 1);
        out += p.substr(i + 1, (end == std::string_view::npos ? p.size() : end) - i - 1);
        i = end == std::string_view::npos ? p.size() : end + 1;
        continue;
      }
      // Any other run, such as "-" or ", ", is copied whole, letters with no meaning here
      // included.
      default:
        out.append(p.substr(i, run));
        break;
    }
    // Every field but h, and every literal but a space or colon, ends the hour context: in "h mm
    // dd mm" the first mm is minutes and the last is the month.
    if (ch != 'h' && ch != ' ' && ch != ':') after_hour = false;
    i += run;
  }
  return out;
}

// The decimal digits of |x| rounded half away from zero at `places` decimals: integer part and
// fraction.
void Digits(double x, int places, std::string& whole, std::string& fraction) {
  char buf[400];
  // 15 significant digits first, as the number was most likely written.
  std::snprintf(buf, sizeof buf, "%.15g", std::fabs(x));
  // Reading the 15-digit text back drops binary noise beyond it: 0.1 + 0.2 prints as "0.3" and
  // comes back as 0.3.
  const double exact = std::strtod(buf, nullptr);
  const double scale = std::pow(10.0, places);
  // Works on the magnitude, so halves round away from zero and the caller adds the sign; the 1e-9
  // lifts products that land just under a half, e.g. 2.675 at 2 places gives 267.49999999999997,
  // which becomes 268.
  const double r = std::floor(exact * scale + 0.5 + 1e-9);
  // "%.0f" writes every integer digit with no exponent; the largest doubles have 309 digits,
  // within buf.
  std::snprintf(buf, sizeof buf, "%.0f", r);
  std::string all = buf;
  // Pads so there is at least one whole digit: 0.05 at 2 places yields "5", padded to "005",
  // giving whole "0" and fraction "05". With 0 places the fraction is empty.
  if (int(all.size()) <= places) all.insert(0, size_t(places + 1) - all.size(), '0');
  whole = all.substr(0, all.size() - size_t(places));
  fraction = all.substr(all.size() - size_t(places));
}

// Splits one section into a literal prefix, one contiguous block of digit placeholders and a
// literal suffix, then fills the block with the digits of x. Returns nullopt when placeholders
// appear again after the suffix has started, as in "0 kg 0".
std::optional<std::string> FormatNumber(double x, std::string_view section) {
  // prefix, digits (0 # , .), suffix; % anywhere scales by 100.
  std::string prefix, suffix;
  int int_zeros = 0, frac_zeros = 0, frac_hashes = 0;
  bool grouping = false, point = false, percent = false, in_digits = false, done_digits = false;
  for (size_t i = 0; i < section.size(); ++i) {
    const char ch = section[i];
    std::string literal;
    // A comma counts as a placeholder only after a digit and before the point, and only the first
    // point does; elsewhere both are literal text.
    if (ch == '0' || ch == '#' || (ch == ',' && in_digits && !point) ||
        (ch == '.' && !point && !done_digits)) {
      if (done_digits) return std::nullopt;
      in_digits = true;
      if (ch == '.')
        point = true;
      else if (ch == ',')
        grouping = true;
      else if (point)
        (ch == '0' ? frac_zeros : frac_hashes) += 1;
      else if (ch == '0')
        ++int_zeros;
      continue;
    }
    // "%" stays in the text and also scales the value, once however many times it appears.
    if (ch == '%')
      percent = true, literal = "%";
    else if (ch == '\\' && i + 1 < section.size())
      literal = section[++i];
    else if (ch == '"') {
      const size_t end = section.find('"', i + 1);
      literal =
          section.substr(i + 1, (end == std::string_view::npos ? section.size() : end) - i - 1);
      i = end == std::string_view::npos ? section.size() : end;
    } else
      literal = ch;
    // The first literal after the placeholders closes the digit block for good.
    if (in_digits) done_digits = true;
    (done_digits ? suffix : prefix) += literal;
  }
  // A section with no placeholders prints its literal text alone, ignoring the value.
  if (!in_digits) return prefix + suffix;
  if (percent) x *= 100;
  std::string whole, fraction;
  // Rounds to all fraction places, then trims trailing zeros only down to the count of "0" places:
  // 1.5 with "0.0#" gives fraction "50", trimmed to "5", for "1.5".
  Digits(x, frac_zeros + frac_hashes, whole, fraction);
  while (fraction.size() > size_t(frac_zeros) && fraction.back() == '0') fraction.pop_back();
  while (whole.size() > 1 && whole[0] == '0') whole.erase(0, 1);
  // With no "0" before the point, a zero whole part prints nothing: 0.5 with "#.##" gives ".5".
  if (whole == "0" && int_zeros == 0) whole.clear();
  // 7 with "000" gives "007".
  if (whole.size() < size_t(int_zeros)) whole.insert(0, size_t(int_zeros) - whole.size(), '0');
  // Inserts every three digits counting from the right: "1234567" gets a comma at 4 and then at 1,
  // giving "1,234,567".
  if (grouping)
    for (int k = int(whole.size()) - 3; k > 0; k -= 3) whole.insert(size_t(k), ",");
  std::string body = whole + (fraction.empty() ? "" : "." + fraction);
  // The minus sign goes before the prefix and only if a nonzero digit survived rounding, so -0.001
  // with "0.00" prints "0.00".
  const bool zero = body.find_first_of("123456789") == std::string::npos;
  return (x < 0 && !zero ? "-" : "") + prefix + body + suffix;
}

// Compares letter by letter with ASCII case folded; different lengths never match.
bool Same(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

}  // namespace

// Errors are returned as message text with ok set to false rather than thrown, so the caller must
// check ok. Named formats are resolved first, then the pattern is classed as date or number and
// handed to FormatDate or FormatNumber.
std::string DialectFormat(sqlite3_value* value, std::string_view pattern, bool& ok) {
  ok = true;
  const int type = sqlite3_value_type(value);
  const bool numeric = type == SQLITE_INTEGER || type == SQLITE_FLOAT;
  std::optional<DateTime> date;
  // Numbers are taken as date serials through FromSerial; text goes to ParseDate, and SQL NULL
  // reaches it as "".
  auto as_date = [&]() -> std::optional<DateTime> {
    if (numeric) return FromSerial(sqlite3_value_double(value));
    const auto* t = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return ParseDate(t ? t : "");
  };
  // Text counts as a number only if strtod consumes all of it: " 12" passes, while "12 ", "12kg",
  // empty text and NULL fail.
  auto as_number = [&]() -> std::optional<double> {
    if (numeric) return sqlite3_value_double(value);
    const auto* t = reinterpret_cast<const char*>(sqlite3_value_text(value));
    char* end = nullptr;
    if (!t || !*t) return std::nullopt;
    const double d = std::strtod(t, &end);
    if (*end) return std::nullopt;
    return d;
  };
  struct Named {
    const char* name;
    const char* pattern;
    bool date;
  };
  // Each name expands to a pattern with a fixed date or number choice, which skips the
  // classification below; the whole name must match, ignoring letter case.
  static constexpr Named kNamed[] = {
      {"General Number", "0.###############", false},
      {"Fixed", "0.00", false},
      {"Standard", "#,##0.00", false},
      {"Percent", "0.00%", false},
      {"Short Date", "yyyy-mm-dd", true},
      {"Medium Date", "dd-mmm-yy", true},
      {"Long Date", "dddd, mmmm d, yyyy", true},
      {"Short Time", "hh:nn", true},
      {"Medium Time", "hh:nn AM/PM", true},
      {"Long Time", "hh:nn:ss", true},
  };
  std::string_view p = pattern;
  std::optional<bool> want_date;
  for (const Named& n : kNamed)
    if (Same(pattern, n.name)) p = n.pattern, want_date = n.date;
  // Quoted text and backslash-escaped characters are skipped, so "0 \"days\"" is a number pattern;
  // any 0 or # makes a number pattern even if date letters also appear.
  if (!want_date) {
    // A pattern with digit placeholders is a number pattern; one with date letters a date one.
    bool digits = false, letters = false, quoted = false;
    for (size_t i = 0; i < p.size(); ++i) {
      const char ch = Lower(p[i]);
      if (ch == '"') quoted = !quoted;
      if (quoted) continue;
      if (ch == '\\') {
        ++i;
        continue;
      }
      if (ch == '0' || ch == '#') digits = true;
      if (ch == 'd' || ch == 'm' || ch == 'y' || ch == 'h' || ch == 'n' || ch == 's' || ch == 'q' ||
          ch == 'w')
        letters = true;
    }
    if (!digits && !letters) {
      ok = false;
      return "Format: the pattern '" + std::string(pattern) + "' is not supported";
    }
    want_date = !digits;
  }
  if (*want_date) {
    date = as_date();
    if (!date) {
      ok = false;
      return "Type mismatch in Format: not a date";
    }
    return FormatDate(*date, p);
  }
  const auto x = as_number();
  if (!x) {
    ok = false;
    return "Type mismatch in Format: not a number";
  }
  // Sections: positive;negative;zero.
  std::string_view sections[3];
  // Splits at each ";" into at most three sections; text after a third ";" is ignored. "0;(0)"
  // gives two sections.
  size_t count = 0, start = 0;
  for (size_t i = 0; i <= p.size() && count < 3; ++i)
    if (i == p.size() || p[i] == ';') sections[count++] = p.substr(start, i - start), start = i + 1;
  std::string_view section = sections[0];
  double v = *x;
  // The negative section receives the magnitude, so its own literals show the sign: -5 with
  // "0;(0)" prints "(5)". With one section the minus comes from FormatNumber. The zero section
  // applies only to an exact 0, and an empty section falls back to the first.
  if (v < 0 && count > 1 && !sections[1].empty())
    section = sections[1], v = -v;
  else if (v == 0 && count > 2 && !sections[2].empty())
    section = sections[2];
  const auto out = FormatNumber(v, section);
  if (!out) {
    ok = false;
    return "Format: the pattern '" + std::string(pattern) + "' is not supported";
  }
  return *out;
}

}  // namespace orv::db
