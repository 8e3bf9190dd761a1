#include "orv/registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "error_of.h"

namespace orv {
namespace {

class Thing : public DispatchObject<Thing> {
 public:
  static const ClassTable<Thing>& Table() {
    static const ClassTable<Thing> table("Thing", "{AAAAAAAA-0000-0000-0000-000000000001}",
                                         "_Thing", "{AAAAAAAA-0000-0000-0000-000000000002}", {});
    return table;
  }
  static const TypeInfo& Type_() { return Table().type(); }
};

const ComponentInfo& TestComponent() {
  static const ComponentInfo info{
      "TestLib",
      Guid::FromLiteral("{AAAAAAAA-0000-0000-0000-000000000003}"),
      1,
      0,
      {{&Thing::Type_, "TestLib.Thing", [] { return Ref<Dispatch>(MakeRef<Thing>()); }}}};
  return info;
}

TEST(Registry, CreatesKnownClassesByIdAndProgId) {
  Registry& r = Registry::Instance();
  r.AddComponent(TestComponent());
  EXPECT_EQ(r.Create("testlib.THING")->Type().class_name, "Thing");
  EXPECT_EQ(r.Create("{AAAAAAAA-0000-0000-0000-000000000001}")->Type().class_name, "Thing");
  EXPECT_EQ(ErrorNumberOf([&] { r.Create("TestLib.Nothing"); }), err::kCannotCreateObject);
  EXPECT_EQ(
      ErrorNumberOf([&] { r.Create(Guid::FromLiteral("{AAAAAAAA-0000-0000-0000-0000000000FF}")); }),
      err::kCannotCreateObject);
}

TEST(Registry, FileEntriesAreReplacedPerClass) {
  const auto dir = std::filesystem::temp_directory_path() / ("orv-reg-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "sub" / "registry.txt";
  Registry::WriteComponent(file, TestComponent(), "/opt/a/libTest.so");
  Registry::WriteComponent(file, TestComponent(), "/opt/b/libTest.so");
  std::ifstream in(file);
  std::string all((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(all.find("/opt/a/"), std::string::npos);
  EXPECT_NE(all.find("{AAAAAAAA-0000-0000-0000-000000000001}\tTestLib.Thing\t/opt/b/libTest.so"),
            std::string::npos);

  // A class that is only in the file names a library that does not exist: a clear error.
  std::ofstream(file, std::ios::app)
      << "{AAAAAAAA-0000-0000-0000-000000000009}\tX.Y\t/nonexistent.so\n";
  const auto saved = Registry::Instance().File();
  Registry::Instance().SetFile(file);
  EXPECT_EQ(Registry::Instance().ClassIdOf("x.y"),
            Guid::FromLiteral("{AAAAAAAA-0000-0000-0000-000000000009}"));
  EXPECT_EQ(ErrorNumberOf([] { Registry::Instance().Create("X.Y"); }), err::kCannotCreateObject);
  Registry::Instance().SetFile(saved);
  std::filesystem::remove_all(dir);
}

namespace fs = std::filesystem;

// The probe component (tests/test_component.cc): its class, and the library that holds it.
constexpr std::string_view kProbe = "{BBBBBBBB-0000-0000-0000-000000000001}";
const fs::path kProbeLibrary = ORV_REGISTRY_PROBE;

std::string Line(std::string_view clsid, std::string_view prog_id, const std::string& library) {
  return std::string(clsid) + "\t" + std::string(prog_id) + "\t" + library + "\n";
}

// A temporary folder for registry files; the process's registry searches the files a test names
// and goes back to its earlier files afterwards.
class RegistryFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("orv-registry-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    saved_ = Registry::Instance().Files();
  }
  void TearDown() override {
    Registry::Instance().SetFiles(saved_);
    fs::remove_all(dir_);
  }
  fs::path Write(const std::string& name, const std::string& text) {
    const fs::path file = dir_ / name;
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
    return file;
  }
  fs::path dir_;
  std::vector<fs::path> saved_;
};

// Bad registry files: each is a cannot-create-object error whose text names the file (and the
// line, where there is one), never a crash. No case here loads the probe library, so the probe's
// class stays unknown to this process.
TEST_F(RegistryFiles, BadFilesAreClearErrorsNamingFileAndLine) {
  const std::string header = "# class id\tProgID\tlibrary\n";
  struct Case {
    const char* what;
    std::string text;      // the file's contents; "" for no file, "/" for a folder
    const char* create;    // the name created
    std::string expected;  // in the description; $F is the file's path
  };
  const Case cases[] = {
      {"missing file", "", "RegistryProbe.Probe",
       "no class is registered as RegistryProbe.Probe (searched $F, missing)"},
      {"a folder where the file should be", "/", "RegistryProbe.Probe",
       "cannot read registry file $F: it is a folder"},
      {"library gone", header + Line(kProbe, "RegistryProbe.Probe", "/nonexistent/libGone.so"),
       "RegistryProbe.Probe",
       "$F:2 names a library that cannot be loaded: /nonexistent/libGone.so"},
      {"library gone, by class id", header + Line(kProbe, "RegistryProbe.Probe", "libGone.so"),
       "{BBBBBBBB-0000-0000-0000-000000000001}", "$F:2 names a library that cannot be loaded"},
      {"not a component library", header + Line(kProbe, "RegistryProbe.Probe", ORV_RUNTIME_LIBRARY),
       "RegistryProbe.Probe", ", which is not a component library"},
      {"one class, two libraries",
       header + Line(kProbe, "RegistryProbe.Probe", "/a/libA.so") + "\n" +
           Line(kProbe, "RegistryProbe.Probe", "/b/libB.so"),
       "RegistryProbe.Probe", "is registered twice in $F (lines 2 and 4)"},
      {"one ProgID, two classes",
       header +
           Line("{BBBBBBBB-0000-0000-0000-0000000000F1}", "RegistryProbe.Probe", "/a/libA.so") +
           Line("{BBBBBBBB-0000-0000-0000-0000000000F2}", "registryprobe.probe", "/b/libB.so"),
       "RegistryProbe.Probe",
       "ProgID RegistryProbe.Probe is registered twice in $F (lines 2 and 3)"},
      {"lines that are not registry lines",
       header + "{BBBBBBBB-0000-0000-0000-000000000001} RegistryProbe.Probe libX.so\n" +
           "not a class id\tX.Y\tlibX.so\n",
       "RegistryProbe.Probe", "$F:2 is not a registry line; $F:3 is not a registry line)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = dir_ / "registry.txt";
    fs::remove_all(file);
    if (c.text == "/") {
      fs::create_directories(file);
    } else if (!c.text.empty()) {
      Write("registry.txt", c.text);
    }
    Registry::Instance().SetFile(file);
    std::string expected = c.expected;
    for (size_t at; (at = expected.find("$F")) != std::string::npos;)
      expected.replace(at, 2, file.string());
    EXPECT_EQ(ErrorNumberOf([&] { Registry::Instance().Create(c.create); }),
              err::kCannotCreateObject);
    EXPECT_NE(ErrorTextOf([&] { Registry::Instance().Create(c.create); }).find(expected),
              std::string::npos)
        << ErrorTextOf([&] { Registry::Instance().Create(c.create); });
  }
}

// The user's file comes before the system's: its line for a class wins, even when the library it
// names is gone; a class the user's file does not name is found in the system's. Relative library
// paths are taken from the registry file's folder.
TEST_F(RegistryFiles, TheFirstFileNamingAClassWins) {
  const fs::path user =
      Write("home/registry.txt", Line(kProbe, "RegistryProbe.Probe", "libGone.so"));
  const fs::path system =
      Write("lib/orv/registry.d/runtime.txt",
            Line(kProbe, "RegistryProbe.Probe",
                 fs::relative(kProbeLibrary, dir_ / "lib/orv/registry.d")) +
                Line("{BBBBBBBB-0000-0000-0000-0000000000F3}", "Only.InSystem", "libAlsoGone.so"));
  Registry::Instance().SetFiles({user, system});
  EXPECT_NE(ErrorTextOf([] {
              Registry::Instance().Create("RegistryProbe.Probe");
            }).find(user.string() + ":1 names a library that cannot be loaded"),
            std::string::npos);
  EXPECT_NE(ErrorTextOf([] {
              Registry::Instance().Create("Only.InSystem");
            }).find(system.string() + ":2 names a library"),
            std::string::npos);

  // The user's file changes to name nothing of the probe: the system's line is used, and its
  // relative path finds the library.
  std::ofstream(user) << "# nothing\n";
  fs::last_write_time(user, fs::last_write_time(user) + std::chrono::seconds(1));
  EXPECT_EQ(Registry::Instance().Create("RegistryProbe.Probe")->Type().class_name, "Probe");
}

TEST_F(RegistryFiles, EnvironmentChoosesTheFiles) {
  const char* saved_registry = std::getenv("ORV_REGISTRY");
  const std::string saved = saved_registry ? saved_registry : "";
  const char* saved_xdg_env = std::getenv("XDG_DATA_HOME");
  const std::string saved_xdg = saved_xdg_env ? saved_xdg_env : "";

  // ORV_REGISTRY is the one file: an installed system registry cannot change what a test sees.
  setenv("ORV_REGISTRY", "/tmp/only.txt", 1);
  EXPECT_EQ(Registry::DefaultFiles(), std::vector<fs::path>{"/tmp/only.txt"});
  unsetenv("ORV_REGISTRY");
  setenv("XDG_DATA_HOME", dir_.c_str(), 1);
  const auto files = Registry::DefaultFiles();
  ASSERT_FALSE(files.empty());
  EXPECT_EQ(files.front(), dir_ / "orv" / "registry.txt");
  EXPECT_EQ(std::vector<fs::path>(files.begin() + 1, files.end()), Registry::SystemFiles());

  if (saved_registry) setenv("ORV_REGISTRY", saved.c_str(), 1);
  if (saved_xdg_env) {
    setenv("XDG_DATA_HOME", saved_xdg.c_str(), 1);
  } else {
    unsetenv("XDG_DATA_HOME");
  }
}

// Registering keeps every line it does not replace, and processes registering into one file at
// once lose none of each other's lines.
TEST_F(RegistryFiles, WritingKeepsOtherLinesAndConcurrentWriters) {
  const fs::path file = Write("registry.txt", "# kept comment\n" +
                                                  Line("{CCCCCCCC-0000-0000-0000-000000000001}",
                                                       "Other.Class", "/opt/libOther.so") +
                                                  "an odd line kept as it is\n");
  constexpr int kWriters = 6;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int rc = 0;
      try {
        for (int round = 0; round < 15; ++round)
          Registry::WriteComponent(file, TestComponent(),
                                   "/opt/writer" + std::to_string(w) + "/libTest.so");
        Registry::RegisterLibrary(file, kProbeLibrary, "probe" + std::to_string(w) + ".so");
      } catch (...) {
        rc = 1;
      }
      _exit(rc);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::ifstream in(file);
  std::stringstream all;
  all << in.rdbuf();
  const std::string text = all.str();
  EXPECT_NE(text.find("# kept comment\n"), std::string::npos);
  EXPECT_NE(text.find("an odd line kept as it is\n"), std::string::npos);
  EXPECT_NE(
      text.find(Line("{CCCCCCCC-0000-0000-0000-000000000001}", "Other.Class", "/opt/libOther.so")),
      std::string::npos);
  // One line each for the test component and the probe, whoever wrote last.
  for (std::string_view id : {std::string_view("{AAAAAAAA-0000-0000-0000-000000000001}"), kProbe}) {
    size_t count = 0;
    for (size_t at = text.find(id); at != std::string::npos; at = text.find(id, at + 1)) ++count;
    EXPECT_EQ(count, 1u) << id;
  }
  EXPECT_NE(text.find("\tRegistryProbe.Probe\tprobe"), std::string::npos);
}

TEST(MessageBox, GoesToTheInstalledHandler) {
  std::vector<std::string> shown;
  Registry::Instance().SetMessageHandler([&](std::string_view t) { shown.emplace_back(t); });
  ShowMessage("first");
  ShowMessage("second");
  Registry::Instance().SetMessageHandler(nullptr);
  EXPECT_EQ(shown, (std::vector<std::string>{"first", "second"}));
}

// This program has no Qt: without a handler the texts go to standard error, in order, and the
// calls return at once.
TEST(MessageBox, WithoutHandlerOrQtGoesToStandardError) {
  ::testing::internal::CaptureStderr();
  ShowMessage("Connection successfull...");
  ShowMessage("Tables Initialised ...");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Connection successfull...\nTables Initialised ...\n");
}

}  // namespace
}  // namespace orv
