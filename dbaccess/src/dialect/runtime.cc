// The SQL functions that translated queries call (the orv_… names in functions.def), registered
// on every connection. Each is deterministic and independent of the locale. A value the original
// dialect would refuse (a text that is no number or date, a Null where none may be, a division by
// zero) makes the query fail with a clear message instead of returning other rows.
#include "runtime.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "dates.h"
#include "orv/db/dialect.h"
#include "orv/variant.h"

namespace orv::db {
namespace {
using namespace dialect;

using Ctx = sqlite3_context;
using Val = sqlite3_value;

// Null is told by the value's storage class, so an empty text or a zero is not Null.
bool IsNull(Val* v) {
  return sqlite3_value_type(v) == SQLITE_NULL;
}
// The pointer is fetched before the byte count, as SQLite requires for the count to be that of the
// UTF-8 form; a Null yields a null pointer and so an empty view, which lets Concat read a Null
// operand as empty text.
std::string_view TextOf(Val* v) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
  return p ? std::string_view(p, size_t(sqlite3_value_bytes(v))) : std::string_view();
}
// SQLITE_TRANSIENT makes SQLite copy the bytes, since `s` is often a temporary that ends when the
// function returns.
void ResultText(Ctx* ctx, const std::string& s) {
  sqlite3_result_text(ctx, s.data(), int(s.size()), SQLITE_TRANSIENT);
}
// An error result stops the statement with this message instead of yielding a row.
void Fail(Ctx* ctx, const std::string& message) {
  sqlite3_result_error(ctx, message.c_str(), int(message.size()));
}

// A number from a value: numbers as they are, texts read strictly (blanks around a decimal
// number); nothing for a text that is no number.
std::optional<double> NumberOf(Val* v) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
      return sqlite3_value_double(v);
    case SQLITE_TEXT: {
      std::string text(TextOf(v));
      char* end = nullptr;
      const char* p = text.c_str();
      while (*p == ' ') ++p;
      // A text of spaces only is refused here, before strtod is asked; " 12.5 " reads as 12.5,
      // while "", "   " and "12a" give nothing, and so do a blob and Null.
      if (!*p) return std::nullopt;
      const double d = std::strtod(p, &end);
      while (end && *end == ' ') ++end;
      // Refused when strtod consumed nothing, or when something other than spaces follows the
      // number.
      if (end == p || (end && *end)) return std::nullopt;
      // strtod also accepts words such as "inf" and "nan" and turns overflowing digits into
      // infinity; these are refused, so every result is finite.
      if (std::isnan(d) || std::isinf(d)) return std::nullopt;
      return d;
    }
    default:
      return std::nullopt;
  }
}

// Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4, and -2.5 (floor -3) gives -2; other
// values go to the nearest whole number.
double RoundHalfEven(double x) {
  const double f = std::floor(x);
  const double diff = x - f;
  if (diff > 0.5) return f + 1;
  if (diff < 0.5) return f;
  // fmod keeps the sign of `f`, so an odd negative floor gives -1, not 0, and still selects f + 1.
  return std::fmod(f, 2.0) == 0 ? f : f + 1;
}

// An integer operand of Mod and \: rounded half to even, as the original runtime converts.
bool IntegerOperand(Ctx* ctx, Val* v, const char* fn, int64_t& out) {
  // An integer is taken exactly, without a trip through double that would lose precision above
  // 2^53.
  if (sqlite3_value_type(v) == SQLITE_INTEGER) {
    out = sqlite3_value_int64(v);
    return true;
  }
  const std::optional<double> d = NumberOf(v);
  if (!d) {
    Fail(ctx, std::string("Type mismatch in ") + fn);
    return false;
  }
  const double r = RoundHalfEven(*d);
  // The bound keeps the cast to int64_t inside that type's range, whose limit is about 9.22e18.
  if (r < -9.2e18 || r > 9.2e18) {
    Fail(ctx, std::string("Overflow in ") + fn);
    return false;
  }
  out = int64_t(r);
  return true;
}

// Texts are parsed as dates and numbers read as serial dates; any other type, Null included, fails
// with a type mismatch, so callers that want Null to pass must test for it first.
std::optional<DateTime> DateOf(Ctx* ctx, Val* v, const char* fn) {
  std::optional<DateTime> d;
  if (sqlite3_value_type(v) == SQLITE_TEXT)
    d = ParseDate(TextOf(v));
  else if (sqlite3_value_type(v) == SQLITE_INTEGER || sqlite3_value_type(v) == SQLITE_FLOAT)
    d = FromSerial(sqlite3_value_double(v));
  if (!d) Fail(ctx, std::string("Type mismatch in ") + fn + ": not a date");
  return d;
}

// Characters of a UTF-8 text: the byte offset of character `n` (0-based), or the size.
size_t ByteOffset(std::string_view s, int64_t n) {
  // Example: in "aéb", where é takes two bytes, n = 2 steps past 'a' and past é's continuation
  // byte to offset 3; an n past the end gives the size, and n of zero or below gives 0.
  size_t i = 0;
  while (i < s.size() && n > 0) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    --n;
  }
  return i;
}
int64_t CharCount(std::string_view s) {
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), one per character.
  int64_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// Only ASCII letters fold; accented and other letters keep their case.
char Fold(char c) {
  return c >= 'A' && c <= 'Z' ? char(c + 32) : c;
}

// One character of a UTF-8 text at `i` as its code point, ASCII letters folded to lower case.
uint32_t NextChar(std::string_view s, size_t& i) {
  const auto b = static_cast<unsigned char>(s[i++]);
  if (b < 0x80) return uint32_t(static_cast<unsigned char>(Fold(char(b))));
  // The lead byte gives the count of continuation bytes; a stray continuation byte is read as a
  // one-byte character.
  int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
  // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
  // four.
  uint32_t cp = b & (0x3F >> extra);
  // Decoding stops early at a missing continuation byte or at the end, so a truncated sequence
  // still advances `i` and yields a partial code point.
  while (extra-- > 0 && i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
    cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  return cp;
}

}  // namespace

// The dialect's Like: * any run, ? one character, # one digit, [abc] [a-c] one of, [!a-c] none
// of; every other character (% and _ too) stands for itself. Letters match without regard to
// case, as the year database's texts compare.
bool DialectLikeMatch(std::string_view text, std::string_view pattern) {
  // Both texts are walked once, remembering only the last * (its pattern position and the text
  // position it began at) to backtrack to on a mismatch. Example: "abc" with "a*c" matches a,
  // records the star, fails c against b, lets the star take b, then matches c.
  size_t t = 0, p = 0;
  size_t star_p = std::string_view::npos, star_t = 0;
  while (t < text.size()) {
    // When the pattern is used up while text remains, control falls through to the backtracking
    // step below.
    if (p < pattern.size()) {
      const char pc = pattern[p];
      if (pc == '*') {
        // The * takes nothing at first; matching goes on with the pattern after it.
        star_p = ++p;
        star_t = t;
        continue;
      }
      size_t t_next = t;
      // The text character is decoded before the pattern element is known, as every element but *
      // consumes exactly one text character.
      const uint32_t tc = NextChar(text, t_next);
      bool ok = false;
      size_t p_next = p;
      if (pc == '?') {
        ok = true;
        p_next = p + 1;
        while (p_next < pattern.size() &&
               (static_cast<unsigned char>(pattern[p_next]) & 0xC0) == 0x80)
          ++p_next;
      } else if (pc == '#') {
        // Compared as code points, so only the ASCII digits match #.
        ok = tc >= '0' && tc <= '9';
        p_next = p + 1;
      } else if (pc == '[') {
        size_t q = p + 1;
        // A ! right after [ negates the class; [!] alone is an empty negated class and so matches
        // any character.
        const bool negate = q < pattern.size() && pattern[q] == '!';
        if (negate) ++q;
        bool in = false;
        bool closed = false;
        while (q < pattern.size()) {
          if (pattern[q] == ']') {
            closed = true;
            ++q;
            break;
          }
          const uint32_t lo = NextChar(pattern, q);
          uint32_t hi = lo;
          // A - followed by ] is taken literally, so [a-] holds a and -; otherwise lo-hi is a
          // range of code points with both ends folded, so [A-C] matches b.
          if (q + 1 < pattern.size() && pattern[q] == '-' && pattern[q + 1] != ']') {
            ++q;
            hi = NextChar(pattern, q);
          }
          if (tc >= lo && tc <= hi) in = true;
        }
        if (!closed) return false;  // an unclosed class matches nothing
        ok = in != negate;
        p_next = q;
      } else {
        p_next = p;
        // A literal compares code points after folding, so "A" matches "a" but "É" does not match
        // "é".
        ok = NextChar(pattern, p_next) == tc;
      }
      if (ok) {
        p = p_next;
        t = t_next;
        continue;
      }
    }
    // With no * seen yet, a mismatch or leftover text is final.
    if (star_p == std::string_view::npos) return false;
    // Let the last * take one more character.
    p = star_p;
    // star_t moves by one whole UTF-8 character, and matching restarts from the pattern just after
    // the *.
    NextChar(text, star_t);
    t = star_t;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Trailing stars match the empty rest; any other pattern left means the text ended too soon.
  return p == pattern.size();
}

namespace {

void Like(Ctx* ctx, int, Val** a) {
  // Null on either side gives Null, which a condition does not take as true; a match gives 1 and
  // no match 0.
  if (IsNull(a[0]) || IsNull(a[1])) return sqlite3_result_null(ctx);
  sqlite3_result_int(ctx, DialectLikeMatch(TextOf(a[0]), TextOf(a[1])) ? 1 : 0);
}

void Concat(Ctx* ctx, int, Val** a) {
  // Only two Nulls give Null; a single Null reads as empty text, so "a" & Null is "a".
  if (IsNull(a[0]) && IsNull(a[1])) return sqlite3_result_null(ctx);
  std::string out(TextOf(a[0]));
  out += TextOf(a[1]);
  ResultText(ctx, out);
}

void Mod(Ctx* ctx, int, Val** a) {
  if (IsNull(a[0]) || IsNull(a[1])) return sqlite3_result_null(ctx);
  int64_t x, y;
  // A failed operand has already set the error result.
  if (!IntegerOperand(ctx, a[0], "Mod", x) || !IntegerOperand(ctx, a[1], "Mod", y)) return;
  if (y == 0) return Fail(ctx, "Division by zero");
  // x % -1 is 0 for every x, and INT64_MIN % -1 would overflow, so -1 is answered directly;
  // otherwise the sign follows the dividend, so -7 Mod 3 is -1.
  sqlite3_result_int64(ctx, y == -1 ? 0 : x % y);
}

void IntegerDivide(Ctx* ctx, int, Val** a) {
  if (IsNull(a[0]) || IsNull(a[1])) return sqlite3_result_null(ctx);
  int64_t x, y;
  if (!IntegerOperand(ctx, a[0], "\\", x) || !IntegerOperand(ctx, a[1], "\\", y)) return;
  if (y == 0) return Fail(ctx, "Division by zero");
  // Division by -1 is negation; the minimum int64 has no positive counterpart and is returned
  // unchanged.
  if (y == -1) return sqlite3_result_int64(ctx, x == std::numeric_limits<int64_t>::min() ? x : -x);
  sqlite3_result_int64(ctx, x / y);
}

void Power(Ctx* ctx, int, Val** a) {
  if (IsNull(a[0]) || IsNull(a[1])) return sqlite3_result_null(ctx);
  const auto x = NumberOf(a[0]), y = NumberOf(a[1]);
  if (!x || !y) return Fail(ctx, "Type mismatch in ^");
  const double r = std::pow(*x, *y);
  // A NaN or infinite result, as from (-8) ^ 0.5 or 10 ^ 400, fails instead of being stored.
  if (std::isnan(r) || std::isinf(r)) return Fail(ctx, "Invalid procedure call in ^");
  sqlite3_result_double(ctx, r);
}

bool CountArg(Ctx* ctx, Val* v, const char* fn, int64_t& n) {
  const auto d = NumberOf(v);
  // A count must lie in 0..2e9, which keeps it inside int64; a Null count fails here too, since
  // NumberOf gives nothing for Null.
  if (!d || *d < 0 || *d > 2e9) {
    Fail(ctx, std::string("Invalid procedure call in ") + fn);
    return false;
  }
  // Rounded half to even, so a count of 2.5 characters is 2.
  n = int64_t(RoundHalfEven(*d));
  return true;
}

void Left(Ctx* ctx, int, Val** a) {
  if (IsNull(a[0])) return sqlite3_result_null(ctx);
  int64_t n;
  if (!CountArg(ctx, a[1], "Left", n)) return;
  const std::string_view s = TextOf(a[0]);
  ResultText(ctx, std::string(s.substr(0, ByteOffset(s, n))));
}

void Right(Ctx* ctx, int, Val** a) {
  if (IsNull(a[0])) return sqlite3_result_null(ctx);
  int64_t n;
  if (!CountArg(ctx, a[1], "Right", n)) return;
  const std::string_view s = TextOf(a[0]);
  const int64_t total = CharCount(s);
  // Example: "hello" with n = 2 has 5 characters and starts after the third, giving "lo"; an n at
  // or above the count gives the whole text.
  ResultText(ctx, std::string(s.substr(ByteOffset(s, n >= total ? 0 : total - n))));
}

void Mid(Ctx* ctx, int argc, Val** a) {
  if (IsNull(a[0])) return sqlite3_result_null(ctx);
  // Without a length, the rest of the text is taken, up to this cap.
  int64_t start, length = std::numeric_limits<int32_t>::max();
  if (!CountArg(ctx, a[1], "Mid", start) || start < 1)
    return Fail(ctx, "Invalid procedure call in Mid");
  if (argc > 2 && !CountArg(ctx, a[2], "Mid", length)) return;
  const std::string_view s = TextOf(a[0]);
  // start is 1-based; a start past the end yields the empty text, as ByteOffset stops at the size.
  const size_t from = ByteOffset(s, start - 1);
  const std::string_view rest = s.substr(from);
  ResultText(ctx, std::string(rest.substr(0, ByteOffset(rest, length))));
}

// InStr([start,] text, sought): the character position of `sought` in `text` from `start`,
// letters matched without regard to case; 0 when absent.
void InStr(Ctx* ctx, int argc, Val** a) {
  int64_t start = 1;
  // With three arguments the first is the start, and `a` is moved on so that the text and the
  // sought value sit at a[0] and a[1] in both forms.
  if (argc == 3) {
    // A Null start fails, while a Null text or sought value below gives Null.
    if (IsNull(a[0])) return Fail(ctx, "Invalid use of Null in InStr");
    if (!CountArg(ctx, a[0], "InStr", start) || start < 1)
      return Fail(ctx, "Invalid procedure call in InStr");
    ++a;
  }
  if (IsNull(a[0]) || IsNull(a[1])) return sqlite3_result_null(ctx);
  std::string text(TextOf(a[0])), sought(TextOf(a[1]));
  // Both sides are folded in copies, so find ignores case for ASCII letters only; folding keeps
  // byte lengths, so offsets stay valid.
  for (char& c : text) c = Fold(c);
  for (char& c : sought) c = Fold(c);
  const size_t from = ByteOffset(text, start - 1);
  // ByteOffset stops at the size, so a start past the end is told apart by counting: for "abc", an
  // empty sought value at start 4 is found at 4, while at start 5 the result is 0, as it is for
  // any non-empty value from start 4.
  if (from >= text.size() &&
      !(sought.empty() && from == text.size() && start - 1 == CharCount(text)))
    return sqlite3_result_int(ctx, 0);
  const size_t at = text.find(sought, from);
  if (at == std::string::npos) return sqlite3_result_int(ctx, 0);
  // The byte offset of the hit is turned back into a 1-based character position.
  sqlite3_result_int64(ctx, CharCount(std::string_view(text).substr(0, at)) + 1);
}

void ValFn(Ctx* ctx, int, Val** a) {
  // Null fails here rather than giving Null, unlike Int or Round.
  if (IsNull(a[0])) return Fail(ctx, "Invalid use of Null in Val");
  if (sqlite3_value_type(a[0]) == SQLITE_INTEGER || sqlite3_value_type(a[0]) == SQLITE_FLOAT)
    return sqlite3_result_double(ctx, sqlite3_value_double(a[0]));
  sqlite3_result_double(ctx, orv::ParseNumber(TextOf(a[0])));
}

void CStr(Ctx* ctx, int, Val** a) {
  // Null fails; integers print exactly, floats through Variant's text form, and any other type
  // comes back as SQLite's text of it.
  switch (sqlite3_value_type(a[0])) {
    case SQLITE_NULL:
      return Fail(ctx, "Invalid use of Null in CStr");
    case SQLITE_INTEGER:
      return ResultText(ctx, std::to_string(sqlite3_value_int64(a[0])));
    case SQLITE_FLOAT:
      return ResultText(ctx, Variant(sqlite3_value_double(a[0])).ToText());
    default:
      return ResultText(ctx, std::string(TextOf(a[0])));
  }
}

// Rounds half to even before the range check, so CInt(2.5) is 2, and CInt(32767.5) rounds to 32768
// and fails with Overflow.
void ToInteger(Ctx* ctx, Val* v, const char* fn, double lo, double hi) {
  if (IsNull(v)) return Fail(ctx, std::string("Invalid use of Null in ") + fn);
  const auto d = NumberOf(v);
  if (!d) return Fail(ctx, std::string("Type mismatch in ") + fn);
  const double r = RoundHalfEven(*d);
  if (r < lo || r > hi) return Fail(ctx, std::string("Overflow in ") + fn);
  sqlite3_result_int64(ctx, int64_t(r));
}
void CInt(Ctx* ctx, int, Val** a) {
  ToInteger(ctx, a[0], "CInt", -32768, 32767);
}
void CLng(Ctx* ctx, int, Val** a) {
  ToInteger(ctx, a[0], "CLng", -2147483648.0, 2147483647.0);
}
void CDbl(Ctx* ctx, int, Val** a) {
  if (IsNull(a[0])) return Fail(ctx, "Invalid use of Null in CDbl");
  const auto d = NumberOf(a[0]);
  if (!d) return Fail(ctx, "Type mismatch in CDbl");
  sqlite3_result_double(ctx, *d);
}
void CDate(Ctx* ctx, int, Val** a) {
  if (IsNull(a[0])) return Fail(ctx, "Invalid use of Null in CDate");
  if (const auto d = DateOf(ctx, a[0], "CDate")) ResultText(ctx, StoredForm(*d));
}

// Int rounds down, Fix towards zero; an integer stays one.
void Whole(Ctx* ctx, Val* v, bool toward_zero, const char* fn) {
  if (IsNull(v)) return sqlite3_result_null(ctx);
  if (sqlite3_value_type(v) == SQLITE_INTEGER)
    return sqlite3_result_int64(ctx, sqlite3_value_int64(v));
  const auto d = NumberOf(v);
  if (!d) return Fail(ctx, std::string("Type mismatch in ") + fn);
  // Int(-2.5) is -3, while Fix(-2.5) is -2.
  const double r = toward_zero ? std::trunc(*d) : std::floor(*d);
  // Within ±9e15, just under 2^53, the whole double converts to int64_t exactly and is returned as
  // an integer; larger values stay doubles.
  if (r >= -9e15 && r <= 9e15) return sqlite3_result_int64(ctx, int64_t(r));
  sqlite3_result_double(ctx, r);
}
void IntFn(Ctx* ctx, int, Val** a) {
  Whole(ctx, a[0], false, "Int");
}
void FixFn(Ctx* ctx, int, Val** a) {
  Whole(ctx, a[0], true, "Fix");
}

// Round(x[, places]): half to even at the given decimal place, as the original runtime rounds.
void Round(Ctx* ctx, int argc, Val** a) {
  if (IsNull(a[0])) return sqlite3_result_null(ctx);
  int64_t places = 0;
  // A Null places argument fails, since CountArg refuses it, and so do more than 22 places.
  if (argc > 1 && (!CountArg(ctx, a[1], "Round", places) || places > 22))
    return Fail(ctx, "Invalid procedure call in Round");
  const auto d = NumberOf(a[0]);
  if (!d) return Fail(ctx, "Type mismatch in Round");
  if (places == 0) {
    const double r = RoundHalfEven(*d);
    // An integer input is returned as it was, keeping its integer type; r is used only for other
    // types.
    if (sqlite3_value_type(a[0]) == SQLITE_INTEGER)
      return sqlite3_result_int64(ctx, sqlite3_value_int64(a[0]));
    return sqlite3_result_double(ctx, r);
  }
  const double scale = std::pow(10.0, double(places));
  // Read the scaled value to 15 significant digits first, so that 2.675 (stored a hair below)
  // rounds as the decimal number it was written as.
  char buf[64];
  // Example: 2.675 scaled by 100 is stored as 267.49999999999997; printed to 15 digits it reads
  // 267.5, which rounds to 268 and gives 2.68.
  std::snprintf(buf, sizeof buf, "%.15g", *d * scale);
  sqlite3_result_double(ctx, RoundHalfEven(std::strtod(buf, nullptr)) / scale);
}

template <int Part>
void DatePart(Ctx* ctx, int, Val** a) {
  if (IsNull(a[0])) return sqlite3_result_null(ctx);
  const char* names[] = {"Year", "Month", "Day"};
  const auto d = DateOf(ctx, a[0], names[Part]);
  if (!d) return;
  const Civil c = CivilFromDays(d->days);
  // Part is a compile-time constant, 0 for year, 1 for month and 2 for day, matching the names
  // table above.
  sqlite3_result_int64(ctx, Part == 0 ? c.year : Part == 1 ? c.month : c.day);
}

// A civil date with months and days out of their ranges carried over, as DateSerial does
// (month 13 is January of the next year, day 0 the last day of the month before).
std::optional<int64_t> SerialDays(double y, double m, double d) {
  // All three are rounded half to even first, so month 1.5 is 2.
  int64_t year = int64_t(RoundHalfEven(y)), month = int64_t(RoundHalfEven(m));
  const int64_t day = int64_t(RoundHalfEven(d));
  // Two-digit years are windowed: 0-29 become 2000-2029 and 30-99 become 1930-1999; negative years
  // stay and fail the range check.
  if (year >= 0 && year < 30)
    year += 2000;
  else if (year >= 30 && year < 100)
    year += 1900;
  // Months carry by floor division: month 13 adds a year and becomes 1, month 0 takes one away and
  // becomes 12, and month -12 takes two away and becomes 12.
  year += (month - 1 >= 0 ? (month - 1) / 12 : -((12 - month) / 12));
  month = ((month - 1) % 12 + 12) % 12 + 1;
  if (year < 100 || year > 9999) return std::nullopt;
  // Days out of range are added to the month's first day, so day 0 is the last day of the month
  // before and day 32 of January is 1 February.
  const int64_t days = DaysFromCivil(year, int(month), 1) + day - 1;
  const Civil c = CivilFromDays(days);
  // The year is checked again because the day carry can cross into another year.
  if (c.year < 100 || c.year > 9999) return std::nullopt;
  return days;
}

void DateSerial(Ctx* ctx, int, Val** a) {
  if (IsNull(a[0]) || IsNull(a[1]) || IsNull(a[2])) return sqlite3_result_null(ctx);
  const auto y = NumberOf(a[0]), m = NumberOf(a[1]), d = NumberOf(a[2]);
  // The magnitude caps keep the rounding and the year and month arithmetic in SerialDays well
  // within int64.
  if (!y || !m || !d || std::fabs(*y) > 1e6 || std::fabs(*m) > 1e6 || std::fabs(*d) > 1e7)
    return Fail(ctx, "Type mismatch in DateSerial");
  const auto days = SerialDays(*y, *m, *d);
  if (!days) return Fail(ctx, "Invalid procedure call in DateSerial: date out of range");
  ResultText(ctx, StoredForm({*days, 0}));
}

void DateValue(Ctx* ctx, int, Val** a) {
  if (IsNull(a[0])) return sqlite3_result_null(ctx);
  // Only the days are kept; the time of day becomes midnight.
  if (const auto d = DateOf(ctx, a[0], "DateValue")) ResultText(ctx, StoredForm({d->days, 0}));
}

enum class Interval { kYear, kQuarter, kMonth, kDay, kWeekday, kWeek, kHour, kMinute, kSecond };

// Case-insensitive; "y" and "d" both mean days, and "w" is its own value, which DateAdd adds as
// days and DateDiff counts as whole weeks.
std::optional<Interval> IntervalOf(std::string_view s) {
  std::string l(s);
  for (char& c : l) c = Fold(c);
  if (l == "yyyy") return Interval::kYear;
  if (l == "q") return Interval::kQuarter;
  if (l == "m") return Interval::kMonth;
  if (l == "y" || l == "d") return Interval::kDay;
  if (l == "w") return Interval::kWeekday;
  if (l == "ww") return Interval::kWeek;
  if (l == "h") return Interval::kHour;
  if (l == "n") return Interval::kMinute;
  if (l == "s") return Interval::kSecond;
  return std::nullopt;
}

void DateAdd(Ctx* ctx, int, Val** a) {
  // A Null interval fails, while a Null count or date gives Null.
  if (IsNull(a[0])) return Fail(ctx, "Invalid use of Null in DateAdd");
  if (IsNull(a[1]) || IsNull(a[2])) return sqlite3_result_null(ctx);
  const auto interval = IntervalOf(TextOf(a[0]));
  if (!interval) return Fail(ctx, "Invalid procedure call in DateAdd: unknown interval");
  const auto n_value = NumberOf(a[1]);
  // The count is capped at 1e9 in magnitude so that multiplying by 12 or 3600 stays within int64,
  // then rounded half to even below.
  if (!n_value || std::fabs(*n_value) > 1e9) return Fail(ctx, "Type mismatch in DateAdd");
  const auto d = DateOf(ctx, a[2], "DateAdd");
  if (!d) return;
  const int64_t n = int64_t(RoundHalfEven(*n_value));
  DateTime out = *d;
  switch (*interval) {
    case Interval::kYear:
    case Interval::kQuarter:
    case Interval::kMonth: {
      // Whole months; a day past the end of the new month becomes its last day.
      const int64_t months = *interval == Interval::kYear      ? n * 12
                             : *interval == Interval::kQuarter ? n * 3
                                                               : n;
      const Civil c = CivilFromDays(d->days);
      // Months are counted from year 0. Example: 31 Jan 2024 plus one month gives total 24289,
      // which is February 2024, and the day is clamped to 29.
      int64_t total = c.year * 12 + (c.month - 1) + months;
      // Floor division keeps the month in 1..12 when the total is below zero.
      const int64_t year = total >= 0 ? total / 12 : -((-total + 11) / 12);
      const int month = int(total - year * 12) + 1;
      // The year is checked before DaysFromCivil is asked for that month.
      if (year < 100 || year > 9999)
        return Fail(ctx, "Invalid procedure call in DateAdd: date out of range");
      out.days = DaysFromCivil(year, month, std::min(c.day, DaysInMonth(year, month)));
      break;
    }
    case Interval::kDay:
    case Interval::kWeekday:
      out.days += n;
      break;
    case Interval::kWeek:
      out.days += 7 * n;
      break;
    case Interval::kHour:
    case Interval::kMinute:
    case Interval::kSecond: {
      const int64_t unit = *interval == Interval::kHour     ? 3600
                           : *interval == Interval::kMinute ? 60
                                                            : 1;
      // Time intervals are added to a count of seconds and split back by floor division, so one
      // hour before 00:30 is 23:30 of the day before, with the seconds never negative.
      const int64_t total = d->days * 86400 + d->seconds + n * unit;
      out.days = total >= 0 ? total / 86400 : -((-total + 86399) / 86400);
      out.seconds = int32_t(total - out.days * 86400);
      break;
    }
  }
  const Civil c = CivilFromDays(out.days);
  if (c.year < 100 || c.year > 9999)
    return Fail(ctx, "Invalid procedure call in DateAdd: date out of range");
  ResultText(ctx, StoredForm(out));
}

// Rounds toward negative infinity for a positive b: FloorDiv(-1, 7) is -1, where plain division
// gives 0.
int64_t FloorDiv(int64_t a, int64_t b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// DateDiff counts the boundaries of the interval crossed between the two dates.
void DateDiff(Ctx* ctx, int, Val** a) {
  if (IsNull(a[0])) return Fail(ctx, "Invalid use of Null in DateDiff");
  if (IsNull(a[1]) || IsNull(a[2])) return sqlite3_result_null(ctx);
  const auto interval = IntervalOf(TextOf(a[0]));
  if (!interval) return Fail(ctx, "Invalid procedure call in DateDiff: unknown interval");
  const auto d1 = DateOf(ctx, a[1], "DateDiff");
  if (!d1) return;
  const auto d2 = DateOf(ctx, a[2], "DateDiff");
  if (!d2) return;
  // Only the fields the interval names count, so 31 Dec 2023 to 1 Jan 2024 is one year and also
  // one month.
  const Civil c1 = CivilFromDays(d1->days), c2 = CivilFromDays(d2->days);
  int64_t r = 0;
  switch (*interval) {
    case Interval::kYear:
      r = c2.year - c1.year;
      break;
    case Interval::kQuarter:
      r = (c2.year * 4 + (c2.month - 1) / 3) - (c1.year * 4 + (c1.month - 1) / 3);
      break;
    case Interval::kMonth:
      r = (c2.year * 12 + c2.month) - (c1.year * 12 + c1.month);
      break;
    case Interval::kDay:
      r = d2->days - d1->days;
      break;
    case Interval::kWeekday:
      // "w" counts whole seven-day spans, truncated toward zero.
      r = (d2->days - d1->days) / 7;
      break;
    case Interval::kWeek:
      // Sundays crossed: 1 Jan 1970 was a Thursday, so day + 4 counts from a Sunday.
      r = FloorDiv(d2->days + 4, 7) - FloorDiv(d1->days + 4, 7);
      break;
    case Interval::kHour:
      // The time of day is cut to whole hours, so 10:59 to 11:00 counts as one hour.
      r = (d2->days * 24 + d2->seconds / 3600) - (d1->days * 24 + d1->seconds / 3600);
      break;
    case Interval::kMinute:
      r = (d2->days * 1440 + d2->seconds / 60) - (d1->days * 1440 + d1->seconds / 60);
      break;
    case Interval::kSecond:
      r = (d2->days * 86400 + d2->seconds) - (d1->days * 86400 + d1->seconds);
      break;
  }
  sqlite3_result_int64(ctx, r);
}

}  // namespace

namespace {

void Format(Ctx* ctx, int argc, Val** a) {
  // A Null value gives empty text rather than Null.
  if (IsNull(a[0])) return ResultText(ctx, "");
  // Without a pattern, a float uses Variant's text form and anything else SQLite's text of it.
  if (argc < 2 || IsNull(a[1]) || TextOf(a[1]).empty()) {
    if (sqlite3_value_type(a[0]) == SQLITE_FLOAT)
      return ResultText(ctx, Variant(sqlite3_value_double(a[0])).ToText());
    return ResultText(ctx, std::string(TextOf(a[0])));
  }
  bool ok = true;
  const std::string out = DialectFormat(a[0], TextOf(a[1]), ok);
  // On failure DialectFormat returns the message, which becomes the query's error.
  if (!ok) return Fail(ctx, out);
  ResultText(ctx, out);
}

// SQLite tells overloads apart by argument count, so a name registered with two counts shares one
// handler that reads argc.
struct Registered {
  const char* name;
  int args;  // -1: any number
  void (*fn)(Ctx*, int, Val**);
};

constexpr Registered kRuntime[] = {
    {"orv_like", 2, Like},
    {"orv_concat", 2, Concat},
    {"orv_mod", 2, Mod},
    {"orv_idiv", 2, IntegerDivide},
    {"orv_pow", 2, Power},
    {"orv_left", 2, Left},
    {"orv_right", 2, Right},
    {"orv_mid", 2, Mid},
    {"orv_mid", 3, Mid},
    {"orv_instr", 2, InStr},
    {"orv_instr", 3, InStr},
    {"orv_val", 1, ValFn},
    {"orv_cstr", 1, CStr},
    {"orv_cint", 1, CInt},
    {"orv_clng", 1, CLng},
    {"orv_cdbl", 1, CDbl},
    {"orv_cdate", 1, CDate},
    {"orv_int", 1, IntFn},
    {"orv_fix", 1, FixFn},
    {"orv_round", 1, Round},
    {"orv_round", 2, Round},
    {"orv_year", 1, DatePart<0>},
    {"orv_month", 1, DatePart<1>},
    {"orv_day", 1, DatePart<2>},
    {"orv_dateserial", 3, DateSerial},
    {"orv_datevalue", 1, DateValue},
    {"orv_dateadd", 3, DateAdd},
    {"orv_datediff", 3, DateDiff},
    {"orv_format", 1, Format},
    {"orv_format", 2, Format},
};

}  // namespace

// Matches whole names only and without regard to case, as SQLite treats function names.
bool IsDialectFunction(std::string_view name) {
  for (const Registered& f : kRuntime)
    if (std::string_view(f.name).size() == name.size() &&
        strncasecmp(f.name, name.data(), name.size()) == 0)
      return true;
  return false;
}

void RegisterDialectFunctions(sqlite3* db) {
  // SQLITE_DETERMINISTIC lets SQLite treat equal calls as equal and use them in indexes and
  // generated columns; SQLITE_INNOCUOUS lets them run in schema objects and triggers when
  // trusted_schema is off.
  for (const Registered& f : kRuntime)
    sqlite3_create_function_v2(db, f.name, f.args,
                               SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr, f.fn,
                               nullptr, nullptr, nullptr);
}

}  // namespace orv::db
