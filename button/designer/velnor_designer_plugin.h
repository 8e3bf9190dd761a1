// The Qt Designer plugin of the hover button: puts VelnorButtonWidget in Designer's widget box
// ("Buttons"), creates it on forms and lets the property editor set its Qt properties (text,
// foreColor, foreHover, font, enabled). Forms saved by Designer name the widget's header, so
// uic-generated code builds the button as any other widget.
#pragma once

#include <QObject>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>

namespace velnor {

class VelnorButtonDesignerPlugin final : public QObject, public QDesignerCustomWidgetInterface {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QDesignerCustomWidgetInterface")
  Q_INTERFACES(QDesignerCustomWidgetInterface)

 public:
  explicit VelnorButtonDesignerPlugin(QObject* parent = nullptr) : QObject(parent) {}

  QString name() const override;
  QString group() const override;
  QString toolTip() const override;
  QString whatsThis() const override;
  QString includeFile() const override;
  QIcon icon() const override;
  bool isContainer() const override { return false; }
  // A new button owned by `parent` (Designer's form).
  QWidget* createWidget(QWidget* parent) override;
  QString domXml() const override;
};

}  // namespace velnor
