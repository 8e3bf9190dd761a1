#include "orv/db/backup.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine_error.h"
#include "orv/db/audit.h"
#include "orv/db/connection.h"
#include "orv/db/schema.h"

namespace orv::db {
namespace fs = std::filesystem;
namespace {

constexpr const char* kSideSuffixes[] = {"-journal", "-wal", "-shm"};

[[noreturn]] void ThrowFile(int32_t number, const std::string& what, int error) {
  ThrowDb(number, what + ": " + std::strerror(error));
}

// The temporary copy: removed with its side files unless Keep() was called.
class TemporaryCopy {
 public:
  explicit TemporaryCopy(const fs::path& target) {
    std::string name = (target.has_parent_path() ? target.parent_path() : fs::path("."))
                           .append("." + target.filename().string() + ".backup-XXXXXX")
                           .string();
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    fd_ = ::mkostemp(buffer.data(), O_CLOEXEC);
    if (fd_ < 0) ThrowFile(3051, "Cannot write a copy beside " + target.string(), errno);
    path_ = buffer.data();
  }
  ~TemporaryCopy() {
    if (fd_ >= 0) ::close(fd_);
    if (path_.empty()) return;
    RemoveSideFiles();
    std::error_code ec;
    fs::remove(path_, ec);
  }
  TemporaryCopy(const TemporaryCopy&) = delete;
  TemporaryCopy& operator=(const TemporaryCopy&) = delete;

  const fs::path& path() const { return path_; }
  int fd() const { return fd_; }
  // The engine's side files of the copy (a rollback journal, or the empty log and index that
  // a read-only check may make) hold nothing once every connection to it is closed.
  void RemoveSideFiles() const {
    std::error_code ec;
    for (const char* suffix : kSideSuffixes) fs::remove(path_.string() + suffix, ec);
  }
  void Keep() {
    ::close(fd_);
    fd_ = -1;
    path_.clear();
  }

 private:
  int fd_ = -1;
  fs::path path_;
};

// Copies every page of `source` into the empty file `copy` in one read transaction of the source.
void CopyPages(const fs::path& source, const fs::path& copy) {
  // The source is opened for writing when the process may write it, as the components open it:
  // a read-only connection could leave a log and an index beside a file that had none.
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(source.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  DbPtr from(raw);
  if (rc != SQLITE_OK) ThrowEngineError(from.get(), source.string());
  sqlite3_extended_result_codes(from.get(), 1);
  const int wait_ms = LockWaitMilliseconds();
  sqlite3_busy_timeout(from.get(), wait_ms);

  raw = nullptr;
  rc = sqlite3_open_v2(copy.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  DbPtr to(raw);
  if (rc != SQLITE_OK) ThrowEngineError(to.get(), copy.string());
  sqlite3_extended_result_codes(to.get(), 1);
  if (sqlite3_exec(to.get(), "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr) != SQLITE_OK)
    ThrowEngineError(to.get(), copy.string());

  sqlite3_backup* backup = sqlite3_backup_init(to.get(), "main", from.get(), "main");
  if (!backup) ThrowEngineError(to.get(), "backup of " + source.string());
  // All pages in one step: one read transaction, so the copy is one consistent state of the
  // file. A writer holding the lock only delays the start (the log lets readers run beside it).
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  while ((rc = sqlite3_backup_step(backup, -1)) == SQLITE_BUSY || rc == SQLITE_LOCKED) {
    if (std::chrono::steady_clock::now() >= give_up) break;
    sqlite3_sleep(20);
  }
  sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE) {
    if ((rc & 0xff) == SQLITE_NOTADB)
      ThrowDb(3343, "Unrecognized database format '" + source.string() + "'.");
    ThrowEngineError(to.get(), "backup of " + source.string());
  }
  if (sqlite3_close(to.release()) != SQLITE_OK)
    ThrowDb(err::kDatabaseError, "Cannot finish the copy " + copy.string());
}

}  // namespace

BackupReport BackupYearDatabase(const fs::path& source, const fs::path& target_given,
                                bool overwrite) {
  std::error_code ec;
  struct stat from {};
  if (::stat(source.c_str(), &from) != 0 || !S_ISREG(from.st_mode))
    ThrowDb(3024, "Could not find file '" + source.string() + "'.");
  BackupReport report;
  report.target =
      fs::is_directory(target_given, ec) ? target_given / source.filename() : target_given;
  const fs::path& target = report.target;
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  if (!fs::is_directory(folder, ec))
    ThrowDb(3044, "'" + folder.string() + "' is not a valid path: there is no such folder.");
  if (fs::exists(target, ec)) {
    if (fs::equivalent(source, target, ec))
      ThrowDb(err::kInvalidArgument,
              "The backup of " + source.string() + " cannot be the file itself.");
    if (!overwrite)
      ThrowDb(3204,
              "Database already exists: " + target.string() + " (it is replaced only when asked)");
    // A log with transactions would be read as the new copy's.
    if (const auto size = fs::file_size(target.string() + "-wal", ec); !ec && size > 0)
      ThrowDb(3051, target.string() +
                        " has a write-ahead log with transactions in it: it is open, or was not "
                        "closed cleanly; it is not replaced.");
  }

  TemporaryCopy copy(target);
  // The copy keeps the source's group when the caller may give it; otherwise the group has no
  // rights on it, rather than rights for the caller's own group.
  report.mode = from.st_mode & 0777;
  if (::fchown(copy.fd(), uid_t(-1), from.st_gid) != 0) report.mode &= ~mode_t(0070);
  if (::fchmod(copy.fd(), report.mode) != 0)
    ThrowFile(3051, "Cannot set the mode of " + copy.path().string(), errno);

  CopyPages(source, copy.path());
  if (::fsync(copy.fd()) != 0) ThrowFile(3051, "Cannot write " + copy.path().string(), errno);

  const CheckReport check = CheckYearDatabase(copy.path());
  if (!check.ok) {
    std::string text = "The copy of " + source.string() + " fails its check:";
    for (const std::string& p : check.problems) text += " " + p + ";";
    ThrowDb(err::kDatabaseError, std::move(text));
  }
  const AuditVerifyReport trail = VerifyAuditTrail(copy.path());
  if (!trail.ok) {
    std::string text = "The audit trail of the copy of " + source.string() + " does not verify:";
    for (const std::string& p : trail.problems) text += " " + p + ";";
    ThrowDb(err::kDatabaseError, std::move(text));
  }
  report.audit_records = trail.records;
  report.head_hash = trail.head_hash;
  copy.RemoveSideFiles();
  report.bytes = int64_t(fs::file_size(copy.path()));

  // Into place: a new target never replaces a file that appeared meanwhile.
  const int moved = overwrite ? ::rename(copy.path().c_str(), target.c_str())
                              : ::renameat2(AT_FDCWD, copy.path().c_str(), AT_FDCWD, target.c_str(),
                                            RENAME_NOREPLACE);
  if (moved != 0) {
    if (errno == EEXIST) ThrowDb(3204, "Database already exists: " + target.string());
    ThrowFile(3051, "Cannot put the copy in place as " + target.string(), errno);
  }
  copy.Keep();
  // An empty log and its index left by a reader of the replaced file describe nothing.
  for (const char* suffix : {"-wal", "-shm"}) fs::remove(target.string() + suffix, ec);
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return report;
}

}  // namespace orv::db
