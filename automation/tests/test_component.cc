// A component library with one class, for the registry's tests: they register it, name it from
// registry files and have the registry load it.
#include "orv/registry.h"

namespace orv {
namespace {

class Probe : public DispatchObject<Probe> {
 public:
  static const ClassTable<Probe>& Table() {
    static const ClassTable<Probe> table("Probe", "{BBBBBBBB-0000-0000-0000-000000000001}",
                                         "_Probe", "{BBBBBBBB-0000-0000-0000-000000000002}", {});
    return table;
  }
  static const TypeInfo& Type_() { return Table().type(); }
};

const ComponentInfo& Info() {
  static const ComponentInfo info{
      "RegistryProbe",
      Guid::FromLiteral("{BBBBBBBB-0000-0000-0000-000000000003}"),
      1,
      0,
      {{&Probe::Type_, "RegistryProbe.Probe", [] { return Ref<Dispatch>(MakeRef<Probe>()); }}}};
  return info;
}

}  // namespace
}  // namespace orv

ORV_DEFINE_COMPONENT(orv::Info)
