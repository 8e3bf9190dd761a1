// orvdb's books subcommands, run as a user runs them: exit status, output and what they change.
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "fixture.h"

namespace orv::books::testing {
namespace {

class OrvdbTest : public BooksTest {
 protected:
  struct Result {
    int status;
    std::string out, err;
  };
  // Runs orvdb with `args` (already quoted where needed).
  Result Run(const std::string& args) {
    const auto out = dir_ / "out.txt", err = dir_ / "err.txt";
    const std::string cmd = std::string("'") + ORV_ORVDB + "' " + args + " >'" + out.string() +
                            "' 2>'" + err.string() + "'";
    const int raw = std::system(cmd.c_str());
    auto slurp = [](const std::filesystem::path& p) {
      std::stringstream s;
      s << std::ifstream(p, std::ios::binary).rdbuf();
      return s.str();
    };
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
  }
  std::string File() { return "'" + file_.string() + "'"; }
};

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

}  // namespace
}  // namespace orv::books::testing
