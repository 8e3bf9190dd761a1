#include "orv/db/read_snapshot.h"

#include "engine/engine.h"

namespace orv::db {

ReadSnapshot::ReadSnapshot(const Variant& cn) {
  if (cn.type() != VarType::Object || !cn.object()) return;
  auto* c = static_cast<IConnection*>(cn.object()->QueryInterface(IConnection::kIid));
  if (!c || c->State() != kStateOpen) return;
  Engine& engine = c->engine();
  if (engine.InTransaction()) return;
  // A transaction that only reads takes no write lock: writers are not held up.
  try {
    engine.Begin(false);
  } catch (const AutomationError&) {
    return;  // the reads report whatever is wrong
  }
  owner_ = cn.object();
  cn_ = c;
}

ReadSnapshot::~ReadSnapshot() {
  if (!cn_ || cn_->State() != kStateOpen) return;
  try {
    Engine& engine = cn_->engine();
    if (engine.InTransaction()) engine.Commit();
  } catch (const AutomationError&) {
    // Only reads ran in it: nothing is lost when the engine ends it by itself.
  }
}

}  // namespace orv::db
