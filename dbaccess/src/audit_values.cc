/*
 * Converts audit values between SQLite values, a small tagged Value and JSON text, and hashes
 * audit records. Values taken from SQLite by Assign, ValueOf or ColumnValue are written out by
 * AppendJson. ParseObject reads them back through Reader, which accepts one flat object whose
 * members are strings, numbers or null. ReadRowValues turns parsed members into column-indexed
 * pairs using the caller's lowercase name index, and Bind hands a Value back to a statement.
 * RecordHash frames optional fields with their lengths in a per-thread buffer and returns the
 * SHA-256 digest as lowercase hex.
 */
#include "audit_values.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

#include "orv/db/connection_string.h"

namespace orv::db::audit {

// Type is compared first. Reals use ==, so a NaN never equals itself and 0.0 equals -0.0.
bool Value::operator==(const Value& o) const {
  if (type != o.type) return false;
  switch (type) {
    case kNull:
      return true;
    case kInteger:
      return integer == o.integer;
    case kReal:
      return real == o.real;
    case kText:
      return text == o.text;
  }
  // Reached only when type holds none of the four kinds.
  return false;
}

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  // Runs of bytes that need no escape are appended whole: most texts have none at all.
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && c != '"' && c != '\\') continue;  // other bytes as they are
    // Flushes the pending run before the escape. run then points just past the escaped byte.
    out.append(text.data() + run, i - run);
    run = i + 1;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", u);
      out += buf;
    }
  }
  // Flushes the final run. A text with no escapes is appended here in one piece.
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

namespace {

// Writes a double so that Scalar reads it back as the same real, never as an integer.
void AppendReal(std::string& out, double d) {
  if (std::isinf(d)) {
    // Scalar's out-of-range branch turns this text back into HUGE_VAL because it contains "e9".
    out += d > 0 ? "9e999" : "-9e999";  // beyond any double: reads back as infinity
    return;
  }
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, d);  // shortest text that reads back exactly
  const std::string_view t(buf, size_t(r.ptr - buf));
  out += t;
  // Keeps whole reals real. 3.0 prints as "3" and becomes "3.0", which Scalar reads as kReal
  // rather than kInteger. "1e+20" already has an 'e' and is left alone.
  if (t.find_first_of(".e") == std::string_view::npos) out += ".0";
}

}  // namespace

// Returns false, with out untouched, for any type not listed, such as a blob. The caller decides
// what to do then.
bool AppendJson(std::string& out, sqlite3_value* v) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_NULL:
      out += "null";
      return true;
    case SQLITE_INTEGER: {
      // 24 bytes hold the longest int64, which is the sign plus 19 digits.
      char buf[24];
      const auto r = std::to_chars(buf, buf + sizeof buf, sqlite3_value_int64(v));
      out.append(buf, size_t(r.ptr - buf));
      return true;
    }
    case SQLITE_FLOAT:
      AppendReal(out, sqlite3_value_double(v));
      return true;
    case SQLITE_TEXT:
      AppendJsonString(out, std::string_view(reinterpret_cast<const char*>(sqlite3_value_text(v)),
                                             size_t(sqlite3_value_bytes(v))));
      return true;
    default:
      return false;
  }
}

void AppendJson(std::string& out, const Value& v) {
  switch (v.type) {
    case Value::kNull:
      out += "null";
      break;
    case Value::kInteger: {
      char buf[24];
      const auto r = std::to_chars(buf, buf + sizeof buf, v.integer);
      out.append(buf, size_t(r.ptr - buf));
      break;
    }
    case Value::kReal:
      AppendReal(out, v.real);
      break;
    case Value::kText:
      AppendJsonString(out, v.text);
      break;
  }
}

std::string JsonOf(const Value& v) {
  std::string out;
  AppendJson(out, v);
  return out;
}

// With as_bytes set, a text value is read through sqlite3_value_blob, so its raw stored bytes are
// kept. Blobs fall to the default case and are read as text.
void Assign(Value& out, sqlite3_value* v, bool as_bytes) {
  const int type = sqlite3_value_type(v);
  if (as_bytes && type == SQLITE_TEXT) {
    out.type = Value::kText;
    const void* bytes = sqlite3_value_blob(v);
    // sqlite3_value_blob gives null for a zero-length value. "" keeps assign from getting a null
    // pointer.
    out.text.assign(bytes ? static_cast<const char*>(bytes) : "", size_t(sqlite3_value_bytes(v)));
    return;
  }
  switch (type) {
    case SQLITE_INTEGER:
      out.type = Value::kInteger;
      out.integer = sqlite3_value_int64(v);
      break;
    case SQLITE_FLOAT:
      out.type = Value::kReal;
      out.real = sqlite3_value_double(v);
      break;
    case SQLITE_NULL:
      out.type = Value::kNull;
      break;
    default:
      out.type = Value::kText;
      out.text.assign(reinterpret_cast<const char*>(sqlite3_value_text(v)),
                      size_t(sqlite3_value_bytes(v)));
      break;
  }
}

Value ValueOf(sqlite3_value* v) {
  Value out;
  Assign(out, v);
  return out;
}

namespace {

// A forward cursor over a string_view it does not own, so the text must outlive the Reader. Eat
// and AtEnd skip blanks before looking.
class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}

  bool Eat(char c) {
    Blanks();
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  bool AtEnd() {
    Blanks();
    return i_ == s_.size();
  }

  // Returns nullopt for a missing opening quote, an unterminated string or an unknown escape. Raw
  // control bytes are taken as they are.
  std::optional<std::string> String() {
    if (!Eat('"')) return std::nullopt;
    std::string out;
    while (i_ < s_.size()) {
      const char c = s_[i_++];
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i_ >= s_.size()) return std::nullopt;
      const char e = s_[i_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          unsigned code = 0;
          if (i_ + 4 > s_.size()) return std::nullopt;
          const auto r = std::from_chars(s_.data() + i_, s_.data() + i_ + 4, code, 16);
          if (r.ptr != s_.data() + i_ + 4) return std::nullopt;
          i_ += 4;
          AppendUtf8(out, code);
          break;
        }
        default:
          return std::nullopt;
      }
    }
    return std::nullopt;
  }

  std::optional<Value> Scalar() {
    Blanks();
    Value v;
    if (i_ < s_.size() && s_[i_] == '"') {
      auto t = String();
      if (!t) return std::nullopt;
      v.type = Value::kText;
      v.text = std::move(*t);
      return v;
    }
    // Matches "null" by prefix only. In "nullx" the x is left for ParseObject, which then fails at
    // its ',' or '}' check. true and false are not accepted, because they reach the number scan
    // with no number characters.
    if (s_.substr(i_, 4) == "null") {
      i_ += 4;
      return v;
    }
    size_t end = i_;
    while (end < s_.size() && std::strchr("+-0123456789.eE", s_[end]) && s_[end] != '\0') ++end;
    const std::string_view num = s_.substr(i_, end - i_);
    if (num.empty()) return std::nullopt;
    // from_chars rejects a leading '+', so it is skipped. "+5" reads as 5.
    const char* first = num.data() + (num[0] == '+' ? 1 : 0);
    const char* last = num.data() + num.size();
    if (num.find_first_of(".eE") == std::string_view::npos) {
      v.type = Value::kInteger;
      if (std::from_chars(first, last, v.integer).ptr != last) return std::nullopt;
    } else {
      v.type = Value::kReal;
      const auto r = std::from_chars(first, last, v.real);
      if (r.ptr != last) return std::nullopt;
      // For doubles out of range, ptr still ends the match. "9e999" contains "e9" and becomes
      // infinity, while "1e-400" becomes 0.0.
      if (r.ec == std::errc::result_out_of_range) {
        // Only the written infinities are that large; tiny values read as zero.
        const bool big =
            num.find("e9") != std::string_view::npos || num.find("e+9") != std::string_view::npos;
        v.real = big ? (num[0] == '-' ? -HUGE_VAL : HUGE_VAL) : 0.0;
      }
    }
    // The cursor advances only once the number has parsed.
    i_ = end;
    return v;
  }

 private:
  // code comes from four hex digits, so it is below 0x10000 and three bytes always suffice.
  static void AppendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
      out += char(code);
    } else if (code < 0x800) {
      out += char(0xC0 | (code >> 6));
      out += char(0x80 | (code & 0x3F));
    } else {
      out += char(0xE0 | (code >> 12));
      out += char(0x80 | ((code >> 6) & 0x3F));
      out += char(0x80 | (code & 0x3F));
    }
  }
  void Blanks() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\t' || s_[i_] == '\r'))
      ++i_;
  }

  std::string_view s_;
  size_t i_ = 0;
};

}  // namespace

// Members keep their order, and duplicate names are kept. "{}" gives an empty vector. Any text
// after the closing brace makes the whole parse fail.
std::optional<std::vector<std::pair<std::string, Value>>> ParseObject(std::string_view json) {
  Reader r(json);
  std::vector<std::pair<std::string, Value>> out;
  if (!r.Eat('{')) return std::nullopt;
  if (!r.Eat('}')) {
    do {
      auto name = r.String();
      if (!name || !r.Eat(':')) return std::nullopt;
      auto value = r.Scalar();
      if (!value) return std::nullopt;
      out.emplace_back(std::move(*name), std::move(*value));
    } while (r.Eat(','));
    if (!r.Eat('}')) return std::nullopt;
  }
  if (!r.AtEnd()) return std::nullopt;
  return out;
}

// A NULL column leaves v default-constructed, the same Value that Scalar returns for null. Blobs
// are read as text bytes.
Value ColumnValue(sqlite3_stmt* s, int c) {
  Value v;
  switch (sqlite3_column_type(s, c)) {
    case SQLITE_INTEGER:
      v.type = Value::kInteger;
      v.integer = sqlite3_column_int64(s, c);
      break;
    case SQLITE_FLOAT:
      v.type = Value::kReal;
      v.real = sqlite3_column_double(s, c);
      break;
    case SQLITE_NULL:
      break;
    default:  // text, and a blob as its bytes
      v.type = Value::kText;
      v.text.assign(reinterpret_cast<const char*>(sqlite3_column_text(s, c)),
                    size_t(sqlite3_column_bytes(s, c)));
      break;
  }
  return v;
}

// Returns SQLite's result code. SQLITE_TRANSIENT makes SQLite copy the text, so v need not outlive
// the statement.
int Bind(sqlite3_stmt* s, int i, const Value& v) {
  switch (v.type) {
    case Value::kInteger:
      return sqlite3_bind_int64(s, i, v.integer);
    case Value::kReal:
      return sqlite3_bind_double(s, i, v.real);
    case Value::kText:
      return sqlite3_bind_text(s, i, v.text.data(), int(v.text.size()), SQLITE_TRANSIENT);
    default:
      return sqlite3_bind_null(s, i);
  }
}

// Returns an empty string on success or when json is absent, and otherwise a reason. Pairs
// appended before a failure stay in out. The row id is stored under index -1, and names are
// matched after ASCII lowercasing.
std::string ReadRowValues(std::optional<std::string_view> json, const std::string& table,
                          const std::unordered_map<std::string, int>& index, RowValues* out) {
  if (!json) return {};
  // Long texts are cut in the reason, which is for a reader.
  auto shown = [](std::string_view text) {
    // A 100-byte text becomes its first 57 bytes plus "...", which is 60 in total.
    return text.size() > 60 ? std::string(text.substr(0, 57)) + "..." : std::string(text);
  };
  auto object = ParseObject(*json);
  if (!object) return "its values are not readable: " + shown(*json);
  for (auto& [name, v] : *object) {
    if (LowerAscii(name) == "rowid") {
      if (v.type != Value::kInteger) return "its row id is not a whole number";
      out->emplace_back(-1, std::move(v));
      continue;
    }
    auto it = index.find(LowerAscii(name));
    if (it == index.end()) return "it names a column " + table + " has not: " + shown(name);
    out->emplace_back(it->second, std::move(v));
  }
  return {};
}

namespace {

// The digest's algorithm fetched once and a context kept per thread: the one-call SHA256()
// looks the algorithm up again on every call, which costs more than hashing a record.
struct Sha256 {
  // If the fetch or context creation fails, Digest returns false and RecordHash falls back to the
  // one-call SHA256().
  std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> md{EVP_MD_fetch(nullptr, "SHA256", nullptr),
                                                     &EVP_MD_free};
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
  std::string input;  // kept between records so that its buffer is allocated once

  bool Digest(unsigned char (&out)[SHA256_DIGEST_LENGTH]) {
    unsigned int n = 0;
    return md && ctx && EVP_DigestInit_ex2(ctx.get(), md.get(), nullptr) == 1 &&
           EVP_DigestUpdate(ctx.get(), input.data(), input.size()) == 1 &&
           EVP_DigestFinal_ex(ctx.get(), out, &n) == 1 && n == SHA256_DIGEST_LENGTH;
  }
};

}  // namespace

// Convenience form that copies the fixed-size hex into a string.
std::string RecordHash(const std::optional<std::string_view> (&fields)[kHashedFields]) {
  char hex[kHashSize];
  RecordHash(fields, hex);
  return std::string(hex, kHashSize);
}

// The input is "orv-audit-1" followed, for each field, by "|-" when absent or "|<size>:<bytes>"
// when present. The lengths keep boundaries unambiguous: ("ab","c") gives |2:ab|1:c and ("a","bc")
// gives |1:a|2:bc. They also separate an empty field, "|0:", from an absent one.
void RecordHash(const std::optional<std::string_view> (&fields)[kHashedFields],
                char (&hex)[kHashSize]) {
  static_assert(kHashSize == 2 * SHA256_DIGEST_LENGTH);
  thread_local Sha256 sha;
  std::string& input = sha.input;
  input.assign("orv-audit-1");
  for (const auto& f : fields) {
    if (!f) {
      input += "|-";
      continue;
    }
    char len[24];
    len[0] = '|';
    // A size_t has at most 20 digits. The end bound reserves the last byte for ':'.
    char* end = std::to_chars(len + 1, len + sizeof len - 1, f->size()).ptr;
    *end++ = ':';
    input.append(len, size_t(end - len));
    input += *f;
  }
  unsigned char md[SHA256_DIGEST_LENGTH];
  // Uses the slower one-call digest only when the cached EVP path fails.
  if (!sha.Digest(md))
    SHA256(reinterpret_cast<const unsigned char*>(input.data()), input.size(), md);
  static constexpr char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < SHA256_DIGEST_LENGTH; ++i) {
    // High nibble first, so byte 0xa5 becomes "a5".
    hex[2 * i] = kHex[md[i] >> 4];
    hex[2 * i + 1] = kHex[md[i] & 15];
  }
}

}  // namespace orv::db::audit
