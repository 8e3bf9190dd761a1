/*
 * Test helpers for the books. The SQL helpers insert master and voucher rows directly. The report
 * helpers call clsBooks late bound and unpack the row objects from each report's output array.
 * Dump renders every year table as text, so a test can compare the whole book before and after a
 * call. LoadLegacyTable parses a CSV file with its own reader and inserts its rows through the raw
 * SQLite handle inside the connection's transaction.
 */
#include "fixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "orv/db/recordset.h"
#include "orv/db/sql.h"
#include "orv/db/sqlite_file.h"
#include "orv/registry.h"

namespace orv::books::testing {
namespace {

// Appends the suffix for the fixture's year kY1–kY2 to a base table name.
std::string Year(const std::string& base) {
  return base + db::YearSuffix(kY1, kY2);
}

// One CSV field: its text and whether it was quoted (an empty unquoted field is Null).
struct Field {
  std::string text;
  bool quoted = false;
};

// Parses CSV text: fields separated by commas, records by LF; a quoted field may hold commas,
// line breaks and doubled quotes.
std::vector<std::vector<Field>> ParseCsv(const std::string& s) {
  // Parsing starts with one record holding one empty field; each comma opens a new field and each
  // LF a new record.
  std::vector<std::vector<Field>> records(1);
  records.back().emplace_back();
  size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    Field& f = records.back().back();
    // A quote anywhere in a field opens quoted text. Text after the closing quote joins the same
    // field, and a quote never closed runs to the end of the input.
    if (c == '"') {
      f.quoted = true;
      ++i;
      while (i < s.size()) {
        if (s[i] == '"') {
          // A doubled quote inside quoted text adds one quote and keeps the quoting open.
          if (i + 1 < s.size() && s[i + 1] == '"') {
            f.text += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        f.text += s[i++];
      }
    } else if (c == ',') {
      records.back().emplace_back();
      ++i;
    } else if (c == '\n') {
      records.emplace_back();
      records.back().emplace_back();
      ++i;
    } else {
      // Any other character joins the field, a CR before an LF included.
      f.text += c;
      ++i;
    }
  }
  // A trailing LF leaves a last record with one empty unquoted field, which is dropped: "a,b\n"
  // yields one record, not two.
  if (records.back().size() == 1 && records.back()[0].text.empty() && !records.back()[0].quoted)
    records.pop_back();
  return records;
}

}  // namespace

void BooksTest::SetUp() {
  YearDatabaseTest::SetUp();
  // When the test is skipped, books_ stays null and no test body should use it.
  if (IsSkipped()) return;  // no server to run on
  books_ = CreateObject("ORVBooks.clsBooks");
}

void BooksTest::AddAccount(int id, const std::string& name, const std::string& flag, int group,
                           const std::string& type, double opening, const std::string& sign) {
  // The level is always 1. The closing balance starts at 0 with the opening sign, ready for
  // Rebuild to overwrite.
  Exec("Insert into " + Year("ACC_MASTER") +
       " (AM_AccId, AM_AccName, AM_GrpFlag, AM_GrpNo, AM_LevelNo, AM_AccType, AM_OpeningBal, "
       "AM_OpeningBalSign, AM_ClosingBal, AM_ClosingBalSign) values (" +
       std::to_string(id) + ", " + db::Quote(name) + ", " + db::Quote(flag) + ", " +
       std::to_string(group) + ", 1, " + db::Quote(type) + ", " + FormatDouble(opening) + ", " +
       db::Quote(sign) + ", 0, " + db::Quote(sign) + ")");
}

void BooksTest::AddRow(int v_id, int entry, int account, const std::string& date, double amount,
                       const std::string& sign, const std::string& type,
                       const std::string& narration) {
  // The voucher number is the type's first letter, a slash and the id: type "Sales" with id 1
  // gives "S/1", and an empty type gives "/1".
  Exec("Insert into " + Year("VOUCHERS") +
       " (V_Id, V_EntryNo, V_AccId, V_Date, V_Amt, V_AmtSign, V_VoucherType, V_StrVchNo, "
       "V_Remarks) values (" +
       std::to_string(v_id) + ", " + std::to_string(entry) + ", " + std::to_string(account) + ", " +
       db::Quote(date) + ", " + FormatDouble(amount) + ", " + db::Quote(sign) + ", " +
       db::Quote(type) + ", " + db::Quote(type.substr(0, 1) + "/" + std::to_string(v_id)) + ", " +
       db::Quote(narration) + ")");
}

void BooksTest::SmallBook() {
  AddAccount(1, "Assets", "G", 0, "Assets");
  AddAccount(2, "Liabilities", "G", 0, "Liabilities", 0, "Cr");
  AddAccount(3, "Income", "G", 0, "Income", 0, "Cr");
  AddAccount(4, "Expenses", "G", 0, "Expenses");
  AddAccount(10, "Cash", "L", 1, "Assets", 1000, "Dr");
  AddAccount(20, "Capital", "L", 2, "Liabilities", 1000, "Cr");
  AddAccount(30, "Sales", "L", 3, "Income", 0, "Cr");
  AddAccount(40, "Rent", "L", 4, "Expenses", 0, "Dr");
  // Each voucher's two entries balance, Dr against Cr for the same amount: 500 for the sale and
  // 200 for the rent.
  AddRow(1, 1, 10, "2008-05-10", 500, "Dr", "Sales", "cash sale");
  AddRow(1, 2, 30, "2008-05-10", 500, "Cr", "Sales", "cash sale");
  AddRow(2, 1, 40, "2008-06-15", 200, "Dr", "Payment", "rent for June");
  AddRow(2, 2, 10, "2008-06-15", 200, "Cr", "Payment", "rent for June");
}

void BooksTest::Rebuild() {
  CallWithYear(*books_, "RebuildBalances", {});
}

namespace {
// A report returns its count, and its array holds that many row objects followed by one Empty
// item: a count of 3 means 4 items, and only the first 3 are returned.
std::vector<Ref<Dispatch>> RowsOf(const Variant& a1, const Variant& count) {
  std::vector<Ref<Dispatch>> rows;
  const auto& items = a1.array().items;
  EXPECT_EQ(items.size(), size_t(count.ToInt32()) + 1);
  EXPECT_TRUE(items.back().IsEmpty());
  for (size_t i = 0; i + 1 < items.size(); ++i) rows.push_back(AsDispatch(items[i]));
  return rows;
}

Variant DateArg(const std::string& text) {
  Date d;
  // Unparsable text is passed through as text, so a test can hand the component a bad date.
  if (!ParseDate(text, &d)) return Variant(text);  // let the component judge it
  return Variant(d);
}
}  // namespace

std::vector<Ref<Dispatch>> BooksTest::TrialBalance(const std::string& as_of) {
  // The trailing empty Variant is the report's output slot; it is read back from args after the
  // call as the row array.
  std::vector<Variant> args = {DateArg(as_of), cn_, Variant(kY1), Variant(kY2), Variant()};
  const Variant n = books_->Call("TrialBalance", args);
  return RowsOf(args[4], n);
}

std::vector<Ref<Dispatch>> BooksTest::Ledger(int account, const std::string& from,
                                             const std::string& to) {
  // The account id goes as a 16-bit integer.
  std::vector<Variant> args = {Variant(int16_t(account)),
                               DateArg(from),
                               DateArg(to),
                               cn_,
                               Variant(kY1),
                               Variant(kY2),
                               Variant()};
  const Variant n = books_->Call("Ledger", args);
  return RowsOf(args[6], n);
}

std::vector<Ref<Dispatch>> BooksTest::DayBook(const std::string& from, const std::string& to) {
  std::vector<Variant> args = {DateArg(from), DateArg(to),  cn_,
                               Variant(kY1),  Variant(kY2), Variant()};
  const Variant n = books_->Call("DayBook", args);
  return RowsOf(args[5], n);
}

Variant BooksTest::NewYear(const std::string& data_path, int profit_account) {
  return books_->Call("NewYear", {cn_, Variant(kY1), Variant(kY2), Variant(data_path),
                                  Variant(int16_t(profit_account))});
}

// Each table gets a bracketed header line, and each row lists its values in rowid order, NULL
// shown as <null> and every value followed by '|'. Any change to a value or to the row order
// therefore shows in the text.
std::string BooksTest::Dump(int16_t y1, int16_t y2) {
  std::string out;
  for (const db::TableDef& t : db::YearTables()) {
    const std::string table = std::string(t.base_name) + db::YearSuffix(y1, y2);
    out += "[" + table + "]\n";
    for (const auto& row : Rows("Select * from " + table + " order by rowid")) {
      for (const Variant& v : row) out += (v.IsNull() ? "<null>" : v.ToText()) + "|";
      out += "\n";
    }
  }
  return out;
}

std::filesystem::path BooksTest::LegacyFolder() {
  // The fixture lives beside the source tree; ORV_LEGACY_FIXTURE points elsewhere (a worktree).
  if (const char* env = std::getenv("ORV_LEGACY_FIXTURE")) return env;
  return ORV_LEGACY_FIXTURE_DIR;
}

void BooksTest::LoadLegacyTable(const std::string& base) {
  const auto path = LegacyFolder() / "expected" / (Year(base) + ".csv");
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << "cannot read " << path;
  std::stringstream text;
  text << in.rdbuf();
  const auto records = ParseCsv(text.str());
  // At least the header and one data record.
  ASSERT_GT(records.size(), 1u);
  std::string columns, marks;
  // The header record names the columns; one '?' is added per column, so three columns give "?, ?,
  // ?".
  for (size_t i = 0; i < records[0].size(); ++i) {
    columns += (i ? ", " : "") + records[0][i].text;
    marks += i ? ", ?" : "?";
  }
  sqlite3* db = orv::db::SqliteHandleOf(*conn_);
  sqlite3_stmt* s = nullptr;
  const std::string sql = "INSERT INTO " + Year(base) + " (" + columns + ") VALUES (" + marks + ")";
  ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  // The rows go in through the connection's own transaction, whose commit writes their
  // audit records (a bare COMMIT on the handle would be refused for lacking them).
  conn_->BeginTrans();
  for (size_t r = 1; r < records.size(); ++r) {
    // Every data record must have as many fields as the header.
    ASSERT_EQ(records[r].size(), records[0].size()) << path << " record " << r;
    for (size_t i = 0; i < records[r].size(); ++i) {
      const Field& f = records[r][i];
      // Numbers go in as text: the columns' affinities make them numbers, as they are stored.
      if (f.text.empty() && !f.quoted)
        sqlite3_bind_null(s, int(i) + 1);
      else
        sqlite3_bind_text(s, int(i) + 1, f.text.c_str(), int(f.text.size()), SQLITE_TRANSIENT);
    }
    ASSERT_EQ(sqlite3_step(s), SQLITE_DONE) << sqlite3_errmsg(db);
    // The reset lets the same prepared insert take the next record's binds.
    sqlite3_reset(s);
  }
  // The statement is finalized before the commit.
  sqlite3_finalize(s);
  conn_->CommitTrans();
}

Variant Prop(const Ref<Dispatch>& row, const char* name) {
  // Reads the named property of a report row through late binding.
  return row->Get(name);
}

}  // namespace orv::books::testing
