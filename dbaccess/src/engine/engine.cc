// Picks the engine a connection string names.
#include "engine/engine.h"

#include "engine_error.h"
#include "orv/db/connection.h"
#include "orv/db/connection_string.h"

namespace orv::db {

bool IsPostgresUri(std::string_view data_source) noexcept {
  const std::string lower = LowerAscii(data_source.substr(0, 13));
  return lower.starts_with("postgresql://") || lower.starts_with("postgres://");
}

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
  if (IsPostgresUri(source)) return OpenPostgresEngine(source, keys["schema"]);
  return OpenSqliteEngine(source, keys["jet oledb:database password"]);
}

}  // namespace orv::db
