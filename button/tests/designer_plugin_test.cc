// The Qt Designer plugin, loaded as Designer loads it, and a form saved by Designer built by
// uic-generated code.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPluginLoader>
#include <QXmlStreamReader>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>

#include "ui_designer_form.h"
#include "velnor/velnor_button_widget.h"

namespace velnor {
namespace {

TEST(DesignerPluginTest, LoadsAndCreatesTheButton) {
  // The build supplies the plugin library's path in VELNOR_DESIGNER_PLUGIN. The loader's error
  // string is streamed into the failure, so a library that cannot be found or linked reports why.
  QPluginLoader loader(QStringLiteral(VELNOR_DESIGNER_PLUGIN));
  ASSERT_TRUE(loader.load()) << loader.errorString().toStdString();
  // qobject_cast yields null when the library's root object does not implement Designer's
  // custom-widget interface, and the next assertion catches that.
  auto* plugin = qobject_cast<QDesignerCustomWidgetInterface*>(loader.instance());
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(plugin->name(), QStringLiteral("velnor::VelnorButtonWidget"));
  EXPECT_EQ(plugin->includeFile(), QStringLiteral("velnor/velnor_button_widget.h"));
  EXPECT_FALSE(plugin->isContainer());
  EXPECT_FALSE(plugin->icon().isNull());
  EXPECT_FALSE(plugin->group().isEmpty());

  // The widget box entry names the plugin's class, as Designer requires.
  QXmlStreamReader xml(plugin->domXml());
  QString widget_class;
  // The loop stops at the first widget element that has a class attribute, or at the end of the
  // XML. A parse error also ends the loop, and hasError then reports it.
  while (!xml.atEnd() && widget_class.isEmpty())
    if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("widget"))
      widget_class = xml.attributes().value(QLatin1String("class")).toString();
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  EXPECT_EQ(widget_class, plugin->name());

  // Created through the plugin and set up as Designer's property editor does.
  QWidget form;
  // The plugin must give the new widget the passed form as its parent. The form owns it and
  // deletes it when the test ends.
  QWidget* created = plugin->createWidget(&form);
  auto* button = qobject_cast<VelnorButtonWidget*>(created);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(created->parentWidget(), &form);
  EXPECT_EQ(button->property("text").toString(), QStringLiteral("Command"));
  EXPECT_TRUE(button->setProperty("text", QStringLiteral("&Post")));
  EXPECT_TRUE(button->setProperty("foreColor", QColor(0, 60, 116)));
  EXPECT_EQ(button->control().Get("Caption").ToText(), "&Post");
  // The control stores colours as integers with red in the low byte. QColor(0, 60, 116) therefore
  // reads back as 0x743C00.
  EXPECT_EQ(button->control().Get("ForeColor").ToInt32(), 0x743C00);
}

TEST(DesignerPluginTest, FormSavedByDesignerBuildsTheButtons) {
  QWidget form;
  Ui::VoucherForm ui;
  // setupUi is the uic-generated builder. It constructs cmdSave and cmdCancel and applies the
  // properties saved in the form, so each check below reads a value that came through that code.
  ui.setupUi(&form);
  EXPECT_EQ(ui.cmdSave->control().Get("Caption").ToText(), "&Save");
  EXPECT_EQ(ui.cmdSave->control().button().ForeColor(), Rgb(0, 60, 116));
  EXPECT_EQ(ui.cmdSave->control().button().ForeHover(), Rgb(229, 151, 0));
  EXPECT_FALSE(ui.cmdCancel->control().Get("Enabled").ToBool());
  EXPECT_EQ(ui.cmdSave->objectName(), QStringLiteral("cmdSave"));
}

}  // namespace
}  // namespace velnor

int main(int argc, char** argv) {
  // The offscreen platform is chosen only when no platform is set, so the tests need no display
  // but a caller can still pick another. The QApplication has to exist before any widget is
  // created.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
