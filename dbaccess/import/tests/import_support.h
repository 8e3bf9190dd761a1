// What the importer's tests share: the fixture of original year databases, its expected rows,
// and scratch folders.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::imp::testing {

// The fixture folder (beside the checkout); empty when it is absent.
std::filesystem::path FixtureFolder();

// Skips the calling test, naming the path looked for, when the fixture is absent.
#define ORV_REQUIRE_FIXTURE()                                                               \
  do {                                                                                      \
    if (::orv::imp::testing::FixtureFolder().empty())                                       \
      GTEST_SKIP() << "the legacy year database fixture is absent: " << ORV_LEGACY_FIXTURE; \
  } while (0)

// One field of an expected CSV: nullopt for Null (an empty unquoted field); `quoted` tells a
// text from a number, date or flag.
struct CsvField {
  std::optional<std::string> value;
  bool quoted = false;
};
struct Csv {
  std::vector<std::string> header;
  std::vector<std::vector<CsvField>> rows;
};
Csv ReadCsv(const std::filesystem::path& file);

// The error a call raises (number 0 when none).
struct Raised {
  int32_t number = 0;
  std::string description;
};
Raised RaisedBy(const std::function<void()>& f);

// Stores `password` (at most 20 characters of ASCII) in a Jet 4 file's header page the way Jet
// stores it: UCS-2, masked with the creation date's whole days, the header RC4-encrypted.
void SetHeaderPassword(std::vector<uint8_t>& file, std::string_view password);

// `bytes` with every occurrence of the ASCII text `from` replaced by `to` (of the same length),
// stored as one byte a character (a compressed catalog name) or as UCS-2 (a column name in a
// table definition).
std::vector<uint8_t> Replaced(std::vector<uint8_t> bytes, std::string_view from,
                              std::string_view to, bool ucs2);

std::vector<uint8_t> ReadBytes(const std::filesystem::path& file);
void WriteBytes(const std::filesystem::path& file, const std::vector<uint8_t>& bytes);

// A fresh, empty folder under the temporary folder, removed by the destructor.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& prefix);
  ~ScratchFolder();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace orv::imp::testing
