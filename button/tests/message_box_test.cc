// The message box of a Qt front-end that has no message code of its own: with a QApplication,
// the company component's two messages are modal boxes with one OK button, in order, the second
// shown only once the first is dismissed; without one the text goes to standard error and
// nothing waits. Run offscreen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "orv/db/schema.h"
#include "orv/registry.h"

namespace {
namespace fs = std::filesystem;

struct SeenBox {
  std::string text;
  std::vector<std::string> buttons;  // every button's text
  bool modal = false;
  int boxes_on_screen = 0;  // message boxes visible when this one was seen
};

// Watches for the application's modal message box, notes what it shows and presses its OK
// button, as a user would; the first box seen is saved as a picture when `screenshot` is given.
class BoxCloser {
 public:
  explicit BoxCloser(std::string screenshot = "") : screenshot_(std::move(screenshot)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Look(); });
    timer_.start(20);
  }
  const std::vector<SeenBox>& seen() const { return seen_; }

 private:
  void Look() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    SeenBox s;
    s.text = box->text().toStdString();
    for (QAbstractButton* b : box->buttons()) s.buttons.push_back(b->text().toStdString());
    s.modal = box->isModal();
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<QMessageBox*>(w) && w->isVisible()) ++s.boxes_on_screen;
    if (seen_.empty() && !screenshot_.empty()) {
      fs::create_directories(fs::path(screenshot_).parent_path());
      box->grab().save(QString::fromStdString(screenshot_));
    }
    seen_.push_back(std::move(s));
    if (QAbstractButton* ok = box->button(QMessageBox::Ok)) ok->click();
  }

  std::string screenshot_;
  QTimer timer_;
  std::vector<SeenBox> seen_;
};

int argc = 1;
char program[] = "orv_qt_message_box_tests";
char* argv[] = {program, nullptr};

class TempFolder {
 public:
  TempFolder() : path_(fs::temp_directory_path() / ("orv-qt-box-" + std::to_string(::getpid()))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST(QtMessageBox, ConnectShowsTwoBoxesInOrderEachWithOneOkButton) {
  TempFolder data;
  orv::db::CreateYearDatabase(orv::db::YearDatabaseFile(data.path(), "ACME", 2008, 2009), 2008,
                              2009);
  QApplication app(argc, argv);
  fs::remove(ORV_QT_SCREENSHOT);
  BoxCloser closer(ORV_QT_SCREENSHOT);
  orv::Ref<orv::Dispatch> company = orv::CreateObject("ORVCompany.clsCompany");
  company->Put("ShortName", orv::Variant("ACME"));
  company->Put("CurrentYear1", orv::Variant(int16_t(2008)));
  company->Put("CurrentYear2", orv::Variant(int16_t(2009)));
  const orv::Variant rc = company->Call("ORVConnect", {orv::Variant(data.path().string() + "/")});
  EXPECT_EQ(rc.ToInt16(), 0);

  const std::vector<SeenBox>& seen = closer.seen();
  ASSERT_EQ(seen.size(), 2u) << "each box is pressed once, and a box not closed would block";
  const char* expected[] = {"Connection successfull...", "Tables Initialised ..."};
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(expected[i]);
    EXPECT_EQ(seen[i].text, expected[i]);
    EXPECT_EQ(seen[i].buttons, std::vector<std::string>{"OK"});
    EXPECT_TRUE(seen[i].modal);
    EXPECT_EQ(seen[i].boxes_on_screen, 1) << "the second box waits for the first to close";
  }
  EXPECT_TRUE(fs::exists(ORV_QT_SCREENSHOT));
}

// A message from a worker thread is shown by the application's thread, and the worker waits
// for it to be dismissed.
TEST(QtMessageBox, MessageFromAnotherThreadIsShownOnTheApplicationsThread) {
  QApplication app(argc, argv);
  BoxCloser closer;
  std::atomic<bool> done{false};
  size_t seen_when_done = 99;
  QEventLoop loop;
  std::thread worker([&] {
    orv::ShowMessage("from a worker");
    done = true;
    QMetaObject::invokeMethod(&loop, [&] {
      seen_when_done = closer.seen().size();
      loop.quit();
    });
  });
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);  // a hung box fails instead of hanging
  loop.exec();
  worker.join();
  ASSERT_TRUE(done);
  EXPECT_EQ(seen_when_done, 1u) << "the worker went on only after the box was dismissed";
  ASSERT_EQ(closer.seen().size(), 1u);
  EXPECT_EQ(closer.seen()[0].text, "from a worker");
}

// Qt's widgets are loaded (this program links them) but there is no application object: the
// text goes to standard error and the call returns at once.
TEST(QtMessageBox, WithoutAnApplicationTheTextGoesToStandardError) {
  ASSERT_EQ(QCoreApplication::instance(), nullptr);
  ::testing::internal::CaptureStderr();
  orv::ShowMessage("Connection successfull...");
  orv::ShowMessage("Tables Initialised ...");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Connection successfull...\nTables Initialised ...\n");
}

}  // namespace
