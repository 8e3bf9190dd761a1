// The report writers: amounts in Indian digit grouping, CSV quoting, the aligned table, and a PDF
// read back as text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "orv/books/report_table.h"
#ifdef ORV_BOOKS_PDF
#include "orv/books/report_pdf.h"
#endif

namespace orv::books::report {
namespace {

TEST(ReportAmounts, IndianGroupingAndPlainDecimals) {
  struct Case {
    double value;
    const char* indian;
    const char* plain;
  };
  // The cases cover rounding that carries into a new digit (999.999), the first comma after three
  // digits and then pairs, a value with many pairs, a decimal with no exact binary form (66153.6),
  // and a negative under one rupee, which keeps its minus even though its rupees are 0.
  const Case cases[] = {
      {0, "0.00", "0.00"},
      {0.01, "0.01", "0.01"},
      {999.999, "1,000.00", "1000.00"},
      {1234, "1,234.00", "1234.00"},
      {12345.5, "12,345.50", "12345.50"},
      {123456, "1,23,456.00", "123456.00"},
      {1234567.891, "12,34,567.89", "1234567.89"},
      {-1234567.89, "-12,34,567.89", "-1234567.89"},
      {123456789012.34, "1,23,45,67,89,012.34", "123456789012.34"},
      {66153.6, "66,153.60", "66153.60"},
      {-0.5, "-0.50", "-0.50"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IndianAmount(c.value), c.indian) << c.value;
    EXPECT_EQ(PlainAmount(c.value), c.plain) << c.value;
  }
  // 0.001 rounds to zero paise, so it is blanked even though the value is not exactly zero.
  EXPECT_EQ(IndianAmount(0.001, true), "");
}

// Two fixed rows come first: an indented non-ASCII name, and a name holding a comma, quotes and CR
// LF. Filler rows "Row 2" to "Row rows-1" follow, then an emphasised total. Sample(2) has 3 rows
// and Sample(120) has 121.
Table Sample(size_t rows) {
  Table t;
  t.title = "Trial balance as of 2009-03-31";
  t.company = "ACME";
  t.year = "2008-2009";
  t.columns = {{"Account"}, {"Debit", true}, {"Credit", true}};
  t.rows.push_back({{"Śrī Gaṇeśa Stores", "12,34,567.89", ""}, 1, false});
  t.rows.push_back({{"Patel, \"Textiles\"\r\nPune", "", "5.00"}, 0, false});
  for (size_t i = 2; i < rows; ++i) t.rows.push_back({{"Row " + std::to_string(i), "1.00", ""}});
  t.rows.push_back({{"Total", "12,34,567.89", "5.00"}, 0, true});
  return t;
}

TEST(ReportWriters, CsvQuotesWhatNeedsIt) {
  std::ostringstream out;
  WriteCsv(Sample(2), out);
  // Cells with commas are quoted with inner quotes doubled, the CR LF inside the quoted name is
  // kept as it is, and an empty cell is nothing between two commas.
  EXPECT_EQ(out.str(),
            "Account,Debit,Credit\r\n"
            "Śrī Gaṇeśa Stores,\"12,34,567.89\",\r\n"
            "\"Patel, \"\"Textiles\"\"\r\nPune\",,5.00\r\n"
            "Total,\"12,34,567.89\",5.00\r\n");
}

TEST(ReportWriters, TextAlignsAmountsRightCountingCharactersNotBytes) {
  std::ostringstream out;
  WriteText(Sample(2), out);
  std::istringstream in(out.str());
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // The nine lines are company and year, title, a blank, heading, rule, three rows, and the rule
  // the emphasised last row adds before the total.
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "ACME  2008-2009");
  // Each amount ends in the same column whatever the name's bytes: the name lines have the
  // same number of characters up to the end of the Debit column.
  const std::string& ganesha = lines[5];
  const std::string& total = lines[8];
  EXPECT_EQ(ganesha.substr(0, 2), "  ");  // indented one level
  const auto chars = [](const std::string& s, size_t bytes) {
    size_t n = 0;
    for (size_t i = 0; i < bytes; ++i)
      if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) ++n;
    return n;
  };
  // 12 is the length of "12,34,567.89", so a and b are byte offsets just past each Debit amount.
  // Counting lead bytes up to them checks that both amounts end at the same character, although
  // the accented name takes more bytes.
  const size_t a = ganesha.find("12,34,567.89") + 12, b = total.find("12,34,567.89") + 12;
  EXPECT_EQ(chars(ganesha, a), chars(total, b));
  // The name's CR LF shows up as two blanks in the text table.
  EXPECT_NE(lines[6].find("Patel, \"Textiles\"  Pune"), std::string::npos) << lines[6];
}

#ifdef ORV_BOOKS_PDF
TEST(ReportWriters, PdfHasEveryRowPageNumbersAndTheCompany) {
  // The directory is named after the process id, so runs in parallel processes use separate files.
  const auto dir = std::filesystem::temp_directory_path() / ("orv-pdf-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto pdf = dir / "tb.pdf";
  WritePdf(Sample(120), pdf);
  std::ifstream in(pdf, std::ios::binary);
  std::string head(5, '\0');
  in.read(head.data(), 5);
  EXPECT_EQ(head, "%PDF-");
  // The header check runs even without pdftotext; only the text checks are skipped.
  if (std::system("command -v pdftotext >/dev/null 2>&1") != 0) {
    std::filesystem::remove_all(dir);
    GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  }
  const auto txt = dir / "tb.txt";
  ASSERT_EQ(
      std::system(("pdftotext -layout '" + pdf.string() + "' '" + txt.string() + "'").c_str()), 0);
  std::stringstream text;
  text << std::ifstream(txt).rdbuf();
  const std::string s = text.str();
  // The expectations assume that the writer's A4 layout puts the 121 rows on exactly three pages.
  EXPECT_NE(s.find("Page 1 of 3"), std::string::npos);
  EXPECT_NE(s.find("Page 3 of 3"), std::string::npos);
  EXPECT_EQ(s.find("Page 4 of"), std::string::npos);
  EXPECT_NE(s.find("ACME"), std::string::npos);
  EXPECT_NE(s.find("Year 2008-2009"), std::string::npos);
  EXPECT_NE(s.find("Row 119"), std::string::npos);
  EXPECT_NE(s.find("Śrī Gaṇeśa Stores"), std::string::npos);
  EXPECT_NE(s.find("12,34,567.89"), std::string::npos);
  // An unwritable place is an error, not a silent success.
  EXPECT_THROW(WritePdf(Sample(3), dir / "no-such-folder" / "x.pdf"), std::runtime_error);
  std::filesystem::remove_all(dir);
}
#endif

}  // namespace
}  // namespace orv::books::report
