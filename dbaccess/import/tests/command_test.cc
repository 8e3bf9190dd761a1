// `orvdb import` as a command: its arguments, several files each on its own, the summary.
#include <gtest/gtest.h>

#include <sstream>

#include "import_support.h"
#include "orv/import/import.h"

namespace orv::imp {
namespace {

namespace fs = std::filesystem;
using testing::FixtureFolder;

struct Outcome {
  int code;
  std::string out, err;
};
Outcome Import(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int code = RunImportCommand(args, out, err);
  return {code, out.str(), err.str()};
}

TEST(ImportCommand, RefusesWrongArguments) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{}, "no file to import"},
      {{"a.mdb"}, "--to <data folder> is required"},
      {{"a.mdb", "--to"}, "--to needs a data folder"},
      {{"a.mdb", "--to", "d", "--years", "2008"}, "--years needs two whole numbers"},
      {{"a.mdb", "--to", "d", "--years", "2008", "99999"}, "--years needs two whole numbers"},
      {{"a.mdb", "--to", "d", "--frobnicate"}, "unknown option --frobnicate"},
      {{"a.mdb", "b.mdb", "--to", "d", "--short", "X"}, "apply to one file only"},
  };
  for (const auto& c : cases) {
    const Outcome r = Import(c.args);
    EXPECT_EQ(r.code, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("usage:"), std::string::npos);
  }
}

// A bad file among good ones fails alone: the others are imported, the exit code says so.
TEST(ImportCommand, EachFileStandsOnItsOwn) {
  ORV_REQUIRE_FIXTURE();
  testing::ScratchFolder dir("orv-import-cmd");
  const fs::path bad = dir.path() / "BAD_2008_2009.mdb";
  testing::WriteBytes(bad, {'n', 'o', 't', '\n'});
  const fs::path data = dir.path() / "data";
  const Outcome r = Import(
      {bad.string(), (FixtureFolder() / "ACME_2008_2009.mdb").string(), "--to", data.string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("BAD_2008_2009.mdb: not a Jet database"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(data / "ACME" / "ACME_2008_2009.mdb"));
  EXPECT_FALSE(fs::exists(data / "BAD"));
  EXPECT_NE(r.out.find("1 of 2 files imported"), std::string::npos) << r.out;
  // The summary: per table rows read and written, the check, the time; progress as plain
  // lines when not on a terminal.
  EXPECT_NE(r.out.find("  VOUCHERS_2008_2009: 164 rows\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("(10 tables, 685 rows, "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("rows/s)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ACC_BALANCE_2008_2009                     420        420          0"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("check: ok"), std::string::npos);
  EXPECT_EQ(r.out.find('\r'), std::string::npos);
}

}  // namespace
}  // namespace orv::imp

// The progress display: on a terminal a bar redrawn in place (only when its percentage
// changes) and then the table's plain line; elsewhere the plain line alone.
#include "../src/progress.h"

namespace orv::imp {
namespace {

std::string Shown(bool bar, int64_t total, int64_t rows) {
  std::ostringstream out;
  Progress p(&out, bar);
  p.Begin("VOUCHERS_2008_2009", total);
  for (int64_t i = 1; i <= rows; ++i) p.Step(i);
  p.End(rows);
  return out.str();
}

TEST(ImportProgress, DrawsABarOnATerminalForLongTablesOnly) {
  const std::string bar = Shown(true, 4000, 4000);
  EXPECT_NE(bar.find("\r  VOUCHERS_2008_2009 [" + std::string(15, '#') + std::string(15, '.') +
                     "] 50% 2000/4000"),
            std::string::npos);
  EXPECT_NE(bar.find("] 100% 4000/4000\r\033[K  VOUCHERS_2008_2009: 4000 rows\n"),
            std::string::npos);
  EXPECT_EQ(std::count(bar.begin(), bar.end(), '\r'), 101 + 1);  // 0..100 %, then the clear
  EXPECT_EQ(Shown(false, 4000, 4000), "  VOUCHERS_2008_2009: 4000 rows\n");
  EXPECT_EQ(Shown(true, 10, 10), "  VOUCHERS_2008_2009: 10 rows\n");
  // More rows than the definition stated never draw past the end of the bar.
  const std::string over = Shown(true, 2000, 2500);
  EXPECT_NE(over.find("] 100% 2000/2000"), std::string::npos);
  EXPECT_EQ(over.find(std::string(31, '#')), std::string::npos);
}

}  // namespace
}  // namespace orv::imp
