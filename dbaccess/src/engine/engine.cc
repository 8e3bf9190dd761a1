// Picks the engine a connection string names.
#include "engine/engine.h"

#include <algorithm>
#include <utility>

#include "engine/postgres.h"
#include "engine_error.h"
#include "orv/db/connection.h"
#include "orv/db/connection_string.h"

namespace orv::db {

namespace {

// A year database on a server named the way the company component names a file: the data folder
// (the URI, optionally ended by "#" or "/") followed by "<short>\<short>_<y1>_<y2>.mdb". Gives
// the URI and the year's schema; the text as it is, and no schema, for any other shape.
std::pair<std::string, std::string> ServerYear(const std::string& source) {
  const size_t dot = source.size() >= 4 ? source.size() - 4 : std::string::npos;
  if (dot == std::string::npos || LowerAscii(source.substr(dot)) != ".mdb") return {source, ""};
  const size_t slash = source.rfind('\\');
  if (slash == std::string::npos) return {source, ""};
  const std::string file = source.substr(slash + 1, dot - slash - 1);  // ACME_2008_2009
  // The years: the last two "_<digits>" of the file's name.
  const size_t second = file.rfind('_');
  const size_t first =
      second == std::string::npos || second == 0 ? std::string::npos : file.rfind('_', second - 1);
  if (first == std::string::npos || first == 0) return {source, ""};
  const std::string short_name = file.substr(0, first);
  if (slash < short_name.size() ||
      source.compare(slash - short_name.size(), short_name.size(), short_name) != 0)
    return {source, ""};
  int16_t years[2];
  const std::string parts[2] = {file.substr(first + 1, second - first - 1),
                                file.substr(second + 1)};
  for (int k = 0; k < 2; ++k) {
    const std::string& digits = parts[k];
    if (digits.empty() || digits.size() > 4 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
      return {source, ""};
    years[k] = int16_t(std::stoi(digits));
  }
  std::string uri = source.substr(0, slash - short_name.size());
  const size_t scheme_end = uri.find("://");
  if (!uri.empty() && uri.back() == '#')
    uri.pop_back();
  else if (!uri.empty() && uri.back() == '/' && scheme_end != std::string::npos &&
           uri.size() - 1 > scheme_end + 3)
    uri.pop_back();
  return {uri, pg::YearSchemaName(short_name, years[0], years[1])};
}

}  // namespace

std::unique_ptr<Engine> OpenEngine(std::string_view connection_string) {
  auto keys = ParseConnectionString(connection_string);
  if (LowerAscii(keys["provider"]) != LowerAscii(kProvider))
    ThrowDb(err::kProviderNotFound, "Provider cannot be found. It may not be properly installed.");
  const std::string& source = keys["data source"];
  if (source.empty()) ThrowDb(3024, "Could not find file ''.");
  // The system reads a path up to a NUL: a text going on after one names a file that the
  // checks would not see.
  if (source.find('\0') != std::string::npos)
    ThrowDb(3024, "Could not find file '" + source.substr(0, 200) + "'.");
  if (IsPostgresUri(source)) {
    // "<uri>#<schema>" names the year itself; a data folder that is a URI followed by the
    // company's file name names it by the company's rule.
    if (source.find('#') != std::string::npos &&
        LowerAscii(source.substr(source.size() - std::min<size_t>(4, source.size()))) != ".mdb")
      return OpenPostgresEngine(source, "");
    const auto [uri, schema] = ServerYear(source);
    return OpenPostgresEngine(uri, schema);
  }
  return OpenSqliteEngine(source, keys["jet oledb:database password"]);
}

std::vector<std::string> TableColumns(IConnection& cn, std::string_view table) {
  return cn.engine().TableColumns(table);
}

std::string RowIdColumn(IConnection& cn) {
  return std::string(cn.engine().RowIdColumn());
}

}  // namespace orv::db
