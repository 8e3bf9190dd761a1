// The translator's entry points and its cache.
#include "engine/engine.h"
#include "engine_error.h"
#include "orv/db/connection.h"
#include "orv/db/dialect.h"
#include "syntax.h"

namespace orv::db {

// Each call parses afresh. A refused query throws from Parse before either emitter runs.
std::string TranslateDialect(std::string_view sql, SqlTarget target) {
  const auto query = dialect::Parse(sql);
  return target == SqlTarget::kPostgres ? dialect::EmitPostgres(*query)
                                        : dialect::EmitSqlite(*query);
}

// The cache holds recently translated texts, newest first. A change of target empties it, because
// its entries were written for the other engine. A hit moves its entry to the front. The returned
// reference stays valid only until a later call evicts or clears that entry.
const std::string& DialectCache::Translate(std::string_view sql, SqlTarget target) {
  if (target != target_) {
    map_.clear();
    order_.clear();
    target_ = target;
  }
  if (auto it = map_.find(sql); it != map_.end()) {
    order_.splice(order_.begin(), order_, it->second);
    return it->second->translated;
  }
  std::string translated = TranslateDialect(sql, target);  // a refusal keeps nothing
  order_.push_front({std::string(sql), std::move(translated)});
  map_.emplace(order_.front().sql, order_.begin());
  // The new entry is already at the front, so going over capacity drops the least recently used
  // entry at the back.
  if (map_.size() > capacity_) {
    map_.erase(order_.back().sql);
    order_.pop_back();
  }
  return order_.front().translated;
}

// The connection's own cache is used, with the SQL its engine says callers' queries translate
// into.
std::string TranslateCallerQuery(IConnection& cn, std::string_view sql) {
  return cn.Dialect().Translate(sql, cn.engine().QueryDialect());
}

}  // namespace orv::db
