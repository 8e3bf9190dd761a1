/*
 * Finds the name of an account in a fiscal year's database. When the account object answers to the
 * name-lookup interface, the name is read straight from the year's ACC_MASTER table by a keyed
 * text lookup. Otherwise the object's own Get_AccountName method is invoked late-bound.
 */
#include "orv/db/account_lookup.h"

#include "orv/db/record.h"
#include "orv/db/sql.h"
#include "orv/registry.h"

namespace orv::db {

const Guid kClsidAccount = Guid::FromLiteral("{0C3559DC-5C85-438E-A03B-893719458854}");
const Guid kIidAccountNameLookup = Guid::FromLiteral("{5E0B7A41-2C9D-4F83-A6E1-9D42B7C3F018}");

Ref<Dispatch> NewAccountObject() {
  return CreateObject(kClsidAccount);
}

std::string AccountName(Dispatch& account, int16_t account_id, const Variant& cn, int16_t y1,
                        int16_t y2, TextLookup* names) {
  if (account.QueryInterface(kIidAccountNameLookup)) {
    if (!names) return LookupAccountName(account_id, cn, y1, y2);
    // A caller's TextLookup keeps one statement of the connection across several names, such as
    // the legs of one voucher.
    return names->Find(cn, "Select AM_AccName from ACC_MASTER" + YearSuffix(y1, y2),
                       {"AM_AccId", account_id});
  }
  // Get_AccountName's dispatch id is fixed by the account master's interface.
  constexpr DispId kGetAccountName = 0x60030012;
  // The arguments go in the method's order: account id, connection, then the two years.
  Variant args[] = {Variant(account_id), cn, Variant(y1), Variant(y2)};
  return account.Invoke(kGetAccountName, kMethod, args).ToText();
}

std::string LookupAccountName(int16_t account_id, const Variant& cn, int16_t y1, int16_t y2) {
  return LookupText(cn, "Select AM_AccName from ACC_MASTER" + YearSuffix(y1, y2),
                    {"AM_AccId", account_id});
}

}  // namespace orv::db
