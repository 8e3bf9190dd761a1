/*
 * Exposes the button core as a late-bound automation object. A static class table maps property
 * names and dispatch ids to getter and setter lambdas over button_, and a static type description
 * lists the nine events with their parameters. Raise packs an Event's fields into arguments in the
 * order EventsType declares them and sends them through the single connection point. The Font
 * property is a FontObject bound to this control, which reads and writes through CurrentFont and
 * ChangeFont; the destructor detaches it. Unsite moves the button onto the internal detached_
 * host.
 */
#include "velnor/btn_velnor.h"

#include <cmath>
#include <vector>

#include "velnor/errors.h"

namespace velnor {
namespace {

using orv::kMethod;
using orv::kPropertyGet;
using orv::kPropertyPut;
using orv::kPropertyPutRef;
using orv::ParamInfo;
using orv::Variant;
using orv::VarType;

// Runs a property handler, turning the core's overflow into the runtime's overflow error.
template <class F>
auto Guarded(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const OverflowError&) {
    orv::ThrowOverflow();
  }
}

// The argument order and types follow the parameter lists in EventsType. Mouse events get button,
// shift, x and y; KeyPress gets the key alone; KeyDown and KeyUp get the key and shift. Click,
// MouseOver and MouseOut carry no arguments, and so does any id outside the switch.
std::vector<Variant> ArgsOf(const Event& e) {
  switch (e.id) {
    case EventId::kMouseDown:
    case EventId::kMouseMove:
    case EventId::kMouseUp:
      // Single-precision coordinates travel as doubles.
      return {Variant(e.button), Variant(e.shift), Variant(double(e.x)), Variant(double(e.y))};
    case EventId::kKeyPress:
      return {Variant(e.key)};
    case EventId::kKeyDown:
    case EventId::kKeyUp:
      return {Variant(e.key), Variant(e.shift)};
    case EventId::kClick:
    case EventId::kMouseOver:
    case EventId::kMouseOut:
      break;
  }
  return {};
}

}  // namespace

// An integral double from 2147483648 to 4294967295 lies above the int32 range, so it is cast
// straight to ColorRef. For example, 2147483648.0 takes that path, while 2147483648.5, 16.0 and
// every non-double value go through ToInt32 instead.
ColorRef ColorFromVariant(const Variant& v) {
  if (v.type() == VarType::Double) {
    const double d = v.dbl();
    if (d >= 2147483648.0 && d <= 4294967295.0 && d == std::floor(d))
      return static_cast<ColorRef>(d);
  }
  return static_cast<ColorRef>(v.ToInt32());
}

// Stored as int32_t, the Int32 type the colour properties declare.
Variant ColorToVariant(ColorRef c) {
  return Variant(static_cast<int32_t>(c));
}

// Built on the first call and shared by every instance. Each entry pairs a member description
// (name, dispatch id, access flags, type, parameters) with a getter, a setter and a null third
// slot.
const orv::ClassTable<BtnVelnor>& BtnVelnor::Table() {
  constexpr uint8_t kGetPut = kPropertyGet | kPropertyPut;
  static const orv::ClassTable<BtnVelnor> table(
      kClassName, kClassId, kInterfaceName, kInterfaceId,
      {
          {{"Enabled", kDispEnabled, kGetPut, VarType::Bool, {}},
           [](BtnVelnor& b) { return Variant(b.button_.Enabled()); },
           [](BtnVelnor& b, const Variant& v) {
             // The conversion runs before and outside Guarded, so only an overflow raised by the
             // core itself is mapped to the runtime's error.
             const bool on = v.ToBool();
             Guarded([&] { b.button_.SetEnabled(on); });
           },
           nullptr},
          {{"Font", kDispFont, kPropertyGet | kPropertyPutRef, VarType::Object, {}},
           [](BtnVelnor& b) { return Variant(b.font_); },
           [](BtnVelnor& b, const Variant& v) {
             // All six font properties are read from the passed object before the core is called.
             const Font f = FontFromVariant(v);
             Guarded([&] { b.button_.SetFont(f); });
           },
           nullptr},
          {{"Caption", kDispCaption, kGetPut, VarType::Text, {}},
           [](BtnVelnor& b) { return Variant(b.button_.Caption()); },
           [](BtnVelnor& b, const Variant& v) {
             std::string text = v.ToText();
             Guarded([&] { b.button_.SetCaption(std::move(text)); });
           },
           nullptr},
          {{"ForeColor", kDispForeColor, kGetPut, VarType::Int32, {}},
           [](BtnVelnor& b) { return ColorToVariant(b.button_.ForeColor()); },
           [](BtnVelnor& b, const Variant& v) {
             const ColorRef c = ColorFromVariant(v);
             Guarded([&] { b.button_.SetForeColor(c); });
           },
           nullptr},
          {{"ForeHover", kDispForeHover, kGetPut, VarType::Int32, {}},
           [](BtnVelnor& b) { return ColorToVariant(b.button_.ForeHover()); },
           [](BtnVelnor& b, const Variant& v) { b.button_.SetForeHover(ColorFromVariant(v)); },
           nullptr},
      });
  return table;
}

// Raise casts event.id straight to the dispatch id, so each EventId value must equal the id listed
// here for its event (Click 1 through MouseOut 9).
const orv::TypeInfo& BtnVelnor::EventsType() {
  static const orv::TypeInfo type = [] {
    const ParamInfo button{"Button", VarType::Int16, true};
    const ParamInfo shift{"Shift", VarType::Int16, true};
    const ParamInfo x{"X", VarType::Double, true};
    const ParamInfo y{"Y", VarType::Double, true};
    const ParamInfo key_ascii{"KeyAscii", VarType::Int16, true};
    const ParamInfo key_code{"KeyCode", VarType::Int16, true};
    orv::TypeInfo t;
    t.class_name = kClassName;
    t.clsid = orv::Guid::FromLiteral(kClassId);
    t.interface_name = kEventsName;
    t.iid = orv::Guid::FromLiteral(kEventsInterfaceId);
    t.members = {
        {"Click", 1, kMethod, VarType::Empty, {}},
        {"MouseDown", 2, kMethod, VarType::Empty, {button, shift, x, y}},
        {"MouseMove", 3, kMethod, VarType::Empty, {button, shift, x, y}},
        {"MouseUp", 4, kMethod, VarType::Empty, {button, shift, x, y}},
        {"KeyPress", 5, kMethod, VarType::Empty, {key_ascii}},
        {"KeyDown", 6, kMethod, VarType::Empty, {key_code, shift}},
        {"KeyUp", 7, kMethod, VarType::Empty, {key_code, shift}},
        {"MouseOver", 8, kMethod, VarType::Empty, {}},
        {"MouseOut", 9, kMethod, VarType::Empty, {}},
    };
    return t;
  }();
  return type;
}

orv::Ref<BtnVelnor> BtnVelnor::Create() {
  return orv::MakeRef<BtnVelnor>();
}

// events_ takes the events interface id so that FindConnectionPoint can match it; font_ is bound
// to this control, so it reads and writes through CurrentFont and ChangeFont.
BtnVelnor::BtnVelnor()
    : events_(orv::Guid::FromLiteral(kEventsInterfaceId)), font_(FontObject::Bound(*this)) {}

// Detach copies the current font into the font object, so a holder of font_ keeps a value after
// the control is gone.
BtnVelnor::~BtnVelnor() {
  font_->Detach();
}

// A second call finds the button already on detached_ and returns. Otherwise the site's font and
// foreground colour are copied into detached_ before the switch, so the button keeps its look.
void BtnVelnor::Unsite() {
  Host& site = button_.host();
  if (&site == &detached_) return;
  detached_.SetFont(site.font());
  detached_.SetForeColor(site.ForeColor());
  button_.SetHost(detached_);
}

Font BtnVelnor::CurrentFont() {
  return button_.GetFont();
}

// Reached from font_ when one of its properties is put.
void BtnVelnor::ChangeFont(const Font& font) {
  Guarded([&] { button_.SetFont(font); });
}

// Only the events interface has a connection point; any other id gets null.
orv::ConnectionPoint* BtnVelnor::FindConnectionPoint(const orv::Guid& source_iid) noexcept {
  return source_iid == events_.iid() ? &events_ : nullptr;
}

void* BtnVelnor::QueryInterface(const orv::Guid& iid) noexcept {
  if (iid == orv::ConnectionPointContainer::kIid)
    return static_cast<orv::ConnectionPointContainer*>(this);
  return Dispatch::QueryInterface(iid);
}

// Raise fills the argument vector by reading the event's fields.
void BtnVelnor::Raise(Event& event) {
  std::vector<Variant> args = ArgsOf(event);
  events_.Raise(static_cast<orv::DispId>(event.id), args);
}

}  // namespace velnor
