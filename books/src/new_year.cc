// NewYear: the next fiscal year's database, made from this year's.
//
// The new year is made by the year-database creation routine, beside this one: a file under the
// company's file rule in the data folder given, or, for a year on a PostgreSQL server, the
// company's schema for the next years in the database the URI given names. It is filled through a
// connection of its own in one unit: the chart of accounts with its details and the item table
// are copied column by column (every column the two years' tables share), the balance-sheet
// accounts open with this year's closing balances, the profit or loss of the year goes into the
// account the caller names, income and expense accounts open at 0, every account gets its twelve
// monthly rows, and each item opens with its closing quantity. The new year's opening trial
// balance is checked before the unit commits. On any error the new year made in this call is
// removed (the file, or the schema); this year is only read.
#include <filesystem>

#include "classes.h"
#include "ledger_data.h"
#include "orv/db/connection_string.h"
#include "orv/db/read_snapshot.h"
#include "orv/db/schema.h"
#include "orv/db/sql.h"
#include "orv/db/unit.h"
#include "statement.h"

namespace orv::books {
namespace fs = std::filesystem;
namespace {

std::string Slashes(std::string path) {
  for (char& ch : path)
    if (ch == '\\') ch = '/';
  return path;
}

// The columns of a table, in table order.
std::vector<std::string> Columns(db::IConnection& cn, const std::string& table) {
  return db::TableColumns(cn, table);
}

// Copies every row of `from_table` into `to_table`, for the columns both have; values go across
// unchanged (no conversion on the way).
void CopyRows(db::IConnection& from, const std::string& from_table, db::IConnection& to,
              const std::string& to_table) {
  const std::vector<std::string> source = Columns(from, from_table);
  std::vector<std::string> shared;
  for (const std::string& c : Columns(to, to_table))
    for (const std::string& s : source)
      if (db::LowerAscii(c) == db::LowerAscii(s)) shared.push_back(c);
  if (shared.empty()) Fail(kBadRow, "The table " + from_table + " has no column to copy.");
  std::string list, marks;
  for (size_t i = 0; i < shared.size(); ++i) {
    list += (i ? ", \"" : "\"") + shared[i] + "\"";
    marks += i ? ", ?" : "?";
  }
  Statement read(
      from, "SELECT " + list + " FROM \"" + from_table + "\" ORDER BY " + db::RowIdColumn(from));
  Statement write(to, "INSERT INTO \"" + to_table + "\" (" + list + ") VALUES (" + marks + ")");
  while (read.Step()) {
    for (int i = 0; i < int(shared.size()); ++i) write.BindColumn(i + 1, read, i);
    write.Run();
  }
}

// The short name of the company whose year `year` `cn` has open. In a file, the folder of the
// file, whose name must be that short name followed by the year suffix; on a server, the schema's
// name without the year suffix (the short name in lower case, as the schema spells it).
std::string ShortNameOf(db::IConnection& cn, const FiscalYear& year) {
  const std::string location = cn.DataLocation();
  const std::string suffix = db::YearSuffix(year.y1, year.y2);
  if (db::IsPostgresUri(location)) {
    const size_t hash = location.find('#');
    const std::string schema = hash == std::string::npos ? "" : location.substr(hash + 1);
    if (schema.size() > suffix.size() &&
        schema.compare(schema.size() - suffix.size(), suffix.size(), db::LowerAscii(suffix)) == 0)
      return schema.substr(0, schema.size() - suffix.size());
    Fail(kBadArgument, "The open database " + location +
                           " is not the year database of a company for the years " +
                           std::to_string(year.y1) + "-" + std::to_string(year.y2) + ".");
  }
  const fs::path file(location);
  const std::string short_name = file.parent_path().filename().string();
  if (short_name.empty() || file.filename().string() != short_name + suffix + ".mdb")
    Fail(kBadArgument, "The open database " + file.string() +
                           " is not the year database of a company folder for the years " +
                           std::to_string(year.y1) + "-" + std::to_string(year.y2) + ".");
  return short_name;
}

// Where the next year goes: the file under the company's file rule (the data folder as given, the
// short name, a separator, the file), or the company's schema on the server `data_path` names.
// Rows are copied between two years of one engine only, so the data path must be of the kind
// this year's database is.
fs::path NextYearLocation(db::IConnection& cn, const FiscalYear& year, const FiscalYear& next,
                          const std::string& data_path) {
  const bool to_server = db::IsPostgresUri(data_path);
  if (!to_server) {
    std::error_code ec;
    const std::string folder = Slashes(data_path);
    if (folder.empty() || !fs::exists(folder, ec))
      Fail(3044, "'" + data_path + "' is not a valid path: there is no such data folder.");
    if (!fs::is_directory(folder, ec))
      Fail(3044, "'" + data_path + "' is not a valid path: it is a file, not a data folder.");
  }
  if (to_server != db::IsPostgresUri(cn.DataLocation()))
    Fail(kBadArgument,
         to_server ? "The new year of a year kept in a file is made in a data folder, not on a "
                     "PostgreSQL server: the data path is a server's URI."
                   : "The new year of a year kept on a PostgreSQL server is made on a server: give "
                     "the server's URI as the data path, not a folder.");
  const std::string short_name = ShortNameOf(cn, year);
  if (to_server) return db::YearDatabaseFile(data_path, short_name, next.y1, next.y2);
  return Slashes(data_path + short_name + "\\" + short_name + db::YearSuffix(next.y1, next.y2) +
                 ".mdb");
}

// An amount for a message, without its side.
std::string Rupees(int64_t paise) {
  return FormatDouble(ToRupees(paise < 0 ? -paise : paise));
}

// The new year's opening balance of each account, in the order of the chart.
struct Opening {
  int64_t paise;
  std::string sign;
};

std::vector<Opening> CarriedForward(const Chart& chart, const VoucherSums& sums,
                                    int16_t profit_account_id) {
  int64_t opening = 0, dr = 0, cr = 0, profit_or_loss = 0;
  std::vector<int64_t> closing(chart.accounts.size(), 0);
  for (size_t i = 0; i < chart.accounts.size(); ++i) {
    const Account& a = chart.accounts[i];
    closing[i] = a.opening;
    opening += a.opening;
    if (auto it = sums.by_account.find(a.id); it != sums.by_account.end()) {
      closing[i] += it->second.dr - it->second.cr;
      dr += it->second.dr;
      cr += it->second.cr;
    }
    if (a.IsProfitAndLoss()) profit_or_loss += closing[i];
  }
  if (opening != 0 || dr != cr) {
    const int64_t closing_diff = opening + dr - cr;
    Fail(kUnbalanced, "The year's trial balance does not balance: the opening balances differ by " +
                          Rupees(opening) + ", the vouchers by " + Rupees(dr - cr) +
                          " and the closing balances by " + Rupees(closing_diff) +
                          ". A new year is opened from a balanced book only.");
  }
  const Account* profit = profit_account_id ? chart.Find(profit_account_id) : nullptr;
  if (profit_account_id != 0 && !profit)
    Fail(kBadArgument, "There is no account " + std::to_string(profit_account_id) +
                           " to carry the profit or loss into.");
  if (profit && (profit->IsGroup() || profit->IsProfitAndLoss()))
    Fail(kBadArgument, "Account " + std::to_string(profit_account_id) + " (" + profit->name +
                           ") cannot take the profit or loss: it must be a balance-sheet "
                           "account that takes postings.");
  if (profit_or_loss != 0 && !profit)
    Fail(kBadArgument, "The year's " + std::string(profit_or_loss < 0 ? "profit" : "loss") +
                           " of " + Rupees(profit_or_loss) +
                           " needs an account to be carried into: give its id.");

  std::vector<Opening> out;
  for (size_t i = 0; i < chart.accounts.size(); ++i) {
    const Account& a = chart.accounts[i];
    int64_t paise = 0;
    if (!a.IsGroup() && !a.IsProfitAndLoss()) paise = closing[i];
    if (profit && a.id == profit->id) paise += profit_or_loss;
    out.push_back({paise, BalanceOf(paise, a.opening_sign).sign});
  }
  return out;
}

}  // namespace

std::string Books::NewYear(const Variant& cn, int16_t y1, int16_t y2, const std::string& data_path,
                           int16_t profit_account_id) {
  db::IConnection& c = db::ConnectionOf(cn);
  const FiscalYear year{y1, y2};
  const FiscalYear next{AddInt16(y1, 1), AddInt16(y2, 1)};

  const fs::path file = NextYearLocation(c, year, next, data_path);

  // One snapshot of this year for the whole call: the balances carried are those of the very
  // rows copied, whatever is posted meanwhile.
  db::ReadSnapshot snapshot(cn);
  const Chart chart = LoadChart(c, year);
  const std::vector<Opening> openings =
      CarriedForward(chart, SumVouchers(c, year, year.EndDay(), false), profit_account_id);

  db::CreateYearDatabase(file, next.y1, next.y2);  // refuses an existing file or schema
  try {
    Ref<Dispatch> to_object = db::NewConnection();
    const Variant to_cn(to_object);
    db::IConnection& to = db::ConnectionOf(to_cn);
    to.Open(db::ConnectionStringFor(file), "", "", -1);
    {
      db::WriteUnit unit(to);
      for (const char* base : {"ACC_MASTER", "ACC_DETAILS", "ITEMS"})
        CopyRows(c, year.Table(base), to, next.Table(base));

      Statement upd(to, "UPDATE " + next.Table("ACC_MASTER") +
                            " SET AM_OpeningBal = ?, AM_OpeningBalSign = ?, AM_ClosingBal = ?, "
                            "AM_ClosingBalSign = ? WHERE AM_AccId = ?");
      Statement month(to, "INSERT INTO " + next.Table("ACC_BALANCE") + " VALUES (?, ?, ?, ?)");
      const std::vector<std::string> months = next.MonthKeys();
      for (size_t i = 0; i < chart.accounts.size(); ++i) {
        const double amount = ToRupees(std::abs(openings[i].paise));
        upd.Bind(1, amount)
            .Bind(2, openings[i].sign)
            .Bind(3, amount)
            .Bind(4, openings[i].sign)
            .Bind(5, int64_t{chart.accounts[i].id})
            .Run();
        for (const std::string& m : months)
          month.Bind(1, int64_t{chart.accounts[i].id}).Bind(2, m).Bind(3, 0.0).Bind(4, 0.0).Run();
      }
      Statement items(to,
                      "UPDATE " + next.Table("ITEMS") +
                          " SET IM_OpeningBal = coalesce(IM_ClosingBal, 0) WHERE IM_GrpFlag = ?");
      items.Bind(1, std::string_view("I")).Run();

      // The new year must open balanced, as read back from the new file itself.
      const Chart opened = LoadChart(to, next);
      int64_t total = 0;
      for (const Account& a : opened.accounts) total += a.opening;
      if (total != 0)
        Fail(kUnbalanced, "The new year's opening balances do not balance (they differ by " +
                              Rupees(total) + ").");
      unit.Commit();
    }
    to.Close();
  } catch (...) {
    // Made by this call a moment ago (an existing one was refused above): nobody else's.
    db::RemoveYearDatabase(file);
    throw;
  }
  return file.string();
}

}  // namespace orv::books
