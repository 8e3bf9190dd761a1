#include "orv/db/account_lookup.h"

#include "orv/db/connection.h"
#include "orv/db/read_mode.h"
#include "orv/db/record.h"
#include "orv/db/recordset.h"
#include "orv/db/sql.h"
#include "orv/registry.h"

namespace orv::db {

const Guid kClsidAccount = Guid::FromLiteral("{0C3559DC-5C85-438E-A03B-893719458854}");
const Guid kIidAccountNameLookup = Guid::FromLiteral("{5E0B7A41-2C9D-4F83-A6E1-9D42B7C3F018}");

Ref<Dispatch> NewAccountObject() {
  return CreateObject(kClsidAccount);
}

std::string AccountName(Dispatch& account, int16_t account_id, const Variant& cn, int16_t y1,
                        int16_t y2) {
  if (account.QueryInterface(kIidAccountNameLookup))
    return LookupAccountName(account_id, cn, y1, y2);
  // Get_AccountName's dispatch id is fixed by the account master's interface.
  constexpr DispId kGetAccountName = 0x60030012;
  Variant args[] = {Variant(account_id), cn, Variant(y1), Variant(y2)};
  return account.Invoke(kGetAccountName, kMethod, args).ToText();
}

namespace {

// The name read through a recordset: "" for no row, the strict conversion of its value.
std::string ReadByRecordset(int16_t account_id, const Variant& cn, const std::string& head) {
  Recordset rs;
  const KeyValue key[] = {{"AM_AccId", account_id}};
  OpenByKey(rs, cn, head, key);
  if (rs.Eof()) return {};
  return ReadAs(rs.FieldValue(0), ReadMode::kStrict, VarType::Text).text();
}

}  // namespace

std::string LookupAccountName(int16_t account_id, const Variant& cn, int16_t y1, int16_t y2) {
  const std::string head = "Select AM_AccName from ACC_MASTER" + YearSuffix(y1, y2);
  // The common case straight from the engine: the connection's kept statement, one step, and a
  // name stored as text taken as it is.
  {
    IConnection& c = ConnectionOf(cn);
    sqlite3_stmt* s = nullptr;
    try {
      s = c.AcquireStatement(head + " where AM_AccId=?");
    } catch (const AutomationError&) {
      return ReadByRecordset(account_id, cn, head);  // which reports the error of the text
    }
    struct Release {
      IConnection& c;
      sqlite3_stmt* s;
      ~Release() { c.ReleaseStatement(s); }
    } release{c, s};
    sqlite3_bind_int(s, 1, account_id);
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_DONE) return {};
    if (rc == SQLITE_ROW && sqlite3_column_type(s, 0) == SQLITE_TEXT) {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
      return std::string(p, size_t(sqlite3_column_bytes(s, 0)));
    }
  }
  // Anything else (a Null or a number stored as the name, an engine error) goes through the
  // recordset, which converts or reports it as every read does.
  return ReadByRecordset(account_id, cn, head);
}

}  // namespace orv::db
