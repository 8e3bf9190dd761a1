// The Qt host's message box (liborv_qt.so): the automation runtime loads this library at the
// first message of a process that has Qt's widgets loaded and no message handler of its own,
// and calls OrvShowMessageBox for every message from then on.
//
// The box is modal, has one OK button and no icon, and is titled with the application's name;
// the call returns when the box is dismissed, so a component's messages come one after another.
// A process without a QApplication (a console program that merely loaded Qt) gets 0 back and
// the runtime writes the text to standard error instead.
#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <cstddef>

#include "orv/export.h"

namespace {

void ShowOnThisThread(const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(), text, QMessageBox::Ok);
  box.setObjectName("orvMessageBox");
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Ok);
  box.exec();
}

}  // namespace

ORV_EXPORT int OrvShowMessageBox(const char* text, size_t size) {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app) return 0;
  const QString message = QString::fromUtf8(text, qsizetype(size));
  // Widgets live on the application's thread: a call from another thread shows the box there
  // and waits for it.
  if (QThread::currentThread() == app->thread())
    ShowOnThisThread(message);
  else
    QMetaObject::invokeMethod(
        app, [&message] { ShowOnThisThread(message); }, Qt::BlockingQueuedConnection);
  return 1;
}
