// The widget on a real X server driven as a user drives it: the test starts its own Xvfb, runs
// Qt's xcb platform on it and moves the pointer and types with xdotool. Skipped when Xvfb or
// xdotool is not installed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "velnor/velnor_button_widget.h"

namespace velnor {
namespace {

// An Xvfb server this process started; stopped when the object goes.
class XServer {
 public:
  // Starts Xvfb on a free display and returns it, or nothing when it cannot run.
  static std::optional<XServer> Start() {
    // An empty result means Xvfb is not installed, and main then starts no server and every test
    // skips.
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) return std::nullopt;
    // With -displayfd, Xvfb chooses a free display number itself and writes it to this pipe's
    // write end; the parent reads it from the other end.
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;
    const pid_t pid = fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
      close(fds[0]);
      const std::string path = xvfb.toStdString();
      const std::string fd = std::to_string(fds[1]);
      execl(path.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24",
            "-nolisten", "tcp", static_cast<char*>(nullptr));
      // Only reached when execl fails; _exit ends the forked copy at once, so it never runs on
      // into the test binary's own code.
      _exit(127);
    }
    // The parent must drop its write end so the read loop below sees end-of-file if Xvfb exits
    // without writing; otherwise read would block forever.
    close(fds[1]);
    // Built before the display number is read, so every later return destroys it, which terminates
    // and reaps the child.
    XServer server(pid);
    // Xvfb writes the display number once it accepts connections.
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return std::nullopt;
    // For example, reading "1" followed by a newline gives ":1".
    server.display_ = ":" + number;
    return server;
  }

  // The moved-from object gets pid -1 so its destructor skips the kill; Start relies on this when
  // its result is moved into the optional.
  XServer(XServer&& o) noexcept : pid_(o.pid_), display_(std::move(o.display_)) { o.pid_ = -1; }
  XServer& operator=(XServer&&) = delete;
  ~XServer() {
    if (pid_ <= 0) return;
    // waitpid blocks until Xvfb has exited, so no zombie process remains.
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  const std::string& display() const { return display_; }

 private:
  explicit XServer(pid_t pid) : pid_(pid) {}
  pid_t pid_;
  std::string display_;
};

// Set by main before RUN_ALL_TESTS; every test checks it and skips when it is false.
bool have_x = false;

// Runs xdotool with `args` and waits for it.
void XDoTool(const QStringList& args) {
  // A failing ASSERT here returns only from this helper; the calling test keeps running, with the
  // failure recorded.
  ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), args), 0) << args.join(' ').toStdString();
}

void MovePointerTo(QPoint global) {
  XDoTool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())});
}

struct X11Test : ::testing::Test {
  // Holds both buttons; seen records the button's signals in the order they arrive.
  QWidget form;
  VelnorButtonWidget* button = nullptr;
  VelnorButtonWidget* other = nullptr;
  std::vector<std::string> seen;

  void SetUp() override {
    if (!have_x) GTEST_SKIP() << "Xvfb or xdotool not installed";
    auto* layout = new QHBoxLayout(&form);
    button = new VelnorButtonWidget(QStringLiteral("cmdOne"), &form);
    other = new VelnorButtonWidget(QStringLiteral("cmdTwo"), &form);
    layout->addWidget(button);
    layout->addWidget(other);
    layout->addStretch();
    QObject::connect(button, &VelnorButtonWidget::mouseOver, [this] { seen.push_back("over"); });
    QObject::connect(button, &VelnorButtonWidget::mouseOut, [this] { seen.push_back("out"); });
    QObject::connect(button, &VelnorButtonWidget::clicked, [this] { seen.push_back("click"); });
    QObject::connect(button, &VelnorButtonWidget::keyDown,
                     [this](short k, short) { seen.push_back("down " + std::to_string(k)); });
    form.move(50, 50);
    form.resize(400, 60);
    // (700, 500) lies outside the form placed at (50, 50) with size 400x60, so the button starts
    // with the pointer away.
    MovePointerTo(QPoint(700, 500));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // The window must be active for keys typed by xdotool to reach it.
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // The first tick of the hover timer reports the pointer away.
    ASSERT_TRUE(Saw("out"));
    seen.clear();
  }

  bool Saw(const std::string& what) {
    // Processes events while polling for up to 3000 ms; it passes as soon as the entry appears
    // anywhere in seen.
    return QTest::qWaitFor([&] { return std::find(seen.begin(), seen.end(), what) != seen.end(); },
                           3000);
  }
};

TEST_F(X11Test, PointerEntersAndLeaves) {
  MovePointerTo(button->mapToGlobal(QPoint(30, 10)));
  ASSERT_TRUE(Saw("over"));
  EXPECT_EQ(button->picture().Pixel(37, 1), Rgb(0xFF, 0xF0, 0xCF));
  // Onto the other button, then the form: the hover ends once.
  MovePointerTo(other->mapToGlobal(QPoint(30, 10)));
  ASSERT_TRUE(Saw("out"));
  MovePointerTo(form.mapToGlobal(QPoint(380, 30)));
  // Leaves time for later hover-timer ticks, so a second "out" would show up in the count.
  QTest::qWait(300);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "out"), 1);
  EXPECT_NE(button->picture().Pixel(37, 1), Rgb(0xFF, 0xF0, 0xCF));
}

TEST_F(X11Test, ClickWithTheRealPointer) {
  MovePointerTo(button->mapToGlobal(QPoint(30, 10)));
  XDoTool({QStringLiteral("click"), QStringLiteral("1")});
  EXPECT_TRUE(Saw("click"));
  EXPECT_TRUE(button->hasFocus());
}

TEST_F(X11Test, TypedKeysGiveTheirCodes) {
  button->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  ASSERT_TRUE(button->hasFocus());
  struct Case {
    const char* keys;
    const char* expected;
  } cases[] = {
      {"semicolon", "down 186"},   {"shift+1", "down 49"},  {"bracketleft", "down 219"},
      {"KP_Multiply", "down 106"}, {"KP_Begin", "down 12"}, {"F5", "down 116"},
  };
  for (const Case& c : cases) {
    // Cleared for each key so that an entry left by an earlier key cannot satisfy this case.
    seen.clear();
    XDoTool({QStringLiteral("key"), QString::fromLatin1(c.keys)});
    EXPECT_TRUE(Saw(c.expected)) << c.keys;
  }
}

TEST(X11DialogTest, EscapeOnTheButtonClosesTheDialog) {
  // Not a fixture, so it checks have_x itself.
  if (!have_x) GTEST_SKIP() << "Xvfb or xdotool not installed";
  QDialog dialog;
  auto* button = new VelnorButtonWidget(QStringLiteral("cmd"), &dialog);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  button->setFocus();
  XDoTool({QStringLiteral("key"), QStringLiteral("Escape")});
  EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 3000));
}

}  // namespace
}  // namespace velnor

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Xvfb is started only when xdotool exists, since the tests cannot drive the server without it.
  const bool xdotool = !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
  std::optional<velnor::XServer> server =
      xdotool ? velnor::XServer::Start() : std::optional<velnor::XServer>();
  if (server) {
    velnor::have_x = true;
    // Both variables must be set before QApplication is constructed, because Qt reads them at
    // startup.
    qputenv("DISPLAY", QByteArray::fromStdString(server->display()));
    qputenv("QT_QPA_PLATFORM", "xcb");
  } else {
    std::fprintf(stderr, "x11 tests: Xvfb or xdotool missing, skipping\n");
    // offscreen lets QApplication start with no display; the tests still skip because have_x stays
    // false.
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  int result;
  {
    // Scoped so the application is destroyed before server, declared earlier, is destroyed and
    // stops Xvfb.
    QApplication app(argc, argv);
    result = RUN_ALL_TESTS();
  }
  return result;
}
