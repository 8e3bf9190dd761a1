// What the data-access objects (recordset_object.cc, ado_execute.cc) share inside dbaccess.
#pragma once

#include <string>
#include <string_view>

#include "orv/variant.h"

namespace orv::db {

// The table a source names when it is one name (ACC_MASTER_2008_2009, or [Any Name] between
// brackets); empty for any other text.
std::string SourceTable(std::string_view source);

// The query a recordset's source stands for: a source that is one name (ACC_MASTER_2008_2009,
// or [Any Name] between brackets) is all the rows of that table; any other text is itself.
std::string SourceText(std::string_view source);

// A recordset opened read-only on `text` over the connection object `cn`, as Execute gives it.
Variant OpenQueryRecordset(const Variant& cn, std::string_view text);

}  // namespace orv::db
