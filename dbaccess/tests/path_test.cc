// Paths found as Windows finds them: backslashes, and names in another letter case than on disk,
// on real folders in a temporary directory.
#include "orv/db/path.h"

#include <unistd.h>

#include <fstream>

#include "orv/db/connection_string.h"
#include "orv/db/recordset.h"
#include "test_support.h"

namespace orv::db::testing {
namespace {

namespace fs = std::filesystem;

// A temporary data folder holding
//   Books/ACME/ACME_2008_2009.mdb     a year database
//   Books/Twin/TWIN_2008_2009.mdb     folders that differ only in case, both with the file
//   Books/TWIN/TWIN_2008_2009.mdb
//   Books/Pair/Pair_2008_2009.mdb     files that differ only in case
//   Books/Pair/PAIR_2008_2009.mdb
//   Books/Half/HALF_2008_2009.mdb     folders that differ only in case, one with the file
//   Books/HALF/
class PathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("orv-path-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    books_ = root_ / "Books";
    CreateYearDatabase(YearDatabaseFile(books_, "ACME", kY1, kY2), kY1, kY2);
    for (const char* f :
         {"Twin/TWIN_2008_2009.mdb", "TWIN/TWIN_2008_2009.mdb", "Pair/Pair_2008_2009.mdb",
          "Pair/PAIR_2008_2009.mdb", "Half/HALF_2008_2009.mdb"})
      Touch(books_ / f);
    fs::create_directories(books_ / "HALF");
  }
  void TearDown() override { fs::remove_all(root_); }

  static void Touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
  }
  std::string In(const std::string& relative) const { return books_.string() + "/" + relative; }

  fs::path root_, books_;
};

TEST_F(PathTest, FindsANameInAnotherCaseOnlyWhenItIsTheOnlyOne) {
  struct Case {
    std::string written;
    std::string found;  // the path returned, when error is 0
    int error = 0;
    std::vector<std::string> named;  // what an ambiguity error names
  };
  const std::string acme = In("ACME/ACME_2008_2009.mdb");
  std::string backslashed = acme;
  for (char& c : backslashed)
    if (c == '/') c = '\\';
  const Case cases[] = {
      {acme, acme},
      {In("acme/acme_2008_2009.MDB"), acme},
      {root_.string() + "/BOOKS/Acme/aCmE_2008_2009.mdb", acme},
      {backslashed, acme},
      {In("ACME\\acme_2008_2009.mdb"), acme},
      {In("ACME/./acme_2008_2009.mdb"), In("ACME/./ACME_2008_2009.mdb")},
      {In("acme/../ACME/acme_2008_2009.mdb"), In("ACME/../ACME/ACME_2008_2009.mdb")},
      {In("ACME/../acme"), In("ACME/../ACME")},
      // A name that exists as written is taken as written, even when another case exists too.
      {In("Pair/PAIR_2008_2009.mdb"), In("Pair/PAIR_2008_2009.mdb")},
      {In("TWIN/TWIN_2008_2009.mdb"), In("TWIN/TWIN_2008_2009.mdb")},
      // Two folders match, but only one holds the file.
      {In("half/half_2008_2009.mdb"), In("Half/HALF_2008_2009.mdb")},
      // No such file: its folder as found, the name as written, separators made '/'.
      {In("ACME\\ACME_2010_2011.mdb"), In("ACME/ACME_2010_2011.mdb")},
      {In("acme\\Acme_2010_2011.mdb"), In("ACME/Acme_2010_2011.mdb")},
      {In("NOPE/x.mdb"), In("NOPE/x.mdb")},
      // Texts no file name can have are left as written: a NUL (the system would stop there,
      // at a file that exists) and a path past the system's limit.
      {In("acme/acme_2008_2009.mdb") + std::string("\0x", 2),
       In("acme/acme_2008_2009.mdb") + std::string("\0x", 2)},
      {In("acme/") + std::string(5000, 'a'), In("acme/") + std::string(5000, 'a')},
      // Two candidates that differ only in case: never a guess.
      {In("Pair/pair_2008_2009.mdb"),
       "",
       3044,
       {In("Pair/Pair_2008_2009.mdb"), In("Pair/PAIR_2008_2009.mdb")}},
      {In("twin/twin_2008_2009.mdb"),
       "",
       3044,
       {In("Twin/TWIN_2008_2009.mdb"), In("TWIN/TWIN_2008_2009.mdb")}},
      {In("tWIN"), "", 3044, {In("Twin"), In("TWIN")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    EXPECT_EQ(ErrorNumberOf([&] { ResolveWindowsPath(c.written); }), c.error);
    if (c.error == 0) {
      EXPECT_EQ(ResolveWindowsPath(c.written), fs::path(c.found));
    } else {
      const std::string text = ErrorTextOf([&] { ResolveWindowsPath(c.written); });
      for (const std::string& name : c.named) EXPECT_NE(text.find(name), std::string::npos) << text;
    }
  }
}

TEST_F(PathTest, RelativePathsAreFoundFromTheWorkingFolder) {
  const fs::path before = fs::current_path();
  fs::current_path(books_);
  EXPECT_EQ(ResolveWindowsPath("acme\\acme_2008_2009.mdb"), fs::path("ACME/ACME_2008_2009.mdb"));
  EXPECT_EQ(ErrorNumberOf([] { ResolveWindowsPath("pair/pair_2008_2009.mdb"); }), 3044);
  fs::current_path(before);
}

TEST_F(PathTest, ConnectionOpensTheFileWindowsWouldOpen) {
  const std::pair<std::string, int> cases[] = {
      {In("acme\\Acme_2008_2009.mdb"), 0},
      {"\\" + In("ACME/acme_2008_2009.mdb").substr(1), 0},
      {In("twin\\twin_2008_2009.mdb"), 3044},
      {In("acme\\acme_2010_2011.mdb"), 3024},
      // The text after a NUL would be dropped by the system, reaching the file before it.
      {In("ACME/ACME_2008_2009.mdb") + std::string("\0junk", 5), 3024},
  };
  for (const auto& [path, error] : cases) {
    SCOPED_TRACE(path);
    Ref<Dispatch> cn = NewConnection();
    IConnection& conn = *QueryAs<IConnection>(cn.get());
    EXPECT_EQ(
        ErrorNumberOf([&] { conn.Open(ConnectionStringFor(std::string_view(path)), "", "", -1); }),
        error);
    EXPECT_EQ(conn.State(), error ? kStateClosed : kStateOpen);
    if (!error) {
      Recordset rs;
      rs.Open("Select value from ORV_DATABASE where key='year1'", Variant(cn));
      EXPECT_EQ(rs.Field(0), Variant("2008"));
    }
  }
}

// Creation takes the path as written: it never reaches an existing file through another letter
// case, and refuses to make a file whose name differs from an existing one only in case.
TEST_F(PathTest, CreationNeverGoesThroughAnotherCase) {
  const fs::path existing = books_ / "ACME" / "ACME_2008_2009.mdb";
  const auto size_before = fs::file_size(existing);
  const auto time_before = fs::last_write_time(existing);
  for (const char* twin :
       {"acme/acme_2008_2009.mdb", "ACME/acme_2008_2009.mdb", "Acme/ACME_2008_2009.MDB"}) {
    SCOPED_TRACE(twin);
    EXPECT_EQ(ErrorNumberOf([&] { CreateYearDatabase(books_ / twin, kY1, kY2); }), 3204);
    EXPECT_NE(
        ErrorTextOf([&] { CreateYearDatabase(books_ / twin, kY1, kY2); }).find(existing.string()),
        std::string::npos);
  }
  EXPECT_FALSE(fs::exists(books_ / "acme"));
  EXPECT_FALSE(fs::exists(books_ / "Acme"));
  EXPECT_EQ(fs::file_size(existing), size_before);
  EXPECT_EQ(fs::last_write_time(existing), time_before);

  // Another year in another case of the folder is a new file at exactly the path given, which
  // the case-blind open then finds.
  const fs::path next = books_ / "acme" / "acme_2009_2010.mdb";
  CreateYearDatabase(next, 2009, 2010);
  EXPECT_TRUE(fs::is_regular_file(next));
  EXPECT_FALSE(fs::exists(books_ / "ACME" / "ACME_2009_2010.mdb"));
  EXPECT_EQ(ResolveWindowsPath(In("ACME\\ACME_2009_2010.mdb")), next);
}

}  // namespace
}  // namespace orv::db::testing
