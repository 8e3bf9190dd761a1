// Importing a year database of the original system (a Jet 4 .mdb file) into a new year database.
//
// One file becomes one year database, made by the year database creation routine under the
// data folder by the company's file rule. Every row of every table of the year is copied in one
// transaction; the result is then checked as `orvdb check` checks a file. On any error the new
// year database is removed and the error names the file, table, row and column.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "orv/import/table_writer.h"

namespace orv::imp {

struct ImportOptions {
  std::filesystem::path data_folder;
  // The company's short name and year pair; taken from the file's name (<short>_<y1>_<y2>.mdb)
  // when not given.
  std::string short_name;
  std::optional<std::pair<int16_t, int16_t>> years;
  bool any_password = false;  // import a file whose database password is not the fixed one
  // The group the new year database is shared with (see db::ShareWithGroup); owner-only without.
  std::optional<uint32_t> group;
  WriteOptions write;
  // Where progress goes (nothing when null); a redrawn bar on a terminal, plain lines otherwise.
  std::ostream* progress = nullptr;
  bool progress_bar = false;
};

struct TableResult {
  std::string source;  // the table's name in the file
  std::string target;  // its name in the year database
  int64_t read = 0;
  int64_t written = 0;
  int64_t left_out = 0;  // rows left out by --skip-duplicate-keys
};

struct ImportResult {
  std::filesystem::path target;
  std::vector<TableResult> tables;
  std::vector<std::string> fixes;  // every repaired or left-out row, one line each
  std::vector<std::string> notes;  // tables not of the year, a password accepted by option
  double seconds = 0;
};

// Imports one file. Throws AutomationError on any error, having removed what it created.
ImportResult ImportYearDatabase(const std::filesystem::path& file, const ImportOptions& options);

// `orvdb import <file.mdb>... --to <data folder> [options]`: imports each file on its own,
// prints a summary per file to `out` and each failure to `err`. Returns the exit code: 0 when
// every file was imported, 1 when any failed, 2 for wrong arguments.
int RunImportCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The usage lines of the command.
extern const char* const kImportUsage;

}  // namespace orv::imp
