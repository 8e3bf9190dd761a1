#include "qt_site.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPainter>
#include <QScopedValueRollback>
#include <algorithm>
#include <vector>

#include "qt_convert.h"
#include "velnor/velnor_button_widget.h"

namespace velnor {
namespace {

// Lines centred, words wrapped at the box width, "&" marking the mnemonic.
constexpr int kTextFlags =
    Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap | Qt::TextShowMnemonic;

// The light face and dark text of the control's own colours.
constexpr ColorRef kOwnButtonFace = Rgb(0xEC, 0xE9, 0xD8);
constexpr QRgb kOwnButtonText = qRgb(0, 0, 0);

QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The pixels of the outline, the highlights and the shading next to each edge.
constexpr int kEdgePixels = 4;

// For each of `device` device pixels along one axis, the pixel of `n` it shows at `ratio`. The
// edge pixels each take round(ratio) device pixels so that lines keep one width; the inner
// pixels (a smooth gradient, or one colour across) share the rest evenly.
std::vector<int> SourceIndexes(int n, int device, qreal ratio) {
  std::vector<int> index(static_cast<size_t>(std::max(device, 0)));
  const int edge = std::max(1, qRound(ratio));
  const int inner = n - 2 * kEdgePixels;
  const int inner_device = device - 2 * kEdgePixels * edge;
  const bool banded = inner > 0 && inner_device >= inner;
  for (int d = 0; d < device; ++d) {
    int i;
    if (!banded)
      i = static_cast<int>((d + 0.5) * n / device);
    else if (d < kEdgePixels * edge)
      i = d / edge;
    else if (d >= device - kEdgePixels * edge)
      i = n - 1 - (device - 1 - d) / edge;
    else
      i = kEdgePixels + (d - kEdgePixels * edge) * inner / inner_device;
    index[static_cast<size_t>(d)] = std::clamp(i, 0, n - 1);
  }
  return index;
}

}  // namespace

QtSite::QtSite(VelnorButtonWidget& widget) : widget_(widget) {
  timer_.setInterval(100);
  timer_.start();
}

QtSite::~QtSite() = default;

QColor QtSite::TextColor(ColorRef color) const {
  if (color == SystemColor(kSysButtonText)) return QColor(kOwnButtonText);
  return qt::ToQColor(color, widget_.palette());
}

ColorRef QtSite::Background() const {
  const QColor face = widget_.palette().color(QPalette::Button);
  return face.lightnessF() < 0.5 ? kOwnButtonFace : qt::FromQColor(face);
}

QImage QtSite::DeviceImage(qreal ratio) const {
  if (ratio == 1.0 || surface_.width() == 0 || surface_.height() == 0) return qt::ToImage(surface_);
  const Surface& face = caption_ ? face_ : surface_;
  const int width = qRound(face.width() * ratio);
  const int height = qRound(face.height() * ratio);
  const std::vector<int> xs = SourceIndexes(face.width(), width, ratio);
  const std::vector<int> ys = SourceIndexes(face.height(), height, ratio);
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const ColorRef c = face.Pixel(xs[size_t(x)], ys[size_t(y)]);
      line[x] = qRgb(RedOf(c), GreenOf(c), BlueOf(c));
    }
  }
  image.setDevicePixelRatio(ratio);
  if (caption_) {
    QPainter painter(&image);
    painter.setFont(widget_.font());
    painter.setPen(TextColor(caption_->color));
    const Rect& b = caption_->box;
    painter.drawText(QRect(b.left, b.top, b.right - b.left, b.bottom - b.top), kTextFlags,
                     ToQString(caption_->text));
  }
  return image;
}

void QtSite::ResizeSurface() {
  surface_.SetBackground(Background());
  surface_.Resize(widget_.width(), widget_.height());
}

Rect QtSite::ClientRect() {
  return Rect{0, 0, widget_.width(), widget_.height()};
}

Surface& QtSite::PrepareSurface() {
  // The surface clears to the host's button face colour; the control never sets one.
  surface_.SetBackground(Background());
  if (surface_.width() != widget_.width() || surface_.height() != widget_.height())
    surface_.Resize(widget_.width(), widget_.height());
  else
    surface_.Clear();
  caption_.reset();
  return surface_;
}

int32_t QtSite::MeasureText(std::string_view text, int32_t width) {
  const QFontMetrics metrics(widget_.font(), &widget_);
  return metrics.boundingRect(QRect(0, 0, width, 1 << 20), kTextFlags, ToQString(text)).height();
}

void QtSite::DrawText(std::string_view text, const Rect& box, ColorRef color) {
  if (surface_.width() == 0 || surface_.height() == 0) return;
  face_ = surface_;
  caption_ = Caption{std::string(text), box, color};
  QImage image = qt::ToImage(surface_);
  // Draw at the widget's resolution so the text matches what MeasureText measured.
  image.setDotsPerMeterX(qRound(widget_.logicalDpiX() / 0.0254));
  image.setDotsPerMeterY(qRound(widget_.logicalDpiY() / 0.0254));
  {
    QPainter painter(&image);
    painter.setFont(widget_.font());
    painter.setPen(TextColor(color));
    painter.drawText(QRect(box.left, box.top, box.right - box.left, box.bottom - box.top),
                     kTextFlags, ToQString(text));
  }
  qt::CopyToSurface(image, surface_);
}

void QtSite::SetWindowShape(Region shape) {
  if (shape.IsEmpty())
    widget_.clearMask();
  else
    widget_.setMask(qt::ToQRegion(shape));
  widget_.update();
}

void QtSite::Refresh() {
  if (widget_.isVisible()) widget_.repaint();
}

std::string QtSite::AmbientDisplayName() {
  return widget_.objectName().toStdString();
}

Font QtSite::AmbientFont() {
  const QWidget* container = widget_.parentWidget();
  return qt::FromQFont(container ? container->font() : QApplication::font());
}

Font QtSite::font() {
  return qt::FromQFont(widget_.font());
}

void QtSite::SetFont(const Font& font) {
  const QScopedValueRollback applying(applying_font_, true);
  widget_.setFont(qt::ToQFont(font));
}

void QtSite::SetWindowEnabled(bool enabled) {
  if (following_qt) return;
  widget_.setEnabled(enabled);
  // Under a disabled parent the widget stays disabled, and so does the control.
  if (widget_.isEnabled() != enabled) widget_.FollowEnabled();
}

void QtSite::SetAccessKeys(std::string_view keys) {
  if (shortcut_id_ != 0) widget_.releaseShortcut(shortcut_id_);
  shortcut_id_ = 0;
  if (!keys.empty())
    shortcut_id_ =
        widget_.grabShortcut(QKeySequence::mnemonic(QStringLiteral("&") + ToQString(keys)));
}

void QtSite::SetTimerEnabled(bool enabled) {
  if (enabled)
    timer_.start();
  else
    timer_.stop();
}

bool QtSite::IsPointerOver() {
  // Known from Qt's enter and leave events and the pointer's moves, which every platform
  // delivers (the pointer's screen position is not known everywhere).
  return widget_.pointer_inside_;
}

void QtSite::CaptureMouse() {
  widget_.grabMouse();
}

void QtSite::MoveFocus(FocusMove move) {
  // As an injected Tab or Shift+Tab: it reaches whichever widget has the focus once the current
  // event has been handled, and Qt's own Tab handling moves the focus.
  const bool next = move == FocusMove::kNext;
  QMetaObject::invokeMethod(
      &widget_,
      [next] {
        QWidget* target = QApplication::focusWidget();
        if (!target) return;
        QKeyEvent press(QEvent::KeyPress, next ? Qt::Key_Tab : Qt::Key_Backtab,
                        next ? Qt::NoModifier : Qt::ShiftModifier);
        QCoreApplication::sendEvent(target, &press);
      },
      Qt::QueuedConnection);
}

void QtSite::PropertyChanged(std::string_view name) {
  emit widget_.propertyChanged(ToQString(name));
  widget_.PropertyNoticed(name);
}

}  // namespace velnor
