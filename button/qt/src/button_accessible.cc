/*
 * Gives VelnorButtonWidget an accessibility interface through a factory that Qt consults per
 * object. The interface is a QAccessibleWidget with the Button role that takes its name from the
 * caption, reports the mnemonic as accelerator and reads its disabled state from isButtonEnabled.
 * It offers the press action only while enabled. InstallButtonAccessibility registers the factory
 * once; NotifyNameChanged sends a NameChanged event.
 */
#include "button_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeySequence>

#include "velnor/velnor_button_widget.h"

namespace velnor {
namespace {

class ButtonAccessible final : public QAccessibleWidget {
 public:
  explicit ButtonAccessible(VelnorButtonWidget* w) : QAccessibleWidget(w, QAccessible::Button) {
    addControllingSignal(QStringLiteral("clicked()"));
  }

  VelnorButtonWidget* button() const { return static_cast<VelnorButtonWidget*>(widget()); }

  QString text(QAccessible::Text t) const override {
    switch (t) {
      case QAccessible::Name:
        // A name the front-end gave wins over the caption.
        if (!widget()->accessibleName().isEmpty()) return widget()->accessibleName();
        return SpokenCaption(button()->caption());
      case QAccessible::Accelerator:
        // The key after a single "&" becomes the shortcut: "&Save" gives Alt+S, and "Print &&
        // &Preview" gives Alt+P.
        return QKeySequence::mnemonic(button()->caption()).toString(QKeySequence::NativeText);
      default:
        return QAccessibleWidget::text(t);
    }
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.disabled = !button()->isButtonEnabled();
    return s;
  }

  QStringList actionNames() const override {
    QStringList names;
    if (button()->isButtonEnabled()) names << pressAction();
    return names;
  }

  void doAction(const QString& action) override {
    // The enabled check repeats here because a client may call doAction without first asking
    // actionNames.
    if (action == pressAction() && button()->isButtonEnabled()) button()->click();
  }

  QStringList keyBindingsForAction(const QString& action) const override {
    if (action != pressAction()) return {};
    const QString key = text(QAccessible::Accelerator);
    return key.isEmpty() ? QStringList() : QStringList{key};
  }
};

// Any other class, or a null or non-widget object, gets null.
QAccessibleInterface* CreateButtonAccessible(const QString& class_name, QObject* object) {
  if (class_name == QLatin1String(VelnorButtonWidget::staticMetaObject.className()) && object &&
      object->isWidgetType())
    return new ButtonAccessible(static_cast<VelnorButtonWidget*>(object));
  return nullptr;
}

}  // namespace

void InstallButtonAccessibility() {
  // The static's initializer runs once per process, so repeated calls register the factory only
  // once.
  static const bool installed = [] {
    QAccessible::installFactory(&CreateButtonAccessible);
    return true;
  }();
  (void)installed;
}

// A single "&" is dropped and "&&" becomes one "&". For example, "Print && &Preview" reads "Print
// & Preview", and a trailing lone "&" vanishes.
QString SpokenCaption(const QString& caption) {
  QString spoken;
  spoken.reserve(caption.size());
  for (qsizetype i = 0; i < caption.size(); ++i) {
    if (caption[i] == u'&') {
      if (i + 1 < caption.size() && caption[i + 1] == u'&') {
        spoken += u'&';
        ++i;
      }
      continue;
    }
    spoken += caption[i];
  }
  return spoken;
}

void NotifyNameChanged(VelnorButtonWidget& widget) {
  QAccessibleEvent event(&widget, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&event);
}

}  // namespace velnor
