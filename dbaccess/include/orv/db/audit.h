// The audit trail of a year database: every insert, update and delete on every table is recorded
// in the table ORV_AUDIT of the same file, in the same transaction as the change.
//
// Each record carries a sequence number, the UTC time to the millisecond, who made the change
// (operating-system user, program, and a user name the front-end may set for its session), the
// table, the row id and the row's key (its first column), the action, the old and new values of
// the columns that changed (JSON objects), and a SHA-256 hash chained to the previous record's.
//
// Each table's recording triggers call a function that only an AuditRecorder registers: with the
// engine's pre-update hook it notes the row's values before the change in the connection's
// memory, and the recorder writes the
// records just before the transaction commits (one record per row that changed, with only what
// changed), refusing a commit whose noted changes have no records. A tool without the function
// cannot write a year table at all until it drops the triggers, and VerifyAuditTrail finds that
// by replaying the log. Updates and deletes of log rows are refused
// by triggers in the file; our connection also refuses, through AuditGuardAuthorizer, to drop or
// alter the log or its triggers.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orv::db {

inline constexpr const char* kAuditTable = "ORV_AUDIT";

// Who the records of a connection name. The operating-system user and the program are found
// once; the session user is whatever the front-end set (empty by default).
struct AuditIdentity {
  AuditIdentity();
  std::string os_user;
  std::string program;
  std::string session_user;
};

// Registers the trail's value, hash and who-functions on `db` (not the recording triggers' own
// function: that is the recorder's); `who` must outlive every statement run on `db`.
void RegisterAuditFunctions(sqlite3* db, const AuditIdentity* who);

struct AuditGuardState;

// Records the changes one engine connection makes. Attach registers the trail's functions on the
// handle, a commit hook and a pre-update hook (refused, with a clear error, by an SQLite library
// built without SQLITE_ENABLE_PREUPDATE_HOOK); the recording triggers then note each changed row
// in the recorder (its values before the first change of the transaction, which the pre-update
// hook reads), and WriteRecords, called just before
// the statement that commits, appends one record per row whose values or row id differ at that
// point from what they were (read from the table, so a savepoint rolled back or a statement the
// engine refused leaves nothing behind). A delete and an insert of rows with the same key (first
// column) in one batch are one update record that also moves the row id; a row back as it was is
// no record. The commit hook turns a commit with changes noted but not written into a rollback
// (the engine's SQLITE_CONSTRAINT_COMMITHOOK), so there is never a change without its record.
class AuditRecorder {
 public:
  AuditRecorder();
  ~AuditRecorder();
  AuditRecorder(const AuditRecorder&) = delete;
  AuditRecorder& operator=(const AuditRecorder&) = delete;

  // Registers the functions and hooks on `db`; `guard` (may be null) is the state of the
  // connection's AuditGuardAuthorizer, which lets the records through while they are written.
  // Detach before the handle is closed; the recorder must outlive the handle's statements.
  void Attach(sqlite3* db, AuditGuardState* guard = nullptr);
  void Detach() noexcept;
  // Writes the records of the changes noted since the last call, inside the write transaction.
  // After a failure the transaction can only be rolled back: its changes stay noted and the
  // commit hook refuses it.
  void WriteRecords();
  // Whether changes are noted that have no records yet.
  bool Pending() const noexcept;

  AuditIdentity who;

  struct Notes;  // the batch's noted rows and the recorder's statements (audit_recorder.cc)

 private:
  std::unique_ptr<Notes> notes_;
};

// Whether `db` holds the log table.
bool HasAuditTrail(sqlite3* db);

// Creates the log table, its guard triggers and the recording triggers of every table in `db`,
// and writes the record that starts the trail ("created"). Runs inside the caller's transaction;
// the functions must be registered.
void CreateAuditTrail(sqlite3* db);

// Brings a year database made before the trail under it, in one transaction of its own: the
// trail, a record saying so, and a snapshot record of every existing row, from which a replay
// starts. Does nothing when the trail is there; returns whether it added one.
bool BringUnderAuditTrail(sqlite3* db);

// What the guard below keeps for its connection.
struct AuditGuardState {
  bool setting_up = false;      // the trail's own work runs: the guard lets everything through
                                // (making the trail, its triggers, or writing the records)
  bool schema_changed = false;  // a statement made or altered a table since the flag was cleared
};

// The authorizer our connection installs: refuses to drop or alter the log, to drop its triggers
// (dropping an audited table drops them too), to write log rows other than through the trail's
// triggers, to put triggers on the log, and to make the schema writable. `user_data` points at
// the connection's AuditGuardState; a table made or altered sets its schema_changed.
int AuditGuardAuthorizer(void* user_data, int action, const char* arg1, const char* arg2,
                         const char* db_name, const char* trigger);

// Makes the recording triggers of every table as the trail makes them: missing ones are created
// and those that no longer match their table's columns replaced. Run after a table is made or
// altered, inside the change's transaction when there is one; the guard must let it through.
void SyncAuditTriggers(sqlite3* db);

// Replaces recording triggers that an earlier version of the trail made (the first wrote each
// record from the trigger itself, the second passed every old value to the recorder; both stay
// valid in files written then) with the current ones, in a
// transaction of its own. Does nothing on a file without a trail, a read-only file or one whose
// triggers are current; returns whether it replaced any.
bool RenewAuditTriggers(sqlite3* db);

// The problems that make a database one "without a trail" for the check: no log table, or a
// table whose recording triggers are missing or not as the trail makes them.
std::vector<std::string> AuditTrailProblems(sqlite3* db);

// One record, as listed.
struct AuditRecord {
  int64_t seq = 0;
  std::string at, os_user, program, session_user, table;
  int64_t row_id = 0;
  std::string row_key, action;
  // The columns the record names, each with its old and new value as JSON text ("" when the
  // action has no such side).
  struct Change {
    std::string column, old_value, new_value;
  };
  std::vector<Change> changes;
};

struct AuditFilter {
  std::optional<std::string> table;  // year table name, with or without the year suffix
  std::optional<std::string> key;    // the row's key (its first column) or its row id
  std::optional<std::string> from;   // YYYY-MM-DD or a time, inclusive
  std::optional<std::string> to;     // YYYY-MM-DD (the whole day) or a time, inclusive
};

// The records of `file` that pass `filter`, in order. Opens the file read-only.
std::vector<AuditRecord> ListAuditTrail(const std::filesystem::path& file,
                                        const AuditFilter& filter);

// The records as people read them: one heading line per record (number, time, who, action,
// table, row and key) and one line per column ("old → new"); or, with `csv`, one line per column
// under a heading line.
std::string FormatAuditTrail(const std::vector<AuditRecord>& records, bool csv);

struct AuditVerifyReport {
  bool ok = true;
  std::vector<std::string> problems;  // each names the first record or row where it diverges
  int64_t records = 0;
  std::string head_hash;  // the last record's hash: note it elsewhere to anchor the chain
};

// Checks the trail of `file` and changes nothing: the trail's triggers are all there and as made;
// the chain is unbroken (sequence 1, 2, 3, … and each hash over its record and the previous
// hash); replaying the log from the empty database applies cleanly (each update and delete finds
// the values it records as old); and the replay equals every table, row for row.
AuditVerifyReport VerifyAuditTrail(const std::filesystem::path& file);

}  // namespace orv::db
