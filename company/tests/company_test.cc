// clsCompany and clsTables driven the way a front-end drives them: created through the
// registry (which loads the component library on demand) and called by late binding.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "error_of.h"
#include "orv/db/connection_string.h"
#include "orv/db/schema.h"
#include "orv/registry.h"
#include "test_support.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

class CompanyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = fs::temp_directory_path() / ("orv-company-" + std::to_string(getpid()));
    fs::remove_all(data_);
    db::CreateYearDatabase(db::YearDatabaseFile(data_, "ACME", 2008, 2009), 2008, 2009);
    db::CreateYearDatabase(db::YearDatabaseFile(data_, "ACME", 2009, 2010), 2009, 2010);
    Registry::Instance().SetMessageHandler([this](std::string_view t) { shown_.emplace_back(t); });
    company_ = CreateObject("{EB31EC61-A725-481A-BC01-5F3C5FC9D135}");
  }
  void TearDown() override {
    Registry::Instance().SetMessageHandler(nullptr);
    company_.reset();
    fs::remove_all(data_);
  }

  // The data folder as a front-end passes it: with its trailing separator.
  std::string Folder() const { return data_.string() + "/"; }

  Variant Connect(const std::string& folder) {
    return company_->Call("ORVConnect", {Variant(folder)});
  }
  int32_t State() { return AsDispatch(company_->Get("cn"))->Get("State").ToInt32(); }
  std::string TableName(const char* prop) {
    return AsDispatch(company_->Get("Table"))->Get(prop).ToText();
  }
  void Select(int16_t y1, int16_t y2) {
    company_->Put("ShortName", Variant("ACME"));
    company_->Put("CurrentYear1", Variant(y1));
    company_->Put("CurrentYear2", Variant(y2));
  }

  fs::path data_;
  std::vector<std::string> shown_;
  Ref<Dispatch> company_;
};

TEST_F(CompanyTest, NewObjectHoldsAClosedConnectionAndEmptyNames) {
  EXPECT_EQ(company_->Get("ShortName"), Variant(""));
  EXPECT_EQ(company_->Get("CurrentYear1"), Variant(int16_t{0}));
  EXPECT_EQ(State(), 0);
  EXPECT_EQ(TableName("AM"), "");
  EXPECT_EQ(company_->IdOfName("orvconnect"), 0x60030000);
  EXPECT_EQ(company_->IdOfName("Table"), 0x40030013);
  EXPECT_EQ(CreateObject("ORVCompany.clsCompany")->Type().class_name, "clsCompany");
}

TEST_F(CompanyTest, ConnectOpensTheYearShowsBothMessagesAndNamesTheTables) {
  Select(2008, 2009);
  EXPECT_EQ(Connect(Folder()), Variant(int16_t{0}));
  EXPECT_EQ(State(), 1);
  EXPECT_EQ(shown_,
            (std::vector<std::string>{"Connection successfull...", "Tables Initialised ..."}));
  EXPECT_EQ(TableName("AM"), "ACC_MASTER_2008_2009");
  EXPECT_EQ(TableName("AD"), "ACC_DETAILS_2008_2009");
  const std::string cs = AsDispatch(company_->Get("cn"))->Get("ConnectionString").ToText();
  EXPECT_EQ(cs, "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + Folder() +
                    "ACME\\ACME_2008_2009.mdb;Jet OLEDB:Database Password=K58!q47T%61d25&w84R");
}

TEST_F(CompanyTest, SecondConnectReopensTheSameConnectionObject) {
  Select(2008, 2009);
  Connect(Folder());
  const Variant first = company_->Get("cn");
  Select(2009, 2010);
  Connect(Folder());
  EXPECT_EQ(company_->Get("cn"), first);
  EXPECT_EQ(State(), 1);
  EXPECT_EQ(TableName("AM"), "ACC_MASTER_2009_2010");
  EXPECT_EQ(shown_.size(), 4u);
}

TEST_F(CompanyTest, FailedConnectShowsNothingAndLeavesNamesAndTheConnectionClosed) {
  Select(2008, 2009);
  Connect(Folder());
  shown_.clear();
  struct Case {
    const char* what;
    std::string folder;
    const char* short_name;
    int16_t y1, y2;
    int error;
  };
  const Case cases[] = {
      {"year without a file", Folder(), "ACME", 2010, 2011, 3024},
      {"years left at 0", Folder(), "ACME", 0, 0, 3024},
      {"empty short name", Folder(), "", 2008, 2009, 3024},
      {"folder without its separator", data_.string(), "ACME", 2008, 2009, 3044},
      {"missing company folder", Folder(), "NOBODY", 2008, 2009, 3044},
      {"short name leaving the data folder", Folder(), "../ACME", 2008, 2009, 3044},
      {"folder adding a key of its own", Folder() + ";Data Source=" + Folder() + "ACME/x;", "ACME",
       2008, 2009, 3044},
      // Blanks before the folder are part of its name, never dropped to reach another file.
      {"folder after a tab", "\t" + Folder(), "ACME", 2008, 2009, 3044},
      {"folder after a space", " " + Folder(), "ACME", 2008, 2009, 3044},
      {"folder after a newline", "\n" + Folder(), "ACME", 2008, 2009, 3044},
      {"folder after a tab and a quote", "\t'" + Folder(), "ACME", 2008, 2009, 3044},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    company_->Put("ShortName", Variant(c.short_name));
    company_->Put("CurrentYear1", Variant(c.y1));
    company_->Put("CurrentYear2", Variant(c.y2));
    EXPECT_EQ(ErrorNumberOf([&] { Connect(c.folder); }), c.error);
    EXPECT_EQ(State(), 0);
    EXPECT_EQ(TableName("AM"), "ACC_MASTER_2008_2009");
  }
  EXPECT_TRUE(shown_.empty());
  EXPECT_FALSE(fs::exists(data_ / "ACME" / "ACME_0_0.mdb"));
  EXPECT_FALSE(fs::exists(data_ / "ACME" / "ACME_2010_2011.mdb"));
  EXPECT_FALSE(fs::exists(data_ / "NOBODY"));
}

// A data folder and short name as a front-end for the original passes them: backslashes, and
// letter case that differs from the folders and file on disk. Names that differ only in case
// are an error naming both, and nothing is opened.
TEST_F(CompanyTest, FolderAndShortNameInAnotherCaseOpenAsOnWindows) {
  std::string upper = data_.filename().string();
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  std::string backslashed = (data_.parent_path() / upper).string() + "\\";
  for (char& c : backslashed)
    if (c == '/') c = '\\';
  for (const std::string& folder : {Folder(), backslashed}) {
    for (const char* name : {"acme", "Acme", "ACME"}) {
      SCOPED_TRACE(folder + name);
      company_->Put("ShortName", Variant(name));
      company_->Put("CurrentYear1", Variant(int16_t{2008}));
      company_->Put("CurrentYear2", Variant(int16_t{2009}));
      EXPECT_EQ(Connect(folder), Variant(int16_t{0}));
      EXPECT_EQ(State(), 1);
      EXPECT_EQ(TableName("AM"), "ACC_MASTER_2008_2009");
    }
  }
  // Another program (not our creation, which refuses it) made a twin in a lower-case folder.
  fs::create_directories(data_ / "acme");
  fs::copy_file(data_ / "ACME" / "ACME_2008_2009.mdb", data_ / "acme" / "ACME_2008_2009.mdb");
  shown_.clear();
  company_->Put("ShortName", Variant("Acme"));
  EXPECT_EQ(ErrorNumberOf([&] { Connect(Folder()); }), 3044);
  const std::string text = ErrorTextOf([&] { Connect(Folder()); });
  EXPECT_NE(text.find((data_ / "ACME").string()), std::string::npos) << text;
  EXPECT_NE(text.find((data_ / "acme").string()), std::string::npos) << text;
  EXPECT_EQ(State(), 0);
  EXPECT_TRUE(shown_.empty());
}

// Any short name that makes a file name also opens: quotes of both kinds and semicolons go into
// the connection string quoted, as they do in a data folder's name.
TEST_F(CompanyTest, ShortNamesWithQuotesAndSemicolonsOpen) {
  for (const char* name : {"A;B", "O'Brien & Co", "The \"Best\"; Ltd", "Both '\";\" kinds'",
                           "\"quoted\"", "'single'", " leading blank", "trailing blank\t"}) {
    SCOPED_TRACE(name);
    db::CreateYearDatabase(db::YearDatabaseFile(data_, name, 2008, 2009), 2008, 2009);
    company_->Put("ShortName", Variant(name));
    company_->Put("CurrentYear1", Variant(int16_t{2008}));
    company_->Put("CurrentYear2", Variant(int16_t{2009}));
    EXPECT_EQ(Connect(Folder()), Variant(int16_t{0}));
    EXPECT_EQ(State(), 1);
    // And in a data folder with both quote kinds and a semicolon.
    const fs::path odd = data_ / "it's a \"folder\"; really";
    db::CreateYearDatabase(db::YearDatabaseFile(odd, name, 2008, 2009), 2008, 2009);
    EXPECT_EQ(Connect(odd.string() + "/"), Variant(int16_t{0}));
    EXPECT_EQ(State(), 1);
  }
}

TEST_F(CompanyTest, ConnectionAndTablesAreHeldByReference) {
  // A connection assigned by the front-end is the one ORVConnect opens.
  Ref<Dispatch> other = CreateObject("ORVCompany.clsCompany");
  const Variant their_cn = other->Get("cn");
  company_->PutRef("cn", their_cn);
  Select(2008, 2009);
  Connect(Folder());
  EXPECT_EQ(AsDispatch(their_cn)->Get("State"), Variant(int32_t{1}));
  EXPECT_EQ(
      ErrorNumberOf([&] { company_->PutRef("cn", Variant(CreateObject("ORVCompany.clsTables"))); }),
      err::kTypeMismatch);
  EXPECT_EQ(ErrorNumberOf([&] { company_->Put("cn", their_cn); }), err::kNoSuchMember);

  company_->PutRef("cn", Variant());
  EXPECT_EQ(ErrorNumberOf([&] { Connect(Folder()); }), err::kObjectNotSet);
}

TEST(Tables, NamesFollowTheYearPairAsGiven) {
  Ref<Dispatch> t = CreateObject("ORVCompany.clsTables");
  struct Case {
    int16_t y1, y2;
    const char* am;
    const char* ad;
  };
  const Case cases[] = {
      {2008, 2009, "ACC_MASTER_2008_2009", "ACC_DETAILS_2008_2009"},
      {0, 0, "ACC_MASTER_0_0", "ACC_DETAILS_0_0"},
      {-1, 0, "ACC_MASTER_-1_0", "ACC_DETAILS_-1_0"},
      {2009, 2008, "ACC_MASTER_2009_2008", "ACC_DETAILS_2009_2008"},
  };
  for (const Case& c : cases) {
    t->Call("Initialise_Table_Names", {Variant(c.y1), Variant(c.y2)});
    EXPECT_EQ(t->Get("AM"), Variant(c.am));
    EXPECT_EQ(t->Get("ad"), Variant(c.ad));
  }
  t->Put("AM", Variant("mine"));
  EXPECT_EQ(t->Get("AM"), Variant("mine"));
  // The eight other names are private.
  for (const char* hidden : {"AB", "IT", "VO", "VD", "PU", "CIR", "RE", "ST"})
    EXPECT_EQ(ErrorNumberOf([&] { t->Get(hidden); }), err::kNoSuchMember) << hidden;
  EXPECT_EQ(ErrorNumberOf([&] {
              t->Call("Initialise_Table_Names", {Variant(40000.0), Variant(int16_t{1})});
            }),
            err::kOverflow);
}

// The data folder may be a PostgreSQL URI: the company's usual "<folder><short>\\<short>_<y>.mdb"
// then names the year's schema on that server, whichever way the folder ends. Runs on the server
// ORV_TEST_PG_URI names (tools/dev test starts one).
TEST(CompanyOnServer, ConnectTakesAServerUriAsTheDataFolder) {
  const char* uri = std::getenv("ORV_TEST_PG_URI");
  if (!uri || !*uri) GTEST_SKIP() << "ORV_TEST_PG_URI is not set (tools/dev test starts a server)";
  const std::string short_name = "Srv" + std::to_string(getpid());
  const db::testing::SchemaDrop drop{db::YearDatabaseFile(fs::path(uri), short_name, 2008, 2009)};
  db::CreateYearDatabase(db::YearDatabaseFile(fs::path(uri), short_name, 2008, 2009), 2008, 2009);
  Registry::Instance().SetMessageHandler([](std::string_view) {});
  struct Case {
    std::string folder;
    std::string short_name;
    int error;  // 0: opens
  };
  const Case cases[] = {
      {std::string(uri) + "#", short_name, 0},
      {std::string(uri), short_name, 0},
      {std::string(uri) + "#", "Nobody", 3024},  // no such schema: never made on connect
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder + " " + c.short_name);
    Ref<Dispatch> company = CreateObject("{EB31EC61-A725-481A-BC01-5F3C5FC9D135}");
    company->Put("ShortName", Variant(c.short_name));
    company->Put("CurrentYear1", Variant(int16_t{2008}));
    company->Put("CurrentYear2", Variant(int16_t{2009}));
    const int error = ErrorNumberOf([&] { company->Call("ORVConnect", {Variant(c.folder)}); });
    EXPECT_EQ(error, c.error);
    if (c.error) continue;
    Ref<Dispatch> cn = AsDispatch(company->Get("cn"));
    EXPECT_EQ(cn->Get("State").ToInt32(), 1);
    EXPECT_EQ(AsDispatch(company->Get("Table"))->Get("AM").ToText(), "ACC_MASTER_2008_2009");
  }
  Registry::Instance().SetMessageHandler(nullptr);
}

}  // namespace
}  // namespace orv
