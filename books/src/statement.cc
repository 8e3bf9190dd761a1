#include "statement.h"

namespace orv::books {

Statement::Statement(db::IConnection& cn, std::string sql)
    : cn_(cn), sql_(std::move(sql)), stmt_(cn_.AcquireStatement(sql_)) {}

Statement::~Statement() {
  cn_.ReleaseStatement(stmt_);
}

void Statement::Check(int rc) {
  if (rc != SQLITE_OK) db::ThrowEngineError(cn_.Handle(), sql_);
}

Statement& Statement::Bind(int index, int64_t v) {
  Check(sqlite3_bind_int64(stmt_, index, v));
  return *this;
}

Statement& Statement::Bind(int index, double v) {
  Check(sqlite3_bind_double(stmt_, index, v));
  return *this;
}

Statement& Statement::Bind(int index, std::string_view v) {
  Check(sqlite3_bind_text(stmt_, index, v.data(), int(v.size()), SQLITE_TRANSIENT));
  return *this;
}

Statement& Statement::BindNull(int index) {
  Check(sqlite3_bind_null(stmt_, index));
  return *this;
}

Statement& Statement::BindValue(int index, sqlite3_value* v) {
  Check(sqlite3_bind_value(stmt_, index, v));
  return *this;
}

bool Statement::Step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  db::ThrowEngineError(cn_.Handle(), sql_);
}

void Statement::Run() {
  while (Step()) {
  }
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

std::string Statement::Text(int col) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  return p ? std::string(p, size_t(sqlite3_column_bytes(stmt_, col))) : std::string();
}

}  // namespace orv::books
