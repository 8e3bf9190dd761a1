// orvdb's books subcommands: balances, report and new-year. Each parses its arguments and
// calls the books component (ORVBooks.clsBooks) by late binding; the reports' rows are written
// as an aligned table, CSV or PDF.
#pragma once

#include <string>
#include <vector>

namespace orv::tools {

// True when `command` is one of the books subcommands.
bool IsBooksCommand(const std::string& command);
// Runs it; returns the exit status (2 for a usage error).
int RunBooksCommand(const std::string& command, const std::vector<std::string>& args);
// The usage lines of the subcommands.
const char* BooksUsage();

}  // namespace orv::tools
