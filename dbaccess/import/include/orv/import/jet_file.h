// A Jet 4 database file (an Access 2000 .mdb) opened for reading: its header, its user tables and
// their rows, each value decoded from the stored bytes.
//
// libmdb finds the tables, columns and rows; every value is decoded here from the row's raw
// bytes and null mask, so that Null and the empty text stay apart, a double stays the same
// double and a memo is read whole from its long-value pages. Anything that is not a readable
// Jet 4 file (another format, a truncated or damaged file) is the unrecognised-format error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "orv/variant.h"

namespace orv::imp {

// Jet column types (the type byte of the table definition).
enum class JetType : uint8_t {
  kBool = 0x01,
  kByte = 0x02,
  kInt = 0x03,
  kLong = 0x04,
  kMoney = 0x05,
  kFloat = 0x06,
  kDouble = 0x07,
  kDateTime = 0x08,
  kBinary = 0x09,
  kText = 0x0a,
  kOle = 0x0b,
  kMemo = 0x0c,
  kGuid = 0x0f,
  kNumeric = 0x10,
};

// The name Access gives a column type ("Integer (16-bit)", "Text", ...).
std::string JetTypeName(int type);

struct JetColumn {
  std::string name;
  int type = 0;  // a JetType value, or another type byte this reader does not decode
};

struct JetTable {
  std::string name;
  std::vector<JetColumn> columns;  // in table order
  int64_t row_count = 0;           // as the table definition states it
};

class JetFile {
 public:
  // Opens `file`; the file-not-found error when it cannot be read, the unrecognised-format
  // error when it is not a Jet 4 database (Jet 3, ACE/.accdb, not a database, truncated).
  explicit JetFile(const std::filesystem::path& file);
  ~JetFile();
  JetFile(const JetFile&) = delete;
  JetFile& operator=(const JetFile&) = delete;

  const std::filesystem::path& Path() const noexcept;
  // The database password stored in the header, or the empty text when there is none.
  const std::string& Password() const noexcept;
  // The user tables (system tables left out), in catalog order.
  const std::vector<JetTable>& Tables() const noexcept;

  // Calls `row` for every row of `table` in stored order with one value per column: Null,
  // Int16 (Integer, Byte), Int32 (Long), Double (Double, Single, Currency), Date, Text (Text,
  // Memo) or Bool. A column of a type that is not decoded, a damaged row, or fewer rows than
  // the table definition states is an error naming the table, row and column.
  void ReadRows(const JetTable& table,
                const std::function<void(const std::vector<Variant>& values)>& row);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Decodes a Jet 4 text value to UTF-8: UCS-2 (UTF-16LE), or the compressed form that starts
// with FF FE and switches between one-byte and two-byte runs at each zero byte.
std::string DecodeJetText(const uint8_t* data, size_t size);

// The password of a Jet 4 header page (the first 128 bytes after 0x18 are RC4-encrypted with a
// fixed key; the password is UCS-2 at 0x42, masked with the creation date's whole days).
// `page` must hold at least 0x98 bytes.
std::string JetHeaderPassword(const uint8_t* page);

}  // namespace orv::imp
