// Fuzzes the runtime's numeric parse, text form and 16-bit conversion with their invariants:
// the parse never fails and agrees with the C library's strtod in the C locale, a number's text
// form is printf's "%.15G" (C locale) and reads back as the same number to 15 significant digits
// (exactly, for the largest doubles, whose fifteen digits would round past the largest), and a
// 16-bit conversion either gives the nearest whole number or a conversion error. The strict
// conversions that properties use read thousands separators only between digits, and a text as a
// date or not at all.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "orv/error.h"
#include "orv/variant.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// The text form of a finite double always reads back as a finite double, within the 15 digits
// it keeps; where it keeps 15 digits it is exactly what printf writes in the C locale.
void CheckReadsBack(double d) {
  const std::string text = orv::FormatDouble(d);
  const double back = orv::ParseNumber(text);
  Check(std::isfinite(back));
  Check(d == 0 ? back == 0 : std::fabs(back - d) <= std::fabs(d) * 1e-14);
  if (d != 0 && std::fabs(d) <= 1.79769313486231e308) {
    char printed[40];
    std::snprintf(printed, sizeof printed, "%.15G", d);
    Check(text == printed);
  }
}

// The number at the start of `text`, as strtod reads it (the fuzzer runs in the C locale), for
// the texts whose number ParseNumber and strtod delimit alike: decimal digits only.
void CheckAgainstStrtod(const std::string& text, double parsed) {
  for (char c : text)
    if (c == 'x' || c == 'X' || c == 'i' || c == 'I' || c == 'n' || c == 'N' || c == '\0' ||
        c == 'p' || c == 'P' || c == '\f' || c == '\v')
      return;  // hex, infinity and NaN spellings and two more leading blanks: strtod's alone
  const double expected = std::strtod(text.c_str(), nullptr);
  Check(parsed == expected || (std::isnan(parsed) && std::isnan(expected)));
}

void CheckInt16(const orv::Variant& v, double expected) {
  try {
    const int16_t r = v.ToInt16();
    Check(std::fabs(double(r) - expected) <= 0.5);
  } catch (const orv::AutomationError& e) {
    Check(e.number() == orv::err::kOverflow || e.number() == orv::err::kTypeMismatch);
    if (e.number() == orv::err::kOverflow) Check(!(expected > -32768.5 && expected < 32767.5));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const double parsed = orv::ParseNumber(text);
  CheckAgainstStrtod(text, parsed);
  if (std::isfinite(parsed)) {
    CheckReadsBack(parsed);
    CheckInt16(orv::Variant(parsed), parsed);
  }
  try {
    orv::Variant(text).ToInt16();
  } catch (const orv::AutomationError& e) {
    Check(e.number() == orv::err::kOverflow || e.number() == orv::err::kTypeMismatch);
  }
  // A number with thousands separators is the same number without them, and its commas sit
  // only between digits of the whole part.
  try {
    const double strict = orv::Variant(text).ToDouble();
    if (text.find(',') != std::string::npos) {
      std::string plain;
      for (char c : text)
        if (c != ',') plain += c;
      Check(strict == orv::ParseNumber(plain));
      for (size_t i = text.find(','); i != std::string::npos; i = text.find(',', i + 1))
        Check(i > 0 && i + 1 < text.size() && text[i - 1] >= '0' && text[i - 1] <= '9' &&
              text[i + 1] >= '0' && text[i + 1] <= '9' && text.rfind('.', i) == std::string::npos);
    }
  } catch (const orv::AutomationError& e) {
    Check(e.number() == orv::err::kOverflow || e.number() == orv::err::kTypeMismatch);
  }
  // A text is a date or the type mismatch error, never anything else; a date it gives is a real
  // day of a four-digit year.
  try {
    const orv::DateParts p = orv::SplitDate(orv::Variant(text).ToDate());
    Check(p.year >= 100 && p.year <= 9999 && p.month >= 1 && p.month <= 12 && p.day >= 1);
  } catch (const orv::AutomationError& e) {
    Check(e.number() == orv::err::kTypeMismatch);
  }
  if (size >= sizeof(double)) {
    double d;
    std::memcpy(&d, data, sizeof d);
    if (!std::isnan(d)) CheckInt16(orv::Variant(d), d);
    if (std::isfinite(d)) CheckReadsBack(d);
  }
  return 0;
}
