// Dates as the year database stores them and as the dialect's functions compute them: a day
// number and the seconds into that day, read from and written to the stored text form
// (YYYY-MM-DD, with " HH:MM:SS" only when the time is not midnight). Nothing here depends on the
// locale: the dialect reads slashed dates as month/day/year.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orv::db::dialect {

struct DateTime {
  int64_t days = 0;     // days since 1970-01-01
  int32_t seconds = 0;  // 0 .. 86399
};

struct Civil {
  int64_t year;
  int month;  // 1..12
  int day;    // 1..31
};

int64_t DaysFromCivil(int64_t year, int month, int day) noexcept;
Civil CivilFromDays(int64_t days) noexcept;
int DaysInMonth(int64_t year, int month) noexcept;

// The automation date scale: days since 30 Dec 1899, the time as the fraction.
inline constexpr int64_t kSerialEpoch = -25569;  // 1899-12-30 in days since 1970-01-01
DateTime FromSerial(double serial) noexcept;
double ToSerial(const DateTime& d) noexcept;

// Reads "YYYY-MM-DD[ HH:MM[:SS]]" (also with a T), "M/D/YYYY[ time]" and a time alone
// ("H:MM[:SS][ AM|PM]", which falls on 30 Dec 1899). Two-digit years 00-29 are 2000-2029, 30-99
// are 1930-1999. Nothing for a text that is no valid date.
std::optional<DateTime> ParseDate(std::string_view text) noexcept;

// The stored form.
std::string StoredForm(const DateTime& d);

}  // namespace orv::db::dialect
