// Backups of a year database: a whole, consistent copy in one file, made while the company may
// be open and posting in other processes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace orv::db {

struct BackupReport {
  std::filesystem::path target;  // the file written (inside `target` when that is a folder)
  int64_t bytes = 0;             // its size
  int64_t audit_records = 0;     // the records of its audit trail, all verified
  std::string head_hash;         // the last record's hash
  mode_t mode = 0;               // its permission bits: the source's, less the group's when the
                                 // copy could not be given the source's group
};

// Copies the year database `source` to `target` through the engine's online backup: the copy is
// the file as one transaction saw it, with whatever the write-ahead log holds, while writers in
// other processes go on. The copy is written under a temporary name beside the target, checked
// (the checks of CheckYearDatabase and VerifyAuditTrail) and only then renamed into place, so a
// failure leaves no target and no partial file; the target has no side files. It keeps the
// source's mode and, when the caller may give it, its group.
//
// A `target` that is a folder receives the copy under the source's file name. An existing target
// is replaced only with `overwrite`, and never while its -wal file holds transactions (it is
// open, or was not closed cleanly: the old log would be read as the copy's); an empty log and
// its index are removed with it. The source and the target must be different files.
BackupReport BackupYearDatabase(const std::filesystem::path& source,
                                const std::filesystem::path& target, bool overwrite);

}  // namespace orv::db
