/*
 * Converts dates between calendar fields, a day number counted from 1970-01-01, the automation
 * serial scale and text. ParseDate moves a Reader over the text to read the date and then an
 * optional time with ReadTime. It checks the fields with DaysInMonth and turns them into a day
 * number with DaysFromCivil. StoredForm turns a day number back into fields with CivilFromDays.
 * FromSerial and ToSerial only shift the day number by kSerialEpoch.
 */
#include "dates.h"

#include <cmath>
#include <cstdio>

namespace orv::db::dialect {

// Howard Hinnant's civil-calendar algorithms (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int m, int d) noexcept {
  // Years are counted from March, so that a leap day falls at the end of the year and January and
  // February belong to the year before. For example, 2000-03-01 gives era 5, yoe 0 and doy 0, so
  // the result is 5*146097-719468 = 11017.
  y -= m <= 2;
  // Subtracting 399 makes the division round down for negative years, so that yoe stays in 0..399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

Civil CivilFromDays(int64_t z) noexcept {
  // Moves the origin to 0000-03-01, the start of a March-based era.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int d = int(doy - (153 * mp + 2) / 5 + 1);
  const int m = int(mp < 10 ? mp + 3 : mp - 9);
  // January and February were counted in the year before, so one is added back for them.
  return {yoe + era * 400 + (m <= 2), m, d};
}

int DaysInMonth(int64_t year, int month) noexcept {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return kDays[month - 1];
}

DateTime FromSerial(double serial) noexcept {
  // Round to the second first, so that 0.5 days minus a rounding error is still noon.
  const double total = std::nearbyint(serial * 86400.0);
  // Floor keeps the seconds non-negative for negative serials: -0.25 gives days -1 and secs 64800,
  // which is 18:00 on 1899-12-29.
  int64_t days = int64_t(std::floor(total / 86400.0));
  int64_t secs = int64_t(total) - days * 86400;
  return {days + kSerialEpoch, int32_t(secs)};
}

double ToSerial(const DateTime& d) noexcept {
  return double(d.days - kSerialEpoch) + d.seconds / 86400.0;
}

namespace {

struct Reader {
  std::string_view s;
  size_t i = 0;
  void Blanks() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  }
  // Up to `max` digits; -1 when none.
  int64_t Number(int max) {
    const size_t start = i;
    int64_t v = 0;
    // Reading at most `max` digits keeps v within four digits, so it cannot overflow.
    while (i < s.size() && i - start < size_t(max) && s[i] >= '0' && s[i] <= '9')
      v = v * 10 + (s[i++] - '0');
    return i == start ? -1 : v;
  }
  bool Eat(char c) {
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  }
  bool EatWord(std::string_view w) {
    // i never passes the end of s, so the subtraction cannot wrap around.
    if (s.size() - i < w.size()) return false;
    for (size_t k = 0; k < w.size(); ++k)
      if ((s[i + k] | 0x20) != w[k]) return false;
    i += w.size();
    return true;
  }
  bool AtEnd() const { return i == s.size(); }
};

int64_t FullYear(int64_t y, size_t digits) {
  if (digits > 2) return y;
  // For example, 29 becomes 2029 and 30 becomes 1930.
  return y < 30 ? 2000 + y : 1900 + y;
}

// "H:MM[:SS][ AM|PM]" at the reader.
bool ReadTime(Reader& r, int32_t& seconds) {
  const int64_t h = r.Number(2);
  if (h < 0 || !r.Eat(':')) return false;
  const int64_t m = r.Number(2);
  if (m < 0) return false;
  int64_t s = 0;
  if (r.Eat(':')) {
    s = r.Number(2);
    if (s < 0) return false;
  }
  int64_t hour = h;
  r.Blanks();
  if (r.EatWord("am")) {
    if (h < 1 || h > 12) return false;
    // 12 AM becomes hour 0, and 12 PM stays 12.
    hour = h % 12;
  } else if (r.EatWord("pm")) {
    if (h < 1 || h > 12) return false;
    hour = h % 12 + 12;
  }
  if (hour > 23 || m > 59 || s > 59) return false;
  seconds = int32_t(hour * 3600 + m * 60 + s);
  return true;
}

}  // namespace

std::optional<DateTime> ParseDate(std::string_view text) noexcept {
  Reader r{text};
  r.Blanks();
  DateTime out;
  const size_t start = r.i;
  const int64_t first = r.Number(4);
  if (first < 0) return std::nullopt;
  const size_t first_digits = r.i - start;
  int64_t y, m, d;
  // The reader goes back to the start so that ReadTime reads the hour. Its two-digit limit rejects
  // a text such as "123:00".
  if (r.i < text.size() && text[r.i] == ':') {
    // A time alone falls on the automation epoch.
    r.i = start;
    if (!ReadTime(r, out.seconds)) return std::nullopt;
    r.Blanks();
    if (!r.AtEnd()) return std::nullopt;
    out.days = kSerialEpoch;
    return out;
  }
  if (first_digits == 4 && r.Eat('-')) {
    y = first;
    m = r.Number(2);
    if (m < 0 || !r.Eat('-')) return std::nullopt;
    d = r.Number(2);
  } else if (first_digits <= 2 && (r.Eat('/') || r.Eat('-'))) {
    // The same separator must follow the day, so "1/2-2020" is rejected.
    const char sep = text[r.i - 1];
    m = first;
    d = r.Number(2);
    if (d < 0 || !r.Eat(sep)) return std::nullopt;
    const size_t ys = r.i;
    y = r.Number(4);
    if (y < 0) return std::nullopt;
    y = FullYear(y, r.i - ys);
  } else {
    return std::nullopt;
  }
  // A year with three digits is not widened by FullYear, so it falls below 100 and is rejected.
  if (d < 0 || m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, int(m)) || y < 100 || y > 9999)
    return std::nullopt;
  out.days = DaysFromCivil(y, int(m), int(d));
  if (r.Eat('T')) {
    if (!ReadTime(r, out.seconds)) return std::nullopt;
  } else {
    const size_t before = r.i;
    r.Blanks();
    if (!r.AtEnd()) {
      // A time must follow at least one blank, so "2020-01-0112:00" is rejected.
      if (r.i == before || !ReadTime(r, out.seconds)) return std::nullopt;
    }
  }
  // Fractions of a second ("…:30.000") as SQLite's own functions write them are dropped.
  if (r.Eat('.'))
    while (!r.AtEnd() && text[r.i] >= '0' && text[r.i] <= '9') ++r.i;
  r.Blanks();
  if (!r.AtEnd()) return std::nullopt;
  return out;
}

std::string StoredForm(const DateTime& d) {
  const Civil c = CivilFromDays(d.days);
  char buf[40];
  // Midnight is written as the date alone.
  if (d.seconds == 0)
    std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d", static_cast<long long>(c.year), c.month,
                  c.day);
  else
    std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d %02d:%02d:%02d",
                  static_cast<long long>(c.year), c.month, c.day, d.seconds / 3600,
                  d.seconds / 60 % 60, d.seconds % 60);
  return buf;
}

}  // namespace orv::db::dialect
