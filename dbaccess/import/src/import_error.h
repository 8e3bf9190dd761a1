// Private helpers of the importer: its error numbers and the one way it raises them.
#pragma once

#include <string>

#include "orv/error.h"

namespace orv::imp {

inline constexpr const char* kImportSource = "ORV.Import";

inline constexpr int32_t kCannotRead = 3024;          // file not found or unreadable
inline constexpr int32_t kUnrecognizedFormat = 3343;  // not a Jet 4 file, or a damaged one
inline constexpr int32_t kWrongPassword = 3031;       // not the year databases' password
inline constexpr int32_t kYearMismatch = 3044;        // year pair and table names disagree
inline constexpr int32_t kMissingColumn = 3265;       // a column the components need is missing
inline constexpr int32_t kCannotHold = 3022;          // a value the year database cannot hold
inline constexpr int32_t kBadArgument = 3001;

[[noreturn]] inline void ThrowImport(int32_t number, std::string description) {
  ThrowError(number, kImportSource, std::move(description));
}

}  // namespace orv::imp
