#include "velnor/velnor_button_widget.h"

#include <QEnterEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScopedValueRollback>
#include <QShortcutEvent>
#include <exception>

#include "button_accessible.h"
#include "orv/dispatch.h"
#include "qt_convert.h"
#include "qt_site.h"
#include "velnor/toolbox_icon.h"

namespace velnor {

// Re-emits the control's events, as they reach its connection point, as the widget's signals.
class SignalRelay final : public orv::Dispatch {
 public:
  explicit SignalRelay(VelnorButtonWidget& widget) : widget_(&widget) {}
  void Detach() { widget_ = nullptr; }

  const orv::TypeInfo& Type() const noexcept override { return BtnVelnor::EventsType(); }

  orv::Variant Invoke(orv::DispId id, orv::InvokeKind, std::span<orv::Variant> a) override {
    VelnorButtonWidget* w = widget_;
    if (!w) return {};
    auto mouse = [&](void (VelnorButtonWidget::*signal)(short, short, float, float)) {
      (w->*signal)(a[0].ToInt16(), a[1].ToInt16(), static_cast<float>(a[2].ToDouble()),
                   static_cast<float>(a[3].ToDouble()));
    };
    switch (static_cast<EventId>(id)) {
      case EventId::kClick:
        emit w->clicked();
        break;
      case EventId::kMouseDown:
        mouse(&VelnorButtonWidget::mouseDown);
        break;
      case EventId::kMouseMove:
        mouse(&VelnorButtonWidget::mouseMove);
        break;
      case EventId::kMouseUp:
        mouse(&VelnorButtonWidget::mouseUp);
        break;
      case EventId::kKeyPress:
        emit w->keyPress(a[0].ToInt16());
        break;
      case EventId::kKeyDown:
        emit w->keyDown(a[0].ToInt16(), a[1].ToInt16());
        break;
      case EventId::kKeyUp:
        emit w->keyUp(a[0].ToInt16(), a[1].ToInt16());
        break;
      case EventId::kMouseOver:
        emit w->mouseOver();
        break;
      case EventId::kMouseOut:
        emit w->mouseOut();
        break;
    }
    return {};
  }

 private:
  VelnorButtonWidget* widget_;
};

namespace {

int16_t ButtonOf(Qt::MouseButton b) {
  switch (b) {
    case Qt::LeftButton:
      return kLeftButton;
    case Qt::RightButton:
      return kRightButton;
    case Qt::MiddleButton:
      return kMiddleButton;
    default:
      return 0;
  }
}

int16_t ButtonsOf(Qt::MouseButtons buttons) {
  int16_t v = 0;
  if (buttons & Qt::LeftButton) v |= kLeftButton;
  if (buttons & Qt::RightButton) v |= kRightButton;
  if (buttons & Qt::MiddleButton) v |= kMiddleButton;
  return v;
}

// The shift state of mouse and key events: 1 Shift, 2 Ctrl, 4 Alt.
int16_t ShiftOf(Qt::KeyboardModifiers m) {
  int16_t v = 0;
  if (m & Qt::ShiftModifier) v |= 1;
  if (m & Qt::ControlModifier) v |= 2;
  if (m & Qt::AltModifier) v |= 4;
  return v;
}

// Key codes of the control's key events: the classic virtual-key numbers, with the punctuation
// keys as on a US keyboard (a shifted character reports the key it is on).
struct KeyCode {
  int key;
  int16_t code;
};

constexpr KeyCode kKeyCodes[] = {
    {Qt::Key_Cancel, 3},
    {Qt::Key_Backspace, 8},
    {Qt::Key_Tab, 9},
    {Qt::Key_Backtab, 9},
    {Qt::Key_Clear, 12},
    {Qt::Key_Return, kKeyReturn},
    {Qt::Key_Enter, kKeyReturn},
    {Qt::Key_Shift, 16},
    {Qt::Key_Control, 17},
    {Qt::Key_Alt, 18},
    {Qt::Key_AltGr, 18},
    {Qt::Key_Pause, 19},
    {Qt::Key_CapsLock, 20},
    {Qt::Key_Escape, 27},
    {Qt::Key_Space, kKeySpace},
    {Qt::Key_PageUp, 33},
    {Qt::Key_PageDown, 34},
    {Qt::Key_End, 35},
    {Qt::Key_Home, 36},
    {Qt::Key_Left, kKeyLeft},
    {Qt::Key_Up, kKeyUp},
    {Qt::Key_Right, kKeyRight},
    {Qt::Key_Down, kKeyDown},
    {Qt::Key_Select, 41},
    {Qt::Key_Printer, 42},
    {Qt::Key_Execute, 43},
    {Qt::Key_Print, 44},
    {Qt::Key_Insert, 45},
    {Qt::Key_Delete, 46},
    {Qt::Key_Help, 47},
    {Qt::Key_Meta, 91},
    {Qt::Key_Super_L, 91},
    {Qt::Key_Super_R, 92},
    {Qt::Key_Menu, 93},
    {Qt::Key_Sleep, 95},
    {Qt::Key_NumLock, 144},
    {Qt::Key_ScrollLock, 145},
    {Qt::Key_Back, 166},
    {Qt::Key_Forward, 167},
    {Qt::Key_Refresh, 168},
    {Qt::Key_Stop, 169},
    {Qt::Key_Search, 170},
    {Qt::Key_Favorites, 171},
    {Qt::Key_HomePage, 172},
    {Qt::Key_VolumeMute, 173},
    {Qt::Key_VolumeDown, 174},
    {Qt::Key_VolumeUp, 175},
    {Qt::Key_MediaNext, 176},
    {Qt::Key_MediaPrevious, 177},
    {Qt::Key_MediaStop, 178},
    {Qt::Key_MediaPlay, 179},
    {Qt::Key_MediaTogglePlayPause, 179},
    {Qt::Key_LaunchMail, 180},
    {Qt::Key_LaunchMedia, 181},
    {Qt::Key_Launch0, 182},
    {Qt::Key_Launch1, 183},
    // The punctuation keys and their shifted characters.
    {Qt::Key_Semicolon, 186},
    {Qt::Key_Colon, 186},
    {Qt::Key_Equal, 187},
    {Qt::Key_Plus, 187},
    {Qt::Key_Comma, 188},
    {Qt::Key_Less, 188},
    {Qt::Key_Minus, 189},
    {Qt::Key_Underscore, 189},
    {Qt::Key_Period, 190},
    {Qt::Key_Greater, 190},
    {Qt::Key_Slash, 191},
    {Qt::Key_Question, 191},
    {Qt::Key_QuoteLeft, 192},
    {Qt::Key_AsciiTilde, 192},
    {Qt::Key_BracketLeft, 219},
    {Qt::Key_BraceLeft, 219},
    {Qt::Key_Backslash, 220},
    {Qt::Key_Bar, 220},
    {Qt::Key_BracketRight, 221},
    {Qt::Key_BraceRight, 221},
    {Qt::Key_Apostrophe, 222},
    {Qt::Key_QuoteDbl, 222},
    // Shifted digits report their digit key.
    {Qt::Key_Exclam, '1'},
    {Qt::Key_At, '2'},
    {Qt::Key_NumberSign, '3'},
    {Qt::Key_Dollar, '4'},
    {Qt::Key_Percent, '5'},
    {Qt::Key_AsciiCircum, '6'},
    {Qt::Key_Ampersand, '7'},
    {Qt::Key_Asterisk, '8'},
    {Qt::Key_ParenLeft, '9'},
    {Qt::Key_ParenRight, '0'},
};

// Keys of the numeric keypad with Num Lock on (Qt marks them with the keypad modifier). With
// Num Lock off the keypad gives the navigation keys, which take their codes from the table above.
constexpr KeyCode kKeypadCodes[] = {
    {Qt::Key_0, 96},
    {Qt::Key_1, 97},
    {Qt::Key_2, 98},
    {Qt::Key_3, 99},
    {Qt::Key_4, 100},
    {Qt::Key_5, 101},
    {Qt::Key_6, 102},
    {Qt::Key_7, 103},
    {Qt::Key_8, 104},
    {Qt::Key_9, 105},
    {Qt::Key_Asterisk, 106},
    {Qt::Key_Plus, 107},
    {Qt::Key_Minus, 109},
    {Qt::Key_Period, 110},
    {Qt::Key_Comma, 110},
    {Qt::Key_Slash, 111},
    {Qt::Key_Enter, kKeyReturn},
};

// The key code for a Qt key (0 for a key without one).
int16_t KeyCodeOf(int key, Qt::KeyboardModifiers modifiers) {
  auto find = [key](const auto& table) -> int16_t {
    for (const KeyCode& k : table)
      if (k.key == key) return k.code;
    return 0;
  };
  if (modifiers & Qt::KeypadModifier)
    if (const int16_t code = find(kKeypadCodes)) return code;
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<int16_t>('A' + (key - Qt::Key_A));
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<int16_t>('0' + (key - Qt::Key_0));
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
    return static_cast<int16_t>(112 + (key - Qt::Key_F1));
  return find(kKeyCodes);
}

// Whether the control itself uses a key: Space and Enter click it, the arrows move the focus.
// Every other key goes on to the form (Escape to the dialog, for one).
bool ControlUsesKey(int16_t code) {
  switch (code) {
    case kKeySpace:
    case kKeyReturn:
    case kKeyLeft:
    case kKeyUp:
    case kKeyRight:
    case kKeyDown:
      return true;
    default:
      return false;
  }
}

// The character code of a key press, for the characters of the 8-bit range (0 for none).
int16_t CharCodeOf(const QString& text) {
  if (text.size() != 1) return 0;
  const char16_t c = text.at(0).unicode();
  return c > 0 && c < 256 ? static_cast<int16_t>(c) : 0;
}

}  // namespace

VelnorButtonWidget::VelnorButtonWidget(const QString& name, QWidget* parent)
    : QWidget(parent), site_(std::make_unique<QtSite>(*this)), control_(BtnVelnor::Create()) {
  setObjectName(name);
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setSizePolicy(QSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed, QSizePolicy::PushButton));
  resize(75, 23);
  site_->ResizeSurface();
  connect(&site_->hover_timer(), &QTimer::timeout, this, [this] { HoverTimerTick(); });

  InstallButtonAccessibility();
  control_->Site(*site_);
  relay_ = orv::MakeRef<SignalRelay>(*this);
  relay_cookie_ = control_->events().Advise(relay_);
  control_->button().InitProperties();
  // Created inside a disabled container: the control starts disabled too.
  if (!isEnabled()) FollowEnabled();
  resize(sizeHint());
}

VelnorButtonWidget::~VelnorButtonWidget() {
  control_->events().Unadvise(relay_cookie_);
  relay_->Detach();
  control_->Unsite();
}

template <class F>
void VelnorButtonWidget::Notify(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    const QString description = QString::fromUtf8(e.what());
    qWarning("btnVelnor: %s", qPrintable(description));
    emit failed(description);
  }
}

void VelnorButtonWidget::FollowEnabled() {
  if (isEnabled() == control_->button().Enabled()) return;
  const QScopedValueRollback following(site_->following_qt, true);
  control_->button().SetEnabled(isEnabled());
}

void VelnorButtonWidget::PropertyNoticed(std::string_view name) {
  if (name == "Caption") {
    updateGeometry();
    NotifyNameChanged(*this);
    emit textChanged(caption());
  } else if (name == "ForeColor") {
    emit foreColorChanged(foreColor());
  } else if (name == "ForeHover") {
    emit foreHoverChanged(foreHover());
  } else if (name == "Font") {
    updateGeometry();
  }
}

void VelnorButtonWidget::RepaintReleased() {
  Notify([&] { control_->button().Show(); });
}

bool VelnorButtonWidget::InShape(QPoint p) const {
  return rect().contains(p) && (mask().isEmpty() || mask().contains(p));
}

QSize VelnorButtonWidget::minimumSizeHint() const {
  // One pixel of outline and two of highlight on each side, and room for the caption to clear
  // the highlights: 8 pixels left and right, 4 above and below.
  const QSize text = fontMetrics().size(Qt::TextShowMnemonic, caption());
  return QSize(text.width() + 16, text.height() + 8);
}

QSize VelnorButtonWidget::sizeHint() const {
  return minimumSizeHint().expandedTo(QSize(75, 23));
}

QColor VelnorButtonWidget::foreColor() const {
  return site_->TextColor(control_->button().ForeColor());
}

void VelnorButtonWidget::setForeColor(const QColor& color) {
  if (!color.isValid()) return resetForeColor();
  control_->button().SetForeColor(qt::FromQColor(color));
}

void VelnorButtonWidget::resetForeColor() {
  control_->button().SetForeColor(SystemColor(kSysButtonText));
}

QColor VelnorButtonWidget::foreHover() const {
  return site_->TextColor(control_->button().ForeHover());
}

void VelnorButtonWidget::setForeHover(const QColor& color) {
  control_->button().SetForeHover(color.isValid() ? qt::FromQColor(color) : ColorRef{0});
}

QString VelnorButtonWidget::caption() const {
  return QString::fromStdString(control_->button().Caption());
}

void VelnorButtonWidget::setCaption(const QString& caption) {
  control_->button().SetCaption(caption.toStdString());
}

bool VelnorButtonWidget::isButtonEnabled() const {
  return control_->button().Enabled();
}

void VelnorButtonWidget::setButtonEnabled(bool enabled) {
  control_->button().SetEnabled(enabled);
}

void VelnorButtonWidget::click() {
  Notify([&] { control_->button().AccessKeyPressed(); });
}

void VelnorButtonWidget::readProperties(PropertyBag& bag) {
  control_->button().ReadProperties(bag);
}

void VelnorButtonWidget::writeProperties(PropertyBag& bag) {
  control_->button().WriteProperties(bag);
}

const Surface& VelnorButtonWidget::picture() const {
  return site_->surface();
}

QString VelnorButtonWidget::designerName() {
  return QStringLiteral("btnVelnor");
}

QIcon VelnorButtonWidget::toolboxIcon() {
  return QIcon(QPixmap::fromImage(qt::ToImage(ToolboxBitmap())));
}

void VelnorButtonWidget::HoverTimerTick() {
  Notify([&] { control_->button().TimerTick(); });
}

bool VelnorButtonWidget::event(QEvent* e) {
  if (e->type() == QEvent::Shortcut) {
    const auto* shortcut = static_cast<QShortcutEvent*>(e);
    if (shortcut->shortcutId() == site_->shortcut_id() && site_->shortcut_id() != 0) {
      if (shortcut->isAmbiguous()) {
        // Several buttons share the key: as with Qt's own buttons, each press moves the focus
        // to the next of them and clicks none.
        if (!hasFocus()) setFocus(Qt::ShortcutFocusReason);
        window()->setAttribute(Qt::WA_KeyboardFocusChange);
      } else {
        click();
      }
      return true;
    }
  }
  return QWidget::event(e);
}

void VelnorButtonWidget::paintEvent(QPaintEvent*) {
  const Surface& s = site_->surface();
  if (s.width() == 0 || s.height() == 0) return;
  QPainter painter(this);
  painter.drawImage(QPoint(0, 0), site_->DeviceImage(devicePixelRatioF()));
}

void VelnorButtonWidget::resizeEvent(QResizeEvent*) {
  site_->ResizeSurface();
  Notify([&] { control_->button().Resize(); });
}

void VelnorButtonWidget::showEvent(QShowEvent*) {
  Notify([&] { control_->button().Show(); });
}

void VelnorButtonWidget::changeEvent(QEvent* e) {
  switch (e->type()) {
    case QEvent::PaletteChange:
      // The caption follows a change of the host's palette at once.
      if (isVisible()) RepaintReleased();
      break;
    case QEvent::EnabledChange:
      // QWidget::setEnabled on the widget or a parent is the control's Enabled.
      Notify([&] { FollowEnabled(); });
      break;
    case QEvent::FontChange:
      // QWidget::setFont, a style sheet or the parent's font: the control's font changed.
      if (!site_->applying_font()) {
        RepaintReleased();
        site_->PropertyChanged("Font");
      }
      break;
    default:
      break;
  }
  QWidget::changeEvent(e);
}

void VelnorButtonWidget::focusInEvent(QFocusEvent* e) {
  Notify([&] { control_->button().GotFocus(); });
  // Only focus that the user moves onto the button shows the pressed request; the focus given
  // back when the window is activated or a popup closes is drawn released.
  if (e->reason() == Qt::ActiveWindowFocusReason || e->reason() == Qt::PopupFocusReason)
    RepaintReleased();
  QWidget::focusInEvent(e);
}

void VelnorButtonWidget::focusOutEvent(QFocusEvent* e) {
  Notify([&] { control_->button().LostFocus(); });
  QWidget::focusOutEvent(e);
}

void VelnorButtonWidget::mousePressEvent(QMouseEvent* e) {
  const int16_t button = ButtonOf(e->button());
  if (button == 0) return QWidget::mousePressEvent(e);
  click_pending_ = true;
  const QPointF p = e->position();
  Notify([&] {
    control_->button().MouseDown(button, ShiftOf(e->modifiers()), float(p.x()), float(p.y()));
  });
}

void VelnorButtonWidget::mouseReleaseEvent(QMouseEvent* e) {
  const int16_t button = ButtonOf(e->button());
  if (button == 0) return QWidget::mouseReleaseEvent(e);
  const QPointF p = e->position();
  // The host's click: the press and the release both inside the visible shape.
  const bool inside = InShape(p.toPoint());
  const bool click = click_pending_ && inside && e->buttons() == Qt::NoButton;
  if (e->buttons() == Qt::NoButton) click_pending_ = false;
  Notify([&] {
    control_->button().MouseUp(button, ShiftOf(e->modifiers()), float(p.x()), float(p.y()));
  });
  if (click) Notify([&] { control_->button().Click(); });
  // The capture taken after a double click ends with the release of the buttons.
  if (e->buttons() == Qt::NoButton && mouseGrabber() == this) releaseMouse();
}

void VelnorButtonWidget::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return mousePressEvent(e);
  // The second press of a double click: its release gives no click of its own.
  click_pending_ = false;
  Notify([&] { control_->button().DoubleClick(); });
}

void VelnorButtonWidget::mouseMoveEvent(QMouseEvent* e) {
  const QPointF p = e->position();
  // While a button is held the moves keep coming here from outside as well.
  pointer_inside_ = InShape(p.toPoint());
  Notify([&] {
    control_->button().MouseMove(ButtonsOf(e->buttons()), ShiftOf(e->modifiers()), float(p.x()),
                                 float(p.y()));
  });
}

void VelnorButtonWidget::enterEvent(QEnterEvent* e) {
  pointer_inside_ = true;
  QWidget::enterEvent(e);
}

void VelnorButtonWidget::leaveEvent(QEvent* e) {
  // The hover timer's next tick sees the pointer gone and clears the hover look.
  pointer_inside_ = false;
  QWidget::leaveEvent(e);
}

void VelnorButtonWidget::keyPressEvent(QKeyEvent* e) {
  const int16_t code = KeyCodeOf(e->key(), e->modifiers());
  const int16_t character = CharCodeOf(e->text());
  if (code != 0) Notify([&] { control_->button().KeyDown(code, ShiftOf(e->modifiers())); });
  if (character != 0) Notify([&] { control_->button().KeyPress(character); });
  e->setAccepted(ControlUsesKey(code));
}

void VelnorButtonWidget::keyReleaseEvent(QKeyEvent* e) {
  const int16_t code = KeyCodeOf(e->key(), e->modifiers());
  // Held keys repeat their presses only, as the control expects.
  if (code != 0 && !e->isAutoRepeat())
    Notify([&] { control_->button().KeyUp(code, ShiftOf(e->modifiers())); });
  e->setAccepted(ControlUsesKey(code));
}

}  // namespace velnor
