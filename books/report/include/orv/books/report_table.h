// A report as a table of texts, and the ways it is written out: an aligned table for a terminal,
// CSV for a spreadsheet (report_pdf.h adds a printable PDF). The books' reports are turned into
// this form by whoever calls the component; the writers know nothing of accounts.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace orv::books::report {

struct Column {
  std::string heading;
  bool amount = false;  // right-aligned; cells hold amounts
};

struct Row {
  std::vector<std::string> cells;  // one per column
  int indent = 0;                  // levels of indentation of the first cell
  bool emphasis = false;           // a group, total or balance line
};

struct Table {
  std::string title;    // "Trial balance as of 2009-03-31"
  std::string company;  // the company's name
  std::string year;     // "2008-2009"
  std::vector<Column> columns;
  std::vector<Row> rows;
};

// An amount with Indian digit grouping and two decimals: 1234567.891 gives "12,34,567.89",
// -500 gives "-500.00". Zero gives "" when `blank_zero`.
std::string IndianAmount(double value, bool blank_zero = false);
// The same amount as a plain decimal for a spreadsheet ("1234567.89").
std::string PlainAmount(double value);

// An aligned table; amounts right-aligned; long texts cut to `max_text` characters.
void WriteText(const Table& t, std::ostream& out, size_t max_text = 40);
// RFC 4180 CSV: a header line and one line per row, texts quoted when they need it; amount
// cells are written as given (callers give plain decimals).
void WriteCsv(const Table& t, std::ostream& out);

}  // namespace orv::books::report
