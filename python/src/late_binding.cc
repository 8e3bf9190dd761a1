#include "late_binding.h"

#include <cstdio>
#include <exception>
#include <vector>

#include "orv/error.h"
#include "values.h"

namespace orv::python {
namespace {

// Python's own protocol names are never members: answering them from the members would
// confuse copy, pickle and the like, which probe for them.
bool IsSpecialName(std::string_view name) {
  return name.size() > 4 && name.starts_with("__") && name.ends_with("__");
}

// A member read as an attribute is a property get when it is a property without parameters;
// everything else callable is handed out as a bound method.
bool IsPlainProperty(const MemberInfo& m) {
  return (m.kinds & kPropertyGet) && m.params.empty();
}

// An attribute name as UTF-8, without a copy: Python keeps the UTF-8 form of a str with it (and
// attribute names are mostly the same interned objects). A name that has none (a lone surrogate)
// is encoded into `spare`.
std::string_view NameText(PyObject* name, std::string& spare) {
  Py_ssize_t size = 0;
  if (const char* utf8 = PyUnicode_AsUTF8AndSize(name, &size)) return {utf8, size_t(size)};
  PyErr_Clear();
  spare = TextFromPython(name);
  return spare;
}

// Sets the Python error for the exception being handled: orv.Error for an automation error,
// pybind11's own errors as they are, anything else as RuntimeError.
void SetErrorFromCurrentException() noexcept {
  try {
    throw;
  } catch (py::error_already_set& e) {
    e.restore();
  } catch (const py::builtin_exception& e) {
    e.set_error();
  } catch (const AutomationError& e) {
    SetAutomationError(e);
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
  } catch (...) {
    PyErr_SetString(PyExc_RuntimeError, "orv: unknown C++ exception");
  }
}

// The attribute slots of orv.Object. Python calls them directly for every attribute read and
// assignment: no lookup of __getattribute__ or __setattr__ in the type, no matching of
// arguments by pybind11.
PyObject* GetAttro(PyObject* self, PyObject* name) {
  try {
    if (!PyUnicode_Check(name)) throw py::type_error("attribute name must be a str");
    const ObjectHandle& handle = py::handle(self).cast<const ObjectHandle&>();
    return handle.GetAttribute(self, name).release().ptr();
  } catch (...) {
    SetErrorFromCurrentException();
    return nullptr;
  }
}

int SetAttro(PyObject* self, PyObject* name, PyObject* value) {
  // Deleting an attribute is Python's own business, as object.__delattr__ has it.
  if (!value) return PyObject_GenericSetAttr(self, name, nullptr);
  try {
    if (!PyUnicode_Check(name)) throw py::type_error("attribute name must be a str");
    const ObjectHandle& handle = py::handle(self).cast<const ObjectHandle&>();
    std::string spare;
    handle.SetAttribute(NameText(name, spare), value);
    return 0;
  } catch (...) {
    SetErrorFromCurrentException();
    return -1;
  }
}

}  // namespace

void SetAutomationError(const AutomationError& e) {
  const py::object type = py::module_::import("orv").attr("Error");
  const py::object error =
      type(e.number(), TextToPython(e.source()), TextToPython(e.description()));
  PyErr_SetObject(type.ptr(), error.ptr());
}

void InstallAttributeSlots(py::handle object_type) {
  auto* type = reinterpret_cast<PyTypeObject*>(object_type.ptr());
  type->tp_getattro = &GetAttro;
  type->tp_setattro = &SetAttro;
  PyType_Modified(type);
}

ObjectHandle::ObjectHandle(Ref<Object> object)
    : object_(std::move(object)),
      dispatch_(QueryAs<Dispatch>(object_.get())),
      identity_(object_ ? object_->QueryInterface(kIidUnknown) : nullptr) {}

const MemberInfo* ObjectHandle::FindMember(std::string_view name) const {
  return dispatch_ && !IsSpecialName(name) ? dispatch_->Type().Find(name) : nullptr;
}

void ObjectHandle::ThrowNoMember(std::string_view name) const {
  const std::string class_name =
      dispatch_ ? std::string(dispatch_->Type().class_name) : "orv.Object";
  throw py::attribute_error("'" + class_name + "' object has no member '" + std::string(name) +
                            "'");
}

const MemberInfo& ObjectHandle::Member(std::string_view name) const {
  const MemberInfo* m = FindMember(name);
  if (!m) ThrowNoMember(name);
  return *m;
}

py::object ObjectHandle::GetAttribute(py::handle self, py::handle name) const {
  // This replaces Python's attribute lookup (a failed lookup before a fallback would cost an
  // exception on every member read): members first, then what Python itself finds.
  std::string spare;
  const std::string_view text = NameText(name.ptr(), spare);
  const MemberInfo* m = FindMember(text);
  if (!m) {
    PyObject* own = PyObject_GenericGetAttr(self.ptr(), name.ptr());
    if (own) return py::reinterpret_steal<py::object>(own);
    if (IsSpecialName(text)) throw py::error_already_set();
    PyErr_Clear();
    ThrowNoMember(text);
  }
  if (IsPlainProperty(*m) || !(m->kinds & (kMethod | kPropertyGet)))
    // A member that can be neither read nor called (a put-only property) gets the runtime's
    // own no-such-member error.
    return FromVariant(dispatch_->Invoke(m->id, kPropertyGet, {}));
  return py::cast(BoundMethod(dispatch_, *m));
}

void ObjectHandle::SetAttribute(std::string_view name, py::handle value) const {
  const MemberInfo& m = Member(name);
  const InvokeKind kind =
      (m.kinds & kPropertyPutRef) && !(m.kinds & kPropertyPut) ? kPropertyPutRef : kPropertyPut;
  Variant arg = ToVariant(value, m.type);
  dispatch_->Invoke(m.id, kind, std::span<Variant>(&arg, 1));
}

py::object ObjectHandle::CallDefault(const py::args& args) const {
  const MemberInfo* m = dispatch_ ? dispatch_->Type().Find(DispId{0}) : nullptr;
  if (!m) throw py::type_error("'" + Repr() + "' has no default member");
  std::vector<Variant> values;
  values.reserve(args.size());
  for (size_t i = 0; i < args.size(); ++i)
    values.push_back(ToVariant(args[i], i < m->params.size() ? m->params[i].type : VarType::Empty));
  const InvokeKind kind = (m->kinds & kMethod) ? kMethod : kPropertyGet;
  return FromVariant(dispatch_->Invoke(m->id, kind, values));
}

void ObjectHandle::SetDefault(py::handle key, py::handle value) const {
  const MemberInfo* m = dispatch_ ? dispatch_->Type().Find(DispId{0}) : nullptr;
  if (!m) throw py::type_error("'" + Repr() + "' has no default member");
  std::vector<Variant> values{ToVariant(key, VarType::Empty), ToVariant(value, VarType::Empty)};
  dispatch_->Invoke(m->id, kPropertyPut, values);
}

py::list ObjectHandle::MemberNames() const {
  py::list names;
  if (dispatch_)
    for (const MemberInfo& m : dispatch_->Type().members) names.append(TextToPython(m.name));
  return names;
}

std::string ObjectHandle::Repr() const {
  char address[32];
  std::snprintf(address, sizeof address, "%p", identity_);
  const std::string class_name =
      dispatch_ ? std::string(dispatch_->Type().class_name) : std::string("object");
  return "<orv.Object " + class_name + " at " + address + ">";
}

BoundMethod::BoundMethod(Ref<Dispatch> dispatch, const MemberInfo& member)
    : dispatch_(std::move(dispatch)), member_(&member) {}

py::object BoundMethod::Call(const py::args& args) const {
  const MemberInfo& m = *member_;
  std::vector<Variant> values;
  values.reserve(args.size());
  for (size_t i = 0; i < args.size(); ++i)
    values.push_back(ToVariant(args[i], i < m.params.size() ? m.params[i].type : VarType::Empty));

  const InvokeKind kind = (m.kinds & kMethod) ? kMethod : kPropertyGet;
  py::object result = FromVariant(dispatch_->Invoke(m.id, kind, values));

  // The arrays a method fills through by-reference parameters come back beside its result, and
  // so do the by-reference values of variant type the caller passed (Python has no references).
  std::vector<py::object> arrays;
  for (size_t i = 0; i < m.params.size(); ++i)
    if (m.params[i].by_ref && m.params[i].type == VarType::Array)
      arrays.push_back(i < values.size() ? FromVariant(values[i]) : py::none());
    else if (m.params[i].by_ref && m.params[i].type == VarType::Empty && i < values.size())
      arrays.push_back(FromVariant(values[i]));
  if (arrays.empty()) return result;
  py::tuple out(arrays.size() + 1);
  out[0] = std::move(result);
  for (size_t i = 0; i < arrays.size(); ++i) out[i + 1] = std::move(arrays[i]);
  return out;
}

std::string BoundMethod::Repr() const {
  return "<orv method " + std::string(dispatch_->Type().class_name) + "." +
         std::string(member_->name) + ">";
}

}  // namespace orv::python
