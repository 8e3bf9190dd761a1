// orvdb's command line: help and version go to standard output with exit 0, a wrong call prints
// the usage to standard error with exit 2, and each subcommand's help comes from its table row.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Result {
  int exit_code;
  std::string out, err;
};

Result Orvdb(const std::string& args) {
  const fs::path dir = fs::temp_directory_path() / ("orvdb-test-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string command = std::string(ORV_ORVDB) + " " + args + " >" + (dir / "out").string() +
                              " 2>" + (dir / "err").string();
  const int status = std::system(command.c_str());
  auto slurp = [](const fs::path& p) {
    std::stringstream s;
    s << std::ifstream(p).rdbuf();
    return s.str();
  };
  Result r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(dir / "out"), slurp(dir / "err")};
  fs::remove_all(dir);
  return r;
}

// A command's expected exit code and texts that its standard output and error contain.
struct Outcome {
  std::string args;
  int exit_code;
  std::string out;
  std::string err;
};

void ExpectOutcomes(std::span<const Outcome> cases) {
  for (const Outcome& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = Orvdb(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
}

TEST(OrvdbCommandLine, HelpVersionAndUsage) {
  struct Case {
    const char* args;
    int exit_code;
    const char* out;  // contained in standard output ("" when it must be empty)
    const char* err;  // contained in standard error ("" when it must be empty)
  };
  const Case cases[] = {
      {"--help", 0, "orvdb create <data folder> <short name> <year1> <year2>", ""},
      {"-h", 0, "  register  register component libraries", ""},
      {"help", 0, "  check     check a year database", ""},
      {"--version", 0, "orvdb " ORV_VERSION "\n", ""},
      {"create --help", 0, "usage:\n  orvdb create <data folder>", ""},
      {"check -h", 0, "usage:\n  orvdb check <year database file>\n", ""},
      {"register --help", 0, "[--registry <file>] [--as <recorded path>]", ""},
      {"", 2, "", "usage: orvdb <command>"},
      {"frobnicate", 2, "", "orvdb: unknown command 'frobnicate'"},
      {"create only-one-argument", 2, "", "usage:\n  orvdb create <data folder>"},
      {"check", 2, "", "usage:\n  orvdb check <year database file>\n"},
      {"register --as x.so", 2, "", "usage:\n  orvdb register"},
      {"register --as x.so a.so b.so", 2, "", "usage:\n  orvdb register"},
      {"create /tmp x 2008 nineteen", 2, "", "years must be whole numbers"},
      {"check /nonexistent/x.mdb", 1, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = Orvdb(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code);
    if (*c.out) {
      EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    } else if (c.exit_code == 2) {
      EXPECT_EQ(r.out, "");
    }
    if (*c.err) {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    } else if (c.exit_code == 0) {
      EXPECT_EQ(r.err, "");
    }
  }
}

// check and audit find their file as Windows would (backslashes, another letter case); create
// takes its path as given and refuses a year database that exists in another letter case.
TEST(OrvdbCommandLine, FilesInAnotherLetterCase) {
  const fs::path data = fs::temp_directory_path() / ("orvdb-case-" + std::to_string(getpid()));
  fs::remove_all(data);
  ASSERT_EQ(Orvdb("create " + data.string() + " ACME 2008 2009").exit_code, 0);
  const std::string folder = data.string();
  const Outcome cases[] = {
      {"check " + folder + "/acme/acme_2008_2009.MDB", 0, "ok\n", ""},
      {"check '" + folder + "\\Acme\\ACME_2008_2009.mdb'", 0, "ok\n", ""},
      {"audit --verify " + folder + "/acme/acme_2008_2009.mdb", 0, "verified", ""},
      {"audit " + folder + "/ACME/Acme_2008_2009.mdb --table ACC_MASTER", 0, "", ""},
      {"create " + folder + " acme 2008 2009", 1, "", "Database already exists"},
      {"check " + folder + "/acme/acme_2009_2010.mdb", 1, "FAILED", ""},
  };
  ExpectOutcomes(cases);
  EXPECT_FALSE(fs::exists(data / "acme"));
  fs::remove_all(data);
}

// create and check with a PostgreSQL server's URI in place of the folder and the file, on the
// server ORV_TEST_PG_URI names.
TEST(OrvdbCommandLine, YearDatabasesOnAServer) {
  const char* env = std::getenv("ORV_TEST_PG_URI");
  if (!env || !*env)
    GTEST_SKIP() << "ORV_TEST_PG_URI is not set: no PostgreSQL server (tools/dev test starts one)";
  const std::string uri = env;
  const std::string shortname = "Cli" + std::to_string(getpid());
  const std::string schema = "cli" + std::to_string(getpid()) + "_2008_2009";
  const Outcome cases[] = {
      {"create '" + uri + "' " + shortname + " 2008 2009", 0, "#" + schema, ""},
      {"check '" + uri + "#" + schema + "'", 0, "vouchers_2008_2009\t0 rows", ""},
      {"create '" + uri + "' " + shortname + " 2008 2009", 1, "", "Database already exists"},
      {"create '" + uri + "' " + shortname + " 2010 2011 --group root", 1, "", "roles"},
      {"check '" + uri + "#nosuch_2008_2009'", 1, "no such year database", ""},
      {"check '" + uri + "&colour=blue#" + schema + "'", 1, "colour", ""},
      {"audit '" + uri + "#" + schema + "'", 0, "event: \"created\"", ""},
      {"audit '" + uri + "#" + schema + "' --table ORV_DATABASE --key year1", 0, "value: \"2008\"",
       ""},
      {"audit --verify '" + uri + "#" + schema + "'", 0, "verified", ""},
  };
  ExpectOutcomes(cases);
  // A row changed by the superuser with the triggers off for the session: the verification
  // names it and fails.
  std::string super = uri;
  if (const size_t at = super.find("orv@"); at != std::string::npos)
    super.replace(at, 4, "postgres@");
  EXPECT_EQ(std::system(("psql -q '" + super + "' -c 'SET session_replication_role = replica' -c " +
                         "\"UPDATE " + schema + ".orv_database SET value = '2010' WHERE key = " +
                         "'year1'\" >/dev/null 2>&1")
                            .c_str()),
            0);
  const Outcome tampered[] = {
      {"audit --verify '" + uri + "#" + schema + "'", 1,
       "row 2 of orv_database: value is \"2010\" in the table but \"2008\" by the trail", ""},
  };
  ExpectOutcomes(tampered);
  EXPECT_EQ(
      std::system(("psql -q '" + uri + "' -c 'DROP SCHEMA " + schema + " CASCADE' >/dev/null 2>&1")
                      .c_str()),
      0);
}

}  // namespace
