/*
 * Exposes a font as an automation object that either holds its own Font or, when bound to a
 * FontOwner, reads and writes the owner's font directly. value() picks the source, and Change
 * copies the current value, applies one field edit, then hands the result to the owner's
 * ChangeFont or stores it. Detach freezes a bound object by copying the owner's current font and
 * dropping the pointer. FontFromVariant goes the other way, building a Font from any dispatch
 * object by reading six named properties.
 */
#include "velnor/font_object.h"

namespace velnor {

// Each edit starts from a full copy of the current font, so setting one field keeps the other
// five. For a bound object, setting Bold sends the owner the whole font: name, size and the other
// flags unchanged, with bold changed.
template <class Edit>
void FontObject::Change(Edit&& edit) {
  // The puts convert the new value first, so a value of the wrong kind changes nothing.
  Font font = value();
  edit(font);
  if (owner_)
    owner_->ChangeFont(font);
  else
    value_ = std::move(font);
}

// Built once; the getters read through value(), so a bound object reports the owner's font as it
// is at that moment.
const orv::ClassTable<FontObject>& FontObject::Table() {
  using orv::kPropertyGet;
  using orv::kPropertyPut;
  using orv::Variant;
  using orv::VarType;
  constexpr uint8_t kGetPut = kPropertyGet | kPropertyPut;
  // Dispatch ids as font objects of the platform number them.
  static const orv::ClassTable<FontObject> table(
      "VelnorFont", "{5279685B-D1DA-4566-A2AF-3EF69100A878}", "_VelnorFont",
      "{822A4646-E852-4C6C-AF39-16E2927DACAE}",
      {
          {{"Name", 0, kGetPut, VarType::Text, {}},
           [](FontObject& f) { return Variant(f.value().name); },
           [](FontObject& f, const Variant& v) {
             const auto x = v.ToText();
             f.Change([&](Font& font) { font.name = x; });
           },
           nullptr},
          {{"Size", 2, kGetPut, VarType::Double, {}},
           [](FontObject& f) { return Variant(f.value().size); },
           [](FontObject& f, const Variant& v) {
             const auto x = v.ToDouble();
             f.Change([&](Font& font) { font.size = x; });
           },
           nullptr},
          {{"Bold", 3, kGetPut, VarType::Bool, {}},
           [](FontObject& f) { return Variant(f.value().bold); },
           [](FontObject& f, const Variant& v) {
             const auto x = v.ToBool();
             f.Change([&](Font& font) { font.bold = x; });
           },
           nullptr},
          {{"Italic", 4, kGetPut, VarType::Bool, {}},
           [](FontObject& f) { return Variant(f.value().italic); },
           [](FontObject& f, const Variant& v) {
             const auto x = v.ToBool();
             f.Change([&](Font& font) { font.italic = x; });
           },
           nullptr},
          {{"Underline", 5, kGetPut, VarType::Bool, {}},
           [](FontObject& f) { return Variant(f.value().underline); },
           [](FontObject& f, const Variant& v) {
             const auto x = v.ToBool();
             f.Change([&](Font& font) { font.underline = x; });
           },
           nullptr},
          {{"Strikethrough", 6, kGetPut, VarType::Bool, {}},
           [](FontObject& f) { return Variant(f.value().strikethrough); },
           [](FontObject& f, const Variant& v) {
             const auto x = v.ToBool();
             f.Change([&](Font& font) { font.strikethrough = x; });
           },
           nullptr},
      });
  return table;
}

orv::Ref<FontObject> FontObject::Create(Font value) {
  return orv::MakeRef<FontObject>(std::move(value));
}

// value() and Change use the owner pointer, so the owner must call Detach before it is destroyed,
// as BtnVelnor's destructor does.
orv::Ref<FontObject> FontObject::Bound(FontOwner& owner) {
  return orv::MakeRef<FontObject>(owner);
}

Font FontObject::value() const {
  return owner_ ? owner_->CurrentFont() : value_;
}

// An unbound object keeps the value it already holds, so a second call changes nothing.
void FontObject::Detach() {
  if (!owner_) return;
  value_ = owner_->CurrentFont();
  owner_ = nullptr;
}

// Reads by name through the dispatch interface, so any object with these six properties converts,
// a FontObject included.
Font FontFromVariant(const orv::Variant& v) {
  orv::Ref<orv::Dispatch> d = orv::AsDispatch(v);
  Font f;
  f.name = d->Get("Name").ToText();
  f.size = d->Get("Size").ToDouble();
  f.bold = d->Get("Bold").ToBool();
  f.italic = d->Get("Italic").ToBool();
  f.underline = d->Get("Underline").ToBool();
  f.strikethrough = d->Get("Strikethrough").ToBool();
  return f;
}

}  // namespace velnor
