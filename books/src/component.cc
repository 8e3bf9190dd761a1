// The entry points of the ORVBooks library.
#include "classes.h"
#include "orv/registry.h"

namespace orv::books {
namespace {

template <class T>
ClassEntry EntryOf(std::string_view prog_id) {
  // The factory makes a new instance on each call and hands it out as Ref<Dispatch>, paired with
  // the class's type-info function and its ProgID.
  return {&T::Type_, prog_id, [] { return Ref<Dispatch>(MakeRef<T>()); }};
}

const ComponentInfo& Info() {
  // Each of the four classes is registered under "ORVBooks." followed by its class name.
  static const ComponentInfo info{"ORVBooks",
                                  Guid::FromLiteral("{B20C3331-8EA4-4AE5-AE2B-0DBB1E644149}"),
                                  1,
                                  0,
                                  {
                                      EntryOf<Books>("ORVBooks.clsBooks"),
                                      EntryOf<TrialBalanceRow>("ORVBooks.clsTrialBalanceRow"),
                                      EntryOf<LedgerRow>("ORVBooks.clsLedgerRow"),
                                      EntryOf<DayBookRow>("ORVBooks.clsDayBookRow"),
                                  }};
  return info;
}

}  // namespace
}  // namespace orv::books

// The macro receives Info, the function itself, not the value it returns.
ORV_DEFINE_COMPONENT(orv::books::Info)
