// The SQLite engine: one year-database file opened in WAL mode, under the audit trail.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <unordered_map>

#include "dialect/runtime.h"
#include "engine/engine.h"
#include "engine/sqlite_caller.h"
#include "engine/sqlite_statement.h"
#include "engine_error.h"
#include "orv/db/audit.h"
#include "orv/db/connection.h"
#include "orv/db/connection_string.h"
#include "orv/db/dialect.h"
#include "orv/db/path.h"
#include "orv/db/schema.h"
#include "orv/db/sql.h"
#include "orv/db/sqlite_file.h"

namespace orv::db {
namespace fs = std::filesystem;

void ThrowEngineError(sqlite3* db, std::string_view context) {
  const int code = db ? sqlite3_extended_errcode(db) : SQLITE_ERROR;
  std::string message = db ? sqlite3_errmsg(db) : "no database";
  if (!context.empty()) message += " [" + std::string(context.substr(0, 500)) + "]";
  int32_t number = err::kDatabaseError;
  if (code == SQLITE_CONSTRAINT_COMMITHOOK)
    ThrowDb(
        number,
        "The transaction was rolled back: its changes had not been written to the audit "
        "trail" +
            (context.empty() ? std::string() : " [" + std::string(context.substr(0, 500)) + "]"));
  switch (code & 0xff) {
    case SQLITE_CONSTRAINT:
      number = 3022;  // duplicate value in a unique key, or a required value missing
      break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      number = 3218;  // currently locked
      break;
    case SQLITE_READONLY:
    case SQLITE_PERM:
      number = 3051;  // cannot write the file
      break;
    case SQLITE_FULL:
      number = 3183;  // disk full
      break;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
      number = 3343;  // unrecognized database format
      break;
    default:
      break;
  }
  ThrowDb(number, std::move(message));
}

namespace {

void SetWalMode(sqlite3* db, const std::string& path) {
  constexpr const char* kSql = "PRAGMA journal_mode=WAL";
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, kSql, -1, &raw, nullptr) != SQLITE_OK) ThrowEngineError(db, kSql);
  StmtPtr stmt(raw);
  if (sqlite3_step(stmt.get()) != SQLITE_ROW) ThrowEngineError(db, kSql);
  const auto* mode = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
  const std::string_view got = mode ? mode : "";
  if (LowerAscii(got) != "wal")
    ThrowDb(err::kDatabaseError, "The year database '" + path +
                                     "' cannot be put in write-ahead-log mode (it stays in \"" +
                                     std::string(got) + "\" mode); it is not opened for writing.");
}

// Copies what the write-ahead log holds into the database file and empties the log, from a
// connection of its own, as far as other connections allow and without waiting for any lock: a
// log that a writer or an older reader still needs keeps those frames, and the file's last
// connection folds them in when it closes.
void FoldInLog(sqlite3* db) noexcept {
  const char* path = sqlite3_db_filename(db, "main");
  if (!path || !*path || sqlite3_db_readonly(db, "main") != 0) return;
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path, &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  DbPtr other(raw);
  // The engine opens the log at a connection's first read; a checkpoint before it finds none.
  if (rc == SQLITE_OK &&
      sqlite3_exec(other.get(), "PRAGMA schema_version", nullptr, nullptr, nullptr) == SQLITE_OK)
    sqlite3_wal_checkpoint_v2(other.get(), "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

// The savepoints open through Execute, innermost last (lowered names), and whether a SAVEPOINT
// statement began the transaction (then releasing the first one commits it).
struct Savepoints {
  std::vector<std::string> names;
  bool began_transaction = false;
};

// What a statement run through Execute does to the transaction, read from its first words.
struct Control {
  enum Kind { kOther, kWrite, kCommit, kSavepoint, kRelease, kRollback, kRollbackTo } kind = kOther;
  std::string name;  // the savepoint's, lowered

  // Whether running the statement commits the transaction.
  bool Commits(bool autocommit, const Savepoints& open) const {
    if (autocommit) return false;
    if (kind == kCommit) return true;
    // Releasing the outermost savepoint commits when that savepoint began the transaction.
    const auto& names = open.names;
    return kind == kRelease && open.began_transaction && !names.empty() && names.front() == name &&
           std::find(names.begin() + 1, names.end(), name) == names.end();
  }
  // Follows the savepoints once the statement ran.
  void Track(bool autocommit, Savepoints& open) const {
    auto& savepoints = open.names;
    switch (kind) {
      case kSavepoint:
        if (savepoints.empty()) open.began_transaction = autocommit;
        savepoints.push_back(name);
        break;
      case kRelease:
      case kRollbackTo: {
        const auto it = std::find(savepoints.rbegin(), savepoints.rend(), name);
        if (it != savepoints.rend())
          savepoints.erase(kind == kRelease ? std::prev(it.base()) : it.base(), savepoints.end());
        break;
      }
      case kCommit:
      case kRollback:
        savepoints.clear();
        break;
      default:
        break;
    }
  }
};

// The next word of `sql` from `i` (a name's quotes taken off), lowered; empty at the end.
std::string NextWord(std::string_view sql, size_t& i) {
  for (;;) {
    while (i < sql.size() && std::strchr(" \t\r\n;", sql[i]) && sql[i]) ++i;
    if (sql.substr(i, 2) == "--") {
      while (i < sql.size() && sql[i] != '\n') ++i;
    } else if (sql.substr(i, 2) == "/*") {
      const size_t end = sql.find("*/", i + 2);
      i = end == std::string_view::npos ? sql.size() : end + 2;
    } else {
      break;
    }
  }
  if (i >= sql.size()) return {};
  const char open = sql[i];
  if (open == '"' || open == '[' || open == '`' || open == '\'') {
    const char close = open == '[' ? ']' : open;
    const size_t end = sql.find(close, i + 1);
    const size_t stop = end == std::string_view::npos ? sql.size() : end;
    std::string word = LowerAscii(sql.substr(i + 1, stop - i - 1));
    i = stop + 1;
    return word;
  }
  const size_t start = i;
  while (i < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[i])) || sql[i] == '_' ||
                            static_cast<unsigned char>(sql[i]) >= 0x80))
    ++i;
  if (i == start) ++i;  // a sign: a word of its own
  return LowerAscii(sql.substr(start, i - start));
}

Control ControlOf(sqlite3_stmt* stmt) {
  const std::string_view sql = sqlite3_sql(stmt);
  size_t i = 0;
  Control c;
  const std::string first = NextWord(sql, i);
  if (first == "commit" || first == "end") {
    c.kind = Control::kCommit;
  } else if (first == "savepoint") {
    c.kind = Control::kSavepoint;
    c.name = NextWord(sql, i);
  } else if (first == "release") {
    c.kind = Control::kRelease;
    c.name = NextWord(sql, i);
    if (c.name == "savepoint") c.name = NextWord(sql, i);
  } else if (first == "rollback") {
    c.kind = Control::kRollback;
    std::string w = NextWord(sql, i);
    if (w == "transaction") w = NextWord(sql, i);
    if (w == "to") {
      c.kind = Control::kRollbackTo;
      c.name = NextWord(sql, i);
      if (c.name == "savepoint") c.name = NextWord(sql, i);
    }
  } else if (!sqlite3_stmt_readonly(stmt) && first != "pragma" && first != "vacuum" &&
             first != "attach" && first != "detach" && first != "begin") {
    c.kind = Control::kWrite;
  }
  return c;
}

class SqliteEngine final : public Engine {
 public:
  SqliteEngine() = default;
  ~SqliteEngine() override {
    control_.clear();
    recorder_.Detach();
    standing_->db = nullptr;
    if (!db_) return;
    // Statements still held by recordsets are finalized when they come back; close_v2 waits for
    // them. The engine folds the write-ahead log into the file, and removes it, when the last
    // connection to the file closes; one kept open by a held statement cannot, so the log is
    // folded in now, so that the file alone holds what was saved (users back up by copying the
    // .mdb).
    if (sqlite3_next_stmt(db_.get(), nullptr)) FoldInLog(db_.get());
    db_.reset();
  }
  SqliteEngine(const SqliteEngine&) = delete;
  SqliteEngine& operator=(const SqliteEngine&) = delete;

  void Open(std::string_view data_source, std::string_view password);

  sqlite3* db() const noexcept { return db_.get(); }

  std::string_view Name() const noexcept override { return "sqlite"; }
  std::string Location() const override {
    const char* name = sqlite3_db_filename(db_.get(), "main");
    return name ? name : "";
  }

  std::unique_ptr<Statement> Prepare(std::string_view sql, bool keep) override {
    sqlite3* db = db_.get();
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v3(db, sql.data(), int(sql.size()), keep ? SQLITE_PREPARE_PERSISTENT : 0,
                           &stmt, &tail) != SQLITE_OK)
      ThrowEngineError(db, sql);
    if (!stmt) ThrowDb(err::kInvalidArgument, "Command text was not set for the command object.");
    auto owned = std::make_unique<SqliteStatement>(stmt);
    if (!OnlyTrailingNoise(std::string_view(tail, sql.data() + sql.size() - tail)))
      ThrowDb(3142, "Characters found after end of SQL statement. [" + std::string(sql) + "]");
    return owned;
  }

  ExecuteResult Execute(Statement& statement) override {
    sqlite3_stmt* stmt = static_cast<SqliteStatement&>(statement).get();
    sqlite3* db = db_.get();
    const bool autocommit = sqlite3_get_autocommit(db) != 0;
    if (autocommit) savepoints_ = {};
    const Control control = ControlOf(stmt);
    // The trail's records are written just before the statement that commits; a write outside
    // any transaction runs in one of its own, so that they go in with it.
    bool own = false;
    if (control.Commits(autocommit, savepoints_)) {
      recorder_.WriteRecords();
    } else if (autocommit && control.kind == Control::kWrite) {
      Run("BEGIN IMMEDIATE");
      own = true;
    }
    auto undo_own = [&] {
      if (own && !sqlite3_get_autocommit(db))
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    };
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
      guard_.schema_changed = false;
      try {
        ThrowEngineError(db, sqlite3_sql(stmt));
      } catch (...) {
        sqlite3_reset(stmt);
        undo_own();
        throw;
      }
    }
    ExecuteResult result;
    result.changed = sqlite3_changes64(db);
    sqlite3_reset(stmt);
    control.Track(autocommit, savepoints_);
    // A table made or altered here gets its recording triggers now, in the same transaction
    // when the caller has one, so that every row written to it afterwards is on the trail.
    if (guard_.schema_changed) {
      guard_.schema_changed = false;
      result.schema_changed = true;
      guard_.setting_up = true;
      try {
        SyncAuditTriggers(db);
      } catch (...) {
        guard_.setting_up = false;
        undo_own();
        throw;
      }
      guard_.setting_up = false;
    }
    if (own) {
      try {
        recorder_.WriteRecords();
        Run("COMMIT");
      } catch (...) {
        undo_own();
        throw;
      }
    }
    return result;
  }

  bool InTransaction() noexcept override { return !sqlite3_get_autocommit(db_.get()); }
  void Begin(bool write) override { Run(write ? "BEGIN IMMEDIATE" : "BEGIN"); }
  void Commit() override {
    recorder_.WriteRecords();
    Run("COMMIT");
  }
  void Rollback() override {
    // The engine may already have rolled back (for example on a full disk).
    if (InTransaction()) Run("ROLLBACK");
  }
  void Savepoint(std::string_view name) override { Run(Text("SAVEPOINT ", name)); }
  void Release(std::string_view name) override { Run(Text("RELEASE ", name)); }
  void RollbackTo(std::string_view name) override { Run(Text("ROLLBACK TO ", name)); }

  int64_t Changes() override { return sqlite3_changes64(db_.get()); }
  int64_t LastInsertRowId() override { return sqlite3_last_insert_rowid(db_.get()); }

  std::string_view RowIdColumn() const noexcept override { return "rowid"; }
  std::string SelectWithRowId(std::string_view sql) override { return SelectWithRowid(sql); }

  std::unique_ptr<CallerStatement> PrepareCaller(std::string_view sql,
                                                 const CallerRules& rules) override {
    auto r = std::make_unique<SqliteCallerRules>(standing_, rules);
    StmtPtr stmt = r->Prepare(sql);
    return std::make_unique<SqliteStatement>(stmt.release(), std::move(r));
  }

  SqlTarget QueryDialect() const noexcept override { return SqlTarget::kSqlite; }

  bool HasTable(std::string_view name) override {
    const std::string n(name);
    return sqlite3_table_column_metadata(db_.get(), "main", n.c_str(), nullptr, nullptr, nullptr,
                                         nullptr, nullptr, nullptr) == SQLITE_OK;
  }

  std::vector<std::string> TableColumns(std::string_view table) override {
    std::vector<std::string> names;
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_.get(), "SELECT name FROM pragma_table_info(?1) ORDER BY cid", -1,
                           &raw, nullptr) != SQLITE_OK)
      ThrowDb(err::kDatabaseError, sqlite3_errmsg(db_.get()));
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, sqlite3_finalize);
    sqlite3_bind_text(raw, 1, table.data(), int(table.size()), SQLITE_TRANSIENT);
    while (sqlite3_step(raw) == SQLITE_ROW)
      names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(raw, 0)));
    return names;
  }

  const std::string& AuditUser() const noexcept override { return recorder_.who.session_user; }
  void SetAuditUser(std::string user) override { recorder_.who.session_user = std::move(user); }

  void SchemaChanged() override {
    guard_.setting_up = true;
    try {
      SyncAuditTriggers(db_.get());
    } catch (...) {
      guard_.setting_up = false;
      throw;
    }
    guard_.setting_up = false;
  }

 private:
  // Every change through this connection is recorded: the trail's functions are registered, its
  // guard installed, and a database made before the trail is brought under it now.
  void PutUnderAuditTrail(sqlite3* db) {
    recorder_.Attach(db, &guard_);
    sqlite3_set_authorizer(db, AuditGuardAuthorizer, &guard_);
    guard_.setting_up = true;
    try {
      if (!BringUnderAuditTrail(db)) RenewAuditTriggers(db);
    } catch (...) {
      guard_.setting_up = false;
      throw;
    }
    guard_.setting_up = false;
    guard_.schema_changed = false;
  }

  // `verb` and `name` in a buffer kept for it, so that a unit's savepoint allocates nothing.
  const std::string& Text(std::string_view verb, std::string_view name) {
    text_.assign(verb);
    text_.append(name);
    return text_;
  }

  // Runs one of the engine's own control statements; each text is prepared once.
  void Run(const std::string& sql) {
    sqlite3* db = db_.get();
    auto it = control_.find(sql);
    if (it == control_.end()) {
      sqlite3_stmt* raw = nullptr;
      if (sqlite3_prepare_v3(db, sql.data(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &raw,
                             nullptr) != SQLITE_OK)
        ThrowEngineError(db, sql);
      it = control_.emplace(sql, StmtPtr(raw)).first;
    }
    sqlite3_stmt* stmt = it->second.get();
    const int rc = sqlite3_step(stmt);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
      try {
        ThrowEngineError(db, sql);
      } catch (...) {
        sqlite3_reset(stmt);
        throw;
      }
    }
    sqlite3_reset(stmt);
  }

  AuditGuardState guard_;   // declared before the recorder, which keeps a pointer to it
  AuditRecorder recorder_;  // notes this connection's changes and writes their records
  Savepoints savepoints_;   // those opened through Execute
  // The authorizer the caller-query rules put back; shared with them, as a caller's statement
  // may outlive the engine.
  std::shared_ptr<StandingAuthorizer> standing_ = std::make_shared<StandingAuthorizer>();
  DbPtr db_;
  std::unordered_map<std::string, StmtPtr> control_;  // BEGIN, COMMIT, SAVEPOINT x...
  std::string text_;                                  // see Text
};

void SqliteEngine::Open(std::string_view data_source, std::string_view password) {
  // Backslashes are separators, and a folder or file name in another letter case than on
  // disk is found as Windows finds it (never when two names differ only in case).
  const fs::path file = ResolveWindowsPath(data_source);
  const std::string path = file.string();
  std::error_code ec;
  const fs::path dir = file.has_parent_path() ? file.parent_path() : fs::path(".");
  if (!fs::is_directory(dir, ec))
    ThrowDb(3044,
            "'" + dir.string() +
                "' is not a valid path.  Make sure that the path name is "
                "spelled correctly and that you are connected to the server on which the file "
                "resides.");
  if (!fs::is_regular_file(file, ec)) ThrowDb(3024, "Could not find file '" + path + "'.");

  sqlite3* raw = nullptr;
  const int rc =
      sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  DbPtr db(raw);
  if (rc != SQLITE_OK) ThrowEngineError(db.get(), path);
  sqlite3_extended_result_codes(db.get(), 1);
  sqlite3_busy_timeout(db.get(), LockWaitMilliseconds());

  // The password check: a file that is not a year database, or one whose password differs,
  // is refused before anything else runs on it.
  sqlite3_stmt* raw_stmt = nullptr;
  // A file that is no database, or one without the year database's description, is not a year
  // database; any other failure (a read-only folder, a locked file) is the engine's to report.
  auto refuse = [&](int rc) {
    if ((rc & 0xff) == SQLITE_NOTADB || (rc & 0xff) == SQLITE_ERROR || rc == SQLITE_DONE)
      ThrowDb(3343, "Unrecognized database format '" + path + "'.");
    ThrowEngineError(db.get(), path);
  };
  if (const int rc = sqlite3_prepare_v2(
          db.get(), "SELECT value FROM ORV_DATABASE WHERE key='password'", -1, &raw_stmt, nullptr);
      rc != SQLITE_OK)
    refuse(sqlite3_extended_errcode(db.get()));
  StmtPtr stmt(raw_stmt);
  if (const int step = sqlite3_step(stmt.get()); step != SQLITE_ROW)
    refuse(step == SQLITE_DONE ? step : sqlite3_extended_errcode(db.get()));
  const auto* stored = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
  if (!stored || PasswordCheck(password) != stored)
    ThrowDb(err::kInvalidPassword, "Not a valid password.");
  stmt.reset();

  // A file the process may write is put in WAL mode on every open, not only at creation: a
  // file that some other program switched to a rollback journal would otherwise make readers
  // and the writer block each other. The engine answers with the mode it is in, so a switch
  // that did not take is refused here instead of showing later as lock errors.
  if (!sqlite3_db_readonly(db.get(), "main")) {
    SetWalMode(db.get(), path);
    UpgradeYearDatabase(db.get());
  }

  // Savepoint journals of nested units stay in memory: they are small and short-lived.
  for (const char* pragma :
       {"PRAGMA synchronous=FULL", "PRAGMA foreign_keys=OFF", "PRAGMA temp_store=MEMORY"})
    if (sqlite3_exec(db.get(), pragma, nullptr, nullptr, nullptr) != SQLITE_OK)
      ThrowEngineError(db.get(), pragma);
  // The functions that queries translated from the original dialect call.
  RegisterDialectFunctions(db.get());
  try {
    PutUnderAuditTrail(db.get());
  } catch (...) {
    recorder_.Detach();
    throw;
  }
  db_ = std::move(db);
  standing_->db = db_.get();
  standing_->guard = &guard_;
}

}  // namespace

std::unique_ptr<Engine> OpenSqliteEngine(std::string_view data_source, std::string_view password) {
  auto engine = std::make_unique<SqliteEngine>();
  engine->Open(data_source, password);
  return engine;
}

sqlite3* SqliteHandleOf(IConnection& cn) {
  auto* engine = dynamic_cast<SqliteEngine*>(&cn.engine());
  if (!engine)
    ThrowDb(err::kConnectionNotUsable,
            "The connection cannot be used to perform this operation: it is not a connection to a "
            "year-database file.");
  return engine->db();
}

}  // namespace orv::db
