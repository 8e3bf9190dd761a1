#include "orv/db/unit.h"

#include "engine/engine.h"
#include "engine_error.h"

namespace orv::db {

WriteUnit::WriteUnit(IConnection& cn) : cn_(cn), outermost_(!cn.InTransaction()) {
  // Outside any transaction take the write lock now: a second writer then waits (lock wait)
  // instead of failing when it upgrades a read lock later.
  if (outermost_)
    cn_.engine().Begin(true);
  else
    cn_.engine().Savepoint("orv_unit");
}

void WriteUnit::Commit() {
  if (outermost_)
    cn_.engine().Commit();
  else
    cn_.engine().Release("orv_unit");
  done_ = true;
}

WriteUnit::~WriteUnit() {
  if (done_ || cn_.State() != kStateOpen) return;
  try {
    Engine& engine = cn_.engine();
    if (outermost_) {
      engine.Rollback();  // nothing to do when the engine has already rolled back
    } else {
      engine.RollbackTo("orv_unit");
      engine.Release("orv_unit");
    }
  } catch (const AutomationError&) {
    // Nothing more can be done from a destructor; the caller's transaction decides.
  }
}

}  // namespace orv::db
