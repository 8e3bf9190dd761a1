// Eight writers at once: eight processes post 500 vouchers each (receipts and sales, by late
// binding through the components) into one year database, on the SQLite file and on a
// PostgreSQL server. Every Save must succeed, and afterwards the row counts must be exact and
// every voucher whole and balanced as planned: no legs lost, none doubled, none of another.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <future>
#include <iostream>

#include "file_checks.h"
#include "orv/db/connection.h"
#include "orv/db/schema.h"
#include "orv/error.h"
#include "process.h"
#include "scoped_env.h"
#include "test_support.h"
#include "voucher_plan.h"

namespace orv::reliability {
namespace {

constexpr int kWriters = 8;
constexpr int kPerWriter = 500;

struct Outcome {
  int status = 0;
  std::vector<std::string> lines;
};

// Posts from eight processes into `location` (made and given its accounts first), then judges
// what `census` reads there.
void PostFromEightWriters(const std::string& location, const std::function<Census()>& census_of) {
  // Eight writers posting flat out on a loaded machine can each wait longer than a clerk's
  // default lock wait (the file engine does not serve waiting writers in turn), and would then
  // be told the year is locked, as a front-end should be. This test is about what gets written,
  // so the writers it starts wait as long as it takes.
  const testing::ScopedEnv lock_wait(db::kLockWaitVariable, "600");
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::unique_ptr<ChildProcess>> writers;
  std::vector<std::future<Outcome>> outcomes;
  for (int w = 0; w < kWriters; ++w) {
    writers.push_back(std::make_unique<ChildProcess>(
        kPosterProgram,
        std::vector<std::string>{"post", location, std::to_string(1 + w * kPerWriter),
                                 std::to_string(kPerWriter)}));
    ChildProcess* child = writers.back().get();
    outcomes.push_back(std::async(std::launch::async, [child] {
      Outcome o;
      o.lines = child->ReadRemainingLines();
      o.status = child->Wait();
      return o;
    }));
  }
  for (int w = 0; w < kWriters; ++w) {
    const Outcome o = outcomes[size_t(w)].get();
    const std::string last = o.lines.empty() ? "" : o.lines.back();
    EXPECT_TRUE(WIFEXITED(o.status) && WEXITSTATUS(o.status) == 0)
        << "writer " << w << ": " << last;
    EXPECT_EQ(last, std::to_string((w + 1) * kPerWriter)) << "writer " << w;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  const Census census = census_of();
  EXPECT_EQ(census.problems, std::vector<std::string>{});
  EXPECT_EQ(census.Complete(), kWriters * kPerWriter);
  int64_t planned_rows = 0;
  for (int16_t id = 1; id <= kWriters * kPerWriter; ++id) {
    planned_rows += int64_t(PlannedRows(id).size());
    ASSERT_TRUE(census.Has(id)) << "voucher " << id << " missing";
  }
  EXPECT_EQ(census.rows, planned_rows);
  std::cout << "eight writers on " << location.substr(0, location.find('?')) << ": "
            << kWriters * kPerWriter << " vouchers, " << census.rows << " rows in " << seconds
            << " s (" << kWriters * kPerWriter / seconds << " vouchers/s)\n";
}

Variant Open(const std::string& location) {
  Variant cn(db::NewConnection());
  db::ConnectionOf(cn).Open(db::ConnectionStringFor(location), "", "", -1);
  return cn;
}

TEST(EightWriters, OnTheSqliteFile) {
  ScratchDir dir("eight");
  const auto file = db::YearDatabaseFile(dir.path(), "ACME", kY1, kY2);
  db::CreateYearDatabase(file, kY1, kY2);
  AddLegAccounts(Open(file.string()));
  PostFromEightWriters(file.string(), [&] {
    const RawDatabase raw(file);
    return TakeCensus(raw.get());
  });
  EXPECT_EQ(FileProblems(file), "");
}

TEST(EightWriters, OnAPostgresServer) {
  const char* uri = std::getenv("ORV_TEST_PG_URI");
  if (!uri || !*uri)
    GTEST_SKIP() << "ORV_TEST_PG_URI is not set: no PostgreSQL server (tools/dev test starts one)";
  const std::string location =
      db::YearDatabaseFile(uri, "Eight" + std::to_string(::getpid()), kY1, kY2).string();
  db::CreateYearDatabase(location, kY1, kY2);
  const db::testing::SchemaDrop drop{location};
  Variant cn = Open(location);
  AddLegAccounts(cn);
  cn = Variant();
  PostFromEightWriters(location, [&] { return TakeServerCensus(location); });
  const db::CheckReport check = db::CheckYearDatabase(location);
  EXPECT_TRUE(check.ok) << (check.problems.empty() ? "" : check.problems.front());
}

}  // namespace
}  // namespace orv::reliability
