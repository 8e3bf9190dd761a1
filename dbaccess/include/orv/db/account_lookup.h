// The account master's name lookup as the voucher components reach it: an account object
// created at run time by its class id through the registry (the voucher components do not link
// the account master), asked by late binding, and released afterwards.
//
// The account master's own clsAccount answers its Get_AccountName with LookupAccountName below,
// and says so by answering kIidAccountNameLookup: for such an object AccountName calls the
// lookup directly, with the same result and errors and without a late-bound call per row. Any
// other object registered under the class id is asked by late binding.
#pragma once

#include <string>

#include "orv/dispatch.h"

namespace orv::db {

// The class id of the account master's clsAccount.
extern const Guid kClsidAccount;
// Answered (with any non-null pointer) by an account object whose Get_AccountName is
// LookupAccountName.
extern const Guid kIidAccountNameLookup;

// Creates one clsAccount for the caller's lookups.
Ref<Dispatch> NewAccountObject();

class TextLookup;

// account.Get_AccountName(id, cn, y1, y2): the account's name, or "" when there is no account.
// `names`, when given, holds the lookup's statement for the caller's next lookups.
std::string AccountName(Dispatch& account, int16_t account_id, const Variant& cn, int16_t y1,
                        int16_t y2, TextLookup* names = nullptr);

// The AM_AccName of the year's account `account_id` ("" when there is no such account; a Null
// name is the invalid-use-of-Null error), read by the keyed select "Select AM_AccName from
// ACC_MASTER_<years> where AM_AccId=<id>".
std::string LookupAccountName(int16_t account_id, const Variant& cn, int16_t y1, int16_t y2);

}  // namespace orv::db
