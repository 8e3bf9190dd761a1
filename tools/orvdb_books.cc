/*
 * Runs the balances, report and new-year subcommands of orvdb. RunBooksCommand picks a runner, and
 * each runner parses its arguments with Args, opens a year database with OpenYear and creates
 * components by name to call their methods. For a report, Report appends the connection, the years
 * and an empty slot to the call, then collects the rows left in that slot's array. A table builder
 * turns those rows into a Table, and WriteReport prints it. A UsageError from any step becomes the
 * usage text and exit status 2.
 */
#include "orvdb_books.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>

#include "orv/books/report_table.h"
#include "orv/db/connection.h"
#include "orv/db/recordset.h"
#include "orv/db/schema.h"
#include "orv/error.h"
#include "orv/registry.h"
#ifdef ORV_BOOKS_PDF
#include "orv/books/report_pdf.h"
#endif

namespace orv::tools {
namespace fs = std::filesystem;
using books::report::Column;
using books::report::IndianAmount;
using books::report::PlainAmount;
using books::report::Row;
using books::report::Table;

namespace {

// A usage error: the message is printed with the usage and the exit status is 2.
struct UsageError {
  std::string message;
};

// Positional arguments and --name value options; only the names in `allowed` are accepted.
struct Args {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;

  // Any argument that starts with "--" is an option and always takes the next argument as its
  // value, even one that itself starts with "--": "--output --format" sets output to "--format". A
  // repeated option keeps its last value, and positionals may come between options.
  Args(const std::vector<std::string>& args, std::initializer_list<const char*> allowed) {
    for (size_t i = 0; i < args.size(); ++i) {
      if (args[i].rfind("--", 0) != 0) {
        positional.push_back(args[i]);
        continue;
      }
      const std::string name = args[i].substr(2);
      bool known = false;
      for (const char* a : allowed) known = known || name == a;
      if (!known) throw UsageError{"unknown option " + args[i]};
      if (i + 1 >= args.size()) throw UsageError{"option " + args[i] + " needs a value"};
      options[name] = args[++i];
    }
  }
  // The fallback applies only when the option is absent; "--from ''" returns "", not the fallback.
  std::string Get(const std::string& name, const std::string& fallback = "") const {
    const auto it = options.find(name);
    return it == options.end() ? fallback : it->second;
  }
};

// Refuses empty text, trailing characters and values outside int16_t. "2008x" fails because end
// stops at 'x', while " 12" and "+12" pass because strtol skips leading spaces and takes a sign.
int16_t ParseInt16(const std::string& text, const std::string& what) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < -32768 || v > 32767)
    throw UsageError{what + " must be a whole number from -32768 to 32767, not '" + text + "'"};
  return int16_t(v);
}

Variant ParseDay(const std::string& text, const std::string& what) {
  Date d;
  if (!ParseDate(text, &d))
    throw UsageError{what + " must be a date YYYY-MM-DD, not '" + text + "'"};
  return Variant(d);
}

// An open year database: its connection, years and company (the folder's name).
struct Year {
  Variant cn;
  int16_t y1 = 0, y2 = 0;
  std::string company;
  std::string Span() const { return std::to_string(y1) + "-" + std::to_string(y2); }
};

// Keys in ORV_DATABASE other than year1 and year2 are ignored, and a missing key leaves its year
// at 0. The company is the name of the file's folder, so "/data/acme/acme_2008_2009.mdb" gives
// "acme".
Year OpenYear(const std::string& file) {
  Year y;
  y.cn = Variant(db::NewConnection());
  db::ConnectionOf(y.cn).Open(db::ConnectionStringFor(fs::path(file)), "", "", -1);
  db::Recordset rs;
  rs.Open("Select key, value from ORV_DATABASE", y.cn);
  for (; !rs.Eof(); rs.MoveNext()) {
    const std::string key = rs.Field(0).ToText();
    if (key == "year1") y.y1 = rs.Field(1).ToInt16();
    if (key == "year2") y.y2 = rs.Field(1).ToInt16();
  }
  y.company = fs::absolute(file).parent_path().filename().string();
  return y;
}

// Calls a report method: `args` then cn, y1, y2 and the array; returns the rows.
std::vector<Ref<Dispatch>> Report(Dispatch& books, const char* method, std::vector<Variant> args,
                                  const Year& y) {
  // The empty Variant at the end is the out slot; after Call the rows are read back from
  // args.back(), and empty items are dropped.
  args.insert(args.end(), {y.cn, Variant(y.y1), Variant(y.y2), Variant()});
  books.Call(method, args);
  std::vector<Ref<Dispatch>> rows;
  for (const Variant& v : args.back().array().items)
    if (!v.IsEmpty()) rows.push_back(AsDispatch(v));
  return rows;
}

std::string Text(Dispatch& row, const char* name) {
  return row.Get(name).ToText();
}
double Amount(Dispatch& row, const char* name) {
  return row.Get(name).ToDouble();
}
std::string Day(Dispatch& row) {
  const Variant d = row.Get("Date");
  // A zero date prints blank; any other date is cut to its whole day before formatting, so
  // 39540.75 prints as the day of 39540.
  return d.ToDate().value == 0 ? "" : FormatDate(Date{double(int64_t(d.ToDate().value))});
}

// Amount cells: Indian grouping for people, plain decimals for spreadsheets; zero is blank.
struct Cells {
  bool plain;
  std::string operator()(double v) const {
    // Both 0.0 and -0.0 compare equal to zero here, so either leaves the cell blank.
    if (v == 0) return "";
    return plain ? PlainAmount(v) : IndianAmount(v);
  }
};

// Rows of kind T and D show the account name alone; other rows are prefixed with their AccountId.
// Every row except kind L is emphasized.
Table TrialBalanceTable(const std::vector<Ref<Dispatch>>& rows, const Cells& money) {
  Table t;
  t.columns = {{"Account"},         {"Opening Dr", true}, {"Opening Cr", true}, {"Period Dr", true},
               {"Period Cr", true}, {"Closing Dr", true}, {"Closing Cr", true}};
  for (const auto& r : rows) {
    Row row;
    const std::string kind = Text(*r, "RowKind");
    const std::string id = Text(*r, "AccountId");
    row.cells = {
        kind == "T" || kind == "D" ? Text(*r, "AccountName") : id + " " + Text(*r, "AccountName"),
        money(Amount(*r, "OpeningDr")),
        money(Amount(*r, "OpeningCr")),
        money(Amount(*r, "PeriodDr")),
        money(Amount(*r, "PeriodCr")),
        money(Amount(*r, "ClosingDr")),
        money(Amount(*r, "ClosingCr"))};
    // LevelNo 3 gives indent 2, and LevelNo 0 or 1 gives indent 0 because of the clamp.
    row.indent = std::max(0, r->Get("LevelNo").ToInt32() - 1);
    row.emphasis = kind != "L";
    t.rows.push_back(std::move(row));
  }
  // The last row is emphasized whatever its kind.
  if (!t.rows.empty()) t.rows.back().emphasis = true;
  return t;
}

// For V rows, Particulars holds the other accounts and Narration holds the narration; other rows
// put the narration under Particulars. The balance bypasses Cells, so a zero balance still prints
// a number and its sign.
Table LedgerTable(const std::vector<Ref<Dispatch>>& rows, const Cells& money) {
  Table t;
  t.columns = {{"Date"},      {"Voucher"},     {"Type"},         {"Particulars"},
               {"Narration"}, {"Debit", true}, {"Credit", true}, {"Balance", true}};
  for (const auto& r : rows) {
    const std::string kind = Text(*r, "RowKind");
    Row row;
    row.cells = {
        Day(*r),
        Text(*r, "VoucherNo"),
        Text(*r, "VoucherType"),
        kind == "V" ? Text(*r, "OtherAccounts") : Text(*r, "Narration"),
        kind == "V" ? Text(*r, "Narration") : "",
        money(Amount(*r, "Debit")),
        money(Amount(*r, "Credit")),
        (money.plain ? PlainAmount(Amount(*r, "Balance")) : IndianAmount(Amount(*r, "Balance"))) +
            " " + Text(*r, "BalanceSign")};
    row.emphasis = kind != "V";
    t.rows.push_back(std::move(row));
  }
  return t;
}

// Rows of kind T become a Total line carrying only the debit and credit; every other row is a
// voucher leg.
Table DayBookTable(const std::vector<Ref<Dispatch>>& rows, const Cells& money) {
  Table t;
  t.columns = {{"Date"},      {"Voucher"},     {"Type"},        {"Account"},
               {"Narration"}, {"Debit", true}, {"Credit", true}};
  std::string last_voucher;
  for (const auto& r : rows) {
    const std::string kind = Text(*r, "RowKind");
    Row row;
    if (kind == "T") {
      row.cells = {
          "", "", "", "Total", "", money(Amount(*r, "Debit")), money(Amount(*r, "Credit"))};
      row.emphasis = true;
    } else {
      // The voucher's date, number, type and narration stand on its first leg only (on a
      // terminal or a page); a spreadsheet gets them on every line.
      const std::string voucher = Text(*r, "VoucherId");
      // last_voucher carries the previous leg's VoucherId, and a total row does not reset it. For
      // legs of vouchers 7, 7 and 8, the first and third legs count as first; with plain amounts
      // every leg does.
      const bool first = money.plain || voucher != last_voucher;
      last_voucher = voucher;
      row.cells = {first ? Day(*r) : "",
                   first ? Text(*r, "VoucherNo") : "",
                   first ? Text(*r, "VoucherType") : "",
                   Text(*r, "AccountId") + " " + Text(*r, "AccountName"),
                   first ? Text(*r, "Narration") : "",
                   money(Amount(*r, "Debit")),
                   money(Amount(*r, "Credit"))};
    }
    t.rows.push_back(std::move(row));
  }
  return t;
}

// PDF needs both the build flag and --output, and otherwise raises a usage error. Text and CSV go
// to standard output when no --output is given. The file is opened in binary mode, so line endings
// are written as they are.
int WriteReport(Table t, const Args& a, const std::string& format) {
  const std::string output = a.Get("output");
  if (format == "pdf") {
#ifdef ORV_BOOKS_PDF
    if (output.empty()) throw UsageError{"--format pdf needs --output <file>"};
    books::report::WritePdf(t, output);
    std::cout << "wrote " << output << "\n";
    return 0;
#else
    throw UsageError{"this orvdb was built without Qt: no PDF"};
#endif
  }
  std::ofstream file;
  if (!output.empty()) {
    file.open(output, std::ios::binary);
    // This is a runtime_error, not a UsageError, so RunBooksCommand does not catch it.
    if (!file) throw std::runtime_error("cannot write " + output);
  }
  std::ostream& out = output.empty() ? std::cout : file;
  if (format == "csv")
    books::report::WriteCsv(t, out);
  else
    books::report::WriteText(t, out);
  return 0;
}

int RunReport(const std::vector<std::string>& args) {
  // The format and the kind are checked before the database is opened; the dates and the account
  // are parsed only after it is open.
  const Args a(args, {"format", "output", "as-of", "from", "to", "account"});
  if (a.positional.size() != 2) throw UsageError{"report needs a kind and a year database file"};
  const std::string kind = a.positional[0];
  const std::string format = a.Get("format", "text");
  if (format != "text" && format != "csv" && format != "pdf")
    throw UsageError{"--format must be text, csv or pdf"};
  if (kind != "trial-balance" && kind != "ledger" && kind != "day-book")
    throw UsageError{"unknown report " + kind};
  const Year y = OpenYear(a.positional[1]);
  // Default period is the financial year: years 2008 and 2009 give 2008-04-01 to 2009-03-31.
  const std::string first = std::to_string(y.y1) + "-04-01", last = std::to_string(y.y2) + "-03-31";
  // CSV gets plain decimals; text and PDF get Indian grouping.
  const Cells money{format == "csv"};
  Ref<Dispatch> books = CreateObject("ORVBooks.clsBooks");
  Table t;
  if (kind == "trial-balance") {
    const std::string as_of = a.Get("as-of", last);
    t = TrialBalanceTable(Report(*books, "TrialBalance", {ParseDay(as_of, "--as-of")}, y), money);
    // The title uses the --as-of text as typed, not the parsed date.
    t.title = "Trial balance as of " + as_of;
  } else {
    const std::string from = a.Get("from", first), to = a.Get("to", last);
    const std::vector<Variant> period = {ParseDay(from, "--from"), ParseDay(to, "--to")};
    if (kind == "ledger") {
      // Checking for an empty value first gives a missing --account its own message rather than
      // ParseInt16's.
      if (a.Get("account").empty()) throw UsageError{"the ledger needs --account <id>"};
      const int16_t id = ParseInt16(a.Get("account"), "--account");
      std::vector<Variant> call = {Variant(id)};
      call.insert(call.end(), period.begin(), period.end());
      t = LedgerTable(Report(*books, "Ledger", call, y), money);
      // The account's name is looked up on the same connection and years, after the ledger rows
      // are read.
      Ref<Dispatch> acc = CreateObject("ORVMasters.clsAccount");
      const std::string name =
          acc->Call("Get_AccountName", {Variant(id), y.cn, Variant(y.y1), Variant(y.y2)}).ToText();
      t.title = "Ledger of " + std::to_string(id) + " " + name + ", " + from + " to " + to;
    } else {
      t = DayBookTable(Report(*books, "DayBook", period, y), money);
      t.title = "Day book, " + from + " to " + to;
    }
  }
  t.company = y.company;
  t.year = y.Span();
  return WriteReport(std::move(t), a, format);
}

int RunBalances(const std::vector<std::string>& args) {
  // An empty allowed list makes every "--" argument a usage error.
  const Args a(args, {});
  if (a.positional.size() != 1) throw UsageError{"balances needs a year database file"};
  const Year y = OpenYear(a.positional[0]);
  Ref<Dispatch> books = CreateObject("ORVBooks.clsBooks");
  // The component is called with only the connection and the two years; nothing is printed until
  // the call returns.
  books->Call("RebuildBalances", {y.cn, Variant(y.y1), Variant(y.y2)});
  std::cout << "rebuilt the monthly and closing balances of " << a.positional[0] << " ("
            << y.company << ", " << y.Span() << ")\n";
  return 0;
}

int RunNewYear(const std::vector<std::string>& args) {
  const Args a(args, {"profit-to", "group"});
  if (a.positional.size() != 4)
    throw UsageError{"new-year needs a data folder, a short name and the two years"};
  const int16_t y1 = ParseInt16(a.positional[2], "year1"),
                y2 = ParseInt16(a.positional[3], "year2");
  // Without --profit-to the account id passed to NewYear is 0.
  const int16_t profit = ParseInt16(a.Get("profit-to", "0"), "--profit-to");
  // An unknown group is refused before anything is opened or made.
  std::optional<uint32_t> group;
  if (a.options.count("group")) group = db::GroupIdOf(a.Get("group"));
  std::string folder = a.positional[0];
  // A server's URI names the database the next year's schema goes into, as it is.
  const bool on_server = db::IsPostgresUri(folder);
  if (group && on_server)
    throw UsageError{
        "--group shares a year's file; a year on a PostgreSQL server is shared through the "
        "server's roles"};
  // A local folder gets a trailing slash, so "data" becomes "data/"; a server URI is passed
  // unchanged.
  if (!on_server && (folder.empty() || folder.back() != '/')) folder += '/';
  // The company opens the year as a front-end does; its two messages are not for a terminal.
  Registry::Instance().SetMessageHandler([](std::string_view) {});
  Ref<Dispatch> company = CreateObject("ORVCompany.clsCompany");
  // ShortName and both years are set before ORVConnect, which receives only the folder.
  company->Put("ShortName", Variant(a.positional[1]));
  company->Put("CurrentYear1", Variant(y1));
  company->Put("CurrentYear2", Variant(y2));
  company->Call("ORVConnect", {Variant(folder)});
  Ref<Dispatch> books = CreateObject("ORVBooks.clsBooks");
  // NewYear returns the new year's file as text; it is used for the group change and the message.
  const Variant file = books->Call(
      "NewYear", {company->Get("cn"), Variant(y1), Variant(y2), Variant(folder), Variant(profit)});
  // The new year's connection is closed by now, so the file is alone in its folder and its
  // group and mode are set before anyone else opens it.
  if (group) db::ShareWithGroup(file.ToText(), *group);
  std::cout << "created " << file.ToText() << "\n";
  return 0;
}

}  // namespace

bool IsBooksCommand(const std::string& command) {
  return command == "balances" || command == "report" || command == "new-year";
}

const char* BooksUsage() {
  return "  orvdb balances <year database file>\n"
         "  orvdb report trial-balance <file> [--as-of YYYY-MM-DD] [--format text|csv|pdf] "
         "[--output <file>]\n"
         "  orvdb report ledger <file> --account <id> [--from <date>] [--to <date>] [--format "
         "...] [--output <file>]\n"
         "  orvdb report day-book <file> [--from <date>] [--to <date>] [--format ...] [--output "
         "<file>]\n"
         "  orvdb new-year <data folder> <short name> <year1> <year2> --profit-to <account id> "
         "[--group <group>]\n";
}

// Any command other than balances or report runs new-year, so callers check IsBooksCommand first.
// Only UsageError is caught here, and every other exception propagates to the caller.
int RunBooksCommand(const std::string& command, const std::vector<std::string>& args) {
  try {
    if (command == "balances") return RunBalances(args);
    if (command == "report") return RunReport(args);
    return RunNewYear(args);
  } catch (const UsageError& e) {
    std::cerr << "orvdb " << command << ": " << e.message << "\nusage:\n" << BooksUsage();
    return 2;
  }
}

}  // namespace orv::tools
