/*
 * Turns one Jet 4 file into a new year database and drives the `orvdb import` command. The short
 * name and years come from the options or the file's name. The file's tables are then sorted by
 * year suffix into a plan, which must hold every table and column the components need. The target
 * is created, and all rows go in through TableWriter inside one transaction. The result is checked
 * like `orvdb check`. Any failure after creation rolls back and removes what this run made, and
 * RunImportCommand runs the import once per file and prints a summary for each.
 */
#include "orv/import/import.h"

#include <strings.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <regex>

#include "import_error.h"
#include "orv/db/connection.h"
#include "orv/db/connection_string.h"
#include "orv/db/schema.h"
#include "orv/db/sql.h"
#include "orv/import/jet_file.h"
#include "progress.h"

namespace orv::imp {
namespace fs = std::filesystem;
namespace {

// The tables whose columns the components name: each must be in the file with all of them
// (STOCK only with the column the components count by).
bool ComponentsNeed(std::string_view base, std::string_view column) {
  // Only the base name is compared exactly. For STOCK only S_AcctId counts, without regard to
  // case. For the other five listed tables every column is needed, so any column name gives true.
  if (base == "STOCK") return strcasecmp(std::string(column).c_str(), "S_AcctId") == 0;
  return base == "ACC_MASTER" || base == "ACC_DETAILS" || base == "ACC_BALANCE" ||
         base == "VOUCHERS" || base == "ITEMS";
}

// The sizes are compared first so that strncasecmp never reads past the shorter text: "Cash" and
// "CASH" are equal, "Cash" and "Cashes" are not.
bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The declared type a column of the file gets in a table the schema does not describe (or as
// a column the schema's table lacks).
std::string DeclFor(const JetColumn& c, const std::string& table) {
  // Binary, OLE, GUID, Numeric and any other type byte go to the default branch, which refuses the
  // column with kCannotHold naming the table and column.
  switch (JetType(c.type)) {
    case JetType::kBool:
      return "BOOLEAN NOT NULL DEFAULT 0";
    case JetType::kByte:
    case JetType::kInt:
      return "SMALLINT";
    case JetType::kLong:
      return "INTEGER";
    case JetType::kMoney:
    case JetType::kFloat:
    case JetType::kDouble:
      return "DOUBLE";
    case JetType::kDateTime:
      return "DATETIME";
    case JetType::kText:
    case JetType::kMemo:
      return "TEXT COLLATE NOCASE";
    default:
      ThrowImport(kCannotHold, "table " + table + ", column " + c.name + ": its type (" +
                                   JetTypeName(c.type) + ") cannot be imported");
  }
}

// Reads a year from the file name or the command line.
bool ParseYear(std::string_view text, int16_t* out) {
  // At most 6 characters, which is enough for "-32768". The end check refuses trailing text such
  // as "2008x", and the range check refuses "40000". Because strtol skips leading blanks and takes
  // a sign, " 2008" and "+12" are accepted. On refusal `out` is left unchanged.
  if (text.empty() || text.size() > 6) return false;
  char* end = nullptr;
  const std::string s(text);
  const long v = std::strtol(s.c_str(), &end, 10);
  if (*end != '\0' || v < -32768 || v > 32767) return false;
  *out = int16_t(v);
  return true;
}

// Removes a year database the import created: a file with its journal files, and the company
// folder when the import created it and it is empty again; a server's schema, dropped.
void RemoveCreated(const fs::path& file, bool folder_created) {
  // For a server, the data folder is a URI and the year is a schema, so dropping it is the whole
  // removal.
  if (db::IsPostgresUri(file.native())) {
    db::RemoveYearDatabase(file);  // the schema this import made
    return;
  }
  // Errors go into `ec` and are ignored, so journal files that never existed do not stop the
  // cleanup.
  std::error_code ec;
  fs::remove(file, ec);
  fs::remove(file.string() + "-wal", ec);
  fs::remove(file.string() + "-shm", ec);
  fs::remove(file.string() + "-journal", ec);
  // fs::remove fails on a directory that is not empty, and that error is swallowed, so a folder
  // that still holds other files stays.
  if (folder_created) fs::remove(file.parent_path(), ec);  // only when empty
}

// One table of the file to import. `target` starts as the file's own table name; when the schema
// knows the base name, it becomes the schema's spelling plus the year suffix.
struct Plan {
  const JetTable* source;
  std::string target;
  const db::TableDef* def;  // null for a table the schema does not describe
};

}  // namespace

const char* const kImportUsage =
    "  orvdb import <file.mdb>... --to <data folder> [--short <name>] [--years <y1> <y2>]\n"
    "               [--any-password] [--defaults-for-null] [--skip-duplicate-keys]\n"
    "               [--group <group>]\n";

ImportResult ImportYearDatabase(const fs::path& file, const ImportOptions& options) {
  const auto started = std::chrono::steady_clock::now();
  ImportResult result;
  // The year is made as a file in the data folder, or as the company's schema on the server a
  // URI names; either is removed again if anything fails.
  const bool on_server = db::IsPostgresUri(options.data_folder.string());
  const std::string name = file.filename().string();
  std::string short_name = options.short_name;
  int16_t y1 = 0, y2 = 0;
  {
    // The short name part is greedy, so "AB_C_2008_2009.mdb" gives short "AB_C" and years 2008 and
    // 2009. The extension matches in any case.
    static const std::regex kRule(R"(^(.+)_(-?[0-9]+)_(-?[0-9]+)\.[mM][dD][bB]$)");
    std::smatch m;
    const bool fits = std::regex_match(name, m, kRule);
    // A given short name lets a non-matching file name through, but the years must then come from
    // --years.
    if (short_name.empty()) {
      if (!fits)
        ThrowImport(kBadArgument, file.string() +
                                      ": the name is not <short>_<year1>_<year2>.mdb; give "
                                      "--short and --years");
      short_name = m[1];
    }
    if (options.years) {
      y1 = options.years->first;
      y2 = options.years->second;
    } else if (!fits || !ParseYear(m[2].str(), &y1) || !ParseYear(m[3].str(), &y2)) {
      ThrowImport(kBadArgument, file.string() + ": the name does not give the years; give --years");
    }
  }
  // The short name becomes one path component under the data folder, so separators and dot names
  // are refused.
  if (short_name == "." || short_name == ".." ||
      short_name.find_first_of("/\\") != std::string::npos)
    ThrowImport(kBadArgument,
                file.string() + ": the short name '" + short_name + "' must be a plain file name");

  JetFile jet(file);
  const std::string& password = jet.Password();
  // An empty password counts as none. A different one is refused unless --any-password is set, and
  // then it is recorded as a note.
  if (!password.empty() && password != db::kDatabasePassword) {
    if (!options.any_password)
      ThrowImport(kWrongPassword, file.string() +
                                      ": its database password is not the one of the year "
                                      "databases (--any-password imports it anyway)");
    result.notes.push_back("the file's database password differs; imported by --any-password");
  }

  // The tables of the year: their names end in the year suffix. A table named for another year
  // means the pair is wrong; a table without a year suffix is not part of the year.
  const std::string suffix = db::YearSuffix(y1, y2);
  // With a greedy base, "ACC_MASTER_2008_2009" gives base "ACC_MASTER" and group 2 "_2008_2009",
  // which is compared whole with YearSuffix(y1, y2).
  static const std::regex kYearSuffix(R"(^(.+)(_-?[0-9]+_-?[0-9]+)$)");
  std::vector<Plan> plan;
  std::vector<const JetTable*> other_year;
  for (const JetTable& t : jet.Tables()) {
    std::smatch m;
    if (!std::regex_match(t.name, m, kYearSuffix)) {
      result.notes.push_back("table " + t.name + " is not a table of the year: not imported");
      continue;
    }
    if (m[2].str() != suffix) {
      other_year.push_back(&t);
      continue;
    }
    // The match against the schema is without regard to case. If no definition matches, `def`
    // stays null and the table is copied under its own name.
    Plan p{&t, t.name, nullptr};
    for (const db::TableDef& d : db::YearTables())
      if (EqualNoCase(m[1].str(), d.base_name)) {
        p.def = &d;
        p.target = std::string(d.base_name) + suffix;
      }
    plan.push_back(p);
  }
  // A file without one of the year's known tables but with tables of another year: the pair
  // given (or taken from the file's name) is wrong. Beside the year's own tables, tables of
  // another year are left out and listed.
  bool known = false;
  for (const Plan& p : plan) known = known || p.def != nullptr;
  // This is a mismatch only when none of the year's known tables was found. For example, with
  // --years 2009 2010 and a file holding only ACC_MASTER_2008_2009, the group is "_2008_2009" and
  // dropping its underscore reports "2008_2009".
  if (!known && !other_year.empty()) {
    const std::string& name = other_year.front()->name;
    const std::string found = std::regex_replace(name, kYearSuffix, "$2").substr(1);
    ThrowImport(kYearMismatch, file.string() + ": table " + name + " is named for the year " +
                                   found + ", not " + suffix.substr(1) +
                                   " (check --years or the file's name)");
  }
  for (const JetTable* t : other_year)
    result.notes.push_back("table " + t->name + " is not a table of the year: not imported");
  // A schema table missing from the file is an error only when ComponentsNeed accepts its first
  // column. For STOCK that means only when S_AcctId comes first. Other missing tables are passed
  // over.
  for (const db::TableDef& d : db::YearTables()) {
    const Plan* found = nullptr;
    for (const Plan& p : plan)
      if (p.def == &d) found = &p;
    if (!found) {
      if (ComponentsNeed(d.base_name, d.columns.front().name))
        ThrowImport(kMissingColumn,
                    file.string() + ": it has no table " + std::string(d.base_name) + suffix);
      continue;
    }
    // Each column the components need must appear in the file's table, compared without regard to
    // case.
    for (const db::ColumnDef& c : d.columns) {
      if (!ComponentsNeed(d.base_name, c.name)) continue;
      bool have = false;
      for (const JetColumn& jc : found->source->columns)
        have = have || EqualNoCase(jc.name, c.name);
      if (!have)
        ThrowImport(kMissingColumn, file.string() + ": table " + found->source->name +
                                        " has no column " + std::string(c.name) +
                                        ", which the components need");
    }
  }

  // A server's year holds the year's own tables and columns only: the import adds no table or
  // column there (their types are the file engine's).
  if (on_server)
    for (const Plan& p : plan) {
      // A table unknown to the schema is named whole. Its columns all count as known, because
      // `known` starts true, so `extra` stays the table. For a known table, the first column the
      // schema lacks is named.
      std::string extra = p.def ? "" : "table " + p.source->name;
      for (const JetColumn& c : p.source->columns) {
        bool known = !p.def;
        for (const db::ColumnDef& d : p.def ? p.def->columns : std::vector<db::ColumnDef>{})
          known = known || EqualNoCase(d.name, c.name);
        if (!known && extra.empty()) extra = "column " + c.name + " of table " + p.source->name;
      }
      if (!extra.empty())
        ThrowImport(kBadArgument, file.string() + ": " + extra +
                                      " is not of the year's tables; a year on a PostgreSQL "
                                      "server takes the year's own tables and columns only "
                                      "(import it into a data folder)");
    }

  result.target = db::YearDatabaseFile(options.data_folder, short_name, y1, y2);
  std::error_code ec;
  // Only a file target is checked here. A server's existing year is reported by CreateYearDatabase
  // with 3204.
  if (!on_server && fs::exists(result.target, ec))
    ThrowImport(3204, file.string() + ": " + result.target.string() +
                          " already exists; it is not overwritten");
  // This is read before creation, so RemoveCreated deletes only a company folder that this run
  // made.
  const bool folder_created = !on_server && !fs::exists(result.target.parent_path(), ec);
  try {
    // If creation fails, nothing is removed. The error is rethrown with the file's name in front.
    db::CreateYearDatabase(result.target, y1, y2, options.group);
  } catch (const AutomationError& e) {
    // Nothing was made: an existing year (3204) is left as it was.
    ThrowError(e.number(), e.source(),
               file.string() + ": " + e.description() +
                   (e.number() == 3204 ? "; it is not overwritten" : ""));
  }
  try {
    Ref<Dispatch> cn_object = db::NewConnection();
    db::IConnection& cn = db::ConnectionOf(Variant(cn_object));
    cn.Open(db::ConnectionStringFor(result.target), "", "", -1);
    cn.BeginTrans();
    Progress progress(options.progress, options.progress_bar);
    try {
      for (const Plan& p : plan) {
        const JetTable& t = *p.source;
        // `columns` and `declared` run in parallel. A schema column gets an empty declaration; any
        // other column gets DeclFor, which refuses undecodable types before any row is read.
        std::vector<std::string> columns, declared;
        for (const JetColumn& c : t.columns) {
          columns.push_back(c.name);
          bool known = false;
          if (p.def)
            for (const db::ColumnDef& d : p.def->columns)
              known = known || EqualNoCase(d.name, c.name);
          declared.push_back(known ? std::string() : DeclFor(c, t.name));
        }
        // An unknown table is created with all of its columns. A known table gets one ALTER TABLE
        // ADD COLUMN for each column the schema lacks.
        if (!p.def) {
          std::string sql = "CREATE TABLE " + db::QuoteName(p.target) + " (";
          for (size_t i = 0; i < t.columns.size(); ++i)
            sql += (i ? ", " : "") + db::QuoteName(t.columns[i].name) + " " +
                   DeclFor(t.columns[i], t.name);
          cn.Execute(sql + ")");
        } else {
          for (const JetColumn& c : t.columns) {
            bool known = false;
            for (const db::ColumnDef& d : p.def->columns)
              known = known || EqualNoCase(d.name, c.name);
            if (!known)
              cn.Execute("ALTER TABLE " + db::QuoteName(p.target) + " ADD COLUMN " +
                         db::QuoteName(c.name) + " " + DeclFor(c, t.name));
          }
        }
        std::vector<std::string> key;
        // The first unique constraint of the definition serves as the natural key that names rows
        // in messages. Tables without a definition name rows by number only.
        if (p.def && !p.def->unique.empty())
          for (auto k : p.def->unique.front()) key.emplace_back(k);
        TableWriter writer(cn, p.target, columns, key, options.write, &result.fixes, declared);
        TableResult tr{t.name, p.target};
        progress.Begin(p.target, t.row_count);
        jet.ReadRows(t, [&](const std::vector<Variant>& values) {
          // `read` is raised before Write, so row numbers start at 1 and count left-out rows too.
          ++tr.read;
          if (writer.Write(values, tr.read))
            ++tr.written;
          else
            ++tr.left_out;
          progress.Step(tr.read);
        });
        progress.End(tr.written);
        result.tables.push_back(std::move(tr));
      }
      cn.CommitTrans();
    } catch (...) {
      // A failing rollback is swallowed so that the original error is what propagates.
      try {
        cn.RollbackTrans();
      } catch (const AutomationError&) {
      }
      throw;
    }
    // The connection is closed only after the commit; on error the outer handlers remove the
    // target instead.
    cn.Close();
  } catch (const AutomationError& e) {
    RemoveCreated(result.target, folder_created);
    // Messages built by ThrowImport above already start with the file name, so the prefix is added
    // only when it is missing.
    if (e.description().rfind(file.string(), 0) == 0) throw;
    ThrowError(e.number(), e.source(), file.string() + ": " + e.description());
  } catch (...) {
    RemoveCreated(result.target, folder_created);
    throw;
  }

  // The same checks as `orvdb check`, and every table holding the rows written to it.
  const db::CheckReport check = db::CheckYearDatabase(result.target);
  std::string problems;
  for (const std::string& p : check.problems) problems += "; " + p;
  for (const TableResult& tr : result.tables)
    for (const auto& [table, rows] : check.row_counts)
      if (EqualNoCase(table, tr.target) && rows != tr.written)
        problems += "; " + table + " holds " + std::to_string(rows) + " rows, " +
                    std::to_string(tr.written) + " were written";
  if (!check.ok || !problems.empty()) {
    RemoveCreated(result.target, folder_created);
    ThrowImport(kUnrecognizedFormat,
                file.string() + ": the imported year database fails its check" + problems);
  }
  // The time covers everything from name parsing to the check.
  result.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return result;
}

namespace {

// The row total counts rows read, including those left out. A zero duration gives a rate of 0
// instead of a division by zero.
void PrintSummary(const fs::path& file, const ImportResult& r, std::ostream& out) {
  int64_t rows = 0;
  for (const TableResult& t : r.tables) rows += t.read;
  char timing[96];
  std::snprintf(timing, sizeof timing, "%.3f s, %.0f rows/s", r.seconds,
                r.seconds > 0 ? double(rows) / r.seconds : 0.0);
  out << "imported " << file.string() << " -> " << r.target.string() << " (" << r.tables.size()
      << " tables, " << rows << " rows, " << timing << ")\n";
  char line[160];
  // Table names are padded to 34 columns; a longer name pushes the numbers right. snprintf cuts
  // any line at 160 bytes.
  std::snprintf(line, sizeof line, "  %-34s %10s %10s %10s\n", "table", "read", "written",
                "left out");
  out << line;
  for (const TableResult& t : r.tables) {
    std::snprintf(line, sizeof line, "  %-34s %10lld %10lld %10lld\n", t.target.c_str(),
                  static_cast<long long>(t.read), static_cast<long long>(t.written),
                  static_cast<long long>(t.left_out));
    out << line;
  }
  for (const std::string& n : r.notes) out << "  note: " << n << "\n";
  for (const std::string& f : r.fixes) out << "  fixed: " << f << "\n";
  // ImportYearDatabase throws whenever the check fails, so every summary that is reached can
  // report ok.
  out << "  check: ok\n";
}

}  // namespace

int RunImportCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  ImportOptions options;
  std::vector<fs::path> files;
  bool have_folder = false;
  auto usage = [&](const std::string& why) {
    err << "orvdb import: " << why << "\nusage:\n" << kImportUsage;
    return 2;
  };
  // Options may come before or after files and apply to every file. Any other argument starting
  // with "--" is refused, and everything else is a file.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--to") {
      if (i + 1 >= args.size()) return usage("--to needs a data folder");
      options.data_folder = args[++i];
      have_folder = true;
    } else if (a == "--short") {
      // An empty short name means "take it from the file's name", so it is refused here.
      if (i + 1 >= args.size() || args[i + 1].empty()) return usage("--short needs a name");
      options.short_name = args[++i];
    } else if (a == "--years") {
      int16_t y1, y2;
      // Both years must follow; if either is missing or out of range, usage is printed with exit
      // code 2.
      if (i + 2 >= args.size() || !ParseYear(args[i + 1], &y1) || !ParseYear(args[i + 2], &y2))
        return usage("--years needs two whole numbers from -32768 to 32767");
      options.years = std::make_pair(y1, y2);
      i += 2;
    } else if (a == "--group") {
      if (i + 1 >= args.size()) return usage("--group needs a group");
      // An unknown group is a failure with exit code 1, not a usage error.
      try {
        options.group = db::GroupIdOf(args[++i]);
      } catch (const AutomationError& e) {
        err << "orvdb import: " << e.description() << "\n";
        return 1;
      }
    } else if (a == "--any-password") {
      options.any_password = true;
    } else if (a == "--defaults-for-null") {
      options.write.defaults_for_null = true;
    } else if (a == "--skip-duplicate-keys") {
      options.write.skip_duplicate_keys = true;
    } else if (a.rfind("--", 0) == 0) {
      return usage("unknown option " + a);
    } else {
      files.emplace_back(a);
    }
  }
  if (files.empty()) return usage("no file to import");
  if (!have_folder) return usage("--to <data folder> is required");
  // One short name or year pair for several files would give all of them the same target.
  if (files.size() > 1 && (!options.short_name.empty() || options.years))
    return usage("--short and --years apply to one file only");
  options.progress = &out;
  // The redrawn bar is used only when `out` is std::cout and standard output is a terminal.
  options.progress_bar = isatty(STDOUT_FILENO) && &out == &std::cout;
  int failed = 0;
  for (const fs::path& f : files) {
    // Each file is imported on its own, and a failure does not stop the rest. AutomationError
    // messages already name the file, while other exceptions get it added here.
    try {
      out << "importing " << f.string() << "\n";
      PrintSummary(f, ImportYearDatabase(f, options), out);
    } catch (const AutomationError& e) {
      err << "orvdb import: " << e.description() << " (error " << e.number() << ")\n";
      ++failed;
    } catch (const std::exception& e) {
      err << "orvdb import: " << f.string() << ": " << e.what() << "\n";
      ++failed;
    }
  }
  // The tally is printed only for several files.
  if (files.size() > 1)
    out << (files.size() - size_t(failed)) << " of " << files.size() << " files imported\n";
  return failed ? 1 : 0;
}

}  // namespace orv::imp
