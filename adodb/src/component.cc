// The entry points of the ADODB library: the data-access objects front-ends create by the
// original library's ProgIDs. The objects themselves are dbaccess's (orv/db/ado.h); a connection
// made here opens a year database exactly as the company component's does.
#include "orv/db/ado.h"
#include "orv/registry.h"

namespace orv::adodb {
namespace {

const ComponentInfo& Info() {
  static const ComponentInfo info{
      "ADODB",
      Guid::FromLiteral("{5F2B8C41-7D3E-4A69-B0C2-9E8F1A6D3B62}"),
      2,
      8,
      {
          {&db::ConnectionTypeInfo, "ADODB.Connection", [] { return db::NewConnection(); }},
          {&db::RecordsetTypeInfo, "ADODB.Recordset", [] { return db::NewRecordsetObject(); }},
          {&db::CommandTypeInfo, "ADODB.Command", [] { return db::NewCommandObject(); }},
      }};
  return info;
}

}  // namespace
}  // namespace orv::adodb

ORV_DEFINE_COMPONENT(orv::adodb::Info)
