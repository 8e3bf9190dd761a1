/*
 * Checks how the value type converts, as a caller sees it. This covers rounding into 16-bit
 * integers, the text form of each kind, the lenient leading-number parse beside the strict
 * conversion, dates as day counts, and typed text with separators or a day-month order. The number
 * and typed-text checks are plain functions run twice, once in the C locale and once under a
 * comma-decimal one, so any reliance on the process locale shows up as a failure.
 */
#include "orv/variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "comma_locale.h"
#include "error_of.h"
#include "orv/error.h"
#include "scoped_env.h"

namespace orv {
namespace {

TEST(Int16Conversion, RoundsHalvesToEvenAndChecksRange) {
  struct Case {
    double in;
    int expected;  // or the error number when `error`
    bool error;
  };
  const Case cases[] = {
      {0.5, 0, false},
      {1.5, 2, false},
      {2.5, 2, false},
      {-0.5, 0, false},
      {-1.5, -2, false},
      {-2.5, -2, false},
      {2.4999, 2, false},
      {32767.4, 32767, false},
      {32767.5, err::kOverflow, true},
      {-32768.5, -32768, false},
      {-32768.6, err::kOverflow, true},
      {1e10, err::kOverflow, true},
      {NAN, err::kOverflow, true},
  };
  for (const Case& c : cases) {
    // Puts the input into any failure message, since a loop over a table otherwise reports only
    // the line.
    SCOPED_TRACE(c.in);
    if (c.error)
      EXPECT_EQ(ErrorNumberOf([&] { Variant(c.in).ToInt16(); }), c.expected);
    else
      EXPECT_EQ(Variant(c.in).ToInt16(), c.expected);
  }
}

// Empty reads as 0 and True as -1, and text is trimmed and then rounded. A 32-bit 40000 converts
// to a double but not to a 16-bit integer. Null is an error, and so is text with trailing letters,
// which the lenient parse would accept.
TEST(Int16Conversion, FromOtherTypes) {
  EXPECT_EQ(Variant().ToInt16(), 0);
  EXPECT_EQ(Variant(true).ToInt16(), -1);
  EXPECT_EQ(Variant(" 12.5 ").ToInt16(), 12);
  EXPECT_EQ(Variant(int32_t{40000}).ConvertTo(VarType::Double).dbl(), 40000.0);
  EXPECT_EQ(ErrorNumberOf([] { Variant(int32_t{40000}).ToInt16(); }), err::kOverflow);
  EXPECT_EQ(ErrorNumberOf([] { Variant::MakeNull().ToInt16(); }), err::kInvalidUseOfNull);
  EXPECT_EQ(ErrorNumberOf([] { Variant("12abc").ToInt16(); }), err::kTypeMismatch);
  // AddInt16 checks its sum against the same range: 32766 + 1 fits, but 32767 + 1 overflows.
  EXPECT_EQ(AddInt16(32766, 1), 32767);
  EXPECT_EQ(ErrorNumberOf([] { AddInt16(32767, 1); }), err::kOverflow);
}

// The text form keeps fifteen significant digits, so 0.1 + 0.2 shows as 0.3. It drops a trailing
// ".0" and uses a signed exponent of at least two digits below 0.0001 and at large magnitudes.
// Negative zero shows as 0.
TEST(TextForm, OfEachType) {
  struct Case {
    Variant in;
    const char* text;
  };
  const Case cases[] = {
      {Variant(), ""},
      {Variant(int16_t{-7}), "-7"},
      {Variant(0.1 + 0.2), "0.3"},
      {Variant(66153.6), "66153.6"},
      {Variant(15600.0), "15600"},
      {Variant(1e20), "1E+20"},
      {Variant(0.00001), "1E-05"},
      {Variant(0.0001), "0.0001"},
      {Variant(-0.0), "0"},
      {Variant(123456789012345.0), "123456789012345"},
      {Variant(true), "True"},
      {Variant(Date{39539}), "2008-04-01"},
      {Variant("O'Brien"), "O'Brien"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.in.ToText(), c.text);
  // ToText refuses Null, while JoinText turns it into empty text.
  EXPECT_EQ(ErrorNumberOf([] { Variant::MakeNull().ToText(); }), err::kInvalidUseOfNull);
  EXPECT_EQ(Variant::MakeNull().JoinText(), "");
  EXPECT_EQ(Variant(int16_t{5}).JoinText(), "5");
}

// Reads as much of a number as it can after leading whitespace, and gives 0 when there is none.
// "1e" stops before the bare exponent, "0x10" stops at the x, and "1 2" stops at the space.
TEST(NumericParse, TakesTheLeadingNumber) {
  struct Case {
    const char* in;
    double out;
  };
  const Case cases[] = {
      {"", 0},       {"abc", 0}, {"  42", 42},      {"-3.5kg", -3.5}, {"+7", 7},
      {"1e3", 1000}, {"1e", 1},  {"2.5E-1x", 0.25}, {".5", 0.5},      {"5.", 5},
      {"-", 0},      {"1 2", 1}, {"0x10", 0},       {"\t\n 9", 9},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(ParseNumber(c.in), c.out) << c.in;
  // Null parses to 0 here instead of raising the error that the other conversions give.
  EXPECT_EQ(Variant::MakeNull().ParseNumber(), 0);
}

// The text form and the parse of numbers, checked once in the C locale and once under a
// comma-decimal locale (as a Qt front-end sets it): neither may change.
void CheckNumberTexts() {
  constexpr double kMax = std::numeric_limits<double>::max();
  const struct {
    double value;
    const char* text;
  } forms[] = {
      {12.5, "12.5"},
      {-66153.6, "-66153.6"},
      {0.1 + 0.2, "0.3"},
      {1e20, "1E+20"},
      {0.00001, "1E-05"},
      {1.5e-300, "1.5E-300"},
      {1234567890123456.0, "1.23456789012346E+15"},
      // Fifteen digits of the largest doubles round past the largest: these keep the shortest
      // form that reads back exactly.
      {kMax, "1.7976931348623157E+308"},
      {-kMax, "-1.7976931348623157E+308"},
      {std::nextafter(kMax, 0.0), "1.7976931348623155E+308"},
      {1.79769313486231e308, "1.79769313486231E+308"},
  };
  // The variant's own parse is compared with the parse of the expected text, which ties the text
  // form and the parse together.
  for (const auto& f : forms) {
    SCOPED_TRACE(f.text);
    EXPECT_EQ(FormatDouble(f.value), f.text);
    EXPECT_EQ(Variant(f.value).ToText(), f.text);
    EXPECT_EQ(Variant(f.value).ParseNumber(), ParseNumber(f.text));
  }
  // Both parses must read the largest double back exactly, with either sign.
  EXPECT_EQ(ParseNumber(FormatDouble(kMax)), kMax);
  EXPECT_EQ(Variant(FormatDouble(-kMax)).ToDouble(), -kMax);

  // In the lenient parse a comma ends the number. Out-of-range magnitudes become infinity or zero.
  // The exponent applies to the whole mantissa, so 0.0001e309 is 1e305 even though 1e309 alone
  // exceeds the double range.
  const struct {
    const char* text;
    double lenient;  // ParseNumber
  } parses[] = {
      {"12.5", 12.5},           {"12,5", 12},  {" -0.25e1 ", -2.5}, {"1e400", INFINITY},
      {"-1000e306", -INFINITY}, {"1e-400", 0}, {"0.001e-330", 0},   {"0.0001e309", 1e305},
      {"4.9e-324", 4.9e-324},
  };
  for (const auto& p : parses) {
    SCOPED_TRACE(p.text);
    EXPECT_EQ(ParseNumber(p.text), p.lenient);
  }
  // The strict conversion: a point is the only decimal mark, a magnitude beyond the largest
  // double is the overflow error, one below the smallest reads as zero.
  EXPECT_EQ(Variant("12.5").ToDouble(), 12.5);
  EXPECT_EQ(Variant("12.5").ToInt16(), 12);
  // The strict conversion also rounds half to even: 12.5 gives 12 and 13.5 gives 14.
  EXPECT_EQ(Variant(" 13.5 ").ToInt16(), 14);
  EXPECT_EQ(ErrorNumberOf([] { Variant("12,5").ToDouble(); }), err::kTypeMismatch);
  EXPECT_EQ(ErrorNumberOf([] { Variant("1e400").ToDouble(); }), err::kOverflow);
  EXPECT_EQ(ErrorNumberOf([] { Variant("-1e400").ToDouble(); }), err::kOverflow);
  EXPECT_EQ(Variant("1e-400").ToDouble(), 0);
}

TEST(NumberText, TextFormAndParseInTheCLocale) {
  CheckNumberTexts();
}

TEST(NumberText, TextFormAndParseIgnoreACommaDecimalLocale) {
  testing::CommaLocale locale;
  // The test is skipped, not failed, when the machine has no comma-decimal locale to switch to.
  if (!locale.active()) GTEST_SKIP() << locale.why_not();
  CheckNumberTexts();
}

// A date value counts days from 1899-12-30 and adds the time as a fraction. Here 16:45:30 is 60330
// of 86400 seconds, about 0.69826, added to day 39748. Before day zero the time counts away from
// zero, so 06:00 on 1899-12-29 is -1 - 0.25 = -1.25.
TEST(Dates, RoundTripThroughTextAndParts) {
  Date d;
  ASSERT_TRUE(ParseDate("2008-10-27 16:45:30", &d));
  EXPECT_NEAR(d.value, 39748.698263888889, 1e-9);
  EXPECT_EQ(FormatDate(d), "2008-10-27 16:45:30");
  ASSERT_TRUE(ParseDate("1899-12-30", &d));
  EXPECT_EQ(d.value, 0);
  ASSERT_TRUE(ParseDate("1899-12-29 06:00:00", &d));
  EXPECT_DOUBLE_EQ(d.value, -1.25);
  EXPECT_EQ(FormatDate(d), "1899-12-29 06:00:00");
  EXPECT_EQ(FormatDate(MakeDate({2009, 3, 31})), "2009-03-31");
  // Only the zero-padded ISO form of a real date and time is accepted: 2009 has no 29 February,
  // and month 13 and hour 25 are rejected.
  for (const char* bad : {"2009-02-29", "2008-13-01", "2008-4-1", "yesterday", "2008-04-01 25:00"})
    EXPECT_FALSE(ParseDate(bad, &d)) << bad;
  EXPECT_EQ(Variant("2008-04-01").ToDate().value, 39539);
}

// Dates are stored in their text form, written digit by digit: every field keeps its width and
// its leading zeros, at both ends of the years a date can have, and reads back as the same date.
TEST(Dates, TextFormKeepsEveryFieldsWidth) {
  struct Case {
    DateParts parts;
    const char* text;
  };
  const Case kCases[] = {
      {{100, 1, 1}, "0100-01-01"},
      {{999, 9, 9, 9, 9, 9}, "0999-09-09 09:09:09"},
      {{1899, 12, 30}, "1899-12-30"},
      {{2000, 2, 29, 12, 0, 0}, "2000-02-29 12:00:00"},
      {{2008, 4, 1, 0, 0, 1}, "2008-04-01 00:00:01"},
      {{2008, 4, 1, 0, 1, 0}, "2008-04-01 00:01:00"},
      {{9999, 12, 31, 23, 59, 59}, "9999-12-31 23:59:59"},
  };
  // Parts given without a time format as the date alone. Each case must parse back to within a
  // billionth of a day.
  for (const Case& c : kCases) {
    const Date d = MakeDate(c.parts);
    EXPECT_EQ(FormatDate(d), c.text);
    Date back;
    ASSERT_TRUE(ParseDate(c.text, &back)) << c.text;
    EXPECT_NEAR(back.value, d.value, 1e-9) << c.text;
  }
}

using orv::testing::ScopedEnv;

// What a front-end's text box holds, assigned to a number or a date property: read the same
// in the C locale and under a comma-decimal one; anything outside the forms stays 13.
void CheckTypedTexts() {
  // The cases accept two groupings. One is a lead of one to three digits followed by groups of
  // three. The other is a lead of one or two digits, then two-digit groups, then a final three.
  // Mixed groupings, a lead of three before two-digit groups, a zero, empty or trailing group,
  // spaces, an exponent or a word all give a type mismatch.
  const struct {
    const char* text;
    double value;  // when error is 0
    int error;
  } numbers[] = {
      {"1,000", 1000, 0},
      {"1,000.50", 1000.5, 0},
      {"100,000.50", 100000.5, 0},
      {"1,00,000.50", 100000.5, 0},
      {"12,34,56,789", 123456789, 0},
      {"1,234,567,890", 1234567890, 0},
      {"10,00,000", 1000000, 0},
      {" -1,00,000 ", -100000, 0},
      {"+12,345.", 12345, 0},
      {"999,999.999", 999999.999, 0},
      // Misplaced or mixed separators, and what a comma-decimal locale would write.
      {"12,5", 0, err::kTypeMismatch},
      {"1,0000", 0, err::kTypeMismatch},
      {"1000,000", 0, err::kTypeMismatch},
      {"1,000,00,000", 0, err::kTypeMismatch},
      {"1,00,000,000", 0, err::kTypeMismatch},
      {"100,00,000", 0, err::kTypeMismatch},
      {",100", 0, err::kTypeMismatch},
      {"1,,000", 0, err::kTypeMismatch},
      {"1,000,", 0, err::kTypeMismatch},
      {"0,100", 0, err::kTypeMismatch},
      {"1,000.5,0", 0, err::kTypeMismatch},
      {"1,000e3", 0, err::kTypeMismatch},
      {"1.000,50", 0, err::kTypeMismatch},
      {"- 1,000", 0, err::kTypeMismatch},
      {"1, 000", 0, err::kTypeMismatch},
      {"Rs 1,000", 0, err::kTypeMismatch},
  };
  for (const auto& c : numbers) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ErrorNumberOf([&] { Variant(c.text).ConvertTo(VarType::Double); }), c.error);
    if (c.error == 0) {
      EXPECT_DOUBLE_EQ(Variant(c.text).ConvertTo(VarType::Double).dbl(), c.value);
      // The lenient parse (Val) still stops at the first comma.
      EXPECT_EQ(ParseNumber(c.text),
                ParseNumber(std::string(c.text).substr(0, std::string(c.text).find(','))));
    }
  }
  // Separators are removed before the range check, so "32,768" is an overflow, not a type
  // mismatch.
  EXPECT_EQ(Variant("32,767").ToInt16(), 32767);
  EXPECT_EQ(ErrorNumberOf([] { Variant("32,768").ToInt16(); }), err::kOverflow);

  // Day and month may have one or two digits and the year must have four. A single kind of
  // separator is used throughout, and no time may follow a slashed or dashed date.
  const struct {
    const char* text;
    const char* day_first;  // the date as DMY reads it, or nullptr for 13
    const char* month_first;
  } dates[] = {
      {"01/04/2008", "2008-04-01", "2008-01-04"},
      {"1/4/2008", "2008-04-01", "2008-01-04"},
      {"31-03-2009", "2009-03-31", nullptr},
      {"03-31-2009", nullptr, "2009-03-31"},
      {" 15/08/2008 ", "2008-08-15", nullptr},
      {"29/02/2008", "2008-02-29", nullptr},
      {"2008-04-01", "2008-04-01", "2008-04-01"},
      {"2008-04-15 16:45:30", "2008-04-15 16:45:30", "2008-04-15 16:45:30"},
      {"29/02/2009", nullptr, nullptr},
      {"01/04-2008", nullptr, nullptr},
      {"01/04/08", nullptr, nullptr},
      {"001/04/2008", nullptr, nullptr},
      {"01.04.2008", nullptr, nullptr},
      {"1 April 2008", nullptr, nullptr},
      {"01/04/2008 10:00", nullptr, nullptr},
      {"2008/04/01", nullptr, nullptr},
      {"/04/2008", nullptr, nullptr},
      {"-1/04/2008", nullptr, nullptr},
      {"00/04/2008", nullptr, nullptr},
  };
  // Unset, "DMY" and lowercase "dmy" all read day first, and only "MDY" reads month first. ISO
  // text reads the same under every order.
  for (const char* order : {static_cast<const char*>(nullptr), "DMY", "dmy", "MDY"}) {
    // The variable is restored at the end of each pass, before the next order is set.
    ScopedEnv env("ORV_DATE_ORDER", order);
    const bool month_first = order && std::string(order) == "MDY";
    for (const auto& c : dates) {
      SCOPED_TRACE(std::string(c.text) + " under " + (order ? order : "(unset)"));
      const char* want = month_first ? c.month_first : c.day_first;
      // No expectation means the text must be rejected under this order; for example, "31-03-2009"
      // has no month 31 when read month first.
      if (!want) {
        EXPECT_EQ(ErrorNumberOf([&] { Variant(c.text).ConvertTo(VarType::Date); }),
                  err::kTypeMismatch);
        continue;
      }
      Date expected;
      ASSERT_TRUE(ParseDate(want, &expected));
      EXPECT_EQ(Variant(c.text).ConvertTo(VarType::Date), Variant(expected));
    }
  }
  // A setting that is neither order is reported, not guessed around.
  ScopedEnv env("ORV_DATE_ORDER", "YMD");
  // Under an order it does not know, a day-month text is an invalid procedure call. ISO text still
  // converts, because it needs no order.
  EXPECT_EQ(ErrorNumberOf([] { Variant("01/04/2008").ToDate(); }), err::kInvalidProcedureCall);
  EXPECT_EQ(Variant("2008-04-01").ToDate().value, 39539);
}

TEST(TypedText, NumbersWithSeparatorsAndTypedDates) {
  CheckTypedTexts();
}

TEST(TypedText, IgnoreACommaDecimalLocale) {
  testing::CommaLocale locale;
  if (!locale.active()) GTEST_SKIP() << locale.why_not();
  CheckTypedTexts();
}

// Empty becomes the empty text or 0, while Null is an error. Integer 0 becomes False, and text
// that is no boolean is a type mismatch.
TEST(Conversion, AssignmentToTypedProperty) {
  EXPECT_EQ(Variant().ConvertTo(VarType::Text), Variant(""));
  EXPECT_EQ(Variant().ConvertTo(VarType::Int16), Variant(int16_t{0}));
  EXPECT_EQ(Variant("3").ConvertTo(VarType::Double), Variant(3.0));
  EXPECT_EQ(Variant(int16_t{3}).ConvertTo(VarType::Text), Variant("3"));
  EXPECT_EQ(Variant(int16_t{0}).ConvertTo(VarType::Bool), Variant(false));
  EXPECT_EQ(ErrorNumberOf([] { Variant::MakeNull().ConvertTo(VarType::Text); }),
            err::kInvalidUseOfNull);
  EXPECT_EQ(ErrorNumberOf([] { Variant("x").ConvertTo(VarType::Bool); }), err::kTypeMismatch);
}

// Copying a Variant that holds an array copies its items too, so changing the copy's first item
// leaves the original's 1 in place. Calling array() on a non-array is a type mismatch.
TEST(Arrays, CopiesAreDeep) {
  SafeArray a;
  a.items = {Variant(int16_t{1}), Variant("x")};
  Variant v(a);
  Variant w = v;
  w.array().items[0] = Variant(int16_t{2});
  EXPECT_EQ(v.array().items[0], Variant(int16_t{1}));
  EXPECT_FALSE(v == w);
  EXPECT_EQ(ErrorNumberOf([] { Variant(int16_t{1}).array(); }), err::kTypeMismatch);
}

}  // namespace
}  // namespace orv
