// Whole-file backups. Users of the original back a company up by copying its .mdb, so once the
// last connection closes the file alone must hold every posting; `orvdb backup` copies a year
// database that another process is posting to, and the copy is consistent (it checks, its audit
// trail verifies, every voucher in it is whole). A refused or failed backup leaves nothing.
#include "orv/db/backup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "error_of.h"
#include "file_checks.h"
#include "orv/db/audit.h"
#include "orv/db/connection.h"
#include "orv/db/recordset.h"
#include "orv/db/schema.h"
#include "process.h"
#include "voucher_plan.h"

namespace orv::reliability {
namespace {
namespace fs = std::filesystem;

Variant Connect(const fs::path& file) {
  Variant cn(db::NewConnection());
  db::ConnectionOf(cn).Open(db::ConnectionStringFor(file), "", "", -1);
  return cn;
}

// A year database with the leg accounts and vouchers first..first+count-1, closed.
fs::path MakeCompany(const fs::path& folder, int16_t first, int count) {
  const fs::path file = db::YearDatabaseFile(folder, "ACME", kY1, kY2);
  db::CreateYearDatabase(file, kY1, kY2);
  const Variant cn = Connect(file);
  AddLegAccounts(cn);
  for (int16_t id = first; id < first + count; ++id) Post(id, cn);
  return file;
}

int64_t CompleteVouchers(const fs::path& file) {
  const RawDatabase raw(file);
  const Census census = TakeCensus(raw.get());
  EXPECT_EQ(census.problems, std::vector<std::string>{}) << file;
  return census.Complete();
}

// Every file in `folder` other than those named.
std::vector<std::string> OtherFiles(const fs::path& folder, std::vector<std::string> expected) {
  std::vector<std::string> others;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (std::find(expected.begin(), expected.end(), name) == expected.end()) others.push_back(name);
  }
  return others;
}

std::string Slurp(const fs::path& file) {
  std::stringstream s;
  s << std::ifstream(file, std::ios::binary).rdbuf();
  return s.str();
}

// The .mdb copied on its own, as a user backs up, after the company was closed: every posting
// is in it. Held recordsets must not keep the postings in the log.
TEST(WholeFileAfterClose, TheMdbAloneHoldsEveryPosting) {
  struct Case {
    const char* name;
    bool hold_recordset;  // a list still held by the front-end when the company closes
  };
  for (const Case c : {Case{"closed with nothing held", false},
                       Case{"closed while a recordset is still read", true}}) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("whole-file");
    const fs::path file = db::YearDatabaseFile(dir.path(), "ACME", kY1, kY2);
    db::CreateYearDatabase(file, kY1, kY2);
    const Variant cn = Connect(file);
    AddLegAccounts(cn);
    for (int16_t id = 1; id <= 30; ++id) Post(id, cn);
    db::Recordset held;
    if (c.hold_recordset) {
      held.Open(std::string("Select * from ") + kVoucherTable, cn);
      ASSERT_FALSE(held.Eof());
    }
    ASSERT_TRUE(fs::exists(file.string() + "-wal"));
    db::ConnectionOf(cn).Close();

    const fs::path copy = dir.path() / "copy.mdb";
    fs::copy_file(file, copy);
    EXPECT_EQ(CompleteVouchers(copy), 30);
    EXPECT_EQ(FileProblems(copy), "");
    if (!c.hold_recordset) {
      EXPECT_FALSE(fs::exists(file.string() + "-wal")) << "the log is folded in and removed";
      EXPECT_FALSE(fs::exists(file.string() + "-shm"));
    }
  }
}

// Closing while another process still posts to the file neither disturbs that process nor
// loses anything: the other process's postings go on, and when it ends the file is whole.
TEST(WholeFileAfterClose, ClosingBesideAnotherWriterIsHarmless) {
  ScratchDir dir("close-beside");
  const fs::path file = MakeCompany(dir.path(), 1, 0);
  ChildProcess writer(kPosterProgram, {"post", file.string(), "1", "300"});
  ASSERT_EQ(writer.ReadLine(std::chrono::seconds(30)), "ready");
  // Our own posting and close, while the writer is busy.
  int returned = 0;
  while (returned < 20) {
    const auto line = writer.ReadLine(std::chrono::seconds(30));
    ASSERT_TRUE(line);
    if (line->rfind("saving", 0) != 0) ++returned;
  }
  {
    const Variant cn = Connect(file);
    Post(1000, cn);
    db::ConnectionOf(cn).Close();
  }
  const std::vector<std::string> rest = writer.ReadRemainingLines();
  const int status = writer.Wait();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << (rest.empty() ? "" : rest.back());
  ASSERT_FALSE(rest.empty());
  EXPECT_EQ(rest.back(), "300");
  EXPECT_FALSE(fs::exists(file.string() + "-wal")) << "the last process to close folds the log in";
  const fs::path copy = dir.path() / "copy.mdb";
  fs::copy_file(file, copy);
  EXPECT_EQ(CompleteVouchers(copy), 301);
}

// `orvdb backup` while another process posts: each copy is one consistent state, with at least
// the vouchers whose Save had returned before the backup started.
TEST(Backup, CopiesAreConsistentWhileAnotherProcessPosts) {
  ScratchDir dir("backup-live");
  const fs::path file = MakeCompany(dir.path(), 1, 0);
  const fs::path out = dir.path() / "backups";
  fs::create_directories(out);
  constexpr int kVouchers = 600;
  ChildProcess writer(kPosterProgram, {"post", file.string(), "1", std::to_string(kVouchers)});
  ASSERT_EQ(writer.ReadLine(std::chrono::seconds(30)), "ready");
  int returned = 0;
  std::vector<std::string> names;
  std::vector<int> floor;
  for (int round = 0; round < 3; ++round) {
    // Let the writer get ahead, then copy while it goes on.
    for (int target = returned + 40; returned < target;) {
      const auto line = writer.ReadLine(std::chrono::seconds(30));
      ASSERT_TRUE(line);
      if (line->rfind("saving", 0) != 0) ++returned;
    }
    names.push_back("copy" + std::to_string(round) + ".mdb");
    floor.push_back(returned);
    const RunResult r =
        RunToEnd(kOrvdbProgram, {"backup", file.string(), (out / names.back()).string()});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("verified"), std::string::npos) << r.output;
  }
  const std::vector<std::string> rest = writer.ReadRemainingLines();
  const int status = writer.Wait();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << (rest.empty() ? "" : rest.back());

  EXPECT_EQ(OtherFiles(out, names), std::vector<std::string>{}) << "no side or temporary files";
  int64_t previous = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const fs::path copy = out / names[i];
    EXPECT_EQ(FileProblems(copy), "");
    const db::AuditVerifyReport trail = db::VerifyAuditTrail(copy);
    EXPECT_TRUE(trail.ok) << (trail.problems.empty() ? "" : trail.problems[0]);
    const int64_t complete = CompleteVouchers(copy);
    EXPECT_GE(complete, floor[i]);
    EXPECT_GE(complete, previous);
    EXPECT_LE(complete, kVouchers);
    previous = complete;
  }
}

TEST(Backup, KeepsTheModeAndReplacesOnlyWhenAsked) {
  ScratchDir dir("backup-mode");
  const fs::path file = MakeCompany(dir.path(), 1, 3);
  ::chmod(file.c_str(), 0640);
  const fs::path target = dir.path() / "copy.mdb";
  {
    const db::BackupReport r = db::BackupYearDatabase(file, target, false);
    EXPECT_EQ(r.target, target);
    EXPECT_EQ(r.mode, mode_t(0640));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(r.bytes, int64_t(st.st_size));
    EXPECT_GT(r.audit_records, 0);
  }
  EXPECT_EQ(CompleteVouchers(target), 3);
  {
    const Variant cn = Connect(file);
    for (int16_t id = 4; id <= 6; ++id) Post(id, cn);
  }
  EXPECT_EQ(ErrorNumberOf([&] { db::BackupYearDatabase(file, target, false); }), 3204);
  EXPECT_EQ(CompleteVouchers(target), 3) << "an existing backup is kept without --force";
  db::BackupYearDatabase(file, target, true);
  EXPECT_EQ(CompleteVouchers(target), 6);
  // A folder as the target takes the source's file name.
  const fs::path folder = dir.path() / "into";
  fs::create_directories(folder);
  EXPECT_EQ(db::BackupYearDatabase(file, folder, false).target, folder / file.filename());
  EXPECT_EQ(CompleteVouchers(folder / file.filename()), 6);
}

// Refused or failed backups: the error, and nothing written or changed.
TEST(Backup, RefusalsLeaveNothingBehind) {
  ScratchDir dir("backup-refused");
  const fs::path file = MakeCompany(dir.path(), 1, 2);
  const fs::path out = dir.path() / "out";
  fs::create_directories(out);
  const fs::path old_copy = out / "old.mdb";
  db::BackupYearDatabase(file, old_copy, false);
  const std::string old_bytes = Slurp(old_copy);
  const fs::path not_a_database = dir.path() / "notes.mdb";
  std::ofstream(not_a_database) << "not a database, but long enough to be read as one's header "
                                   "by an engine that did not check what it copies\n";
  // A year database without its audit trail: the copy would not verify.
  const fs::path no_trail = dir.path() / "NOTRAIL_2008_2009.mdb";
  db::CreateYearDatabase(no_trail, kY1, kY2);
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(no_trail.c_str(), &raw), SQLITE_OK);
    sqlite3_exec(raw, "DROP TABLE ORV_AUDIT", nullptr, nullptr, nullptr);
    sqlite3_close(raw);
  }

  struct Case {
    const char* name;
    fs::path source, target;
    bool overwrite;
    int32_t error;
  };
  const Case cases[] = {
      {"an existing target without --force", file, old_copy, false, 3204},
      {"a target that is open or was not closed cleanly", file, old_copy, true, 3051},
      {"the source itself", file, file, true, 3001},
      {"a missing source", dir.path() / "none.mdb", out / "a.mdb", false, 3024},
      {"a missing target folder", file, out / "no" / "a.mdb", false, 3044},
      {"a source that is no database", not_a_database, out / "b.mdb", false, 3343},
      {"a source without its audit trail", no_trail, out / "c.mdb", false, 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool wal = std::string(c.name).find("open") != std::string::npos;
    if (wal) std::ofstream(old_copy.string() + "-wal") << "a log with frames in it";
    EXPECT_EQ(ErrorNumberOf([&] { db::BackupYearDatabase(c.source, c.target, c.overwrite); }),
              c.error);
    if (wal) fs::remove(old_copy.string() + "-wal");
    EXPECT_EQ(OtherFiles(out, {"old.mdb"}), std::vector<std::string>{});
    EXPECT_EQ(Slurp(old_copy), old_bytes);
  }
  EXPECT_EQ(CompleteVouchers(file), 2) << "the source is untouched";
}

}  // namespace
}  // namespace orv::reliability
