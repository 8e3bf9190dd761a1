// The Python face of an automation object: attribute reads are property gets, assignments
// property puts, calls method invocations, all found by name without regard to case.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <string_view>

#include "orv/dispatch.h"

namespace orv::python {

namespace py = pybind11;

// orv.Object: holds one reference to an automation object, released when Python drops it.
class ObjectHandle {
 public:
  explicit ObjectHandle(Ref<Object> object);

  const Ref<Object>& object() const noexcept { return object_; }
  // The object's identity: equal for every interface of the same object.
  const void* identity() const noexcept { return identity_; }

  // A property's value, or a bound method for a method; Python's own attributes of `self` (this
  // handle's Python object) for the names no member has. AttributeError for an unknown name.
  py::object GetAttribute(py::handle self, py::handle name) const;
  // A property put, or a put by reference where the member takes only that. AttributeError for
  // an unknown name.
  void SetAttribute(std::string_view name, py::handle value) const;
  // The default member (dispatch id 0) with arguments, as a front-end's late binding calls it:
  // obj(args...) and obj[key] read it (rs("AM_AccName"), fields(0)), obj[key] = value puts it
  // (rs!AM_AccName = value). TypeError for an object without a default member.
  py::object CallDefault(const py::args& args) const;
  void SetDefault(py::handle key, py::handle value) const;
  // The names of the members, in interface order.
  py::list MemberNames() const;
  std::string Repr() const;

 private:
  // The member called `name`, or nullptr.
  const MemberInfo* FindMember(std::string_view name) const;
  // The member called `name`, or AttributeError.
  const MemberInfo& Member(std::string_view name) const;
  [[noreturn]] void ThrowNoMember(std::string_view name) const;

  Ref<Object> object_;
  Ref<Dispatch> dispatch_;  // null for an object without late-bound members
  const void* identity_;
};

// A method of one object, as `obj.Save` returns it; calling it invokes the method.
class BoundMethod {
 public:
  BoundMethod(Ref<Dispatch> dispatch, const MemberInfo& member);

  // Invokes the method with positional arguments. When the method has by-reference array
  // parameters, or the caller passed a value for a by-reference parameter of variant type
  // (Execute's RecordsAffected), returns (result, value, ...) with those values as the call
  // left them.
  py::object Call(const py::args& args) const;
  std::string Repr() const;

 private:
  Ref<Dispatch> dispatch_;
  const MemberInfo* member_;  // in the class's type information, which lives as long as its library
};

// Points the attribute slots of orv.Object's type (`object_type`) straight at ObjectHandle's
// GetAttribute and SetAttribute; called once the type has all its methods.
void InstallAttributeSlots(py::handle object_type);

// Raises `e` in Python as orv.Error(number, source, description).
void SetAutomationError(const AutomationError& e);

}  // namespace orv::python
