// The font object of the button's Font property: a late-bound object with the properties Name,
// Size, Bold, Italic, Underline and Strikethrough.
//
// A font object is either free-standing (it holds its own Font value) or the live font of a
// control: then it reads the control's current font on every get, and every put changes the
// control's font at once (the control repaints and raises its "Font" property change), so
// `btn.Font.Bold = True` works as front-ends expect. The control owns its live font object and
// detaches it when it goes away; a holder that keeps the object afterwards has a free-standing
// font with the control's last font. Any object with the same property names can be set as the
// control's font by reference.
#pragma once

#include "orv/dispatch.h"
#include "velnor/export.h"
#include "velnor/font.h"

namespace velnor {

// Where a live font object reads its value and sends its changes. It must outlive the font
// object or detach it first.
class VELNOR_API FontOwner {
 public:
  virtual Font CurrentFont() = 0;
  virtual void ChangeFont(const Font& font) = 0;

 protected:
  ~FontOwner() = default;
};

class VELNOR_API FontObject final : public orv::DispatchObject<FontObject> {
 public:
  static const orv::ClassTable<FontObject>& Table();
  // A free-standing font.
  static orv::Ref<FontObject> Create(Font value);
  // The live font of `owner`.
  static orv::Ref<FontObject> Bound(FontOwner& owner);

  explicit FontObject(Font value) : value_(std::move(value)) {}
  explicit FontObject(FontOwner& owner) : owner_(&owner) {}

  // The owner's current font while bound, the object's own value otherwise.
  Font value() const;
  bool bound() const { return owner_ != nullptr; }
  // The owner goes away: the object keeps the owner's last font as its own value.
  void Detach();

 private:
  // Applies `edit` to the font and hands the result to the owner (or keeps it).
  template <class Edit>
  void Change(Edit&& edit);

  FontOwner* owner_ = nullptr;
  Font value_;
};

// The font a variant's object describes, read through its properties by name. The object-not-set
// error for nothing, type mismatch for a value that is no object.
VELNOR_API Font FontFromVariant(const orv::Variant& v);

}  // namespace velnor
