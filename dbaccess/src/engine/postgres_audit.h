// The audit trail of a year schema on a PostgreSQL server.
//
// The log is the table orv_audit of the year's schema, with the file's columns. Its records are
// written by the server itself: every audited table (each table of the schema with a row id, so
// all but the description table) has a row trigger whose PL/pgSQL function builds the record's
// old and new values, and a shared function orv_audit_write takes the year's write lock, reads
// the last record, and appends the next one with its SHA-256 hash (the server's sha256()) over
// the same framed text as the file's. A change made by psql or any other tool is therefore
// recorded as one made by the components, in the same transaction, and a rolled-back change
// leaves no record. Update, delete and TRUNCATE of log rows are refused by triggers; TRUNCATE of
// an audited table is refused too (it fires no row triggers).
#pragma once

#include <libpq-fe.h>

#include <string>
#include <string_view>
#include <vector>

#include "orv/db/audit.h"
#include "postgres.h"

namespace orv::db::pg {

// Makes the log, its functions and triggers and the recording triggers of every audited table in
// `schema`, and writes the start record with `start` as its new value. Runs in the caller's
// transaction.
void CreateServerTrail(PGconn* conn, const std::string& schema, std::string_view start);

// Brings a year schema made before the trail under it, in a transaction of its own under the
// year's write lock: the trail, a start record saying so, and a snapshot record of every row.
// Returns whether it did (false when the trail is there).
bool BringUnderServerTrail(PGconn* conn, const std::string& schema);

// Makes the recording function and triggers of each audited table as the trail makes them (after
// a table is made or altered), inside the caller's transaction when there is one.
void SyncServerTrail(PGconn* conn, const std::string& schema);

// What makes the schema one without a (whole) trail: no log, or a trigger or function of the
// trail missing, disabled or not as made. Empty when the trail is whole.
std::vector<std::string> ServerTrailProblems(PGconn* conn, const std::string& schema);

// The sentence our connection refuses `sql` with when it would drop or alter the trail or its
// triggers, turn the triggers off, or drop an audited table; empty when it may run.
std::string TrailRefusal(std::string_view sql);

// Tells the server who this connection's records name: the operating-system user and program,
// and the session user the front-end set (settings of the session, read by orv_audit_write).
void SetServerAuditIdentity(PGconn* conn, const AuditIdentity& who);

// The listing and the verification of a server year, read in one read-only snapshot.
std::vector<AuditRecord> ListServerTrail(const YearLocation& at, const AuditFilter& filter);
AuditVerifyReport VerifyServerTrail(const YearLocation& at);

}  // namespace orv::db::pg
