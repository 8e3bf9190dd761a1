// orvdb's books subcommands, run as a user runs them: exit status, output and what they change.
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "fixture.h"
#include "orv/db/recordset.h"

namespace orv::books::testing {
namespace {

// Runs the built orvdb binary through the shell, as a user would, on the fixture's book; each test
// checks the exit status, the captured output and, where it matters, what changed in the book.
class OrvdbTest : public BooksTest {
 protected:
  // status is the process's exit code, or -1 when it did not exit normally; out and err hold
  // everything it wrote to stdout and stderr.
  struct Result {
    int status;
    std::string out, err;
  };
  // Runs orvdb with `args` (already quoted where needed).
  Result Run(const std::string& args) {
    // On a server run the data folder is a URI: the output goes to the temporary folder.
    const std::filesystem::path where =
        db::testing::OnServer() ? std::filesystem::temp_directory_path() : dir_;
    // The process id keeps the capture files of two test processes sharing one temporary folder
    // apart; within one process the same names are reused by every Run.
    const std::string tag = "orvdb-" + std::to_string(::getpid());
    const auto out = where / (tag + "-out.txt"), err = where / (tag + "-err.txt");
    // args are pasted in verbatim after the single-quoted binary path, so callers quote paths
    // themselves (see File()).
    const std::string cmd = std::string("'") + ORV_ORVDB + "' " + args + " >'" + out.string() +
                            "' 2>'" + err.string() + "'";
    const int raw = std::system(cmd.c_str());
    // Reading in binary keeps the CSV's CRLF line ends exactly as written, which TrialBalanceAsCsv
    // compares byte for byte.
    auto slurp = [](const std::filesystem::path& p) {
      std::stringstream s;
      s << std::ifstream(p, std::ios::binary).rdbuf();
      return s.str();
    };
    // -1 for a process ended by a signal, so no case expecting 0, 1 or 2 can pass by accident.
    Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
    // Removed after reading so the next Run, which reuses the same names, never sees stale output.
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return r;
  }
  std::string File() { return "'" + file_.string() + "'"; }
};

// As of 2008-05-31 only the May sale counts: cash 1000 + 500 = 1500 Dr. Each group row precedes
// its account, zero amounts are empty fields, and lines end in CRLF.
TEST_F(OrvdbTest, TrialBalanceAsCsv) {
  SmallBook();
  const Result r = Run("report trial-balance " + File() + " --as-of 2008-05-31 --format csv");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Account,Opening Dr,Opening Cr,Period Dr,Period Cr,Closing Dr,Closing Cr\r\n"
            "1 Assets,1000.00,,500.00,,1500.00,\r\n"
            "10 Cash,1000.00,,500.00,,1500.00,\r\n"
            "2 Liabilities,,1000.00,,,,1000.00\r\n"
            "20 Capital,,1000.00,,,,1000.00\r\n"
            "3 Income,,,,500.00,,500.00\r\n"
            "30 Sales,,,,500.00,,500.00\r\n"
            "4 Expenses,,,,,,\r\n"
            "40 Rent,,,,,,\r\n"
            "Total,1000.00,1000.00,500.00,500.00,1500.00,1500.00\r\n");
}

// Without dates the ledger covers the whole fiscal year; cash closes at 1000 + 500 - 200 = 1300
// Dr. The June day book shows the rent but not May's cash sale.
TEST_F(OrvdbTest, LedgerAndDayBookOnATerminal) {
  SmallBook();
  Result r = Run("report ledger " + File() + " --account 10");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Ledger of 10 Cash, 2008-04-01 to 2009-03-31"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("1,300.00 Dr"), std::string::npos) << r.out;
  r = Run("report day-book " + File() + " --from 2008-06-01 --to 2008-06-30");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("rent for June"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("cash sale"), std::string::npos) << r.out;
}

// The profit of 300 (sales 500 less rent 200) must go to an account, so new-year fails with status
// 1 until --profit-to names capital (20).
TEST_F(OrvdbTest, BalancesAndNewYear) {
  SmallBook();
  Result r = Run("balances " + File());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Scalar("Select AM_ClosingBal from ACC_MASTER_2008_2009 where AM_AccId=10").ToDouble(),
            1300);
  r = Run("new-year '" + dir_.string() + "' ACME 2008 2009");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("profit of 300 needs an account"), std::string::npos) << r.err;
  r = Run("new-year '" + dir_.string() + "' ACME 2008 2009 --profit-to 20");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(dir_ / "ACME" / "ACME_2009_2010.mdb"));
}

// Status 2 marks a usage error found before the book is read; status 1 a failure on the data
// itself, such as an unknown account or a missing file.
TEST_F(OrvdbTest, BadArgumentsAreUsageErrors) {
  SmallBook();
  struct Case {
    std::string args;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"report trial-balance " + File() + " --as-of 31/03/2009", 2, "must be a date"},
      {"report trial-balance " + File() + " --colour red", 2, "unknown option --colour"},
      {"report ledger " + File(), 2, "needs --account"},
      {"report ledger " + File() + " --account 99", 1, "no account 99"},
      {"report balance-sheet " + File(), 2, "unknown report"},
      {"report trial-balance " + File() + " --format pdf", 2, "needs --output"},
      {"report trial-balance " + File() + " --format xls", 2, "must be text, csv or pdf"},
      {"report day-book '" + (dir_ / "nothing.mdb").string() + "'", 1, "Could not find file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

// The next year on the server whose URI is the data folder: the company's next schema, opened
// balanced; a file's group means nothing there and is refused before anything is made.
TEST_F(OrvdbTest, NewYearOnAServer) {
  if (!db::testing::OnServer()) GTEST_SKIP() << "runs on a server (label pg)";
  SmallBook();
  std::string at = file_.string();
  // On a server run file_ holds the book's URI, and the schema name follows its '#'.
  const std::string schema = at.substr(at.find('#') + 1);
  // Dropping the last ten characters takes "_2008_2009" off, so a schema X_2008_2009 gives the
  // short name X.
  const std::string short_name = schema.substr(0, schema.size() - 10);  // less _2008_2009
  const std::filesystem::path next =
      db::YearDatabaseFile(dir_, short_name, int16_t{2009}, int16_t{2010});
  db::testing::SchemaDrop drop{next};
  const std::string args = "'" + dir_.string() + "' " + short_name + " 2008 2009 --profit-to 20";
  // --group means nothing for a server's year and is refused as a usage error.
  Result r = Run("new-year " + args + " --group 0");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("server's roles"), std::string::npos) << r.err;
  r = Run("new-year " + args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "created " + next.string() + "\n");
  Variant cn(db::NewConnection());
  db::ConnectionOf(cn).Open(db::ConnectionStringFor(next), "", "", -1);
  {
    db::Recordset rs;
    rs.Open("Select AM_OpeningBal, AM_OpeningBalSign from ACC_MASTER_2009_2010 where AM_AccId=20",
            cn);
    ASSERT_FALSE(rs.Eof());
    // Capital 1000 Cr plus the year's profit of 300 carried forward.
    EXPECT_EQ(rs.Field(0).ToDouble(), 1300);
    EXPECT_EQ(rs.Field(1).ToText(), "Cr");
  }
}

}  // namespace
}  // namespace orv::books::testing
