// What assistive technology sees of a VelnorButtonWidget: a push button named by its caption
// (without the access-key markers), with a press action and the access key as its shortcut.
#pragma once

#include <QString>

namespace velnor {

class VelnorButtonWidget;

// Installs the accessibility factory for the widget class once per process (Qt keeps the list of
// factories; the interfaces it creates are owned by Qt's accessibility cache).
void InstallButtonAccessibility();

// The caption as read aloud: "&" markers removed, "&&" read as one "&".
QString SpokenCaption(const QString& caption);

// Tells assistive technology that the caption, and with it the name, changed.
void NotifyNameChanged(VelnorButtonWidget& widget);

}  // namespace velnor
