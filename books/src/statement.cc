/*
 * Takes a prepared statement from the connection's cache in the constructor and hands it back in
 * the destructor. Each Bind returns the holder so that binds can chain.
 */
#include "statement.h"

namespace orv::books {

Statement::Statement(db::IConnection& cn, std::string sql)
    : cn_(cn), sql_(std::move(sql)), stmt_(cn_.AcquireStatement(sql_)) {}

Statement::~Statement() {
  cn_.ReleaseStatement(stmt_);
}

Statement& Statement::Bind(int index, int64_t v) {
  stmt_->BindInt64(index, v);
  return *this;
}

Statement& Statement::Bind(int index, double v) {
  stmt_->BindDouble(index, v);
  return *this;
}

Statement& Statement::Bind(int index, std::string_view v) {
  stmt_->BindText(index, v);
  return *this;
}

Statement& Statement::BindNull(int index) {
  stmt_->BindNull(index);
  return *this;
}

Statement& Statement::BindColumn(int index, Statement& from, int col) {
  stmt_->BindColumn(index, *from.stmt_, col);
  return *this;
}

bool Statement::Step() {
  return stmt_->Step();
}

void Statement::Run() {
  // Steps until the engine reports no more rows, discarding any rows produced, before resetting.
  while (Step()) {
  }
  // Resets with true, as Reset does, so the next run may bind fresh parameters.
  stmt_->Reset(true);
}

void Statement::Reset() {
  stmt_->Reset(true);
}

}  // namespace orv::books
