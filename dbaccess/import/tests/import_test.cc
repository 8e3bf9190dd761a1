// Importing the fixture's year databases: every row equal to the expected rows, the result read
// through the components by late binding, the password check, and bad input that leaves no year
// database behind.
#include "orv/import/import.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <strings.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

#include "import_support.h"
#include "orv/db/connection.h"
#include "orv/db/schema.h"
#include "orv/registry.h"
#include "test_support.h"

namespace orv::imp {
namespace {

namespace fs = std::filesystem;
using testing::FixtureFolder;
using testing::RaisedBy;
using testing::ScratchFolder;

// The short name and years match the fixture's file name. Tests that leave them unset count on the
// importer taking them from the file name.
ImportOptions OptionsFor(const fs::path& data) {
  ImportOptions o;
  o.data_folder = data;
  o.short_name = "ACME";
  o.years = std::make_pair(int16_t{2008}, int16_t{2009});
  return o;
}

// Owns a read-only engine handle on an imported year database.
struct ReadOnlyDb {
  explicit ReadOnlyDb(const fs::path& file) {
    // Read-only, so the checks cannot change the imported file.
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  }
  ~ReadOnlyDb() { sqlite3_close_v2(db); }
  // Gives -1 when the statement cannot be prepared, for instance for a table that does not exist,
  // or when no row comes back.
  int64_t Count(const std::string& table) {
    sqlite3_stmt* s = nullptr;
    const std::string sql = "SELECT count(*) FROM \"" + table + "\"";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) return -1;
    const int64_t n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
    sqlite3_finalize(s);
    return n;
  }
  sqlite3* db = nullptr;
};

// Compares one stored value with its expected CSV field; returns a description of the
// difference, or "" when equal.
std::string Difference(sqlite3_stmt* s, int i, const testing::CsvField& want) {
  // The comparison rule is chosen in this order: Null, then quoted or DATETIME values as text,
  // then DOUBLE columns bit for bit, then anything else as a whole number. The declared type comes
  // from the table's column definition.
  const int type = sqlite3_column_type(s, i);
  const char* decl = sqlite3_column_decltype(s, i);
  const std::string declared = decl ? decl : "";
  auto text = [&] {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
    return std::string(p ? p : "", size_t(sqlite3_column_bytes(s, i)));
  };
  // A Null is expected only for an empty unquoted CSV field.
  if (!want.value) return type == SQLITE_NULL ? "" : "expected Null, found '" + text() + "'";
  if (type == SQLITE_NULL) return "expected '" + *want.value + "', found Null";
  // rfind(prefix, 0) == 0 is a prefix test. DATETIME columns are stored as text, although their
  // CSV fields are unquoted.
  if (want.quoted || declared.rfind("DATETIME", 0) == 0) {
    if (type != SQLITE_TEXT) return "expected a text, found storage class " + std::to_string(type);
    return text() == *want.value ? "" : "expected '" + *want.value + "', found '" + text() + "'";
  }
  if (declared.rfind("DOUBLE", 0) == 0) {
    const double expected = std::strtod(want.value->c_str(), nullptr);
    const double found = sqlite3_column_double(s, i);
    if (type != SQLITE_FLOAT)
      return "expected a double, found storage class " + std::to_string(type);
    // There is no tolerance, so the stored double must have exactly the bits that strtod gives for
    // the CSV text. Even 0.0 and -0.0 differ.
    return std::memcmp(&expected, &found, sizeof found) == 0
               ? ""
               : "expected the double " + *want.value + ", found " + text();
  }
  if (type != SQLITE_INTEGER)
    return "expected a whole number, found storage class " + std::to_string(type);
  // stoll throws if an unquoted expected field is not a whole number.
  return sqlite3_column_int64(s, i) == std::stoll(*want.value)
             ? ""
             : "expected " + *want.value + ", found " + text();
}

class FixtureImport : public ::testing::TestWithParam<const char*> {};

// Runs once for each file named in the instantiation below.
TEST_P(FixtureImport, EveryRowOfEveryTableEqualsTheExpectedRows) {
  ORV_REQUIRE_FIXTURE();
  ScratchFolder data("orv-import");
  const ImportResult r = ImportYearDatabase(FixtureFolder() / GetParam(), OptionsFor(data.path()));
  EXPECT_EQ(r.target, db::YearDatabaseFile(data.path(), "ACME", 2008, 2009));
  EXPECT_TRUE(r.fixes.empty());
  ASSERT_EQ(r.tables.size(), 10u);
  // A table whose rows were read but not all written fails here, before any values are compared.
  for (const TableResult& t : r.tables) EXPECT_EQ(t.read, t.written) << t.source;

  ReadOnlyDb db(r.target);
  // Row counts of every table, the empty ones included.
  const auto schema = testing::ReadCsv(FixtureFolder() / "expected" / "SCHEMA.csv");
  // In SCHEMA.csv, column 0 holds the table name and column 7 the expected row count, so empty
  // tables are checked too.
  for (const auto& row : schema.rows)
    EXPECT_EQ(db.Count(*row[0].value), std::stoll(*row[7].value)) << *row[0].value;

  int compared = 0;
  // Every other CSV in expected is named after its table. Its header names the columns to select.
  for (const auto& entry : fs::directory_iterator(FixtureFolder() / "expected")) {
    const std::string table = entry.path().stem().string();
    if (table == "SCHEMA") continue;
    const auto csv = testing::ReadCsv(entry.path());
    std::string sql = "SELECT ";
    // A header of AM_AccId,AM_AccName gives SELECT "AM_AccId","AM_AccName" FROM "<table>" ORDER BY
    // rowid, which yields the rows in insertion order.
    for (size_t i = 0; i < csv.header.size(); ++i) sql += (i ? ",\"" : "\"") + csv.header[i] + "\"";
    sql += " FROM \"" + table + "\" ORDER BY rowid";
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db.db, sql.c_str(), -1, &s, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db.db);
    size_t n = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
      // ASSERT stops at a surplus row before csv.rows is indexed past its end.
      ASSERT_LT(n, csv.rows.size()) << table << ": more rows than expected";
      const auto& want = csv.rows[n];
      ASSERT_EQ(want.size(), csv.header.size()) << table << " row " << n + 1;
      for (size_t c = 0; c < want.size(); ++c) {
        const std::string d = Difference(s, int(c), want[c]);
        EXPECT_EQ(d, "") << table << " row " << n + 1 << " column " << csv.header[c];
        ++compared;
      }
      ++n;
    }
    sqlite3_finalize(s);
    // Catches a table that stored fewer rows than its CSV lists.
    EXPECT_EQ(n, csv.rows.size()) << table;
  }
  EXPECT_EQ(compared, 8665);  // every value of the six tables with rows
}

INSTANTIATE_TEST_SUITE_P(BothCopies, FixtureImport,
                         ::testing::Values("ACME_2008_2009.mdb", "ACME_2008_2009.nopass.mdb"));

// The imported year, opened by the company component and read through the account, voucher,
// trade and item components by late binding.
TEST(ImportedYear, ReadsThroughTheComponents) {
  ORV_REQUIRE_FIXTURE();
  ScratchFolder data("orv-import-late");
  ImportYearDatabase(FixtureFolder() / "ACME_2008_2009.mdb", OptionsFor(data.path()));

  std::vector<std::string> shown;
  // The handler collects the messages shown while the company connects.
  Registry::Instance().SetMessageHandler([&](std::string_view t) { shown.emplace_back(t); });
  Ref<Dispatch> company = CreateObject("ORVCompany.clsCompany");
  company->Put("ShortName", Variant("ACME"));
  company->Put("CurrentYear1", Variant(int16_t{2008}));
  company->Put("CurrentYear2", Variant(int16_t{2009}));
  company->Call("ORVConnect", {Variant(data.path().string() + "/")});
  // The handler holds a reference to the local `shown`, so it is removed before that vector goes
  // out of scope.
  Registry::Instance().SetMessageHandler(nullptr);
  EXPECT_EQ(shown.size(), 2u);
  const Variant cn = company->Get("cn");
  // These components' calls take their own arguments first, then the connection and the two years.
  auto with_year = [&](std::vector<Variant> args) {
    args.insert(args.end(), {cn, Variant(int16_t{2008}), Variant(int16_t{2009})});
    return args;
  };

  Ref<Dispatch> account = CreateObject("ORVMasters.clsAccount");
  auto args = with_year({Variant(int16_t{18})});
  account->Call("Read", args);
  EXPECT_EQ(account->Get("AccountName").ToText(), "Śrī Gaṇeśa Stores");
  args = with_year({Variant(int16_t{32767})});
  account->Call("Read", args);
  EXPECT_EQ(account->Get("AccountName").ToText(), "Suspense A/c");
  std::vector<Variant> list = {Variant(int16_t{0}), Variant("L"),        Variant(""),
                               Variant(""),         Variant(int16_t{0}), Variant("AM_AccId")};
  list = with_year(list);
  // One more argument, an empty Variant, follows the year.
  list.emplace_back();
  EXPECT_EQ(account->Call("Get_Accounts_With_Id", list).ToInt16(), 22);

  Ref<Dispatch> row = CreateObject("ORVVouchers.clsVoucher");
  args = with_year({Variant(int16_t{22}), Variant(int16_t{1})});
  row->Call("Read", args);
  // The date keeps its time of day to the second.
  EXPECT_EQ(FormatDate(row->Get("V_Date").ToDate()), "2008-10-27 16:45:30");
  EXPECT_EQ(row->Get("V_Amt").ToDouble(), 10272.0);
  EXPECT_EQ(row->Get("V_Remarks").ToText(), "Diwali counter sale (cash)");
  EXPECT_FALSE(row->Get("V_AccountName").ToText().empty());

  Ref<Dispatch> sale = CreateObject("ORVVchr.Sales");
  args = with_year({Variant(int16_t{22})});
  sale->Call("Read", args);
  EXPECT_EQ(sale->Get("CustomerAmt").ToDouble(), 10272.0);
  EXPECT_EQ(sale->Get("SalesAmt").ToDouble(), 9876.5);
  EXPECT_EQ(sale->Get("VatAmt").ToDouble(), 395.06);

  Ref<Dispatch> receipt = CreateObject("ORVVouchers.clsRcptVoucher");
  args = with_year({Variant(int16_t{9})});
  receipt->Call("Read", args);
  EXPECT_EQ(receipt->Get("V_Remarks").ToText(), "");  // Null narration, read null-tolerantly

  Ref<Dispatch> item = CreateObject("ORVItems.clsItems");
  args = with_year({Variant(int16_t{1004})});
  item->Call("Read", args);
  EXPECT_EQ(item->Get("IM_Remarks").ToText().size(), 3032u);  // the two-page memo, whole
  args = with_year({Variant(int16_t{1001})});
  item->Call("Read", args);
  // Non-Latin text must come through the import unchanged.
  EXPECT_EQ(item->Get("IM_Alias").ToText(), "बनियान");
  EXPECT_EQ(item->Get("ItemName").ToText().empty(), false);
}

TEST(ImportPassword, ADifferentPasswordIsImportedOnlyWhenAskedFor) {
  ORV_REQUIRE_FIXTURE();
  ScratchFolder dir("orv-import-pw");
  auto bytes = testing::ReadBytes(FixtureFolder() / "ACME_2008_2009.mdb");
  // The header now holds a password other than the one stored in the fixture.
  testing::SetHeaderPassword(bytes, "SomethingElse");
  const fs::path file = dir.path() / "ACME_2008_2009.mdb";
  testing::WriteBytes(file, bytes);
  const fs::path data = dir.path() / "data";
  // No short name is set, so the ACME folder checked below comes from the file name.
  ImportOptions o;
  o.data_folder = data;
  const auto e = RaisedBy([&] { ImportYearDatabase(file, o); });
  EXPECT_EQ(e.number, 3031);
  EXPECT_NE(e.description.find("--any-password"), std::string::npos) << e.description;
  // The refused import must not have made the company's folder.
  EXPECT_FALSE(fs::exists(data / "ACME"));
  // The same file imports once any_password is set, and the result carries a single note about the
  // password.
  o.any_password = true;
  const ImportResult r = ImportYearDatabase(file, o);
  EXPECT_TRUE(fs::exists(r.target));
  ASSERT_EQ(r.notes.size(), 1u);
  EXPECT_NE(r.notes[0].find("password"), std::string::npos);
}

// Bad input: a clear error naming the file, and no year database left behind.
TEST(ImportBadInput, IsRefusedAndLeavesNothing) {
  ORV_REQUIRE_FIXTURE();
  ScratchFolder dir("orv-import-bad");
  const auto good = testing::ReadBytes(FixtureFolder() / "ACME_2008_2009.mdb");
  auto write = [&](const std::string& name, std::vector<uint8_t> bytes) {
    const fs::path f = dir.path() / name;
    testing::WriteBytes(f, bytes);
    return f;
  };
  auto jet3 = good;
  // Changing the byte at 0x14 to 0 is expected to be reported as Jet 3. Changing it to 2, with the
  // text written at offset 4, is expected to be reported as .accdb.
  jet3[0x14] = 0;
  auto accdb = good;
  std::memcpy(accdb.data() + 4, "Standard ACE DB", 15);
  accdb[0x14] = 2;
  // A directory named like a year database, for the "a folder" case.
  fs::create_directories(dir.path() / "folder_2008_2009.mdb");

  struct Case {
    const char* what;
    fs::path file;
    std::optional<std::pair<int16_t, int16_t>> years;
    int32_t number;
    const char* message;
  };
  // Plain CSV text saved under a .mdb name.
  const std::string csv = "AM_AccId,AM_AccName\n1,Cash\n";
  const Case cases[] = {
      {"not a database",
       write("ACME_2008_2009.mdb", {csv.begin(), csv.end()}),
       {},
       3343,
       "not a Jet database"},
      {"Jet 3", write("J3_2008_2009.mdb", jet3), {}, 3343, "Jet 3"},
      {"accdb", write("ACE_2008_2009.mdb", accdb), {}, 3343, ".accdb"},
      {"truncated",
       write("CUT_2008_2009.mdb", {good.begin(), good.begin() + 150000}),
       {},
       3343,
       "truncated"},
      {"pages missing",
       write("PG_2008_2009.mdb", {good.begin(), good.begin() + 40 * 4096}),
       {},
       3343,
       "PG_2008_2009.mdb"},
      {"missing column",
       write("COL_2008_2009.mdb", testing::Replaced(good, "AM_Alias", "AM_Alixs", true)),
       {},
       3265,
       "ACC_MASTER_2008_2009 has no column AM_Alias"},
      {"year in the name", write("ACME_2009_2010.mdb", good), {}, 3044, "not 2009_2010"},
      {"year given", write("YR_2008_2009.mdb", good), std::make_pair(int16_t{2007}, int16_t{2008}),
       3044, "not 2007_2008"},
      {"name without years", write("acme.mdb", good), {}, 3001, "--short"},
      {"missing file", dir.path() / "NONE_2008_2009.mdb", {}, 3024, "cannot be read"},
      {"a folder", dir.path() / "folder_2008_2009.mdb", {}, 3024, "folder"},
  };
  for (const Case& c : cases) {
    // Each case has its own data folder, so something left by one case cannot hide or cause
    // another case's failure.
    const fs::path data = dir.path() / ("data-" + std::string(c.what));
    ImportOptions o;
    o.data_folder = data;
    o.years = c.years;
    const auto e = RaisedBy([&] { ImportYearDatabase(c.file, o); });
    EXPECT_EQ(e.number, c.number) << c.what << ": " << e.description;
    EXPECT_NE(e.description.find(c.message), std::string::npos) << c.what << ": " << e.description;
    EXPECT_NE(e.description.find(c.file.filename().string()), std::string::npos) << c.what;
    // The data folder may exist only if it is empty.
    EXPECT_FALSE(fs::exists(data) && !fs::is_empty(data)) << c.what << ": something was left";
  }
}

// Whether a year schema exists on the server: opening one never makes it (3024 when missing).
bool ServerYearExists(const fs::path& year) {
  // Opens the year's connection string. Any error other than 3024 fails the expectation, and only
  // a clean open counts as existing.
  const auto e = RaisedBy([&] {
    Variant cn(db::NewConnection());
    db::ConnectionOf(cn).Open(db::ConnectionStringFor(year), "", "", -1);
  });
  EXPECT_TRUE(e.number == 0 || e.number == 3024) << e.description;
  return e.number == 0;
}

// The year imported onto a PostgreSQL server (the company's schema in the database the URI
// names): every row written and counted there, the schema passing its check; a second import of
// the same year is refused and leaves the first as it was; a file with a column the year's
// tables do not have is refused before any schema is made.
TEST(ImportOnAServer, WritesTheYearIntoItsSchemaAndLeavesNothingOnARefusal) {
  const char* uri = std::getenv("ORV_TEST_PG_URI");
  if (!uri || !*uri) GTEST_SKIP() << "needs a PostgreSQL server: ORV_TEST_PG_URI is not set";
  ORV_REQUIRE_FIXTURE();
  ImportOptions o;
  o.data_folder = uri;
  // The pid in the short name keeps schemas of concurrent runs apart.
  o.short_name = "imp" + std::to_string(::getpid());
  const fs::path target = db::YearDatabaseFile(uri, o.short_name, 2008, 2009);
  db::testing::SchemaDrop drop{target};
  const fs::path source = FixtureFolder() / "ACME_2008_2009.mdb";
  const ImportResult r = ImportYearDatabase(source, o);
  EXPECT_EQ(r.target, target);
  ASSERT_EQ(r.tables.size(), 10u);
  for (const TableResult& t : r.tables) EXPECT_EQ(t.read, t.written) << t.source;
  const db::CheckReport check = db::CheckYearDatabase(target);
  EXPECT_TRUE(check.ok);
  const auto schema = testing::ReadCsv(FixtureFolder() / "expected" / "SCHEMA.csv");
  for (const auto& row : schema.rows) {
    int64_t rows = -1;
    for (const auto& [table, n] : check.row_counts)
      if (strcasecmp(table.c_str(), row[0].value->c_str()) == 0) rows = n;
    EXPECT_EQ(rows, std::stoll(*row[7].value)) << *row[0].value;
  }

  // A second import of the same year is refused with 3204, and the row counts read afterwards must
  // equal the first ones.
  const auto again = RaisedBy([&] { ImportYearDatabase(source, o); });
  EXPECT_EQ(again.number, 3204) << again.description;
  EXPECT_EQ(db::CheckYearDatabase(target).row_counts, check.row_counts);

  ScratchFolder dir("orv-import-server");
  const fs::path odd = dir.path() / "ACME_2008_2009.mdb";
  // The same column rename that the local import accepts and adds (see ImportShape) must be
  // refused on a server with 3001.
  testing::WriteBytes(odd, testing::Replaced(testing::ReadBytes(source), "S_Qty", "S_Qtx", true));
  ImportOptions other = o;
  // Another short name, so the refusal is not the 3204 from the year already imported above.
  other.short_name += "x";
  const fs::path other_target = db::YearDatabaseFile(uri, other.short_name, 2008, 2009);
  db::testing::SchemaDrop drop_other{other_target};
  const auto refused = RaisedBy([&] { ImportYearDatabase(odd, other); });
  EXPECT_EQ(refused.number, 3001) << refused.description;
  EXPECT_NE(refused.description.find("column S_Qtx of table STOCK_2008_2009"), std::string::npos)
      << refused.description;
  EXPECT_FALSE(ServerYearExists(other_target));
}

// A file that cannot be read, imported onto a server: the error names the file and no schema is
// made (the file is read before anything is made).
TEST(ImportBadInput, AnUnreadableFileMakesNoSchemaOnAServer) {
  const char* uri = std::getenv("ORV_TEST_PG_URI");
  if (!uri || !*uri) GTEST_SKIP() << "needs a PostgreSQL server: ORV_TEST_PG_URI is not set";
  ScratchFolder dir("orv-import-server");
  const fs::path file = dir.path() / "ACME_2008_2009.mdb";
  // One page of zeros, which is not a readable database.
  testing::WriteBytes(file, std::vector<uint8_t>(4096, 0));
  ImportOptions server;
  server.data_folder = uri;
  server.short_name = "bad" + std::to_string(::getpid());
  const fs::path target = db::YearDatabaseFile(uri, server.short_name, 2008, 2009);
  db::testing::SchemaDrop drop{target};
  const auto e = RaisedBy([&] { ImportYearDatabase(file, server); });
  EXPECT_NE(e.number, 0);
  // The full path must appear in the message, not only the file name.
  EXPECT_NE(e.description.find(file.string()), std::string::npos) << e.description;
  EXPECT_FALSE(ServerYearExists(target));
}

// Every table's rows as one text, to tell two imports apart.
std::string Dump(const fs::path& file) {
  // Each value is written as its storage class, a colon, its text and a bar, so 1 and '1' differ.
  // A table that cannot be prepared turns the whole dump into "?", which never equals an intact
  // import.
  ReadOnlyDb db(file);
  std::string out;
  for (const db::TableDef& t : db::YearTables()) {
    const std::string sql =
        "SELECT * FROM \"" + std::string(t.base_name) + "_2008_2009\" ORDER BY rowid";
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db.db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) return "?";
    while (sqlite3_step(s) == SQLITE_ROW)
      for (int i = 0; i < sqlite3_column_count(s); ++i) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
        out += std::to_string(sqlite3_column_type(s, i)) + ":" + (p ? p : "") + "|";
      }
    sqlite3_finalize(s);
  }
  return out;
}

// A file with any one page wiped either imports exactly as the whole file does (the page held
// nothing the import reads) or is refused with nothing left behind; it never imports fewer or
// other rows.
TEST(ImportBadInput, AWipedPageNeverGivesADifferentYear) {
  ORV_REQUIRE_FIXTURE();
  ScratchFolder dir("orv-import-wiped");
  const auto good = testing::ReadBytes(FixtureFolder() / "ACME_2008_2009.mdb");
  // The baseline: the intact fixture imported into its own folder.
  const std::string whole = Dump(
      ImportYearDatabase(FixtureFolder() / "ACME_2008_2009.mdb", OptionsFor(dir.path() / "whole"))
          .target);
  int refused = 0;
  // Page 0 is never wiped, and a partial page at the end is ignored. A 409600-byte file gives
  // pages 1 to 99.
  for (size_t page = 1; page < good.size() / 4096; ++page) {
    auto bytes = good;
    std::fill(bytes.begin() + long(page * 4096), bytes.begin() + long((page + 1) * 4096), 0);
    const fs::path file = dir.path() / ("W" + std::to_string(page) + "_2008_2009.mdb");
    testing::WriteBytes(file, bytes);
    const fs::path data = dir.path() / ("data" + std::to_string(page));
    ImportOptions o;
    o.data_folder = data;
    fs::path target;
    // target is set only when the import returns, so it stays empty on a refusal.
    const auto e = RaisedBy([&] { target = ImportYearDatabase(file, o).target; });
    if (e.number != 0) {
      ++refused;
      EXPECT_NE(e.description.find(file.string()), std::string::npos) << e.description;
      EXPECT_FALSE(fs::exists(data) && !fs::is_empty(data)) << "page " << page;
    } else {
      EXPECT_EQ(Dump(target), whole) << "page " << page;
    }
  }
  // At least 31 of the wiped pages must be refused.
  EXPECT_GT(refused, 30);
}

// A table of the year that the schema does not describe comes over as it stands, with its
// columns; a column the schema's table lacks is added to it; a table without the year suffix or
// with another year's is not part of the year and is listed as left out.
TEST(ImportShape, KeepsTablesAndColumnsTheSchemaDoesNotDescribe) {
  ORV_REQUIRE_FIXTURE();
  ScratchFolder dir("orv-import-shape");
  auto bytes = testing::ReadBytes(FixtureFolder() / "ACME_2008_2009.mdb");
  // false: table names are replaced in the catalog's one-byte form. Every replacement has the same
  // length as the text it replaces.
  bytes = testing::Replaced(bytes, "CUSTOMER_ITEM_RATE_2008_2009", "CUSTOMER_ITEM_RATX_2008_2009",
                            false);
  // 2008x2009 no longer carries the year suffix, and 2007_2008 names another year. The notes are
  // expected in this order.
  bytes = testing::Replaced(bytes, "REFERENCE_2008_2009", "REFERENCE_2008x2009", false);
  bytes = testing::Replaced(bytes, "PURCHASES_2008_2009", "PURCHASES_2007_2008", false);
  bytes = testing::Replaced(bytes, "S_Qty", "S_Qtx", true);
  const fs::path file = dir.path() / "ACME_2008_2009.mdb";
  testing::WriteBytes(file, bytes);
  ImportOptions o;
  o.data_folder = dir.path() / "data";
  const ImportResult r = ImportYearDatabase(file, o);
  // The renamed rate table is not listed as left out.
  EXPECT_EQ(r.notes, (std::vector<std::string>{
                         "table REFERENCE_2008x2009 is not a table of the year: not imported",
                         "table PURCHASES_2007_2008 is not a table of the year: not imported"}));

  ReadOnlyDb db(r.target);
  // The renamed rate table held no rows. The schema's own rate table and the reference table are
  // made empty.
  EXPECT_EQ(db.Count("CUSTOMER_ITEM_RATX_2008_2009"), 0);
  EXPECT_EQ(db.Count("CUSTOMER_ITEM_RATE_2008_2009"), 0);  // the schema's own, empty
  EXPECT_EQ(db.Count("REFERENCE_2008_2009"), 0);
  auto columns = [&](const std::string& table) {
    std::string out;
    sqlite3_stmt* s = nullptr;
    const std::string sql = "SELECT name, type FROM pragma_table_info('" + table + "')";
    sqlite3_prepare_v2(db.db, sql.c_str(), -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW)
      out += std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))) + " " +
             reinterpret_cast<const char*>(sqlite3_column_text(s, 1)) + ";";
    sqlite3_finalize(s);
    return out;
  };
  EXPECT_EQ(columns("CUSTOMER_ITEM_RATX_2008_2009"),
            "CIR_AccId SMALLINT;CIR_ItemId SMALLINT;CIR_Rate DOUBLE;");
  EXPECT_NE(columns("STOCK_2008_2009").find("S_Qtx DOUBLE;"), std::string::npos);
  // The renamed column holds the quantities; the schema's S_Qty is left Null.
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db.db, "SELECT S_Qtx, S_Qty FROM STOCK_2008_2009 ORDER BY rowid", -1, &s,
                     nullptr);
  std::vector<double> quantities;
  while (sqlite3_step(s) == SQLITE_ROW) {
    quantities.push_back(sqlite3_column_double(s, 0));
    EXPECT_EQ(sqlite3_column_type(s, 1), SQLITE_NULL);
  }
  sqlite3_finalize(s);
  // These are the fixture's stock quantities, which are expected under the renamed column.
  EXPECT_EQ(quantities, (std::vector<double>{240, 600, 144, 120, -24, 12.5}));
}

TEST(ImportTarget, AnExistingYearDatabaseIsNeverOverwritten) {
  ORV_REQUIRE_FIXTURE();
  ScratchFolder data("orv-import-twice");
  const fs::path source = FixtureFolder() / "ACME_2008_2009.mdb";
  const ImportResult first = ImportYearDatabase(source, OptionsFor(data.path()));
  // The second import goes to the same target and is refused with 3204, leaving the first year
  // database as it was.
  const auto e = RaisedBy([&] { ImportYearDatabase(source, OptionsFor(data.path())); });
  EXPECT_EQ(e.number, 3204);
  EXPECT_NE(e.description.find("already exists"), std::string::npos) << e.description;
  EXPECT_TRUE(db::CheckYearDatabase(first.target).ok);
  ReadOnlyDb db(first.target);
  // The first import's voucher rows are all still there.
  EXPECT_EQ(db.Count("VOUCHERS_2008_2009"), 164);
}

}  // namespace
}  // namespace orv::imp
