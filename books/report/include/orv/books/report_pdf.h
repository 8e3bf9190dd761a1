// A report table as a printable PDF: A4, the company and year at the top of every page, the
// title, the table with its header repeated on each page, amounts right-aligned, and page
// numbers ("Page 2 of 5") at the foot. Made with Qt; needs a QGuiApplication (the offscreen
// platform does without a display), which WritePdf creates when there is none.
#pragma once

#include <filesystem>

#include "orv/books/report_table.h"

namespace orv::books::report {

// Writes `t` to `file`; a file that cannot be written is an error (std::runtime_error).
void WritePdf(const Table& t, const std::filesystem::path& file);

}  // namespace orv::books::report
