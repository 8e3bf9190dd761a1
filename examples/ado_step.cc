// Walkthrough step of the data-access objects: reads the chart of accounts as a grid does,
// through cn.Execute and through an ADODB.Recordset (sorted, filtered, searched, read as
// fields × rows), changes rows with an UPDATE that reports the rows it changed, and shows a
// statement that Execute refuses.
#include <iomanip>

#include "orv/db/sql.h"
#include "orv/registry.h"
#include "walkthrough.h"

namespace orv::walkthrough {

void Ado(Context& ctx) {
  Heading("Data-access objects (cn.Execute, ADODB.Recordset)");
  const std::string master = "ACC_MASTER" + db::YearSuffix(ctx.year1, ctx.year2);
  Ref<Dispatch> cn = AsDispatch(ctx.cn);
  // rs("Name") and rs!Name: the recordset's default member with the field's name.
  auto field = [](Dispatch& rs, const char* name) {
    std::vector<Variant> a{Variant(name)};
    return rs.Invoke(0, kPropertyGet, a);
  };

  std::cout << "cn.Execute(\"select AM_AccId, AM_AccName from " << master
            << " where AM_GrpFlag = 'L' order by AM_AccId\"):\n";
  Ref<Dispatch> rs =
      AsDispatch(cn->Call("Execute", {Variant("select AM_AccId, AM_AccName from " + master +
                                              " where AM_GrpFlag = 'L' order by AM_AccId")}));
  for (; !rs->Get("EOF").ToBool(); rs->Call("MoveNext", {}))
    std::cout << "  " << std::setw(3) << field(*rs, "AM_AccId").ToText() << "  "
              << field(*rs, "AM_AccName").ToText() << "\n";
  std::cout << "  (" << rs->Get("RecordCount").ToText() << " rows)\n";

  Ref<Dispatch> chart = CreateObject("ADODB.Recordset");
  chart->Call("Open", {Variant(master), ctx.cn});  // a table by name, on the company's cn
  std::cout << "ADODB.Recordset on " << master << ": " << chart->Get("RecordCount").ToText()
            << " rows\n";
  chart->Put("Filter", Variant("AM_GrpFlag = 'G'"));
  chart->Put("Sort", Variant("AM_AccName DESC"));
  const Variant groups =
      chart->Call("GetRows", {Variant(int32_t{-1}), Variant(int32_t{1}),
                              Variant(SafeArray{0, {Variant("AM_AccId"), Variant("AM_AccName")}})});
  std::cout << "  groups, by name descending (GetRows: " << groups.array().items.size()
            << " fields x " << groups.array().items[0].array().items.size() << " rows):";
  for (const Variant& name : groups.array().items[1].array().items)
    std::cout << " " << name.ToText() << ";";
  std::cout << "\n";
  chart->Put("Filter", Variant(int32_t{0}));
  chart->Put("Sort", Variant(""));
  chart->Call("MoveFirst", {});
  chart->Call("Find", {Variant("AM_AccName LIKE 'Sundry*'")});
  if (!chart->Get("EOF").ToBool())
    std::cout << "  Find(\"AM_AccName LIKE 'Sundry*'\"): " << field(*chart, "AM_AccId").ToText()
              << " " << field(*chart, "AM_AccName").ToText() << "\n";
  chart->Call("Close", {});

  std::vector<Variant> args{
      Variant("update " + master + " set AM_Alias = upper(AM_AccName) where AM_Alias is null"),
      Variant()};
  cn->Call("Execute", args);
  std::cout << "cn.Execute(\"update ... set AM_Alias = upper(AM_AccName) ...\"): "
            << args[1].ToText() << " records affected (each one on the audit trail)\n";
  try {
    cn->Call("Execute", {Variant("delete from ORV_AUDIT")});
  } catch (const AutomationError& e) {
    std::cout << "cn.Execute(\"delete from ORV_AUDIT\") is refused: error " << e.number() << "\n";
  }
}

}  // namespace orv::walkthrough
