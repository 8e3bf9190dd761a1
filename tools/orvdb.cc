// orvdb: creates, checks, imports, backs up and audits year databases, keeps their books, and
// registers component libraries.
//
// Every subcommand is one row of kSubcommands: its name, its arguments, a line of help and the
// function that runs it. `orvdb --help`, `orvdb <command> --help` and the usage printed after a
// wrong call are all written from that table.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orv/db/audit.h"
#include "orv/db/backup.h"
#include "orv/db/path.h"
#include "orv/db/schema.h"
#include "orv/error.h"
#include "orv/import/import.h"
#include "orv/registry.h"
#include "orvdb_books.h"

#ifndef ORV_VERSION
// The build normally defines ORV_VERSION; without it, `orvdb --version` prints "orvdb unknown"
// instead of failing to compile.
#define ORV_VERSION "unknown"
#endif

namespace {

using Args = std::vector<std::string>;

// What a subcommand returns when its arguments are wrong: main prints its usage and exits 2.
constexpr int kBadUsage = -1;

// Declared here so that kSubcommands can name each function before the function is defined further
// down.
int Create(const Args& args);
int Check(const Args& args);
int Register(const Args& args);
int Import(const Args& args);
int Audit(const Args& args);
int Backup(const Args& args);
int Books(const std::string& name, const Args& args);
// The three books subcommands share one runner keyed by name. These wrappers give them the
// int(const Args&) signature that Subcommand::run requires.
int Balances(const Args& a) {
  return Books("balances", a);
}
int Report(const Args& a) {
  return Books("report", a);
}
int NewYear(const Args& a) {
  return Books("new-year", a);
}

// Adding a subcommand means writing its function and adding a row of this type; main, the help
// text and the usage lines all read from that row.
struct Subcommand {
  std::string_view name;
  std::string_view usage;  // the arguments after the name
  std::string_view help;   // one line
  // Gets only the arguments after the command name. Returns the exit status, or kBadUsage to have
  // main print this row's usage and exit 2.
  int (*run)(const Args& args);
};

// The help lists commands in this order. main stops at the first row whose name matches the
// command, so a second row with the same name could never run.
constexpr Subcommand kSubcommands[] = {
    {"create", "<data folder> <short name> <year1> <year2> [--group <group>]",
     "create the year database <data folder>/<short name>/<short name>_<year1>_<year2>.mdb "
     "(a PostgreSQL URI as the folder: the schema <short name>_<year1>_<year2> there)",
     Create},
    {"check", "<year database file>",
     "check a year database's format and tables and count their rows (exit 1 on a problem); on a "
     "PostgreSQL server the file is <uri>#<schema>",
     Check},
    {"register", "[--registry <file>] [--as <recorded path>] <component library>...",
     "register component libraries in a registry file (default: the user's)", Register},
    {"import",
     "<file.mdb>... --to <data folder> [--short <name>] [--years <y1> <y2>] [--any-password] "
     "[--defaults-for-null] [--skip-duplicate-keys] [--group <group>]",
     "import original Jet 4 year databases, each into a new year database under <data folder> "
     "(a PostgreSQL URI as the folder: the year's schema there)",
     Import},
    {"audit",
     "<year database file> [--table T] [--key K] [--from D] [--to D] [--format csv] | --verify "
     "<file>",
     "list a year database's audit trail, or verify its chain and replay it against every table",
     Audit},
    {"backup", "<year database file> <target file or folder> [--force]",
     "copy a year database, even while it is open, into one checked file (--force replaces one)",
     Backup},
    {"balances", "<year database file>",
     "recompute every account's monthly and closing balances from the vouchers", Balances},
    {"report",
     "trial-balance|ledger|day-book <file> [--as-of D] [--account <id>] [--from D] [--to D] "
     "[--format text|csv|pdf] [--output <file>]",
     "print a trial balance, an account's ledger or the day book", Report},
    {"new-year",
     "<data folder> <short name> <year1> <year2> --profit-to <account id> [--group <group>]",
     "open the next fiscal year from this one's closing balances", NewYear},
};

void PrintUsageLine(std::ostream& out, const Subcommand& c) {
  out << "  orvdb " << c.name << " " << c.usage << "\n";
}

void PrintHelp(std::ostream& out) {
  out << "usage: orvdb <command> [arguments]\n"
         "       orvdb <command> --help | orvdb --help | orvdb --version\n\ncommands:\n";
  for (const Subcommand& c : kSubcommands) {
    // Pads each name to a 10-character column, so "create" (6 characters) gets 4 spaces. A name of
    // 10 or more characters still gets one space, so it never runs into its help text.
    out << "  " << c.name << std::string(c.name.size() < 10 ? 10 - c.name.size() : 1, ' ') << c.help
        << "\n";
  }
  out << "\nusage of each command:\n";
  for (const Subcommand& c : kSubcommands) PrintUsageLine(out, c);
}

void PrintCommandHelp(std::ostream& out, const Subcommand& c) {
  out << "usage:\n";
  PrintUsageLine(out, c);
  out << "\n" << c.help << "\n";
}

bool IsHelp(std::string_view arg) {
  return arg == "--help" || arg == "-h";
}

// Accepts a whole decimal number within int16_t: "2024" gives 2024, while "20x4" or "40000" return
// false and leave *out untouched. strtol skips leading blanks and takes a sign, so " 2024" and
// "+5" also pass.
bool ParseYear(const std::string& text, int16_t* out) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  // The empty check is needed because strtol leaves `end` at the start of "", which already points
  // at the terminator.
  if (text.empty() || *end != '\0' || v < -32768 || v > 32767) return false;
  *out = static_cast<int16_t>(v);
  return true;
}

// Takes "--group <group>" out of `args` wherever it stands; false when it has no value.
bool TakeGroup(Args* args, std::optional<uint32_t>* group) {
  // Only the first "--group" is taken out. A second one stays in the list, where its two extra
  // arguments break Create's count of four.
  for (size_t i = 0; i < args->size(); ++i) {
    if ((*args)[i] != "--group") continue;
    if (i + 1 >= args->size()) return false;
    *group = orv::db::GroupIdOf((*args)[i + 1]);
    // Removing both the flag and its value keeps the remaining positional arguments at indices 0
    // to 3.
    args->erase(args->begin() + long(i), args->begin() + long(i) + 2);
    return true;
  }
  // A missing --group is not an error: `group` simply stays empty.
  return true;
}

int Create(const Args& given) {
  // Copied because TakeGroup edits the list, and the table passes it as a const reference.
  Args args = given;
  std::optional<uint32_t> group;
  if (!TakeGroup(&args, &group) || args.size() != 4) return kBadUsage;
  int16_t y1, y2;
  if (!ParseYear(args[2], &y1) || !ParseYear(args[3], &y2)) {
    std::cerr << "orvdb: years must be whole numbers from -32768 to 32767\n";
    // Returns 2 itself rather than kBadUsage, so this specific message replaces the usage line
    // while the exit code is the same as for a usage error.
    return 2;
  }
  // The short name becomes a folder and a file name, so ".", ".." or a separator would put the
  // database somewhere else.
  if (args[1].empty() || args[1] == "." || args[1] == ".." ||
      args[1].find_first_of("/\\") != std::string::npos) {
    std::cerr << "orvdb: the short name must be a plain file name\n";
    return 2;
  }
  const auto file = orv::db::YearDatabaseFile(args[0], args[1], y1, y2);
  orv::db::CreateYearDatabase(file, y1, y2, group);
  std::cout << "created " << file.string() << "\n";
  return 0;
}

int Check(const Args& args) {
  if (args.size() != 1) return kBadUsage;
  const orv::db::CheckReport r = orv::db::CheckYearDatabase(orv::db::ResolveWindowsPath(args[0]));
  for (const auto& [table, rows] : r.row_counts) std::cout << table << "\t" << rows << " rows\n";
  for (const std::string& p : r.problems) std::cout << "problem: " << p << "\n";
  for (const std::string& w : r.warnings) std::cout << "warning: " << w << "\n";
  std::cout << (r.ok ? "ok\n" : "FAILED\n");
  // The exit status follows r.ok alone. Counts, problems and warnings are printed either way.
  return r.ok ? 0 : 1;
}

// --as records the library under another path (relative paths are taken from the registry
// file's folder): packaging registers the built library under its installed location.
int Register(const Args& all) {
  std::filesystem::path registry = orv::Registry::Instance().File();
  std::filesystem::path recorded_as;
  std::span<const std::string> args(all);
  // Options are read only before the first library, and each takes the next argument as its value;
  // a later --registry overrides an earlier one. An option written after a library is treated as a
  // library name.
  while (args.size() >= 2 && (args[0] == "--registry" || args[0] == "--as")) {
    (args[0] == "--registry" ? registry : recorded_as) = args[1];
    args = args.subspan(2);
  }
  // --as records a single path, so it is accepted with exactly one library; with two or more
  // libraries it is a usage error.
  if (args.empty() || (!recorded_as.empty() && args.size() != 1)) return kBadUsage;
  for (const std::string& lib : args) {
    orv::Registry::RegisterLibrary(registry, lib, recorded_as);
    std::cout << "registered " << lib << " in " << registry.string() << "\n";
  }
  return 0;
}

int Import(const Args& args) {
  return orv::imp::RunImportCommand(args, std::cout, std::cerr);
}

int Backup(const Args& args) {
  bool force = false;
  std::vector<std::string> files;
  // "--force" may stand anywhere, and any other "--" argument is rejected. What remains must be
  // exactly a source and a target.
  for (const std::string& a : args) {
    if (a == "--force")
      force = true;
    else if (a.rfind("--", 0) == 0)
      return kBadUsage;
    else
      files.push_back(a);
  }
  if (files.size() != 2) return kBadUsage;
  const orv::db::BackupReport r =
      orv::db::BackupYearDatabase(orv::db::ResolveWindowsPath(files[0]), files[1], force);
  char mode[8];
  // Prints the permission bits in octal, padded to four digits: 0600 becomes "0600".
  std::snprintf(mode, sizeof mode, "%04o", unsigned(r.mode));
  std::cout << "backed up " << files[0] << " -> " << r.target.string() << " (" << r.bytes
            << " bytes, mode " << mode << "; checked; audit trail of " << r.audit_records
            << " records verified, last hash " << r.head_hash << ")\n";
  return 0;
}

int Audit(const Args& args) {
  // Verification is chosen only when "--verify" is the first argument and exactly one file follows
  // it.
  if (args.size() == 2 && args[0] == "--verify") {
    const orv::db::AuditVerifyReport r =
        orv::db::VerifyAuditTrail(orv::db::ResolveWindowsPath(args[1]));
    for (const std::string& p : r.problems) std::cout << "problem: " << p << "\n";
    std::cout << r.records << " records; last hash " << r.head_hash << "\n"
              << (r.ok ? "verified\n" : "FAILED\n");
    return r.ok ? 0 : 1;
  }
  // A listing is the file followed by option/value pairs, so the count must be odd: "f.mdb --table
  // T" is 3. An even count means some option has no value.
  if (args.empty() || args.size() % 2 == 0) return kBadUsage;
  orv::db::AuditFilter filter;
  bool csv = false;
  // Pairs are read from index 1, and a repeated option keeps its last value. "--format" accepts
  // only "csv"; text output is had by leaving the option out.
  for (size_t i = 1; i + 1 < args.size(); i += 2) {
    const std::string& option = args[i];
    const std::string& value = args[i + 1];
    if (option == "--table")
      filter.table = value;
    else if (option == "--key")
      filter.key = value;
    else if (option == "--from")
      filter.from = value;
    else if (option == "--to")
      filter.to = value;
    else if (option == "--format" && value == "csv")
      csv = true;
    else
      return kBadUsage;
  }
  std::cout << orv::db::FormatAuditTrail(
      orv::db::ListAuditTrail(orv::db::ResolveWindowsPath(args[0]), filter), csv);
  return 0;
}

// The books' subcommands print their own usage (one line per report) when their arguments are
// wrong, and exit 2 themselves.
int Books(const std::string& name, const Args& args) {
  // Its return value reaches main unchanged. Returning 2 rather than kBadUsage is what stops main
  // from printing the table's usage line on top of the runner's own.
  return orv::tools::RunBooksCommand(name, args);
}

}  // namespace

int main(int argc, char** argv) {
  // Skips the program name and the command name. std::min keeps the start within argv when argc is
  // 0 or 1, which gives an empty list.
  const Args args(argv + std::min(argc, 2), argv + argc);
  // With no command, `cmd` is empty and matches no row, so the full help goes to stderr and the
  // exit code is 2.
  const std::string_view cmd = argc >= 2 ? argv[1] : "";
  if (IsHelp(cmd) || cmd == "help") {
    PrintHelp(std::cout);
    return 0;
  }
  if (cmd == "--version") {
    std::cout << "orvdb " << ORV_VERSION << "\n";
    return 0;
  }
  for (const Subcommand& c : kSubcommands) {
    if (c.name != cmd) continue;
    // "--help" counts only as the first argument after the command, so it shows usage even when
    // the required arguments are missing.
    if (!args.empty() && IsHelp(args[0])) {
      PrintCommandHelp(std::cout, c);
      return 0;
    }
    // A std::exception thrown by a subcommand ends it with exit 1 and a message, but without the
    // usage line. Bad usage, returned instead of thrown, gives exit 2.
    try {
      const int rc = c.run(args);
      if (rc != kBadUsage) return rc;
      std::cerr << "usage:\n";
      PrintUsageLine(std::cerr, c);
      return 2;
    } catch (const std::exception& e) {
      // AutomationError's what() gives its description, source and number.
      std::cerr << "orvdb: " << e.what() << "\n";
      return 1;
    }
  }
  // An unknown command is named before the full help, so the list of valid commands follows the
  // complaint.
  if (!cmd.empty()) std::cerr << "orvdb: unknown command '" << cmd << "'\n";
  PrintHelp(std::cerr);
  return 2;
}
