// Shared use by an office on one machine: a year database is its owner's alone (0600) unless
// it is made with `--group`, which gives the company folder and its files to the group (folder
// 2770, files 0660); the engine's -wal and -shm files then follow the main file. Another login
// of the group can then post; one outside it cannot. An unknown group is refused before
// anything is made. The tests use a group of their own when run as root, else one of the
// caller's other groups, and are skipped when there is none.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "error_of.h"
#include "file_checks.h"
#include "orv/db/connection.h"
#include "orv/db/schema.h"
#include "process.h"
#include "voucher_plan.h"

namespace orv::reliability {
namespace {
namespace fs = std::filesystem;

// A group to share with, other than the caller's own.
class TestGroup {
 public:
  TestGroup() {
    if (::geteuid() == 0) {
      const std::string name = "orvtest" + std::to_string(::getpid());
      if (std::system(("groupadd " + name + " 2>/dev/null").c_str()) == 0) {
        if (const struct group* g = ::getgrnam(name.c_str())) {
          name_ = name;
          gid_ = g->gr_gid;
          created_ = true;
          return;
        }
      }
    }
    gid_t groups[256];
    const int n = ::getgroups(256, groups);
    for (int i = 0; i < n; ++i) {
      if (groups[i] == ::getegid()) continue;
      if (const struct group* g = ::getgrgid(groups[i])) {
        name_ = g->gr_name;
        gid_ = groups[i];
        return;
      }
    }
  }
  ~TestGroup() {
    if (created_) std::system(("groupdel " + name_ + " 2>/dev/null").c_str());
  }
  TestGroup(const TestGroup&) = delete;
  TestGroup& operator=(const TestGroup&) = delete;

  bool found() const { return !name_.empty(); }
  const std::string& name() const { return name_; }
  gid_t gid() const { return gid_; }
  bool created() const { return created_; }

 private:
  std::string name_;
  gid_t gid_ = 0;
  bool created_ = false;
};

struct Owner {
  mode_t mode;
  gid_t gid;
};
Owner OwnerOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return {mode_t(st.st_mode & 07777), st.st_gid};
}

TEST(SharedUse, CreateGivesTheGroupAndTheSideFilesFollowTheFile) {
  TestGroup group;
  if (!group.found()) GTEST_SKIP() << "no group to share with: not root and in no other group";
  struct Case {
    const char* name;
    bool shared;
    mode_t file_mode;
  };
  for (const Case c :
       {Case{"owner only", false, 0600}, Case{"shared with the group", true, 0660}}) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("shared");
    std::vector<std::string> args = {"create", dir.path().string(), "ACME", "2008", "2009"};
    if (c.shared) args.insert(args.end(), {"--group", group.name()});
    const RunResult r = RunToEnd(kOrvdbProgram, args);
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const fs::path file = db::YearDatabaseFile(dir.path(), "ACME", kY1, kY2);
    const gid_t expected_gid = c.shared ? group.gid() : ::getegid();
    if (c.shared) {
      const Owner folder = OwnerOf(file.parent_path());
      EXPECT_EQ(folder.mode, mode_t(S_ISGID | 0770));
      EXPECT_EQ(folder.gid, group.gid());
    }
    // Opened and written by the owner: the engine makes the side files.
    Variant cn(db::NewConnection());
    db::ConnectionOf(cn).Open(db::ConnectionStringFor(file), "", "", -1);
    AddLegAccounts(cn);
    for (const std::string& path :
         {file.string(), file.string() + "-wal", file.string() + "-shm"}) {
      SCOPED_TRACE(path);
      ASSERT_TRUE(fs::exists(path));
      const Owner o = OwnerOf(path);
      EXPECT_EQ(o.mode, c.file_mode);
      EXPECT_EQ(o.gid, expected_gid);
    }
  }
}

// Another login posts to the company: it can when it is in the group the company was shared
// with, and cannot when the company is its owner's alone.
TEST(SharedUse, AnotherLoginOfTheGroupPosts) {
  TestGroup group;
  if (::geteuid() != 0 || !group.found()) GTEST_SKIP() << "needs root, to post as another login";
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs setpriv (util-linux)";
  const char* registry = std::getenv("ORV_REGISTRY");
  const RunResult reach =
      RunToEnd("/usr/bin/setpriv",
               {"--reuid=65534", "--regid=65534", "--clear-groups", "/bin/sh", "-c",
                "test -x \"$0\" && test -r \"$1\"", kPosterProgram, registry ? registry : ""});
  if (reach.exit_code != 0)
    GTEST_SKIP() << "another login cannot reach the build tree (" << kPosterProgram << ")";
  for (const bool shared : {true, false}) {
    SCOPED_TRACE(shared ? "shared" : "owner only");
    ScratchDir dir("shared-login");
    ::chmod(dir.path().c_str(), 0755);
    const fs::path file = db::YearDatabaseFile(dir.path(), "ACME", kY1, kY2);
    db::CreateYearDatabase(file, kY1, kY2,
                           shared ? std::optional<uint32_t>(group.gid()) : std::nullopt);
    {
      Variant cn(db::NewConnection());
      db::ConnectionOf(cn).Open(db::ConnectionStringFor(file), "", "", -1);
      AddLegAccounts(cn);
    }
    // nobody, with the group as its only supplementary group.
    const RunResult r =
        RunToEnd("/usr/bin/setpriv",
                 std::vector<std::string>{"--reuid=65534", "--regid=65534",
                                          "--groups=" + std::to_string(group.gid()), kPosterProgram,
                                          "post", file.string(), "1", "3"});
    if (shared) {
      EXPECT_EQ(r.exit_code, 0) << r.output;
      const RawDatabase raw(file);
      EXPECT_EQ(TakeCensus(raw.get()).Complete(), 3);
      // The other login adds the next year to the shared folder it does not own.
      const RunResult next =
          RunToEnd("/usr/bin/setpriv",
                   {"--reuid=65534", "--regid=65534", "--groups=" + std::to_string(group.gid()),
                    kOrvdbProgram, "create", dir.path().string(), "ACME", "2009", "2010", "--group",
                    group.name()});
      EXPECT_EQ(next.exit_code, 0) << next.output;
      const Owner o = OwnerOf(db::YearDatabaseFile(dir.path(), "ACME", 2009, 2010));
      EXPECT_EQ(o.mode, mode_t(0660));
      EXPECT_EQ(o.gid, group.gid());
    } else {
      EXPECT_NE(r.exit_code, 0) << r.output;
    }
  }
}

TEST(SharedUse, NewYearAndImportShareToo) {
  TestGroup group;
  if (!group.found()) GTEST_SKIP() << "no group to share with: not root and in no other group";
  ScratchDir dir("shared-new-year");
  db::CreateYearDatabase(db::YearDatabaseFile(dir.path(), "ACME", kY1, kY2), kY1, kY2);
  const RunResult r =
      RunToEnd(kOrvdbProgram, {"new-year", dir.path().string() + "/", "ACME", "2008", "2009",
                               "--profit-to", "0", "--group", group.name()});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  const fs::path next = db::YearDatabaseFile(dir.path(), "ACME", 2009, 2010);
  const Owner o = OwnerOf(next);
  EXPECT_EQ(o.mode, mode_t(0660));
  EXPECT_EQ(o.gid, group.gid());
  EXPECT_EQ(OwnerOf(next.parent_path()).mode, mode_t(S_ISGID | 0770));
  EXPECT_FALSE(fs::exists(next.string() + "-wal"));

  const fs::path original = fs::path(ORV_LEGACY_FIXTURE) / "ACME_2008_2009.mdb";
  if (!fs::exists(original)) GTEST_SKIP() << "no original year database at " << original;
  const RunResult i =
      RunToEnd(kOrvdbProgram, {"import", original.string(), "--to",
                               (dir.path() / "imported").string(), "--group", group.name()});
  ASSERT_EQ(i.exit_code, 0) << i.output;
  const fs::path imported = db::YearDatabaseFile(dir.path() / "imported", "ACME", kY1, kY2);
  EXPECT_EQ(OwnerOf(imported).mode, mode_t(0660));
  EXPECT_EQ(OwnerOf(imported).gid, group.gid());
  EXPECT_EQ(OwnerOf(imported.parent_path()).mode, mode_t(S_ISGID | 0770));
}

// A group the system does not know: a clear error naming it, exit 1, and nothing made.
TEST(SharedUse, AnUnknownGroupIsRefusedBeforeAnythingIsMade) {
  ScratchDir dir("shared-unknown");
  const std::string data = dir.path().string();
  db::CreateYearDatabase(db::YearDatabaseFile(dir.path(), "OLD", kY1, kY2), kY1, kY2);
  const std::string unknown = "no-such-group-orv";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    fs::path not_made;
  };
  const Case cases[] = {
      {"create", {"create", data, "ACME", "2008", "2009", "--group", unknown}, dir.path() / "ACME"},
      {"new-year",
       {"new-year", data + "/", "OLD", "2008", "2009", "--profit-to", "0", "--group", unknown},
       db::YearDatabaseFile(dir.path(), "OLD", 2009, 2010)},
      {"import",
       {"import", (dir.path() / "OLD" / "OLD_2008_2009.mdb").string(), "--to", data + "/imported",
        "--group", unknown},
       dir.path() / "imported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = RunToEnd(kOrvdbProgram, c.args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_FALSE(fs::exists(c.not_made));
  }
  EXPECT_EQ(ErrorTextOf([&] { db::GroupIdOf(unknown); }),
            "There is no group 'no-such-group-orv' on this system.");
}

}  // namespace
}  // namespace orv::reliability
