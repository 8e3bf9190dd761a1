// Built in place of the PostgreSQL engine when the library is made without it: a connection
// string naming a server gets a clear error instead of a link failure.
#include "engine/engine.h"
#include "engine_error.h"

namespace orv::db {

std::unique_ptr<Engine> OpenPostgresEngine(std::string_view /*uri*/, std::string_view /*schema*/) {
  ThrowDb(err::kProviderNotFound,
          "This build has no PostgreSQL engine: a postgresql:// data source cannot be opened.");
}

}  // namespace orv::db
