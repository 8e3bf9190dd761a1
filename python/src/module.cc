// The module orv: creates automation objects through the class registry and drives them by
// late binding; see values.h for how values cross and late_binding.h for attribute access.
//
// Every call into a component keeps the GIL: the components expect one thread at a time, so
// Python threads take turns with them. The message handler takes the GIL itself (messages.cc).
#include <dlfcn.h>
#include <pybind11/eval.h>
#include <pybind11/pybind11.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

#include "late_binding.h"
#include "messages.h"
#include "orv/db/audit.h"
#include "orv/db/schema.h"
#include "orv/error.h"
#include "orv/registry.h"
#include "values.h"

namespace orv::python {
namespace {

namespace fs = std::filesystem;

// orv.Error is a plain Python exception class: its attributes and its text are Python's own.
constexpr const char* kErrorClass = R"py(
class Error(Exception):
    """An automation error: its number, the source that raised it and its description."""

    def __init__(self, number=0, source="", description=""):
        super().__init__(number, source, description)
        self.number = number
        self.source = source
        self.description = description

    def __str__(self):
        return f"{self.description} ({self.source}, error {self.number})"
)py";

void DefineError(py::module_& m) {
  py::dict scope;
  scope["__name__"] = m.attr("__name__");
  scope["__builtins__"] = py::module_::import("builtins");
  py::exec(kErrorClass, scope);
  m.attr("Error") = scope["Error"];
}

// Raises an AutomationError as orv.Error. The class is the one in the imported module: the
// translator is a plain function and keeps no Python object of its own.
void TranslateAutomationError(std::exception_ptr p) {
  try {
    if (p) std::rethrow_exception(p);
  } catch (const AutomationError& e) {
    SetAutomationError(e);
  }
}

// True when this module file is the one built in its build tree (not an installed copy).
bool LoadedFromBuildTree() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&LoadedFromBuildTree), &info) || !info.dli_fname)
    return false;
  std::error_code ec;
  return fs::equivalent(fs::path(info.dli_fname).parent_path(), ORV_PYTHON_BUILD_DIR, ec);
}

// A module imported from its build tree creates that build's components unless ORV_REGISTRY
// names another registry file.
void UseBuildRegistryByDefault() {
  const char* env = std::getenv("ORV_REGISTRY");
  if ((!env || !*env) && LoadedFromBuildTree()) Registry::Instance().SetFile(ORV_BUILD_REGISTRY);
}

ObjectHandle Create(const std::string& name) {
  return ObjectHandle(Ref<Object>(Registry::Instance().Create(name)));
}

int16_t Year(py::handle year) {
  if (!PyLong_Check(year.ptr()) || PyBool_Check(year.ptr()))
    throw py::type_error("orv.create_year_database: a year must be an int");
  return ToVariant(year, VarType::Int16).int16();
}

// What `orvdb create` does: the year database <folder>/<short>/<short>_<y1>_<y2>.mdb, or the
// schema <short>_<y1>_<y2> when the folder is a PostgreSQL URI.
py::str CreateYearDatabase(py::object folder, const std::string& short_name, py::handle year1,
                           py::handle year2) {
  const py::object path = py::module_::import("os").attr("fspath")(folder);
  const fs::path dir = PyBytes_Check(path.ptr()) ? fs::path(std::string(py::bytes(path)))
                                                 : fs::path(TextFromPython(path));
  // The short name becomes a folder and a file name: it must not lead anywhere else.
  if (short_name.empty() || short_name == "." || short_name == ".." ||
      short_name.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
    throw py::value_error("orv.create_year_database: the short name must be a plain file name");
  const int16_t y1 = Year(year1), y2 = Year(year2);
  const fs::path located = db::YearDatabaseFile(dir, short_name, y1, y2);
  const fs::path file = db::IsPostgresUri(dir.native()) ? located : fs::absolute(located);
  db::CreateYearDatabase(file, y1, y2);
  return TextToPython(file.string());
}

fs::path PathOf(py::object file) {
  const py::object path = py::module_::import("os").attr("fspath")(file);
  return PyBytes_Check(path.ptr()) ? fs::path(std::string(py::bytes(path)))
                                   : fs::path(TextFromPython(path));
}

std::optional<std::string> Optional(py::handle v) {
  if (v.is_none()) return std::nullopt;
  return TextFromPython(v);
}

// What `orvdb audit` lists: each record as a dict, its changes as (column, old, new) tuples of
// JSON texts ("" for a side the action has not).
py::list AuditTrail(py::object file, py::handle table, py::handle key, py::handle from,
                    py::handle to) {
  db::AuditFilter f{Optional(table), Optional(key), Optional(from), Optional(to)};
  py::list out;
  for (const db::AuditRecord& r : db::ListAuditTrail(PathOf(file), f)) {
    py::list changes;
    for (const auto& c : r.changes)
      changes.append(py::make_tuple(TextToPython(c.column), TextToPython(c.old_value),
                                    TextToPython(c.new_value)));
    py::dict d;
    d["seq"] = r.seq;
    d["at"] = TextToPython(r.at);
    d["os_user"] = TextToPython(r.os_user);
    d["program"] = TextToPython(r.program);
    d["session_user"] = TextToPython(r.session_user);
    d["table"] = TextToPython(r.table);
    d["row_id"] = r.row_id;
    d["key"] = TextToPython(r.row_key);
    d["action"] = TextToPython(r.action);
    d["changes"] = changes;
    out.append(d);
  }
  return out;
}

// What `orvdb audit --verify` checks: (ok, problems, records, last hash).
py::tuple VerifyAuditTrail(py::object file) {
  const db::AuditVerifyReport r = db::VerifyAuditTrail(PathOf(file));
  py::list problems;
  for (const std::string& p : r.problems) problems.append(TextToPython(p));
  return py::make_tuple(r.ok, problems, r.records, TextToPython(r.head_hash));
}

}  // namespace
}  // namespace orv::python

PYBIND11_MODULE(orv, m) {
  using namespace orv::python;

  m.doc() =
      "Late-bound access to the automation components: orv.create(ProgID or class id) gives an\n"
      "object whose attributes are its properties and whose methods are called with positional\n"
      "arguments. Failures raise orv.Error(number, source, description).";

  UseBuildRegistryByDefault();
  DefineError(m);
  py::register_exception_translator(&TranslateAutomationError);

  py::class_<NullValue>(m, "NullType", "The type of orv.Null, the automation Null value.")
      .def("__repr__", [](const NullValue&) { return "orv.Null"; })
      .def("__bool__", [](const NullValue&) { return false; })
      .def("__reduce__", [](const NullValue&) { return "Null"; });
  m.attr("Null") = py::cast(&NullValue::Instance(), py::return_value_policy::reference);

  py::class_<ObjectHandle> object_type(
      m, "Object",
      "An automation object. Attributes are its members, found without "
      "regard to case; == compares identity.");
  object_type
      .def("__getattribute__",
           [](py::handle self, py::handle name) {
             if (!PyUnicode_Check(name.ptr())) throw py::type_error("attribute name must be a str");
             return self.cast<const ObjectHandle&>().GetAttribute(self, name);
           })
      .def("__setattr__", &ObjectHandle::SetAttribute)
      .def("__call__", &ObjectHandle::CallDefault)
      .def("__getitem__", [](const ObjectHandle& self,
                             py::handle key) { return self.CallDefault(py::make_tuple(key)); })
      .def("__setitem__", &ObjectHandle::SetDefault)
      // Indexing is the default member, not a sequence: an object is not iterable.
      .def_property_readonly_static("__iter__", [](py::handle) { return py::none(); })
      .def("__dir__", &ObjectHandle::MemberNames)
      .def("__repr__", &ObjectHandle::Repr)
      .def("__eq__",
           [](const ObjectHandle& self, py::handle other) -> py::object {
             if (!py::isinstance<ObjectHandle>(other))
               return py::reinterpret_borrow<py::object>(Py_NotImplemented);
             return py::bool_(self.identity() == other.cast<const ObjectHandle&>().identity());
           })
      .def("__hash__",
           [](const ObjectHandle& self) { return std::hash<const void*>{}(self.identity()); });
  // Attribute access is the hot path: the slots call the handle directly (the methods above stay
  // for explicit calls such as object.__getattribute__(obj, name)).
  InstallAttributeSlots(object_type);

  py::class_<BoundMethod>(m, "Method", "A method of an automation object.")
      .def("__call__", &BoundMethod::Call)
      .def("__repr__", &BoundMethod::Repr);

  m.def("create", &Create, py::arg("name"),
        "Creates an object by ProgID (\"ORVMasters.clsAccount\") or class id (\"{...}\").");
  m.def("set_message_handler", &SetMessageHandler, py::arg("handler"),
        "handler(text) shows each modal message; None restores the default (the Qt host's box "
        "in a process with a QApplication, else standard error).");
  m.def("create_year_database", &CreateYearDatabase, py::arg("folder"), py::arg("short_name"),
        py::arg("year1"), py::arg("year2"),
        "Creates the year database <folder>/<short>/<short>_<year1>_<year2>.mdb and returns its "
        "path.");
  m.def("audit_trail", &AuditTrail, py::arg("file"), py::arg("table") = py::none(),
        py::arg("key") = py::none(), py::arg("date_from") = py::none(),
        py::arg("date_to") = py::none(),
        "The audit trail of a year database, as `orvdb audit` lists it: a list of dicts.");
  m.def("verify_audit_trail", &VerifyAuditTrail, py::arg("file"),
        "Verifies the audit trail of a year database (chain and replay), changing nothing: "
        "(ok, problems, records, last hash).");
  m.def(
      "registry_file", [] { return TextToPython(orv::Registry::Instance().File().string()); },
      "The first registry file that orv.create looks classes up in (where registering writes).");
  m.def(
      "registry_files",
      [] {
        py::list out;
        for (const auto& f : orv::Registry::Instance().Files())
          out.append(TextToPython(f.string()));
        return out;
      },
      "The registry files orv.create searches, in order: $ORV_REGISTRY alone, else the user's "
      "file and then the installed system registry.");
}
