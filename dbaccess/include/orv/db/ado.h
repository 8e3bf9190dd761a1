// The data-access objects front-ends of the original create and hold: the connection's
// Execute, the recordset and the command, reached by late binding (the ADODB ProgIDs, see
// adodb/).
//
// A front-end's text is never trusted as the components' own: a query runs as a caller's list
// query does (Recordset::OpenCallerQuery: the dialect's translation, reads of the year's tables
// only, query_only, the connection's CommandTimeout, at most 32,767 rows); any other statement
// may insert, update and delete rows of the year's ten tables and do nothing else (no schema
// change, pragma, attach, transaction control or other table, the audit trail's log least of
// all), runs as one write unit (a transaction of its own, or a savepoint inside the caller's
// BeginTrans) and is recorded by the audit trail like every change.
//
// A recordset reads all its rows when it opens (a static cursor kept by the client, as the
// original's front-ends used for grids), so it can move both ways, sort, filter, find and count
// without going back to the file. Its rows can be changed, added and deleted when it reads one
// table through a plain column list (the shape of db::SelectWithRowid); each change is one write
// unit through the same checks as the components' own writes.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "orv/db/connection.h"

namespace orv::db {

// A new, closed recordset (ADODB.Recordset) and command (ADODB.Command); a new connection is
// db::NewConnection (ADODB.Connection).
Ref<Dispatch> NewRecordsetObject();
Ref<Dispatch> NewCommandObject();

// The classes' type information, for the component that registers them.
const TypeInfo& ConnectionTypeInfo();
const TypeInfo& RecordsetTypeInfo();
const TypeInfo& CommandTypeInfo();

// Runs a front-end's `text` on the connection object `cn` as ADO's Execute does. A query (its
// first word SELECT, WITH, VALUES or TRANSFORM, or a bare table name, or any text when `options`
// says adCmdTable) gives an open, read-only recordset and sets `*records_affected` to -1; any
// other statement is a write under the rules above, gives a closed recordset and sets
// `*records_affected` to the rows it changed.
Variant ExecuteText(const Variant& cn, std::string_view text, int32_t options,
                    int64_t* records_affected);

// The years of the year database open on `cn`, from its description; the not-a-year-database
// error when the file does not say.
std::pair<int16_t, int16_t> YearsOf(IConnection& cn);

}  // namespace orv::db
