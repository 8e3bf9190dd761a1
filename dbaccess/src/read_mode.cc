#include "orv/db/read_mode.h"

#include <cmath>

#include "orv/error.h"

namespace orv::db {
namespace {

// The number a numeric read takes from `v` when that is known without the round trip through
// its text: a 16- or 32-bit integer, a Null (nothing numeric: 0), and a double that its text form
// (fifteen significant digits) gives back exactly: zero, and any multiple of 1/16 below 10^10,
// whose decimal form has at most fourteen significant digits. Anything else goes through the text.
bool NumberWithoutText(const Variant& v, double* d) {
  switch (v.type()) {
    case VarType::Int16:
      *d = v.int16();
      return true;
    case VarType::Int32:
      *d = v.int32();
      return true;
    case VarType::Null:
      *d = 0;
      return true;
    case VarType::Double: {
      const double x = v.dbl();
      if (x == 0) {
        *d = 0;  // the text form of -0 is "0"
        return true;
      }
      if (std::fabs(x) < 1e10 && x * 16 == std::floor(x * 16)) {
        *d = x;
        return true;
      }
      return false;
    }
    default:
      return false;
  }
}

}  // namespace

Variant ReadAs(const Variant& v, ReadMode mode, VarType type) {
  switch (mode) {
    case ReadMode::kStrict:
      if (v.IsNull()) ThrowInvalidUseOfNull();
      return v.ConvertTo(type);
    case ReadMode::kNullTolerant:
      return Variant(v.JoinText());
    case ReadMode::kNumeric: {
      double d;
      if (!NumberWithoutText(v, &d)) d = v.ParseNumber();
      if (type == VarType::Int16) return Variant(RoundToInt16(d));
      if (type == VarType::Text) return Variant(FormatDouble(d));
      return Variant(d).ConvertTo(type);
    }
    case ReadMode::kNone:
      break;
  }
  return v;
}

}  // namespace orv::db
