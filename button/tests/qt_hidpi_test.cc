// The widget on screens of more than one device pixel per pixel (run with QT_SCALE_FACTOR 2 and
// 1.5): outline, highlights and shading keep one even width, the caption is drawn at the device
// resolution, and a screenshot of a form in a dark palette for a person to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <cmath>

#include "velnor/velnor_button_widget.h"

namespace velnor {
namespace {

QRgb RgbOf(ColorRef c) {
  return qRgb(RedOf(c), GreenOf(c), BlueOf(c));
}

struct HiDpiTest : ::testing::Test {
  QWidget form;
  VelnorButtonWidget* button = new VelnorButtonWidget(QStringLiteral("cmd"), &form);
  qreal ratio = 1;
  int edge = 1;  // device pixels of one outline pixel

  HiDpiTest() {
    button->setFixedSize(75, 23);
    button->move(10, 10);
    form.resize(120, 60);
    form.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
    ratio = button->devicePixelRatioF();
    edge = qRound(ratio);
  }

  QImage Screen() { return button->grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

TEST_F(HiDpiTest, LinesKeepOneEvenWidth) {
  ASSERT_GT(ratio, 1.0) << "run with QT_SCALE_FACTOR above 1";
  button->setCaption(QString());
  QApplication::processEvents();
  QImage screen = Screen();
  ASSERT_EQ(screen.height(), qRound(23 * ratio));
  // The four rows next to each edge (outline, highlight or background rows, shading) are
  // `edge` device rows each, down the middle column, in the colours of the picture.
  button->clearFocus();
  QApplication::processEvents();
  screen = Screen();
  const Surface& picture = button->picture();
  ASSERT_EQ(picture.Pixel(37, 0), Rgb(0, 60, 116));
  ASSERT_EQ(picture.Pixel(37, 3), Rgb(0xFF, 0xFF, 0xFD));
  const int x = screen.width() / 2;
  for (int row : {0, 1, 2, 3, -1, -2, -3, -4}) {
    const int logical = row >= 0 ? row : 23 + row;
    const int first = row >= 0 ? row * edge : screen.height() + row * edge;
    for (int y = first; y < first + edge; ++y)
      EXPECT_EQ(screen.pixel(x, y), RgbOf(picture.Pixel(37, logical)))
          << "row " << logical << ", device row " << y;
  }

  // The focus highlight's sides, across the middle row: outline, then the two blue columns.
  button->setFocus();
  QApplication::processEvents();
  screen = Screen();
  const int y = screen.height() / 2;
  const QRgb outline = RgbOf(Rgb(0, 60, 116));
  for (int d = 0; d < edge; ++d) {
    EXPECT_EQ(screen.pixel(d, y), outline) << d;
    EXPECT_EQ(screen.pixel(screen.width() - 1 - d, y), outline) << d;
  }
  const QRgb side = screen.pixel(edge, y);
  EXPECT_LT(qRed(side), 200) << "the blue side follows the outline";
  for (int d = edge; d < 3 * edge; ++d) EXPECT_EQ(screen.pixel(d, y), side) << d;
  EXPECT_NE(screen.pixel(3 * edge, y), side);
}

TEST_F(HiDpiTest, CaptionIsDrawnAtTheDeviceResolution) {
  if (std::abs(ratio - 2.0) > 1e-9) GTEST_SKIP() << "checked at twice the pixels";
  button->setCaption(QStringLiteral("Save as"));
  QApplication::processEvents();
  const QImage screen = Screen();
  // Enlarged 1x text would fill each aligned 2 x 2 block with one colour.
  int mixed = 0, inked = 0;
  for (int y = 8; y + 1 < screen.height() - 8; y += 2)
    for (int x = 8; x + 1 < screen.width() - 8; x += 2) {
      const QRgb a = screen.pixel(x, y);
      if (qGray(a) < 160) ++inked;
      mixed += a != screen.pixel(x + 1, y) || a != screen.pixel(x, y + 1) ||
               a != screen.pixel(x + 1, y + 1);
    }
  EXPECT_GT(inked, 10) << "no caption drawn";
  EXPECT_GT(mixed, 10);
}

// A dark palette as front-ends set one.
QPalette DarkPalette() {
  QPalette p;
  p.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
  p.setColor(QPalette::WindowText, Qt::white);
  p.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
  p.setColor(QPalette::ButtonText, Qt::white);
  p.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
  p.setColor(QPalette::Text, Qt::white);
  return p;
}

TEST(ScreenshotTest, DarkFormForAPersonToLookAt) {
  QWidget form;
  form.setPalette(DarkPalette());
  auto* grid = new QGridLayout(&form);
  auto add = [&](int row, int column, const char* caption) {
    auto* b = new VelnorButtonWidget(QStringLiteral("cmd"), &form);
    b->setCaption(QString::fromUtf8(caption));
    grid->addWidget(b, row, column);
    return b;
  };
  VelnorButtonWidget* hovered = add(0, 0, "&Save");
  VelnorButtonWidget* focused = add(0, 1, "&Open");
  VelnorButtonWidget* disabled = add(1, 0, "&Cancel");
  add(1, 1, "Print && &Preview");
  add(2, 0, "Post and &close the voucher");
  disabled->setEnabled(false);
  auto* label = new QLabel(QStringLiteral("Dark palette"), &form);
  grid->addWidget(label, 3, 0, 1, 2);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  focused->setFocus(Qt::TabFocusReason);
  QTest::mouseMove(hovered, QPoint(20, 10));
  QMouseEvent move(QEvent::MouseMove, QPointF(20, 10), hovered->mapToGlobal(QPointF(20, 10)),
                   Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(hovered, &move);
  QApplication::processEvents();

  const QImage shot = form.grab().toImage();
  const QString file =
      QDir(QStringLiteral(VELNOR_SCREENSHOT_DIR))
          .filePath(QStringLiteral("velnor_dark_x%1.png").arg(form.devicePixelRatioF()));
  QDir().mkpath(QStringLiteral(VELNOR_SCREENSHOT_DIR));
  ASSERT_TRUE(shot.save(file)) << file.toStdString();
  std::printf("screenshot: %s\n", qPrintable(file));

  // Every enabled caption is dark ink on the light face.
  for (VelnorButtonWidget* b : form.findChildren<VelnorButtonWidget*>()) {
    if (!b->isEnabled()) continue;
    const QImage img = b->grab().toImage();
    int darkest = 255;
    for (int y = img.height() / 4; y < img.height() * 3 / 4; ++y)
      for (int x = 6; x < img.width() - 6; ++x) darkest = std::min(darkest, qGray(img.pixel(x, y)));
    EXPECT_LT(darkest, 80) << b->caption().toStdString();
  }
}

}  // namespace
}  // namespace velnor

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR")) qputenv("QT_SCALE_FACTOR", "2");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
