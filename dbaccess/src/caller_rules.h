// The rules of a front-end's own text on a year's connection (see CallerRules in engine.h).
#pragma once

#include <cstdint>

#include "engine/engine.h"
#include "orv/db/connection.h"

namespace orv::db {

// The rules of `kind` for the year y1/y2 on `cn`: the year's tables, the connection's
// CommandTimeout as the budget.
CallerRules RulesFor(CallerRules::Kind kind, IConnection& cn, int16_t y1, int16_t y2);

inline CallerRules ListQueryRules(IConnection& cn, int16_t y1, int16_t y2) {
  return RulesFor(CallerRules::kListQuery, cn, y1, y2);
}

}  // namespace orv::db
