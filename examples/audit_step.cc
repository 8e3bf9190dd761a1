// Walkthrough step of the audit trail: names the session's user on the connection, changes an
// account and a voucher through their components, prints the trail of both and verifies the
// whole file (chain and replay).
#include "orv/db/audit.h"
#include "orv/db/connection.h"
#include "orv/db/sql.h"
#include "orv/registry.h"
#include "walkthrough.h"

namespace orv::walkthrough {

void Audit(Context& ctx) {
  Heading("Audit trail");
  const std::filesystem::path file = db::ConnectionOf(ctx.cn).DataLocation();
  AsDispatch(ctx.cn)->Put("AuditUser", Variant("priya (accounts clerk)"));
  std::cout << "the session's user: " << AsDispatch(ctx.cn)->Get("AuditUser").ToText() << "\n";

  Ref<Dispatch> cash = CreateObject("ORVMasters.clsAccount");
  CallWithYear(ctx, *cash, "Read", {Variant(int16_t{11})});
  cash->Put("AccountName", Variant("Cash in Hand"));
  CallWithYear(ctx, *cash, "Save", {Variant("Edit"), Variant(int16_t{11})});
  std::cout << "renamed account 11 to \"Cash in Hand\"\n";

  Ref<Dispatch> receipt = CreateObject("ORVVouchers.clsRcptVoucher");
  CallWithYear(ctx, *receipt, "Read", {Variant(int16_t{201})});
  receipt->Put("V_Remarks", Variant("cheque 004512 against bill S-17 (cleared)"));
  CallWithYear(ctx, *receipt, "Save", {Variant("Edit")});
  std::cout << "changed the narration of receipt 201\n";

  // This session's records of each row: the account's is an update of the changed column; the
  // voucher saves by replacing its rows, so each leg has a delete and an insert, and what changed
  // is the difference between the two.
  const std::string user = AsDispatch(ctx.cn)->Get("AuditUser").ToText();
  auto session_records = [&](const char* table, const char* key) {
    db::AuditFilter f;
    f.table = table;
    f.key = key;
    std::vector<db::AuditRecord> out;
    for (db::AuditRecord& r : db::ListAuditTrail(file, f))
      if (r.session_user == user) out.push_back(std::move(r));
    return out;
  };
  std::cout << "\ntrail of account 11, this session:\n"
            << db::FormatAuditTrail(session_records("ACC_MASTER", "11"), false);
  const auto legs = session_records("VOUCHERS", "201");
  std::cout << "\ntrail of receipt 201, this session: " << legs.size()
            << " records (each leg deleted and inserted anew); what changed:\n";
  for (size_t i = 0; i + 1 < legs.size(); i += 2) {
    const db::AuditRecord &gone = legs[i], &put = legs[i + 1];
    for (size_t c = 0; c < gone.changes.size() && c < put.changes.size(); ++c)
      if (gone.changes[c].old_value != put.changes[c].new_value)
        std::cout << "  #" << gone.seq << "-" << put.seq << " row " << put.row_id << ": "
                  << put.changes[c].column << ": " << gone.changes[c].old_value << " → "
                  << put.changes[c].new_value << "\n";
  }

  const db::AuditVerifyReport r = db::VerifyAuditTrail(file);
  for (const std::string& p : r.problems) std::cout << "problem: " << p << "\n";
  std::cout << "\nverify: " << (r.ok ? "the trail is whole" : "FAILED") << ", " << r.records
            << " records, last hash " << r.head_hash << "\n";
}

}  // namespace orv::walkthrough
