#include "orv/db/schema.h"

#include <fcntl.h>
#include <grp.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/postgres_schema.h"
#include "engine_error.h"
#include "orv/db/audit.h"
#include "orv/db/connection.h"
#include "orv/db/connection_string.h"
#include "orv/db/path.h"
#include "orv/db/sql.h"

namespace orv::db {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kInt = "SMALLINT";
constexpr std::string_view kDbl = "DOUBLE";
constexpr std::string_view kTxt = "TEXT";
constexpr std::string_view kBool = "BOOLEAN";
constexpr std::string_view kDate = "DATETIME";

ColumnDef Col(std::string_view name, std::string_view type) {
  return {name, type};
}
ColumnDef Required(std::string_view name, std::string_view type) {
  return {name, type, true};
}
ColumnDef Flag(std::string_view name) {
  return {name, kBool, true, "0"};
}

std::vector<TableDef> BuildTables() {
  std::vector<TableDef> t;
  t.push_back({"ACC_MASTER",
               {Required("AM_AccId", kInt), Required("AM_AccName", kTxt), Col("AM_Alias", kTxt),
                Col("AM_OpeningBal", kDbl), Col("AM_OpeningBalSign", kTxt), Col("AM_GrpFlag", kTxt),
                Col("AM_GrpNo", kInt), Required("AM_LevelNo", kInt), Required("AM_AccType", kTxt),
                Col("AM_ClosingBal", kDbl), Col("AM_ClosingBalSign", kTxt)},
               {{"AM_AccId"}},
               {{"AM_GrpNo"}}});
  TableDef details{"ACC_DETAILS", {Required("AD_AccId", kInt)}, {{"AD_AccId"}}, {}};
  for (auto name : {"AD_Ct_Person1", "AD_Ct_Person2", "AD_Address", "AD_R_Phone", "AD_S_Phone",
                    "AD_Mobile", "AD_Fax", "AD_Email", "AD_WebPage", "AD_CST_No", "AD_GST_No",
                    "AD_IT_No", "AD_ST_Type", "AD_Purch_Type", "AD_InvoiceType"})
    details.columns.push_back(Col(name, kTxt));
  details.columns.insert(
      details.columns.end(),
      {Col("AD_AgentId", kInt), Col("AD_Transport", kTxt), Flag("AD_UsedInVat"),
       Col("AD_TaxClassId", kInt), Col("AD_TaxTypeId", kInt), Col("AD_TaxPerc", kDbl),
       Col("AD_VatType", kTxt), Col("AD_VatInvType", kInt), Col("AD_ATVatAccId", kInt)});
  for (auto name : {"AD_Extra1", "AD_Extra2", "AD_Extra3", "AD_Extra4", "AD_ECCNo", "AD_Range",
                    "AD_Div", "AD_Comm", "AD_FormType", "AD_PymtDays"})
    details.columns.push_back(Col(name, kTxt));
  details.columns.insert(
      details.columns.end(),
      {Col("AD_Limit", kDbl), Col("AD_Area", kTxt), Col("AD_State", kTxt), Col("AD_Pincode", kTxt),
       Col("AD_PrintAddress", kTxt), Flag("AD_BillwiseReceipt"), Flag("AD_InterestCalc"),
       Col("AD_Interest_Rate", kDbl), Flag("AD_TDS"), Col("AD_TDS_Perc", kDbl)});
  for (auto name :
       {"AD_TDS_Type", "AD_Extra11", "AD_Extra12", "AD_Extra13", "AD_Extra14", "AD_Extra15"})
    details.columns.push_back(Col(name, kTxt));
  t.push_back(std::move(details));
  // Rows are inserted without column names: the column order is part of the contract. The
  // (account, month) index is not unique: an edit that gives an account a new id leaves the old
  // id's twelve months behind, and a new account of the old id adds twelve more beside them
  // (its delete then removes all of them).
  t.push_back({"ACC_BALANCE",
               {Required("AB_AccId", kInt), Required("AB_Month", kTxt), Col("AB_Dr", kDbl),
                Col("AB_Cr", kDbl)},
               {},
               {{"AB_AccId", "AB_Month"}}});
  t.push_back(
      {"ITEMS",
       {Required("IM_ItemId", kInt), Required("IM_ItemName", kTxt), Col("IM_Alias", kTxt),
        Col("IM_GrpFlag", kTxt),     Col("IM_GrpNo", kInt),         Col("IM_GrpLevel", kInt),
        Col("IM_OpeningBal", kDbl),  Col("IM_ClosingBal", kDbl),    Col("IM_UnitId", kInt),
        Col("IM_Unit", kTxt),        Col("IM_ItemRate", kDbl),      Col("IM_MRP", kDbl),
        Col("IM_ReOrder", kDbl),     Col("IM_CSTPerc", kDbl),       Col("IM_HSNCode", kTxt),
        Col("IM_VATPerc", kDbl),     Col("IM_Remarks", kTxt),       Col("IM_ItemPurchRate", kDbl),
        Col("IM_Extra2", kTxt),      Col("IM_Extra3", kTxt),        Col("IM_BrandId", kDbl),
        Col("IM_ColorId", kDbl),     Col("IM_SizeId", kDbl),        Col("IM_StyleId", kDbl),
        Col("IM_Packing", kTxt),     Col("IM_ImagePath", kTxt),     Col("IM_CutAverage", kTxt)},
       {{"IM_ItemId"}},
       {{"IM_GrpFlag"}}});
  t.push_back({"VOUCHERS",
               {Required("V_Id", kInt),      Col("V_AccId", kInt),
                Col("V_Date", kDate),        Col("V_Amt", kDbl),
                Col("V_AmtSign", kTxt),      Col("V_VoucherType", kTxt),
                Required("V_EntryNo", kInt), Col("V_Remarks", kTxt),
                Col("V_PVoucherNo", kInt),   Col("V_PVoucherType", kTxt),
                Col("V_VchPrefix", kTxt),    Col("V_VchPrefix2", kTxt),
                Col("V_VchSuffix", kTxt),    Col("V_VchSuffix2", kTxt),
                Col("V_VchNo", kInt),        Col("V_StrVchNo", kTxt),
                Col("V_VchType1", kTxt),     Col("V_VchType2", kTxt),
                Col("V_VchType3", kTxt),     Flag("V_VchFlag"),
                Flag("V_Cleared"),           Flag("V_Audit"),
                Col("V_Extra1", kTxt),       Col("V_Extra2", kTxt),
                Col("V_Extra3", kTxt),       Col("V_Extra4", kTxt),
                Col("V_Extra5", kTxt)},
               {{"V_Id", "V_EntryNo"}},
               {{"V_AccId"}}});
  t.push_back({"VOUCHER_DETAILS",
               {Col("VD_Id", kInt), Col("VD_EntryNo", kInt), Col("VD_ItemId", kInt),
                Col("VD_Qty", kDbl), Col("VD_Rate", kDbl)},
               {},
               {}});
  t.push_back({"PURCHASES",
               {Col("P_Id", kInt), Col("P_Date", kDate), Col("P_BillNo", kTxt), Col("P_Amt", kDbl)},
               {},
               {}});
  t.push_back({"CUSTOMER_ITEM_RATE",
               {Col("CIR_AccId", kInt), Col("CIR_ItemId", kInt), Col("CIR_Rate", kDbl)},
               {},
               {}});
  t.push_back({"REFERENCE", {Col("R_Id", kInt), Col("R_Name", kTxt), Flag("R_Active")}, {}, {}});
  t.push_back(
      {"STOCK",
       {Col("S_AcctId", kInt), Col("S_ItemId", kInt), Col("S_Qty", kDbl), Col("S_Date", kDate)},
       {},
       {{"S_AcctId"}}});
  return t;
}

std::string CreateTableSql(const TableDef& t, const std::string& suffix) {
  std::string sql = "CREATE TABLE \"" + std::string(t.base_name) + suffix + "\" (";
  for (size_t i = 0; i < t.columns.size(); ++i) {
    const ColumnDef& c = t.columns[i];
    if (i) sql += ", ";
    sql += "\"" + std::string(c.name) + "\" " + std::string(c.sql_type);
    if (c.sql_type == kTxt) sql += " COLLATE NOCASE";
    if (c.not_null) sql += " NOT NULL";
    if (!c.default_value.empty()) sql += " DEFAULT " + std::string(c.default_value);
  }
  return sql + ")";
}

std::string IndexSql(const TableDef& t, const std::string& suffix,
                     const std::vector<std::string_view>& cols, bool unique, int n) {
  const std::string table = std::string(t.base_name) + suffix;
  std::string sql = std::string(unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") + "\"" + table +
                    (unique ? "_key" : "_ix") + std::to_string(n) + "\" ON \"" + table + "\" (";
  for (size_t i = 0; i < cols.size(); ++i) sql += (i ? ", \"" : "\"") + std::string(cols[i]) + "\"";
  return sql + ")";
}

void Exec(sqlite3* db, const std::string& sql) {
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
    ThrowEngineError(db, sql);
}

// Reads one text from ORV_DATABASE; empty when missing.
std::string Meta(sqlite3* db, const char* key) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT value FROM ORV_DATABASE WHERE key=?", -1, &raw, nullptr) !=
      SQLITE_OK)
    return {};
  StmtPtr s(raw);
  sqlite3_bind_text(s.get(), 1, key, -1, SQLITE_STATIC);
  if (sqlite3_step(s.get()) != SQLITE_ROW) return {};
  const auto* v = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
  return v ? v : "";
}

// An index of a table: its name, whether it is unique, and its columns in order.
struct IndexShape {
  std::string name;
  bool unique;
  std::vector<std::string> columns;
};

std::vector<IndexShape> IndexesOf(sqlite3* db, const std::string& table, std::string* error) {
  std::vector<IndexShape> out;
  // One row per index: its name, its uniqueness and its columns joined by a unit separator.
  sqlite3_stmt* raw_names = nullptr;
  constexpr const char* kNames =
      "SELECT il.name, il.\"unique\", (SELECT group_concat(name, char(31)) FROM (SELECT name "
      "FROM pragma_index_info(il.name) ORDER BY seqno)) FROM pragma_index_list(?1) il";
  if (sqlite3_prepare_v2(db, kNames, -1, &raw_names, nullptr) != SQLITE_OK) {
    *error = sqlite3_errmsg(db);
    return out;
  }
  StmtPtr names(raw_names);
  sqlite3_bind_text(names.get(), 1, table.c_str(), -1, SQLITE_TRANSIENT);
  int rc;
  while ((rc = sqlite3_step(names.get())) == SQLITE_ROW) {
    const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(names.get(), 0));
    IndexShape shape{name ? name : "", sqlite3_column_int(names.get(), 1) != 0, {}};
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(names.get(), 2));
    std::string_view rest = text ? text : "";
    while (!rest.empty()) {
      const size_t cut = std::min(rest.find('\x1f'), rest.size());
      shape.columns.emplace_back(rest.substr(0, cut));
      rest.remove_prefix(std::min(cut + 1, rest.size()));
    }
    out.push_back(std::move(shape));
  }
  if (rc != SQLITE_DONE) *error = sqlite3_errmsg(db);
  return out;
}

// True when `have` starts with `want` (names without regard to case); `exactly` also asks for no
// further columns.
bool Covers(const std::vector<std::string>& have, const std::vector<std::string_view>& want,
            bool exactly) {
  if (have.size() < want.size() || (exactly && have.size() != want.size())) return false;
  for (size_t i = 0; i < want.size(); ++i)
    if (strcasecmp(have[i].c_str(), std::string(want[i]).c_str()) != 0) return false;
  return true;
}

}  // namespace

void UpgradeYearDatabase(sqlite3* db) {
  // Every open for writing asks, so the question costs one look at the schema table: a unique
  // index on the year's month table, if any (the names and columns are checked below).
  {
    constexpr const char* kAny =
        "SELECT 1 FROM sqlite_master WHERE type='index' AND tbl_name LIKE 'ACC\\_BALANCE\\_%' "
        "ESCAPE '\\' AND sql LIKE 'CREATE%UNIQUE%'";
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, kAny, -1, &raw, nullptr) != SQLITE_OK) ThrowEngineError(db, kAny);
    StmtPtr any(raw);
    const int rc = sqlite3_step(any.get());
    if (rc == SQLITE_DONE) return;
    if (rc != SQLITE_ROW) ThrowEngineError(db, kAny);
  }
  const std::string y1 = Meta(db, "year1"), y2 = Meta(db, "year2");
  if (y1.empty() || y2.empty()) return;
  const std::string suffix = "_" + y1 + "_" + y2;
  for (const TableDef& t : YearTables()) {
    if (t.base_name != "ACC_BALANCE") continue;
    const std::string table = std::string(t.base_name) + suffix;
    const std::vector<std::string_view>& months = t.indexes.at(0);
    std::string error;
    const std::vector<IndexShape> indexes = IndexesOf(db, table, &error);
    if (!error.empty()) ThrowDb(err::kDatabaseError, error + " [" + table + "]");
    std::vector<std::string> stale;
    bool plain = false;
    for (const IndexShape& ix : indexes) {
      if (!Covers(ix.columns, months, true)) continue;
      if (ix.unique)
        stale.push_back(ix.name);
      else
        plain = true;
    }
    if (stale.empty()) return;
    Exec(db, "BEGIN IMMEDIATE");
    try {
      for (const std::string& name : stale) Exec(db, "DROP INDEX " + QuoteName(name));
      if (!plain) Exec(db, IndexSql(t, suffix, months, false, 1));
      Exec(db, "COMMIT");
    } catch (...) {
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }
}

const std::vector<TableDef>& YearTables() {
  static const std::vector<TableDef> tables = BuildTables();
  return tables;
}

fs::path YearDatabaseFile(const fs::path& folder, std::string_view short_name, int16_t y1,
                          int16_t y2) {
  // A server's database holds each company's years as schemas: "<uri>#acme_2008_2009".
  if (pg::IsPostgresUri(folder.native()))
    return pg::JoinYearLocation(folder.native(), pg::YearSchemaName(short_name, y1, y2));
  return folder / std::string(short_name) / (std::string(short_name) + YearSuffix(y1, y2) + ".mdb");
}

std::string ConnectionStringFor(const fs::path& file) {
  return ConnectionStringFor(std::string_view(file.string()));
}

namespace {

constexpr mode_t kSharedFolderMode = S_ISGID | 0770;
constexpr mode_t kSharedFileMode = 0660;

[[noreturn]] void ThrowCannotShare(const fs::path& path, uint32_t gid, int error) {
  ThrowDb(3051, "Cannot give " + path.string() + " to group " + std::to_string(gid) + ": " +
                    std::strerror(error) +
                    (error == EPERM ? " (the group must be one of the caller's groups)" : ""));
}

void ShareFolder(const fs::path& folder, uint32_t gid) {
  // A folder shared already is left as it is: another member of the group may add a year to it
  // without owning it.
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0 && st.st_gid == gid &&
      (st.st_mode & 07777) == kSharedFolderMode)
    return;
  if (::chown(folder.c_str(), uid_t(-1), gid_t(gid)) != 0) ThrowCannotShare(folder, gid, errno);
  if (::chmod(folder.c_str(), kSharedFolderMode) != 0) ThrowCannotShare(folder, gid, errno);
}

}  // namespace

uint32_t GroupIdOf(std::string_view name) {
  const std::string text(name);
  std::vector<char> buffer(16384);
  struct group entry {};
  struct group* found = nullptr;
  if (!text.empty() &&
      ::getgrnam_r(text.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
    return found->gr_gid;
  // A number names a group only when the system knows it.
  char* end = nullptr;
  errno = 0;
  const unsigned long number = std::strtoul(text.c_str(), &end, 10);
  if (!text.empty() && *end == '\0' && errno == 0 && number < 0xffffffffUL &&
      ::getgrgid_r(gid_t(number), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
    return found->gr_gid;
  ThrowDb(err::kInvalidArgument, "There is no group '" + text + "' on this system.");
}

void ShareWithGroup(const fs::path& file, uint32_t gid) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) ThrowDb(3024, "Could not find file '" + file.string() + "'.");
  ShareFolder(file.has_parent_path() ? file.parent_path() : fs::path("."), gid);
  for (const std::string& path : {file.string(), file.string() + "-wal", file.string() + "-shm"}) {
    if (path != file.string() && !fs::exists(path, ec)) continue;
    if (::chown(path.c_str(), uid_t(-1), gid_t(gid)) != 0 ||
        ::chmod(path.c_str(), kSharedFileMode) != 0)
      ThrowCannotShare(path, gid, errno);
  }
}

void RemoveYearDatabase(const fs::path& file) noexcept {
  try {
    if (pg::IsPostgresUri(file.native())) {
      pg::DropYearSchema(pg::SplitYearLocation(file.native()));
      return;
    }
    std::error_code ec;
    for (const char* tail : {"", "-wal", "-shm"}) fs::remove(file.string() + tail, ec);
  } catch (...) {
  }
}

void CreateYearDatabase(const fs::path& file, int16_t y1, int16_t y2,
                        std::optional<uint32_t> group) {
  if (pg::IsPostgresUri(file.native())) {
    // The server's roles decide who may use a schema; a file group means nothing there.
    if (group)
      ThrowDb(err::kInvalidArgument,
              "A year database on a PostgreSQL server is shared through the server's roles, not "
              "a group of this system.");
    pg::CreateYearSchema(pg::SplitYearLocation(file.native()), y1, y2);
    return;
  }
  std::error_code ec;
  if (fs::exists(file, ec)) ThrowDb(3204, "Database already exists: " + file.string());
  // A file whose name differs only in letter case is the same database to a front-end that
  // finds files as Windows does: refuse it rather than make a near-twin beside it.
  if (const fs::path other = ResolveWindowsPath(file.string()); fs::exists(other, ec))
    ThrowDb(3204, "Database already exists: " + other.string() + " (as " + file.string() + ")");
  if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
  if (ec)
    ThrowDb(3044, "'" + file.parent_path().string() + "' is not a valid path: " + ec.message());
  if (group) ShareFolder(file.has_parent_path() ? file.parent_path() : fs::path("."), *group);
  // Create the file exclusively with owner-only permissions before the engine opens it; a shared
  // one then gets its group and mode, which the engine's side files copy.
  const int fd = ::open(file.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) ThrowDb(3204, "Cannot create " + file.string() + ": " + std::strerror(errno));
  if (group &&
      (::fchown(fd, uid_t(-1), gid_t(*group)) != 0 || ::fchmod(fd, kSharedFileMode) != 0)) {
    const int error = errno;
    ::close(fd);
    fs::remove(file, ec);
    ThrowCannotShare(file, *group, error);
  }
  ::close(fd);
  try {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    DbPtr db(raw);
    if (rc != SQLITE_OK) ThrowEngineError(db.get(), file.string());
    Exec(db.get(), "PRAGMA journal_mode=WAL");
    AuditRecorder recorder;
    recorder.Attach(db.get());
    Exec(db.get(), "BEGIN");
    Exec(db.get(), "CREATE TABLE ORV_DATABASE (key TEXT PRIMARY KEY, value TEXT)");
    const std::string suffix = YearSuffix(y1, y2);
    for (const TableDef& t : YearTables()) {
      Exec(db.get(), CreateTableSql(t, suffix));
      int n = 0;
      for (const auto& u : t.unique) Exec(db.get(), IndexSql(t, suffix, u, true, ++n));
      for (const auto& ix : t.indexes) Exec(db.get(), IndexSql(t, suffix, ix, false, ++n));
    }
    // The trail comes before the first row, so that the description's rows are its first
    // records.
    CreateAuditTrail(db.get());
    Exec(db.get(), "INSERT INTO ORV_DATABASE VALUES ('format','orv-year-database 1'), ('year1'," +
                       Quote(std::to_string(y1)) + "), ('year2'," + Quote(std::to_string(y2)) +
                       "), ('password'," + Quote(PasswordCheck(kDatabasePassword)) + ")");
    recorder.WriteRecords();
    Exec(db.get(), "COMMIT");
  } catch (...) {
    fs::remove(file, ec);
    fs::remove(file.string() + "-wal", ec);
    fs::remove(file.string() + "-shm", ec);
    throw;
  }
}

namespace {

std::string ColumnList(const std::vector<std::string_view>& cols) {
  std::string out = "(";
  for (size_t i = 0; i < cols.size(); ++i) out += (i ? ", " : "") + std::string(cols[i]);
  return out + ")";
}

// The years a file's name gives ("ACME_2008_2009.mdb": 2008 and 2009), when it has that form.
bool YearsOfName(const fs::path& file, std::string* y1, std::string* y2) {
  const std::string stem = file.stem().string();
  const auto number_before = [&](size_t end, size_t* start) {
    size_t b = end;
    while (b > 0 && stem[b - 1] >= '0' && stem[b - 1] <= '9') --b;
    if (b == end) return false;
    if (b > 0 && stem[b - 1] == '-') --b;
    *start = b;
    return b > 0 && stem[b - 1] == '_';
  };
  size_t b2 = 0, b1 = 0;
  if (!number_before(stem.size(), &b2) || !number_before(b2 - 1, &b1)) return false;
  *y1 = stem.substr(b1, b2 - 1 - b1);
  *y2 = stem.substr(b2);
  return true;
}

// A file URI for the engine: every byte that is not plainly safe is percent-encoded.
std::string FileUri(const fs::path& file, std::string_view query) {
  std::string uri = "file:";
  const std::string path = fs::absolute(file).string();
  for (unsigned char c : path) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
        c == '.' || c == '_' || c == '-') {
      uri += char(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      uri += buf;
    }
  }
  return uri + "?" + std::string(query);
}

// The trail of a file made before it begins when the file was brought under it; when that is
// after the year's first voucher, the changes before it are not on the trail, which the years of
// keeping the law asks for will show. A file created with the trail is on it from its first row
// (a voucher dated earlier was entered later, and recorded). Empty when there is nothing to say.
std::string LateTrail(sqlite3* db, const std::string& suffix) {
  if (!HasAuditTrail(db)) return {};
  const std::string sql =
      "SELECT substr(a.at, 1, 10), (SELECT min(substr(V_Date, 1, 10)) FROM \"VOUCHERS" + suffix +
      "\" WHERE V_Date IS NOT NULL) FROM ORV_AUDIT a WHERE a.seq = 1 AND a.action = 'S' AND "
      "a.new LIKE '%brought under the trail%'";
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) return {};
  StmtPtr stmt(s);
  if (sqlite3_step(stmt.get()) != SQLITE_ROW || sqlite3_column_type(stmt.get(), 1) == SQLITE_NULL)
    return {};
  const std::string begins = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
  const std::string first = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 1));
  if (first >= begins) return {};
  return "the audit trail begins on " + begins +
         ", when the file was brought under it, after its first voucher (" + first +
         "): changes made before then are not on the trail";
}

}  // namespace

CheckReport CheckYearDatabase(const fs::path& file) {
  if (pg::IsPostgresUri(file.native()))
    return pg::CheckYearSchema(pg::SplitYearLocation(file.native()));
  CheckReport report;
  auto problem = [&](std::string p) {
    report.ok = false;
    report.problems.push_back(std::move(p));
  };
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) {
    problem("no such file: " + file.string());
    return report;
  }
  // Read-only, and leaving nothing behind: a file that no connection has open has no write-ahead
  // log, and everything it holds is in the file itself, which is then read as immutable (the
  // engine makes no -wal or -shm file beside it). A file with a log is in use, or was left by a
  // crash with transactions in the log: it is read through the log, whose files are already there.
  const fs::path wal = file.string() + "-wal";
  const bool in_use = fs::exists(wal, ec);
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(FileUri(file, in_use ? "mode=ro" : "mode=ro&immutable=1").c_str(),
                                 &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
  DbPtr db(raw);
  if (rc != SQLITE_OK) {
    problem(std::string("cannot open: ") + sqlite3_errmsg(db.get()));
    return report;
  }
  sqlite3_busy_timeout(db.get(), LockWaitMilliseconds());
  {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db.get(), "PRAGMA integrity_check", -1, &s, nullptr) != SQLITE_OK) {
      problem(std::string("integrity check failed: ") + sqlite3_errmsg(db.get()));
      return report;
    }
    StmtPtr stmt(s);
    int step;
    while ((step = sqlite3_step(stmt.get())) == SQLITE_ROW) {
      const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
      if (t && std::string_view(t) != "ok") problem(std::string("integrity: ") + t);
    }
    if (step != SQLITE_DONE) {
      problem(std::string("integrity check failed: ") + sqlite3_errmsg(db.get()));
      return report;
    }
  }
  const std::string y1 = Meta(db.get(), "year1"), y2 = Meta(db.get(), "year2");
  const std::string password = Meta(db.get(), "password");
  if (y1.empty() || y2.empty() || password.empty()) {
    problem("not a year database (its description table is missing or incomplete)");
    return report;
  }
  // The check value of the database password: a file whose value differs is refused by every
  // open ("Not a valid password.").
  if (password != PasswordCheck(kDatabasePassword))
    problem(
        "the check value of the database password is not the one the components use: "
        "every open refuses the file as having a wrong password (3031)");
  // The company opens a year's file by its name: one holding another year (a file renamed or
  // copied over) would be opened for a year whose tables it does not have.
  std::string name_y1, name_y2;
  if (YearsOfName(file, &name_y1, &name_y2) && (name_y1 != y1 || name_y2 != y2))
    problem("the file is named for the year " + name_y1 + "-" + name_y2 + " but holds the year " +
            y1 + "-" + y2);
  for (std::string& p : AuditTrailProblems(db.get())) problem(std::move(p));
  const std::string suffix = "_" + y1 + "_" + y2;
  if (std::string w = LateTrail(db.get(), suffix); !w.empty()) report.warnings.push_back(w);
  for (const TableDef& t : YearTables()) {
    const std::string table = std::string(t.base_name) + suffix;
    sqlite3_stmt* s = nullptr;
    const std::string info = "SELECT name FROM pragma_table_info(" + Quote(table) + ")";
    if (sqlite3_prepare_v2(db.get(), info.c_str(), -1, &s, nullptr) != SQLITE_OK) {
      problem(std::string("cannot read the columns of ") + table + ": " + sqlite3_errmsg(db.get()));
      continue;
    }
    StmtPtr stmt(s);
    std::vector<std::string> have;
    while (sqlite3_step(stmt.get()) == SQLITE_ROW)
      have.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0)));
    if (have.empty()) {
      problem("missing table " + table);
      continue;
    }
    for (const ColumnDef& c : t.columns) {
      bool found = false;
      for (const std::string& h : have)
        if (strcasecmp(h.c_str(), std::string(c.name).c_str()) == 0) found = true;
      if (!found) problem("missing column " + table + "." + std::string(c.name));
    }
    // The keys that refuse a duplicate, and the indexes every keyed statement finds its row by.
    // An index that is unique where only an index is asked for is accepted (files made before
    // the month index became non-unique have one until their next open for writing).
    std::string error;
    const std::vector<IndexShape> indexes = IndexesOf(db.get(), table, &error);
    if (!error.empty()) problem("cannot read the indexes of " + table + ": " + error);
    for (const auto& key : t.unique) {
      bool found = false;
      for (const IndexShape& ix : indexes)
        found = found || (ix.unique && Covers(ix.columns, key, true));
      if (!found) problem("missing unique key " + table + " " + ColumnList(key));
    }
    for (const auto& cols : t.indexes) {
      bool found = false;
      for (const IndexShape& ix : indexes) found = found || Covers(ix.columns, cols, false);
      if (!found) problem("missing index " + table + " " + ColumnList(cols));
    }
    const std::string count = "SELECT count(*) FROM \"" + table + "\"";
    if (sqlite3_prepare_v2(db.get(), count.c_str(), -1, &s, nullptr) == SQLITE_OK) {
      StmtPtr c(s);
      if (sqlite3_step(c.get()) == SQLITE_ROW)
        report.row_counts.emplace_back(table, sqlite3_column_int64(c.get(), 0));
      else
        problem("cannot count " + table + ": " + sqlite3_errmsg(db.get()));
    } else {
      problem("cannot count " + table + ": " + sqlite3_errmsg(db.get()));
    }
  }
  db.reset();
  // Read as immutable, the file must not have changed under the check: a writer that opened it
  // meanwhile has made a log.
  if (!in_use && fs::exists(wal, ec))
    problem("the file was opened for writing while it was checked; check it again");
  return report;
}

}  // namespace orv::db
