// The Jet 4 reader: text decoding, the header's password, and the fixture's tables and columns
// as its description lists them.
#include "orv/import/jet_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "error_of.h"
#include "import_support.h"
#include "orv/db/schema.h"

namespace orv::imp {
namespace {

using testing::FixtureFolder;

// One decoding case: a label printed when the case fails, the stored bytes, and the UTF-8 text
// DecodeJetText must return for exactly those bytes.
struct TextCase {
  const char* what;
  std::vector<uint8_t> bytes;
  const char* utf8;
};

// Each case passes its byte count explicitly, so the empty vectors check that a size of zero gives
// an empty string whatever data() points at.
TEST(DecodeJetText, DecodesEveryStoredForm) {
  const TextCase cases[] = {
      {"UCS-2", {'D', 0, 'r', 0}, "Dr"},
      {"UCS-2 outside Latin-1", {0x5a, 0x01, 'r', 0, 0x2b, 0x01}, "Śrī"},
      {"compressed", {0xff, 0xfe, 'A', 'B', 'C'}, "ABC"},
      {"compressed Latin-1 byte", {0xff, 0xfe, '1', 0xd7, '2'}, "1×2"},
      // A zero byte switches to two-byte units and back.
      {"compressed with a UCS-2 run", {0xff, 0xfe, 'a', 0x00, 0x5a, 0x01, 0x00, 'b'}, "aŚb"},
      {"surrogate pair", {0x3d, 0xd8, 0x00, 0xde}, "\xf0\x9f\x98\x80"},
      {"lone surrogate", {0x3d, 0xd8, 'x', 0}, "\xef\xbf\xbdx"},
      {"odd trailing byte", {'A', 0, 'B'}, "A"},
      {"empty", {}, ""},
      {"empty compressed", {0xff, 0xfe}, ""},
  };
  // EXPECT rather than ASSERT, so one failing form does not hide the rest; the streamed label
  // names the case that failed.
  for (const TextCase& c : cases)
    EXPECT_EQ(DecodeJetText(c.bytes.data(), c.bytes.size()), c.utf8) << c.what;
}

TEST(JetHeaderPassword, ReadsTheMaskedPasswordOrNone) {
  ORV_REQUIRE_FIXTURE();
  const auto with = testing::ReadBytes(FixtureFolder() / "ACME_2008_2009.mdb");
  const auto without = testing::ReadBytes(FixtureFolder() / "ACME_2008_2009.nopass.mdb");
  // The protected fixture must read back the same value the data layer holds as
  // db::kDatabasePassword, and the unprotected copy must read back an empty string.
  EXPECT_EQ(JetHeaderPassword(with.data()), db::kDatabasePassword);
  EXPECT_EQ(JetHeaderPassword(without.data()), "");
  // Written back by the test's own encoder, any password (up to 20 characters) reads back.
  for (const char* pw : {"x", "wrong-password", "k58!q47t%61d25&w84r", "Zwanzig-Zeichen-Lang"}) {
    // Each password starts from a fresh copy of the unprotected bytes, so one encoding cannot leak
    // into the next; the last password is exactly 20 characters, the stated limit.
    auto copy = without;
    testing::SetHeaderPassword(copy, pw);
    EXPECT_EQ(JetHeaderPassword(copy.data()), pw);
  }
}

TEST(JetFile, ListsTheTablesAndColumnsTheFixtureDescribes) {
  ORV_REQUIRE_FIXTURE();
  const auto schema = testing::ReadCsv(FixtureFolder() / "expected" / "SCHEMA.csv");
  // table -> (columns in order as "name:type", rows)
  std::map<std::string, std::pair<std::vector<std::string>, int64_t>> expected;
  // SCHEMA.csv has one row per column: field 0 is the table, fields 2 and 3 the column's name and
  // type, and field 7 the table's row count, repeated on every row, so the last assignment wins.
  for (const auto& r : schema.rows) {
    // operator[] makes the entry on a table's first row, so columns build up in the CSV's order.
    auto& e = expected[*r[0].value];
    e.first.push_back(*r[2].value + ":" + *r[3].value);
    e.second = std::stoll(*r[7].value);
  }
  // Both fixtures are compared with the same expectation, so the header password must not change
  // which tables, columns or counts the reader reports.
  for (const char* name : {"ACME_2008_2009.mdb", "ACME_2008_2009.nopass.mdb"}) {
    JetFile jet(FixtureFolder() / name);
    std::map<std::string, std::pair<std::vector<std::string>, int64_t>> got;
    for (const JetTable& t : jet.Tables()) {
      auto& g = got[t.name];
      // Types are compared through JetTypeName so they match the type words the CSV uses.
      for (const JetColumn& c : t.columns) g.first.push_back(c.name + ":" + JetTypeName(c.type));
      g.second = t.row_count;
    }
    // Comparing whole maps checks the set of tables, each column order and each row count at once;
    // std::map sorts by table name, so the file's own table order is irrelevant.
    EXPECT_EQ(got, expected) << name;
  }
}

TEST(JetFile, RefusesWhatIsNotAWholeJet4File) {
  ORV_REQUIRE_FIXTURE();
  testing::ScratchFolder dir("orv-jet");
  const auto good = testing::ReadBytes(FixtureFolder() / "ACME_2008_2009.mdb");
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* message;
  };
  // Copies the good file and overwrites bytes from `at` with `with`'s characters; the Jet 3 case
  // builds std::string(1, '\0') because a view of a "\0" literal would have length zero.
  auto patched = [&](size_t at, std::string_view with) {
    auto b = good;
    std::memcpy(b.data() + at, with.data(), with.size());
    return b;
  };
  const std::string text = "Account,Amount\n1,2\n";
  const Case cases[] = {
      {"empty", {}, "not a Jet database"},
      {"text", {text.begin(), text.end()}, "not a Jet database"},
      {"Jet 3", patched(0x14, std::string(1, '\0')), "Jet 3"},
      {"ACE", patched(4, "Standard ACE DB"), ".accdb"},
      {"newer version", patched(0x14, "\x05"), "newer database format"},
      {"cut inside a page", {good.begin(), good.begin() + 100000}, "truncated"},
      {"only the header page", {good.begin(), good.begin() + 4096}, "truncated"},
  };
  // Each case is written to its own file named after its label, because every message must contain
  // the file's path.
  for (const Case& c : cases) {
    const auto file = dir.path() / (std::string(c.what) + ".mdb");
    testing::WriteBytes(file, c.bytes);
    // Only constructing the JetFile is needed: the constructor refuses the file, and RaisedBy
    // captures its error number and description.
    const testing::Raised e = testing::RaisedBy([&] { JetFile jet(file); });
    // All seven refusals share one number; only the message text tells them apart.
    EXPECT_EQ(e.number, 3343) << c.what << ": " << e.description;
    EXPECT_NE(e.description.find(c.message), std::string::npos) << c.what << ": " << e.description;
    EXPECT_NE(e.description.find(file.string()), std::string::npos) << c.what;
  }
  // A path with no file and a folder passed in place of a file both give a number different from
  // the malformed-content cases above.
  EXPECT_EQ(ErrorNumberOf([&] { JetFile jet(dir.path() / "missing.mdb"); }), 3024);
  EXPECT_EQ(ErrorNumberOf([&] { JetFile jet(dir.path()); }), 3024);
}

}  // namespace
}  // namespace orv::imp
