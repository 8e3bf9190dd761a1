// The services a VelnorButtonWidget gives its control: drawing surface, Qt text, window mask,
// hover timer, pointer test, focus moves, mnemonic shortcut and the properties a host keeps.
#pragma once

#include <QColor>
#include <QImage>
#include <QTimer>
#include <optional>
#include <string>

#include "velnor/host.h"

namespace velnor {

class VelnorButtonWidget;

class QtSite final : public Host {
 public:
  // Serves `widget`, which owns the site and outlives it. The hover timer starts at once.
  explicit QtSite(VelnorButtonWidget& widget);
  ~QtSite() override;

  QTimer& hover_timer() { return timer_; }
  // While set, the control is following a change Qt made to the widget (its enabled state), so
  // the site does not hand the change back to the widget.
  bool following_qt = false;
  // While set, the site itself is changing the widget's font.
  bool applying_font() const { return applying_font_; }
  // A colour reference as the control's caption shows it. The faces are the control's own and
  // always light, so the default caption colour (the system button text) is the faces' own dark
  // text colour whatever the palette; other system colours take the palette's colour.
  QColor TextColor(ColorRef color) const;
  // The colour the surface clears to: the palette's button face, or the control's own light
  // face when the palette's is dark (it shows in the rows between the outline and the face).
  ColorRef Background() const;
  int shortcut_id() const { return shortcut_id_; }
  // Follows the widget's size; the picture is drawn anew by the control's resize.
  void ResizeSurface();
  // The picture for a screen of `ratio` device pixels per pixel: the surface itself at 1, else
  // the faces enlarged so that every outline, highlight and shading row stays an even
  // round(ratio) device pixels wide, with the caption drawn anew at the device resolution.
  QImage DeviceImage(qreal ratio) const;

  Rect ClientRect() override;
  Surface& PrepareSurface() override;
  Surface& surface() override { return surface_; }
  int32_t MeasureText(std::string_view text, int32_t width) override;
  void DrawText(std::string_view text, const Rect& box, ColorRef color) override;
  void SetWindowShape(Region shape) override;
  void Refresh() override;

  std::string AmbientDisplayName() override;
  Font AmbientFont() override;
  ColorRef AmbientForeColor() override { return SystemColor(kSysButtonText); }

  Font font() override;
  void SetFont(const Font& font) override;
  ColorRef ForeColor() override { return fore_color_; }
  void SetForeColor(ColorRef color) override { fore_color_ = color; }
  void SetWindowEnabled(bool enabled) override;
  void SetAccessKeys(std::string_view keys) override;

  void SetTimerEnabled(bool enabled) override;
  bool IsPointerOver() override;
  void CaptureMouse() override;
  void MoveFocus(FocusMove move) override;
  void PropertyChanged(std::string_view name) override;

 private:
  // The caption as last drawn, to draw it again at the device resolution.
  struct Caption {
    std::string text;
    Rect box;
    ColorRef color = 0;
  };

  VelnorButtonWidget& widget_;
  Surface surface_;
  Surface face_;  // the surface just before the caption was drawn on it
  std::optional<Caption> caption_;
  ColorRef fore_color_ = SystemColor(kSysButtonText);
  QTimer timer_;
  int shortcut_id_ = 0;
  bool applying_font_ = false;
};

}  // namespace velnor
