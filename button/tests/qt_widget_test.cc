// The real widget under Qt's off-screen platform: its picture and shape on screen, the Qt input
// it maps to the control, and the signals that mirror the control's events.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QTest>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "velnor/velnor_button_widget.h"

namespace velnor {
namespace {

// Splits the control's colour value into its red, green and blue parts and packs them as a QRgb.
// This lets grabbed pixels be compared with the colours the control reports.
QRgb RgbOf(ColorRef c) {
  return qRgb(RedOf(c), GreenOf(c), BlueOf(c));
}

// A form with three buttons side by side; the middle one is under test.
struct WidgetTest : ::testing::Test {
  QWidget form;
  // The fields are initialised in declaration order, so form exists before the buttons that take
  // it as their parent. The form owns all three and deletes them with the fixture.
  VelnorButtonWidget* left = new VelnorButtonWidget(QStringLiteral("VelnorButton1"), &form);
  VelnorButtonWidget* button = new VelnorButtonWidget(QStringLiteral("VelnorButton12"), &form);
  VelnorButtonWidget* right = new VelnorButtonWidget(QStringLiteral("VelnorButton3"), &form);
  // Holds each signal from the middle button as text, in the order it was emitted. Mouse signals
  // carry button, shift, x and y; key signals carry the code and, for down and up, the shift
  // state.
  std::vector<std::string> signals_seen;

  WidgetTest() {
    auto* layout = new QHBoxLayout(&form);
    for (VelnorButtonWidget* b : {left, button, right}) {
      b->setFixedSize(75, 23);
      layout->addWidget(b);
    }
    // The connections are made before the form is shown, so signals raised while it comes up, such
    // as the first mouseOut, are recorded.
    Record();
    // The pointer is parked at the screen origin, outside the form placed at (100, 100), so the
    // hover timer starts with the pointer away from every button.
    QCursor::setPos(0, 0);
    form.move(100, 100);
    form.show();
    form.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
    // The hover timer runs from creation and reports the pointer away once.
    EXPECT_TRUE(WaitFor("mouseOut"));
    // Each test starts from an empty record once the start-up mouseOut has been seen.
    signals_seen.clear();
  }

  void Record() {
    auto add = [this](std::string s) { signals_seen.push_back(std::move(s)); };
    auto mouse = [add](const char* name) {
      // x and y are truncated to int so records compare as exact strings. For example, a left
      // press at (10, 12) becomes mouseDown(1,0,10,12).
      return [add, name](short b, short s, float x, float y) {
        add(std::string(name) + "(" + std::to_string(b) + "," + std::to_string(s) + "," +
            std::to_string(int(x)) + "," + std::to_string(int(y)) + ")");
      };
    };
    QObject::connect(button, &VelnorButtonWidget::clicked, [add] { add("clicked"); });
    QObject::connect(button, &VelnorButtonWidget::mouseDown, mouse("mouseDown"));
    QObject::connect(button, &VelnorButtonWidget::mouseUp, mouse("mouseUp"));
    QObject::connect(button, &VelnorButtonWidget::mouseMove, mouse("mouseMove"));
    QObject::connect(button, &VelnorButtonWidget::keyPress,
                     [add](short k) { add("keyPress(" + std::to_string(k) + ")"); });
    QObject::connect(button, &VelnorButtonWidget::keyDown, [add](short k, short s) {
      add("keyDown(" + std::to_string(k) + "," + std::to_string(s) + ")");
    });
    QObject::connect(button, &VelnorButtonWidget::keyUp, [add](short k, short s) {
      add("keyUp(" + std::to_string(k) + "," + std::to_string(s) + ")");
    });
    QObject::connect(button, &VelnorButtonWidget::mouseOver, [add] { add("mouseOver"); });
    QObject::connect(button, &VelnorButtonWidget::mouseOut, [add] { add("mouseOut"); });
  }

  // Runs the event loop until `signal` has been seen (the hover timer ticks every 100 ms).
  bool WaitFor(const std::string& signal) {
    // qWaitFor spins the event loop until the predicate holds or 5000 ms pass. On timeout it
    // returns false, so the caller's expectation fails instead of hanging.
    return QTest::qWaitFor(
        [&] {
          return std::find(signals_seen.begin(), signals_seen.end(), signal) != signals_seen.end();
        },
        5000);
  }

  // What the screen shows of the button.
  QImage Screen() { return button->grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

TEST_F(WidgetTest, ShowsTheNormalLookShapedWithoutCorners) {
  // The caption is emptied so the sampled middle column shows only the outline, highlight, face
  // and shading rows.
  button->setCaption(QString());
  QApplication::processEvents();
  const QImage screen = Screen();
  ASSERT_EQ(screen.size(), QSize(75, 23));
  // Row 1 takes the palette's Button colour, so the expected value is read from the palette rather
  // than fixed.
  const QRgb background = button->palette().color(QPalette::Button).rgb();
  EXPECT_EQ(screen.pixel(37, 1), background);
  EXPECT_EQ(screen.pixel(37, 3), qRgb(0xFF, 0xFF, 0xFD));
  EXPECT_EQ(screen.pixel(37, 18), qRgb(240, 240, 238));
  EXPECT_EQ(screen.pixel(37, 21), qRgb(0xD6, 0xD0, 0xC5));
  EXPECT_EQ(screen.pixel(37, 0), qRgb(0x00, 0x3C, 0x74));
  EXPECT_EQ(screen.pixel(74, 11), qRgb(0x00, 0x3C, 0x74));
  EXPECT_EQ(screen.pixel(1, 1), qRgb(0x25, 0x57, 0x83));

  // The mask is the widget's shape. The corner pixels (0,0) and (74,22) are cut out while their
  // neighbours stay in, so the form shows through at the corners.
  const QRegion shape = button->mask();
  EXPECT_FALSE(shape.contains(QPoint(0, 0)));
  EXPECT_FALSE(shape.contains(QPoint(74, 22)));
  EXPECT_TRUE(shape.contains(QPoint(1, 0)));
  EXPECT_TRUE(shape.contains(QPoint(74, 21)));
}

TEST_F(WidgetTest, CaptionIsDrawnCentredInTheForeColour) {
  // ForeColor is put through the control's late-bound Put as a packed int32. Pure red is easy to
  // tell apart from the face, highlight and outline colours in the scan below.
  button->control().Put("ForeColor", orv::Variant(int32_t(Rgb(255, 0, 0))));
  button->setCaption(QStringLiteral("&Wide"));
  QApplication::processEvents();
  const QImage screen = Screen();
  // Red ink appears in the middle rows only, and on both sides of the centre line.
  int top = 23, bottom = -1, leftmost = 75, rightmost = -1;
  // Every pixel is scanned for strong red to find the bounding box of the caption's ink.
  for (int y = 0; y < 23; ++y)
    for (int x = 0; x < 75; ++x) {
      const QRgb p = screen.pixel(x, y);
      if (qRed(p) > 150 && qGreen(p) < 100 && qBlue(p) < 100) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        leftmost = std::min(leftmost, x);
        rightmost = std::max(rightmost, x);
      }
    }
  ASSERT_GE(bottom, 0) << "no caption drawn";
  EXPECT_GT(top, 2);
  EXPECT_LT(bottom, 21);
  EXPECT_LT(leftmost, 37);
  EXPECT_GT(rightmost, 37);
  // Centred means leftmost + rightmost is close to 74, twice the centre column 37. For example,
  // ink from 20 to 55 sums to 75, within the tolerance of 4.
  EXPECT_LE(std::abs((leftmost + rightmost) - 74), 4);
}

TEST_F(WidgetTest, LeftClickPressesAndEmitsTheEvents) {
  QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, QPoint(10, 12));
  // Both the control's picture and the grabbed screen must show the pressed colour while the
  // button is held, which shows the widget paints from the picture.
  EXPECT_EQ(button->picture().Pixel(37, 1), Rgb(0xD1, 0xCC, 0xC0));
  EXPECT_EQ(Screen().pixel(37, 1), RgbOf(Rgb(0xD1, 0xCC, 0xC0)));
  QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, QPoint(10, 12));
  EXPECT_NE(button->picture().Pixel(37, 1), Rgb(0xD1, 0xCC, 0xC0));
  // Move records are dropped so the comparison sees only the press, the release and the click, in
  // that order.
  std::erase_if(signals_seen, [](const std::string& s) { return s.rfind("mouseMove", 0) == 0; });
  EXPECT_EQ(signals_seen,
            (std::vector<std::string>{"mouseDown(1,0,10,12)", "mouseUp(1,0,10,12)", "clicked"}));
  EXPECT_TRUE(button->hasFocus());
}

TEST_F(WidgetTest, RightClickEmitsNoClick) {
  // The right button with Shift is recorded as button 2 and shift 1. No clicked follows, because
  // only a left press and release click.
  QTest::mouseClick(button, Qt::RightButton, Qt::ShiftModifier, QPoint(10, 12));
  std::erase_if(signals_seen, [](const std::string& s) { return s.rfind("mouseMove", 0) == 0; });
  EXPECT_EQ(signals_seen, (std::vector<std::string>{"mouseDown(2,1,10,12)", "mouseUp(2,1,10,12)"}));
}

TEST_F(WidgetTest, KeyboardClickAndAccessKey) {
  button->setFocus();
  QApplication::processEvents();
  // With focus on the button, Space raises keyDown, keyPress and clicked, and only then keyUp. The
  // expected vector fixes that order for handlers.
  QTest::keyClick(button, Qt::Key_Space);
  EXPECT_EQ(signals_seen,
            (std::vector<std::string>{"keyDown(32,0)", "keyPress(32)", "clicked", "keyUp(32,0)"}));
  signals_seen.clear();

  button->setCaption(QStringLiteral("&Go"));
  // Alt+G goes to the form, not the button, and reaches the button through the '&' in its caption.
  // No other button uses G, so exactly one click results.
  QTest::keyClick(&form, Qt::Key_G, Qt::AltModifier);
  EXPECT_EQ(std::count(signals_seen.begin(), signals_seen.end(), "clicked"), 1);
}

TEST_F(WidgetTest, ArrowKeysMoveTheFocusLikeTab) {
  button->setFocus();
  QApplication::processEvents();
  ASSERT_TRUE(button->hasFocus());
  // Right moves to the next button, while Up and Down both move to the previous one: right →
  // button → left, as the waits check.
  QTest::keyClick(button, Qt::Key_Right);
  EXPECT_TRUE(QTest::qWaitFor([&] { return right->hasFocus(); }, 2000));
  QTest::keyClick(right, Qt::Key_Up);
  EXPECT_TRUE(QTest::qWaitFor([&] { return button->hasFocus(); }, 2000));
  QTest::keyClick(button, Qt::Key_Down);
  EXPECT_TRUE(QTest::qWaitFor([&] { return left->hasFocus(); }, 2000));
  // The arrow still raises keyDown with code 39 before the focus leaves, so the button reports it
  // like any other key.
  EXPECT_EQ(signals_seen.front(), "keyDown(39,0)");
}

TEST_F(WidgetTest, HoverEntersAndLeavesWithTheTimer) {
  const QPoint inside(30, 10);
  // The pointer's screen position is placed inside as well, because the hover timer looks at where
  // the pointer is and not only at move events.
  QCursor::setPos(button->mapToGlobal(inside));
  QTest::mouseMove(button, inside);
  QTest::mouseMove(button, inside + QPoint(1, 0));
  QTest::mouseMove(button, inside + QPoint(2, 0));
  ASSERT_FALSE(signals_seen.empty());
  EXPECT_EQ(signals_seen.front(), "mouseOver");
  // Several moves inside raise mouseOver once, not once per move.
  EXPECT_EQ(std::count(signals_seen.begin(), signals_seen.end(), "mouseOver"), 1);
  EXPECT_EQ(Screen().pixel(37, 1), RgbOf(Rgb(0xFF, 0xF0, 0xCF)));

  // The pointer moves on to the form beside the button.
  QTest::mouseMove(&form, button->geometry().topLeft() + QPoint(-3, 10));
  EXPECT_TRUE(WaitFor("mouseOut"));
  EXPECT_EQ(Screen().pixel(37, 1), button->palette().color(QPalette::Button).rgb());
}

TEST_F(WidgetTest, HoverEndsWithTheLeaveEventWhereThePointerCannotBeAsked) {
  // The pointer's screen position still says "over the button" (as a platform that cannot
  // report it would leave it); Qt's leave event alone ends the hover, at the next tick.
  const QPoint inside(30, 10);
  QCursor::setPos(button->mapToGlobal(inside));
  QTest::mouseMove(button, inside);
  ASSERT_TRUE(WaitFor("mouseOver"));
  // 250 ms spans more than two 100 ms timer ticks, long enough for a wrong mouseOut to show up
  // while the pointer stays inside.
  QTest::qWait(250);
  EXPECT_EQ(std::count(signals_seen.begin(), signals_seen.end(), "mouseOut"), 0)
      << "the hover must last while the pointer stays";
  QEvent leave(QEvent::Leave);
  // sendEvent delivers the event synchronously, so the count right after it proves the leave event
  // alone emits nothing.
  QApplication::sendEvent(button, &leave);
  EXPECT_EQ(std::count(signals_seen.begin(), signals_seen.end(), "mouseOut"), 0)
      << "the hover timer reports the pointer gone, not the leave event itself";
  EXPECT_TRUE(WaitFor("mouseOut"));
  EXPECT_EQ(Screen().pixel(37, 1), button->palette().color(QPalette::Button).rgb());
}

TEST_F(WidgetTest, DragOutsideWithTheButtonHeldIsNotOver) {
  // While the left button is held, Qt sends the moves here from outside too; only those inside
  // show the pressed look with the hover colour.
  const QPoint inside(30, 10);
  QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, inside);
  // A drag move has no changed button but LeftButton among the held buttons. x = 120 lies past the
  // button's 75-pixel width.
  QMouseEvent out(QEvent::MouseMove, QPointF(120, 10), button->mapToGlobal(QPointF(120, 10)),
                  Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(button, &out);
  QMouseEvent back(QEvent::MouseMove, QPointF(inside), button->mapToGlobal(QPointF(inside)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(button, &back);
  // After the move back inside, row 1 again shows the pressed colour.
  EXPECT_EQ(button->picture().Pixel(37, 1), Rgb(0xD1, 0xCC, 0xC0));  // pressed look
  QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, inside);
}

TEST_F(WidgetTest, DisabledButtonShowsItsLookAndIgnoresInput) {
  // setButtonEnabled goes through the control, yet the QWidget is disabled too, as isEnabled
  // shows.
  button->setButtonEnabled(false);
  EXPECT_FALSE(button->isEnabled());
  EXPECT_EQ(Screen().pixel(37, 1), RgbOf(Rgb(0xF5, 0xF4, 0xEA)));
  EXPECT_EQ(Screen().pixel(37, 0), RgbOf(Rgb(0xC9, 0xC7, 0xBA)));
  QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(10, 12));
  // A disabled widget receives no mouse input, so no signal is recorded.
  EXPECT_TRUE(signals_seen.empty());
}

// ---- The control's properties and Qt's widget state ----------------------------------------

TEST_F(WidgetTest, EnabledIsQtsEnabledState) {
  std::vector<QString> changes;
  QObject::connect(button, &VelnorButtonWidget::propertyChanged,
                   [&](const QString& name) { changes.push_back(name); });
  const QRgb disabled_face = RgbOf(Rgb(0xF5, 0xF4, 0xEA));
  const QRgb outline = RgbOf(Rgb(0x00, 0x3C, 0x74));
  struct Case {
    const char* what;
    std::function<void()> act;
    bool enabled;
  } cases[] = {
      {"QWidget::setEnabled(false)", [&] { button->setEnabled(false); }, false},
      {"QWidget::setEnabled(true)", [&] { button->setEnabled(true); }, true},
      {"parent disabled", [&] { form.setEnabled(false); }, false},
      {"control's Enabled put under a disabled parent",
       [&] { button->control().Put("Enabled", orv::Variant(true)); }, false},
      {"parent enabled again", [&] { form.setEnabled(true); }, true},
      {"control's Enabled put", [&] { button->control().Put("Enabled", orv::Variant(false)); },
       false},
      {"QWidget::setEnabled after the put", [&] { button->setEnabled(true); }, true},
  };
  // The cases run in order and build on each other. The fourth puts Enabled true while the form is
  // disabled and still expects false, because Qt keeps a child disabled under a disabled parent,
  // and the control follows the widget's resulting state.
  for (const Case& c : cases) {
    changes.clear();
    c.act();
    EXPECT_EQ(button->isEnabled(), c.enabled) << c.what;
    EXPECT_EQ(button->control().Get("Enabled").ToBool(), c.enabled) << c.what;
    EXPECT_EQ(button->isButtonEnabled(), c.enabled) << c.what;
    EXPECT_EQ(Screen().pixel(37, 0), c.enabled ? outline : RgbOf(Rgb(0xC9, 0xC7, 0xBA))) << c.what;
    EXPECT_EQ(Screen().pixel(37, 1) == disabled_face, !c.enabled) << c.what;
    // Every case, including the put that leaves the state false, must announce Enabled through
    // propertyChanged.
    EXPECT_NE(std::find(changes.begin(), changes.end(), QStringLiteral("Enabled")), changes.end())
        << c.what;
  }
}

TEST(EnabledTest, ButtonCreatedInADisabledContainerStartsDisabled) {
  QWidget form;
  form.setEnabled(false);
  // The button reads the parent's disabled state when it is created, and then follows the parent
  // when it is enabled again.
  auto* button = new VelnorButtonWidget(QStringLiteral("cmd"), &form);
  EXPECT_FALSE(button->isButtonEnabled());
  form.setEnabled(true);
  EXPECT_TRUE(button->isButtonEnabled());
}

TEST_F(WidgetTest, FontIsTheWidgetsFont) {
  button->setCaption(QStringLiteral("Caption"));
  std::vector<QString> changes;
  QObject::connect(button, &VelnorButtonWidget::propertyChanged,
                   [&](const QString& name) { changes.push_back(name); });
  // Counts rows 3 to 19 that hold any pixel darker than grey 100. A taller font inks more rows, so
  // the count measures the caption's height.
  auto ink = [&] {
    // Rows of dark caption ink.
    const QImage screen = Screen();
    int rows = 0;
    for (int y = 3; y < 20; ++y) {
      bool any = false;
      for (int x = 3; x < 72; ++x) any |= qGray(screen.pixel(x, y)) < 100;
      rows += any;
    }
    return rows;
  };
  const int plain_rows = ink();
  ASSERT_GT(plain_rows, 0);

  // QWidget::setFont.
  QFont big = button->font();
  big.setPixelSize(16);
  big.setBold(true);
  // setFont on the widget is seen by the control's Font object, and raises exactly one Font
  // change.
  button->setFont(big);
  orv::Ref<orv::Dispatch> font = orv::AsDispatch(button->control().Get("Font"));
  EXPECT_TRUE(font->Get("Bold").ToBool());
  EXPECT_EQ(font->Get("Size").ToDouble(), 12);  // 16 pixels at 96 per inch
  EXPECT_EQ(std::count(changes.begin(), changes.end(), QStringLiteral("Font")), 1);
  EXPECT_GT(ink(), plain_rows) << "the caption is drawn in the new font";

  // The live font object changes the widget's font.
  changes.clear();
  // The control's Font is a live object: each put on it changes the widget's QFont at once and
  // raises its own Font change, two in all here.
  font->Put("Bold", false);
  font->Put("Italic", true);
  EXPECT_FALSE(button->font().bold());
  EXPECT_TRUE(button->font().italic());
  EXPECT_EQ(std::count(changes.begin(), changes.end(), QStringLiteral("Font")), 2);

  // A style sheet's font.
  changes.clear();
  button->setStyleSheet(QStringLiteral("font: bold 8px"));
  EXPECT_TRUE(font->Get("Bold").ToBool());
  // Pixel sizes become points at 72/96, so 8 px × 72 / 96 = 6. A style sheet may apply its font
  // more than once, hence the count is at least one rather than exactly one.
  EXPECT_EQ(font->Get("Size").ToDouble(), 6);
  EXPECT_GE(std::count(changes.begin(), changes.end(), QStringLiteral("Font")), 1);
  EXPECT_LT(ink(), plain_rows) << "the caption is drawn in the style sheet's font";
}

// A dark palette as front-ends set one.
QPalette DarkPalette() {
  QPalette p;
  p.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
  p.setColor(QPalette::WindowText, Qt::white);
  p.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
  p.setColor(QPalette::Text, Qt::white);
  p.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
  p.setColor(QPalette::ButtonText, Qt::white);
  return p;
}

// The darkest and lightest caption pixels inside the face.
std::pair<int, int> InkRange(const QImage& screen, QRect area) {
  // Both ends start at the opposite extreme so the first pixel sets them. The loops include the
  // rectangle's right and bottom edges.
  int darkest = 255, lightest = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      darkest = std::min(darkest, qGray(screen.pixel(x, y)));
      lightest = std::max(lightest, qGray(screen.pixel(x, y)));
    }
  return {darkest, lightest};
}

TEST_F(WidgetTest, CaptionStaysReadableOnADarkPalette) {
  button->setCaption(QStringLiteral("MMMM"));
  // A palette set on the form passes down to the child buttons.
  form.setPalette(DarkPalette());
  QApplication::processEvents();
  QImage screen = Screen();
  // The face stays light, the default caption dark on it.
  const QRect face(3, 4, 69, 14);
  auto [darkest, lightest] = InkRange(screen, face);
  // Dark ink below 60 alongside a face above 200 means the caption does not take the palette's
  // white ButtonText while the face stays light.
  EXPECT_LT(darkest, 60);
  EXPECT_GT(lightest, 200);
  // Rows 1 and 2 stay light too: no dark band between the outline and the face.
  EXPECT_GT(qGray(screen.pixel(37, 1)), 200);

  // A colour the front-end sets is drawn as set.
  button->setForeColor(QColor(200, 0, 0));
  screen = Screen();
  bool red = false;
  for (int y = face.top(); y <= face.bottom(); ++y)
    for (int x = face.left(); x <= face.right(); ++x)
      red |= qRed(screen.pixel(x, y)) > 150 && qGreen(screen.pixel(x, y)) < 80;
  EXPECT_TRUE(red);
}

TEST(SizeTest, HintFollowsTheCaptionAndFont) {
  QWidget form;
  auto* button = new VelnorButtonWidget(QStringLiteral("cmd"), &form);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  QFont font = button->font();
  struct Case {
    const char* caption;
    int pixel_size;
  } cases[] = {{"OK", 11},  {"&Save", 11},      {"Print and post the voucher now", 11},
               {"Big", 30}, {"Two\nlines", 11}, {"Wide and tall", 24}};
  for (const Case& c : cases) {
    font.setPixelSize(c.pixel_size);
    button->setFont(font);
    button->setCaption(QString::fromUtf8(c.caption));
    const QSize hint = button->sizeHint();
    const QSize minimum = button->minimumSizeHint();
    // TextShowMnemonic measures the caption as drawn, with a single '&' not counted as a
    // character.
    const QSize text = QFontMetrics(font).size(Qt::TextShowMnemonic, button->caption());
    EXPECT_GT(minimum.width(), text.width()) << c.caption;
    EXPECT_GT(minimum.height(), text.height()) << c.caption;
    // expandedTo takes the larger of each dimension. A 40 × 20 minimum gives a 75 × 23 hint, and a
    // 200 × 20 minimum gives 200 × 23.
    EXPECT_EQ(hint, minimum.expandedTo(QSize(75, 23))) << c.caption;

    // At its minimum size the caption shows whole and clear of the outline and highlights:
    // only the inner face differs from the same button without a caption.
    button->setFixedSize(minimum);
    QApplication::processEvents();
    const Surface with = button->picture();
    button->setCaption(QString());
    const Surface without = button->picture();
    ASSERT_EQ(with.width(), minimum.width());
    int inked = 0;
    for (int y = 0; y < with.height(); ++y)
      for (int x = 0; x < with.width(); ++x) {
        if (with.Pixel(x, y) == without.Pixel(x, y)) continue;
        ++inked;
        // Ink must lie at least 3 pixels inside every edge, clear of the outline and highlight
        // rows.
        EXPECT_TRUE(x >= 3 && x < with.width() - 3 && y >= 3 && y < with.height() - 3)
            << c.caption << ": ink at " << x << "," << y;
      }
    EXPECT_GT(inked, 0) << c.caption;
    // The fixed size is lifted so the next case starts unconstrained.
    button->setMinimumSize(0, 0);
    button->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
  // Short captions in the usual fonts keep the classic size.
  font.setPixelSize(11);
  button->setFont(font);
  button->setCaption(QStringLiteral("Command"));
  EXPECT_EQ(button->sizeHint(), QSize(75, 23));

  const QSizePolicy policy = button->sizePolicy();
  // Minimum lets a layout widen the button but not shrink it below its hint. Fixed keeps the
  // height, which the next test checks inside a layout.
  EXPECT_EQ(policy.horizontalPolicy(), QSizePolicy::Minimum);
  EXPECT_EQ(policy.verticalPolicy(), QSizePolicy::Fixed);
  EXPECT_EQ(policy.controlType(), QSizePolicy::PushButton);
}

TEST(SizeTest, LayoutsKeepTheHeightAndFollowTheCaption) {
  QWidget form;
  auto* layout = new QVBoxLayout(&form);
  auto* button = new VelnorButtonWidget(QStringLiteral("cmd"), &form);
  layout->addWidget(button);
  form.resize(300, 200);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  // Inside a 300 × 200 vertical layout, the Fixed vertical policy keeps the hint height instead of
  // stretching the button.
  EXPECT_EQ(button->height(), button->sizeHint().height());
  button->setCaption(QStringLiteral("A caption far wider than the form it sits in, surely"));
  QApplication::processEvents();
  // A long caption raises the button's minimum width, and the form's minimum grows with it.
  EXPECT_GE(form.minimumSizeHint().width(), button->minimumSizeHint().width());
  EXPECT_GT(button->minimumSizeHint().width(), 75);
}

TEST_F(WidgetTest, OnlyFocusTheUserMovesShowsThePressedLook) {
  // The last press was the left button: a focus the user moves here asks for the pressed look.
  QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(10, 12));
  const ColorRef pressed = Rgb(0xD1, 0xCC, 0xC0);
  const ColorRef focus = Rgb(0xCE, 0xE7, 0xFB);
  struct Case {
    Qt::FocusReason reason;
    ColorRef row1;
  } cases[] = {
      {Qt::TabFocusReason, pressed},        {Qt::BacktabFocusReason, pressed},
      {Qt::ShortcutFocusReason, pressed},   {Qt::OtherFocusReason, pressed},
      {Qt::ActiveWindowFocusReason, focus}, {Qt::PopupFocusReason, focus},
  };
  for (const Case& c : cases) {
    // Focus is moved away first so each setFocus is a real focus change.
    left->setFocus();
    ASSERT_TRUE(left->hasFocus());
    button->setFocus(c.reason);
    ASSERT_TRUE(button->hasFocus()) << c.reason;
    EXPECT_EQ(button->picture().Pixel(37, 1), c.row1) << c.reason;
  }
}

// ---- Keys -------------------------------------------------------------------------------------

// A form that records the keys that reach it.
class KeyForm : public QWidget {
 public:
  // Holds the Qt key codes that reach the form's keyPressEvent, that is, keys the button passed on
  // to its parent.
  std::vector<int> keys;

 protected:
  void keyPressEvent(QKeyEvent* e) override { keys.push_back(e->key()); }
};

TEST(KeyTest, EveryKeyRaisesKeyDownAndKeyUpWithItsCode) {
  KeyForm form;
  auto* button = new VelnorButtonWidget(QStringLiteral("cmd"), &form);
  std::vector<std::pair<int, int>> downs, ups;
  QObject::connect(button, &VelnorButtonWidget::keyDown,
                   [&](short k, short s) { downs.emplace_back(k, s); });
  QObject::connect(button, &VelnorButtonWidget::keyUp,
                   [&](short k, short s) { ups.emplace_back(k, s); });
  form.show();
  button->setFocus();
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int code;
    int shift;
  } cases[] = {
      {Qt::Key_A, Qt::NoModifier, 65, 0},
      {Qt::Key_7, Qt::NoModifier, 55, 0},
      {Qt::Key_F13, Qt::NoModifier, 124, 0},
      {Qt::Key_Semicolon, Qt::NoModifier, 186, 0},
      {Qt::Key_Colon, Qt::ShiftModifier, 186, 1},
      {Qt::Key_Exclam, Qt::ShiftModifier, 49, 1},
      {Qt::Key_Comma, Qt::NoModifier, 188, 0},
      {Qt::Key_BracketRight, Qt::NoModifier, 221, 0},
      {Qt::Key_Apostrophe, Qt::NoModifier, 222, 0},
      {Qt::Key_QuoteLeft, Qt::NoModifier, 192, 0},
      {Qt::Key_5, Qt::KeypadModifier, 101, 0},
      {Qt::Key_0, Qt::KeypadModifier, 96, 0},
      {Qt::Key_Asterisk, Qt::KeypadModifier, 106, 0},
      {Qt::Key_Minus, Qt::KeypadModifier, 109, 0},
      {Qt::Key_Period, Qt::KeypadModifier, 110, 0},
      {Qt::Key_Slash, Qt::KeypadModifier, 111, 0},
      {Qt::Key_Clear, Qt::KeypadModifier, 12, 0},
      {Qt::Key_Home, Qt::KeypadModifier, 36, 0},
      {Qt::Key_Escape, Qt::NoModifier, 27, 0},
      {Qt::Key_Menu, Qt::NoModifier, 93, 0},
      {Qt::Key_Delete, Qt::ControlModifier, 46, 2},
      {Qt::Key_NumLock, Qt::NoModifier, 144, 0},
  };
  for (const Case& c : cases) {
    downs.clear();
    ups.clear();
    // keyClick sends a press and a release. The modifiers in a case add the modifier keys' own
    // events, which are filtered next.
    QTest::keyClick(button, c.key, c.modifiers);
    // The modifier keys pressed with it raise their own events (Shift 16, Ctrl 17).
    for (auto* events : {&downs, &ups})
      std::erase_if(*events, [&](const auto& e) { return e.first == 16 || e.first == 17; });
    // A shifted character reports the same code as its key unshifted: Colon gives 186 like
    // Semicolon. Keypad keys get their own codes, such as keypad 5 → 101. Shift reads 1 and Ctrl
    // 2.
    EXPECT_EQ(downs, (std::vector<std::pair<int, int>>{{c.code, c.shift}})) << c.key;
    EXPECT_EQ(ups, (std::vector<std::pair<int, int>>{{c.code, c.shift}})) << c.key;
  }
}

TEST(KeyTest, KeysTheButtonDoesNotUseReachTheForm) {
  KeyForm form;
  auto* button = new VelnorButtonWidget(QStringLiteral("cmd"), &form);
  // The second button gives Left and Down somewhere to move the focus.
  auto* other = new VelnorButtonWidget(QStringLiteral("cmd2"), &form);
  other->move(100, 0);
  form.show();
  button->setFocus();
  const std::vector<Qt::Key> passed = {Qt::Key_Escape, Qt::Key_F5, Qt::Key_A, Qt::Key_Semicolon};
  for (Qt::Key k : passed) QTest::keyClick(button, k);
  for (Qt::Key k : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Left, Qt::Key_Down})
    QTest::keyClick(button, k);
  // Exact equality also shows that Space, Return, Enter and the arrows never reached the form.
  EXPECT_EQ(form.keys, std::vector<int>(passed.begin(), passed.end()));
}

TEST(KeyTest, EscapeClosesTheDialog) {
  QDialog dialog;
  auto* button = new VelnorButtonWidget(QStringLiteral("cmd"), &dialog);
  dialog.show();
  button->setFocus();
  ASSERT_TRUE(dialog.isVisible());
  // The button passes Escape on to the dialog, which rejects and hides.
  QTest::keyClick(button, Qt::Key_Escape);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

// ---- Accessibility and access keys -----------------------------------------------------------

TEST_F(WidgetTest, ScreenReadersSeeAPushButtonNamedByItsCaption) {
  struct Case {
    const char* caption;
    const char* name;
    const char* accelerator;
  } cases[] = {
      {"&Save", "Save", "Alt+S"},
      {"Print && &Preview", "Print & Preview", "Alt+P"},
      {"Fish && Chips", "Fish & Chips", ""},
      {"Plain", "Plain", ""},
  };
  // The interface comes from Qt's accessibility registry and must present the widget as a push
  // button.
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(button);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::Button);
  for (const Case& c : cases) {
    // '&&' shows as a literal '&' and gives no access key. A single '&' gives Alt plus the letter
    // after it.
    button->setCaption(QString::fromUtf8(c.caption));
    EXPECT_EQ(a->text(QAccessible::Name), QString::fromUtf8(c.name)) << c.caption;
    EXPECT_EQ(a->text(QAccessible::Accelerator), QString::fromUtf8(c.accelerator)) << c.caption;
  }
  EXPECT_TRUE(a->state().focusable);

  // The press action clicks the button; a disabled button offers none.
  QAccessibleActionInterface* actions = a->actionInterface();
  ASSERT_NE(actions, nullptr);
  // Exactly one action is offered, the standard press.
  ASSERT_EQ(actions->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
  actions->doAction(QAccessibleActionInterface::pressAction());
  // doAction(press) raises clicked, the same signal a mouse click raises, with no mouse or key
  // signals around it.
  EXPECT_EQ(signals_seen, std::vector<std::string>{"clicked"});
  button->setEnabled(false);
  EXPECT_TRUE(a->state().disabled);
  // Once disabled, the interface reports the state and offers no action.
  EXPECT_TRUE(actions->actionNames().isEmpty());
}

TEST_F(WidgetTest, SharedAccessKeyMovesTheFocusLikeQtsButtons) {
  int other_clicks = 0;
  QObject::connect(right, &VelnorButtonWidget::clicked, [&] { ++other_clicks; });
  button->setCaption(QStringLiteral("&Go"));
  right->setCaption(QStringLiteral("&Get"));
  left->setFocus();
  QApplication::processEvents();
  // When two buttons share Alt+G, each press moves the focus to the other one without clicking.
  // Either button may come first, so both are accepted.
  QTest::keyClick(&form, Qt::Key_G, Qt::AltModifier);
  QWidget* first = QApplication::focusWidget();
  EXPECT_TRUE(first == button || first == right);
  QTest::keyClick(&form, Qt::Key_G, Qt::AltModifier);
  QWidget* second = QApplication::focusWidget();
  EXPECT_TRUE(second == button || second == right);
  EXPECT_NE(first, second);
  EXPECT_EQ(std::count(signals_seen.begin(), signals_seen.end(), "clicked"), 0);
  EXPECT_EQ(other_clicks, 0);

  // A key of its own clicks at once.
  right->setCaption(QStringLiteral("Ge&t"));
  // With right's key now T, only the middle button answers G, and one Alt+G clicks it.
  QTest::keyClick(&form, Qt::Key_G, Qt::AltModifier);
  EXPECT_EQ(std::count(signals_seen.begin(), signals_seen.end(), "clicked"), 1);
}

// ---- The Qt face ------------------------------------------------------------------------------

TEST_F(WidgetTest, QtPropertiesAndTheirSignals) {
  std::vector<QString> texts;
  std::vector<QColor> fores, hovers;
  QObject::connect(button, &VelnorButtonWidget::textChanged,
                   [&](const QString& t) { texts.push_back(t); });
  QObject::connect(button, &VelnorButtonWidget::foreColorChanged,
                   [&](const QColor& c) { fores.push_back(c); });
  QObject::connect(button, &VelnorButtonWidget::foreHoverChanged,
                   [&](const QColor& c) { hovers.push_back(c); });

  // setProperty returns true only for a declared property. text writes the control's Caption, and
  // caption reads the same value back.
  EXPECT_TRUE(button->setProperty("text", QStringLiteral("&Post")));
  EXPECT_EQ(button->control().Get("Caption").ToText(), "&Post");
  EXPECT_EQ(button->property("caption").toString(), QStringLiteral("&Post"));
  // A late-bound put is seen on the Qt side too.
  button->control().Put("Caption", orv::Variant("Clos&e"));
  EXPECT_EQ(texts, (std::vector<QString>{QStringLiteral("&Post"), QStringLiteral("Clos&e")}));

  // The default caption colour is the faces' own black.
  EXPECT_EQ(button->property("foreColor").value<QColor>(), QColor(Qt::black));
  // Only changes made after the connections are recorded, so each colour list holds exactly the
  // one set.
  EXPECT_TRUE(button->setProperty("foreColor", QColor(10, 20, 30)));
  EXPECT_EQ(button->control().button().ForeColor(), Rgb(10, 20, 30));
  EXPECT_TRUE(button->setProperty("foreHover", QColor(200, 100, 0)));
  EXPECT_EQ(button->control().button().ForeHover(), Rgb(200, 100, 0));
  EXPECT_EQ(fores, std::vector<QColor>{QColor(10, 20, 30)});
  EXPECT_EQ(hovers, std::vector<QColor>{QColor(200, 100, 0)});
  // Resetting gives the default back.
  const QMetaObject* meta = button->metaObject();
  // Resetting foreColor gives the control the system button-text colour.
  ASSERT_TRUE(meta->property(meta->indexOfProperty("foreColor")).reset(button));
  EXPECT_EQ(button->control().button().ForeColor(), SystemColor(kSysButtonText));

  // QWidget's own font and enabled are the control's.
  EXPECT_TRUE(button->setProperty("enabled", false));
  EXPECT_FALSE(button->control().Get("Enabled").ToBool());
  QFont f = button->font();
  f.setItalic(true);
  EXPECT_TRUE(button->setProperty("font", f));
  EXPECT_TRUE(orv::AsDispatch(button->control().Get("Font"))->Get("Italic").ToBool());
}

TEST(DesignerTest, NameAndToolboxPicture) {
  EXPECT_EQ(VelnorButtonWidget::designerName(), QStringLiteral("btnVelnor"));
  const QIcon icon = VelnorButtonWidget::toolboxIcon();
  ASSERT_FALSE(icon.isNull());
  // The toolbox icon is offered at 16 × 15 pixels.
  EXPECT_EQ(icon.availableSizes().value(0), QSize(16, 15));
}

}  // namespace
}  // namespace velnor

int main(int argc, char** argv) {
  // Tests are listed and run without a display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The offscreen platform applies only when QT_QPA_PLATFORM is unset, and the QApplication is
  // created before any test builds a widget.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
