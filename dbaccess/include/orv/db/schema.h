// The year database: one file per company and fiscal year holding the year's tables, each
// named by its base name and the year suffix.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct sqlite3;

namespace orv::db {

class IConnection;

// The database password every year database is created with and checked against.
inline constexpr std::string_view kDatabasePassword = "K58!q47T%61d25&w84R";

struct ColumnDef {
  std::string_view name;
  std::string_view sql_type;  // SMALLINT, DOUBLE, TEXT, BOOLEAN or DATETIME
  bool not_null = false;
  std::string_view default_value;  // SQL literal, or empty for none
};

struct TableDef {
  std::string_view base_name;
  std::vector<ColumnDef> columns;                      // in table order
  std::vector<std::vector<std::string_view>> unique;   // natural keys
  std::vector<std::vector<std::string_view>> indexes;  // further lookups
};

// The ten tables of a year, in the order the company names them.
const std::vector<TableDef>& YearTables();

// Whether a data folder or a year database's path names a PostgreSQL server: a URI
// "postgresql://..." or "postgres://..." (a year database on one is "<uri>#<schema>").
bool IsPostgresUri(std::string_view data_source) noexcept;

// <folder>/<short>/<short>_<y1>_<y2>.mdb; for a server's URI, "<uri>#<short>_<y1>_<y2>" with the
// short name in lower case (the year's schema).
std::filesystem::path YearDatabaseFile(const std::filesystem::path& folder,
                                       std::string_view short_name, int16_t y1, int16_t y2);

// The columns of `table` in the database `cn` has open, in table order, as the year's
// definitions spell them; none when there is no such table. The same on every engine.
std::vector<std::string> TableColumns(IConnection& cn, std::string_view table);

// The column the engine of `cn` addresses a table's rows by, in the order they were written
// ("rowid" in a file, the hidden row id on a server): what a copy orders its rows by.
std::string RowIdColumn(IConnection& cn);

// The connection string the company component builds for `file`.
std::string ConnectionStringFor(const std::filesystem::path& file);

// The id of the group named `name` (or given by its number); the invalid-argument error naming
// it when the system knows no such group.
uint32_t GroupIdOf(std::string_view name);

// Opens a company's year database to the members of group `gid`, for an office whose logins share
// one machine: the file's folder (the company folder) is given the group and mode 2770, so that
// files made in it later, the engine's -wal and -shm files among them, take the folder's group;
// the file and the side files it has now get the group and mode 0660. The engine makes side files
// with the main file's mode. Fails, naming the path, when the caller may not give that group.
void ShareWithGroup(const std::filesystem::path& file, uint32_t gid);

// Creates the year database with every table, key and index, owner-only permissions (0600) and
// the database password; for "<uri>#<schema>", the schema on that server (no group); with `group`,
// shared with that group as ShareWithGroup does, before the engine first opens it. Refuses to
// overwrite an existing file; on failure nothing is left behind.
void CreateYearDatabase(const std::filesystem::path& file, int16_t y1, int16_t y2,
                        std::optional<uint32_t> group = std::nullopt);

// Removes a year database that the caller made itself in this run and must not leave half-made:
// the file with its -wal and -shm side files, or on a server the schema with everything in it
// (DROP SCHEMA ... CASCADE in a transaction of its own). Never call it for a year database that
// existed before. Errors are swallowed: it runs while another error is on its way out, and a
// removal that fails leaves no more behind than not trying would.
void RemoveYearDatabase(const std::filesystem::path& file) noexcept;

// Brings a year database opened for writing up to the present schema, in one transaction when
// there is anything to do: files made before the (account, month) index of ACC_BALANCE became
// non-unique have it unique. Called by the connection's open; a current file is not written.
void UpgradeYearDatabase(sqlite3* db);

struct CheckReport {
  bool ok = true;
  std::vector<std::string> problems;
  std::vector<std::pair<std::string, int64_t>> row_counts;  // per table found
  // What is worth knowing but not wrong: a trail that begins after the year's first voucher
  // (the file was brought under it late, so the changes before are not on it).
  std::vector<std::string> warnings;
};

// Checks a year database: the engine's integrity check, and every table and column that the
// components use. Takes the years from the file. On a server ("<uri>#<schema>"): the schema's
// tables, columns and their types, keys, indexes and description, in one read-only snapshot.
CheckReport CheckYearDatabase(const std::filesystem::path& file);

}  // namespace orv::db
