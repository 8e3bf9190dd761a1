// clsBooks: the member table. The methods use nothing of the object they are called on.
#include "classes.h"

namespace orv::books {

// The table is built once, on first use, in a function-local static. Each invoker ignores the
// Books object and calls the static method.
const ClassTable<Books>& Books::Table() {
  static const ClassTable<Books> table = [] {
    const ParamInfo cn{"cn", VarType::Object, true};
    const ParamInfo y1{"intY1", VarType::Int16}, y2{"intY2", VarType::Int16};
    const ParamInfo from{"dtFrom", VarType::Date}, to{"dtTo", VarType::Date};
    const ParamInfo a1{"a1", VarType::Array, true};
    using Args = std::span<Variant>;
    std::vector<MemberDef<Books>> defs;
    // Dispatch ids count up from 0x60030000. Each invoker reads its arguments by position, so a
    // parameter list and the a[i] indices must change together.
    defs.push_back({{"RebuildBalances", 0x60030000, kMethod, VarType::Empty, {cn, y1, y2}},
                    nullptr,
                    nullptr,
                    [](Books&, Args a) {
                      // The Int16 parameters are converted with ToInt16; the connection and dates
                      // go on as Variants. RebuildBalances returns an empty Variant.
                      RebuildBalances(a[0], a[1].ToInt16(), a[2].ToInt16());
                      return Variant();
                    }});
    defs.push_back({{"TrialBalance",
                     0x60030001,
                     kMethod,
                     VarType::Int16,
                     {{"dtAsOf", VarType::Date}, cn, y1, y2, a1}},
                    nullptr,
                    nullptr,
                    [](Books&, Args a) {
                      // a[4] binds to the Variant& parameter, so the array that TrialBalance fills
                      // comes back through the argument span; the row count is the Int16 result.
                      return Variant(
                          TrialBalance(a[0], a[1], a[2].ToInt16(), a[3].ToInt16(), a[4]));
                    }});
    defs.push_back({{"Ledger",
                     0x60030002,
                     kMethod,
                     VarType::Int16,
                     {{"intAccId", VarType::Int16}, from, to, cn, y1, y2, a1}},
                    nullptr,
                    nullptr,
                    [](Books&, Args a) {
                      // The seven arguments follow the list: account id, from, to, connection,
                      // years, array.
                      return Variant(Ledger(a[0].ToInt16(), a[1], a[2], a[3], a[4].ToInt16(),
                                            a[5].ToInt16(), a[6]));
                    }});
    defs.push_back({{"DayBook", 0x60030003, kMethod, VarType::Int16, {from, to, cn, y1, y2, a1}},
                    nullptr,
                    nullptr,
                    [](Books&, Args a) {
                      return Variant(
                          DayBook(a[0], a[1], a[2], a[3].ToInt16(), a[4].ToInt16(), a[5]));
                    }});
    defs.push_back(
        {{"NewYear",
          0x60030004,
          kMethod,
          VarType::Text,
          {cn, y1, y2, {"strDataPath", VarType::Text}, {"intProfitAccId", VarType::Int16}}},
         nullptr,
         nullptr,
         [](Books&, Args a) {
           // The new database's path is returned as Text.
           return Variant(
               NewYear(a[0], a[1].ToInt16(), a[2].ToInt16(), a[3].ToText(), a[4].ToInt16()));
         }});
    // The names and ids are given in the same order as ReportRow passes its Kind's.
    return ClassTable<Books>("clsBooks", "{AFE71043-75C2-47DB-86BF-D6257DBA0D6D}", "_clsBooks",
                             "{3A5D402E-3338-4FF5-AF77-D1D29B91F0BA}", std::move(defs));
  }();
  return table;
}

}  // namespace orv::books
