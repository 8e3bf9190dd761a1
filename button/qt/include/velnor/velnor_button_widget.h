// The Qt 6 host of the hover button: a widget that owns a btnVelnor control object, shows its
// picture, shapes itself to it, and turns Qt's input, focus and mnemonic events into the
// control's notifications.
//
// The widget is the control's site: it keeps the drawing surface, the font (the widget's font),
// the foreground colour and the access key, runs the 100 ms hover timer (the pointer is over the
// button as Qt's enter and leave events say) and draws the caption with Qt, at the screen's
// device pixel ratio. Every event the control raises goes to the sinks of its connection point and
// is also emitted as the Qt signal of the same name.
//
// The control's properties and the widget's state are one: the control's Font is the widget's
// font (QWidget::setFont and style sheets included), its Enabled is QWidget::isEnabled() (a
// disabled parent disables it), and its caption and colours are also Qt properties (text,
// foreColor, foreHover) with change signals, so forms built in Qt Designer can set them.
#pragma once

#include <QColor>
#include <QIcon>
#include <QString>
#include <QWidget>
#include <memory>
#include <string_view>

#include "orv/object.h"
#include "velnor/btn_velnor.h"
#include "velnor/export.h"

namespace velnor {

class QtSite;
class SignalRelay;

class VELNOR_API VelnorButtonWidget : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
  Q_PROPERTY(QString caption READ caption WRITE setCaption NOTIFY textChanged DESIGNABLE false)
  Q_PROPERTY(QColor foreColor READ foreColor WRITE setForeColor RESET resetForeColor NOTIFY
                 foreColorChanged)
  Q_PROPERTY(QColor foreHover READ foreHover WRITE setForeHover NOTIFY foreHoverChanged)

 public:
  // A new instance named `name` (its ambient display name), with initial properties.
  explicit VelnorButtonWidget(const QString& name = {}, QWidget* parent = nullptr);
  explicit VelnorButtonWidget(QWidget* parent) : VelnorButtonWidget(QString(), parent) {}
  ~VelnorButtonWidget() override;

  // The control object: late-bound properties, the connection point, the behaviour.
  BtnVelnor& control() { return *control_; }
  orv::Ref<BtnVelnor> controlObject() const { return control_; }

  // The caption ("&" marks the access key). text and caption are the same property.
  QString caption() const;
  void setCaption(const QString& caption);
  QString text() const { return caption(); }
  void setText(const QString& text) { setCaption(text); }
  // The control's Enabled property, which is also QWidget::isEnabled().
  bool isButtonEnabled() const;
  void setButtonEnabled(bool enabled);
  // The caption colours as Qt shows them. An invalid colour resets the foreground colour to the
  // control's default caption colour and the hover colour to black, a new instance's.
  QColor foreColor() const;
  void setForeColor(const QColor& color);
  void resetForeColor();
  QColor foreHover() const;
  void setForeHover(const QColor& color);

  // Restores saved properties, or saves them, through a container's property bag.
  void readProperties(PropertyBag& bag);
  void writeProperties(PropertyBag& bag);

  // The control's picture as last drawn (one pixel per widget pixel).
  const Surface& picture() const;

  // What form designers show for this control: its name and its 16 x 15 toolbox picture.
  static QString designerName();
  static QIcon toolboxIcon();

  // A push button's sizes: the caption in the widget's font with room for the outline and the
  // highlights, at least the classic 75 x 23 for the hint.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 public slots:
  // Clicks the button as its access key does: the released look, then the Click event.
  void click();

 signals:
  void clicked();
  void mouseDown(short button, short shift, float x, float y);
  void mouseMove(short button, short shift, float x, float y);
  void mouseUp(short button, short shift, float x, float y);
  void keyPress(short keyAscii);
  void keyDown(short keyCode, short shift);
  void keyUp(short keyCode, short shift);
  void mouseOver();
  void mouseOut();
  // The control told its container that a property changed.
  void propertyChanged(const QString& name);
  // The same changes with Qt types, for the Qt properties.
  void textChanged(const QString& text);
  void foreColorChanged(const QColor& color);
  void foreHoverChanged(const QColor& color);
  // A notification failed; the control's state is as the failure left it.
  void failed(const QString& description);

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void changeEvent(QEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;

 private:
  friend class QtSite;
  friend class SignalRelay;

  // Runs a notification of the control; a failure is reported, never thrown into Qt.
  template <class F>
  void Notify(F&& f);
  void HoverTimerTick();
  // Makes the control's Enabled follow QWidget::isEnabled() (errors propagate).
  void FollowEnabled();
  // The host was told that a property changed: the Qt side follows.
  void PropertyNoticed(std::string_view name);
  // Draws the released look again (what the control's show notification does).
  void RepaintReleased();
  bool InShape(QPoint p) const;

  std::unique_ptr<QtSite> site_;
  orv::Ref<BtnVelnor> control_;
  orv::Ref<SignalRelay> relay_;
  uint32_t relay_cookie_ = 0;
  bool click_pending_ = false;   // a press inside may still become the host's click
  bool pointer_inside_ = false;  // the pointer is over the visible shape (enter, leave, moves)
};

}  // namespace velnor
