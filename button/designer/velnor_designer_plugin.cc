/*
 * Answers Qt Designer's questions about the custom widget: the class name from
 * VelnorButtonWidget's meta-object, the widget box group, tool tip, help text, header, icon, a
 * factory for new instances and the XML template for a newly dropped widget. domXml inserts name()
 * into that template.
 */
#include "velnor_designer_plugin.h"

#include "velnor/velnor_button_widget.h"

namespace velnor {

QString VelnorButtonDesignerPlugin::name() const {
  // Taking the name from the meta-object keeps it equal to the widget class that domXml writes
  // into forms.
  return QString::fromLatin1(VelnorButtonWidget::staticMetaObject.className());
}

QString VelnorButtonDesignerPlugin::group() const {
  return QStringLiteral("Buttons");
}

QString VelnorButtonDesignerPlugin::toolTip() const {
  return QStringLiteral("btnVelnor hover button");
}

QString VelnorButtonDesignerPlugin::whatsThis() const {
  return QStringLiteral(
      "A flat push button with an orange highlight under the pointer and a blue one with the "
      "focus (VelnorButton.btnVelnor).");
}

QString VelnorButtonDesignerPlugin::includeFile() const {
  return QStringLiteral("velnor/velnor_button_widget.h");
}

QIcon VelnorButtonDesignerPlugin::icon() const {
  return VelnorButtonWidget::toolboxIcon();
}

// Uses the parent-only constructor, so the new widget starts with an empty name.
QWidget* VelnorButtonDesignerPlugin::createWidget(QWidget* parent) {
  return new VelnorButtonWidget(parent);
}

QString VelnorButtonDesignerPlugin::domXml() const {
  // Designer names new buttons btnVelnor, btnVelnor_2, ... at the classic size.
  return QStringLiteral(
             "<ui language=\"c++\" displayname=\"btnVelnor\">\n"
             " <widget class=\"%1\" name=\"btnVelnor\">\n"
             "  <property name=\"geometry\">\n"
             "   <rect><x>0</x><y>0</y><width>75</width><height>23</height></rect>\n"
             "  </property>\n"
             "  <property name=\"text\"><string>Command</string></property>\n"
             " </widget>\n"
             "</ui>\n")
      .arg(name());
}

}  // namespace velnor
