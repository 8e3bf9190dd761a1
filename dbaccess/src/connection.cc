#include "orv/db/connection.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <list>
#include <unordered_map>
#include <vector>

#include "engine_error.h"
#include "orv/db/ado.h"
#include "orv/db/audit.h"
#include "orv/db/connection_string.h"
#include "orv/db/dialect.h"
#include "orv/db/path.h"
#include "orv/db/schema.h"
#include "orv/db/sql.h"

namespace orv::db {
namespace fs = std::filesystem;

const Guid IConnection::kIid = Guid::FromLiteral("{6E1A4C90-3B2D-4E8F-9A51-0C7D2B8E4F13}");

bool OnlyTrailingNoise(std::string_view rest) noexcept {
  size_t i = 0;
  while (i < rest.size()) {
    const char c = rest[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ';') {
      ++i;
    } else if (c == '-' && i + 1 < rest.size() && rest[i + 1] == '-') {
      while (i < rest.size() && rest[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < rest.size() && rest[i + 1] == '*') {
      const size_t end = rest.find("*/", i + 2);
      if (end == std::string_view::npos) return false;
      i = end + 2;
    } else {
      return false;
    }
  }
  return true;
}

std::string PasswordCheck(std::string_view password) {
  // FNV-1a, 64 bits, over a fixed prefix and the password.
  uint64_t h = 0xcbf29ce484222325ull;
  auto mix = [&h](std::string_view text) {
    for (char c : text) {
      h ^= static_cast<unsigned char>(c);
      h *= 0x100000001b3ull;
    }
  };
  mix("orv-year-database:");
  mix(password);
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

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

int LockWaitMilliseconds() {
  const char* text = std::getenv(kLockWaitVariable);
  if (!text) return int(kDefaultLockWaitSeconds * 1000);
  double seconds = -1;
  try {
    seconds = Variant(std::string_view(text)).ToDouble();
  } catch (const AutomationError&) {
  }
  if (!(seconds >= 0 && seconds <= 600))
    ThrowDb(err::kInvalidArgument, std::string(kLockWaitVariable) + "=\"" + text +
                                       "\" is not a number of seconds from 0 to 600.");
  return int(seconds * 1000 + 0.5);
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

class Connection final : public DispatchObject<Connection>, public IConnection {
 public:
  static const ClassTable<Connection>& Table();

  ~Connection() override { Close(); }

  void* QueryInterface(const Guid& iid) noexcept override {
    if (iid == IConnection::kIid) return static_cast<IConnection*>(this);
    return Dispatch::QueryInterface(iid);
  }

  int32_t State() const noexcept override { return db_ ? kStateOpen : kStateClosed; }
  const std::string& ConnectionString() const noexcept override { return connection_string_; }
  int32_t CommandTimeout() const noexcept override { return command_timeout_; }

  void Open(std::string_view connection_string, std::string_view /*user*/,
            std::string_view /*password*/, int32_t /*options*/) override {
    if (db_) ThrowObjectOpen();
    if (!connection_string.empty()) connection_string_ = std::string(connection_string);
    auto keys = ParseConnectionString(connection_string_);
    if (LowerAscii(keys["provider"]) != LowerAscii(kProvider))
      ThrowDb(err::kProviderNotFound,
              "Provider cannot be found. It may not be properly installed.");
    if (keys["data source"].empty()) ThrowDb(3024, "Could not find file ''.");
    // The system reads a path up to a NUL: a text going on after one names a file that the
    // checks below would not see.
    if (keys["data source"].find('\0') != std::string::npos)
      ThrowDb(3024, "Could not find file '" + keys["data source"].substr(0, 200) + "'.");
    // Backslashes are separators, and a folder or file name in another letter case than on
    // disk is found as Windows finds it (never when two names differ only in case).
    const fs::path file = ResolveWindowsPath(keys["data source"]);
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
    if (const int rc =
            sqlite3_prepare_v2(db.get(), "SELECT value FROM ORV_DATABASE WHERE key='password'", -1,
                               &raw_stmt, nullptr);
        rc != SQLITE_OK)
      refuse(sqlite3_extended_errcode(db.get()));
    StmtPtr stmt(raw_stmt);
    if (const int step = sqlite3_step(stmt.get()); step != SQLITE_ROW)
      refuse(step == SQLITE_DONE ? step : sqlite3_extended_errcode(db.get()));
    const auto* stored = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
    if (!stored || PasswordCheck(keys["jet oledb:database password"]) != stored)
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
    trans_level_ = 0;
  }

  void Close() noexcept override {
    if (!db_) return;
    for (const Idle& e : lru_) sqlite3_finalize(e.stmt);
    lru_.clear();
    idle_.clear();
    idle_bytes_ = 0;
    slots_.clear();
    // Statements still held by recordsets are finalized when they come back; close_v2 waits
    // for them. The engine folds the write-ahead log into the file, and removes it, when the
    // last connection to the file closes; one kept open by a held statement cannot, so the log
    // is folded in now, so that the file alone holds what was saved (users back up by copying
    // the .mdb).
    if (!in_use_.empty()) FoldInLog(db_.get());
    in_use_.clear();
    recorder_.Detach();
    savepoints_ = {};
    db_.reset();
    trans_level_ = 0;
  }

  int64_t Execute(std::string_view sql) override {
    sqlite3_stmt* stmt = AcquireStatement(sql);
    sqlite3* db = db_.get();
    const bool autocommit = sqlite3_get_autocommit(db) != 0;
    if (autocommit) savepoints_ = {};
    const Control control = ControlOf(stmt);
    // The trail's records are written just before the statement that commits; a write outside
    // any transaction runs in one of its own, so that they go in with it.
    bool own = false;
    try {
      if (control.Commits(autocommit, savepoints_)) {
        recorder_.WriteRecords();
      } else if (autocommit && control.kind == Control::kWrite) {
        Run("BEGIN IMMEDIATE");
        own = true;
      }
    } catch (...) {
      ReleaseStatement(stmt);
      throw;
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
        ReleaseAfterError(stmt, sql);
      } catch (...) {
        undo_own();
        throw;
      }
    }
    const int64_t changed = sqlite3_changes64(db_.get());
    ReleaseStatement(stmt);
    control.Track(autocommit, savepoints_);
    // A table made or altered here gets its recording triggers now, in the same transaction
    // when the caller has one, so that every row written to it afterwards is on the trail.
    if (guard_.schema_changed) {
      guard_.schema_changed = false;
      // Kept statements and their column descriptions are of the old schema: a statement that is
      // only bound and never stepped (a recordset that only adds a row) would not find out.
      ForgetKeptStatements();
      guard_.setting_up = true;
      try {
        SyncAuditTriggers(db_.get());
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
    return changed;
  }

  int32_t BeginTrans() override {
    CheckTransactionKept();
    Run(trans_level_ == 0 && sqlite3_get_autocommit(Handle())
            ? std::string("BEGIN IMMEDIATE")
            : "SAVEPOINT orv_trans_" + std::to_string(trans_level_));
    return ++trans_level_;
  }

  void CommitTrans() override {
    if (trans_level_ == 0)
      ThrowDb(3034, "You tried to commit or rollback without first beginning a transaction.");
    CheckTransactionKept();
    if (trans_level_ == 1) recorder_.WriteRecords();
    --trans_level_;
    Run(trans_level_ == 0 ? std::string("COMMIT")
                          : "RELEASE orv_trans_" + std::to_string(trans_level_));
  }

  void RollbackTrans() override {
    if (trans_level_ == 0)
      ThrowDb(3034, "You tried to commit or rollback without first beginning a transaction.");
    const bool lost = TransactionLost();
    --trans_level_;
    if (lost) return;  // the engine has already undone all of it
    if (trans_level_ == 0) {
      Run("ROLLBACK");
    } else {
      const std::string name = "orv_trans_" + std::to_string(trans_level_);
      Run("ROLLBACK TO " + name);
      Run("RELEASE " + name);
    }
  }

  sqlite3* Handle() override {
    if (!db_)
      ThrowDb(err::kConnectionNotUsable,
              "The connection cannot be used to perform this operation. It is either closed or "
              "invalid in this context.");
    return db_.get();
  }

  sqlite3_stmt* AcquireStatement(std::string_view sql) override {
    sqlite3* db = Handle();
    CheckTransactionKept();
    if (sql.empty())
      ThrowDb(err::kInvalidArgument, "Command text was not set for the command object.");
    LiftedSql lifted = LiftLiterals(sql);
    sqlite3_stmt* stmt = nullptr;
    size_t bytes = 0;  // not measured yet
    if (auto it = idle_.find(lifted.text); it != idle_.end() && !it->second.empty()) {
      const auto e = it->second.back();
      stmt = e->stmt;
      bytes = e->bytes;
      idle_bytes_ -= e->bytes;
      lru_.erase(e);
      // The text stays a key, with no idle statement: the release files this one under it
      // again without making the entry anew.
      it->second.pop_back();
    } else {
      const char* tail = nullptr;
      if (sqlite3_prepare_v3(db, lifted.text.data(), int(lifted.text.size()),
                             SQLITE_PREPARE_PERSISTENT, &stmt, &tail) != SQLITE_OK)
        ThrowEngineError(db, sql);
      if (!stmt) ThrowDb(err::kInvalidArgument, "Command text was not set for the command object.");
      if (!OnlyTrailingNoise(
              std::string_view(tail, lifted.text.data() + lifted.text.size() - tail))) {
        sqlite3_finalize(stmt);
        ThrowDb(3142, "Characters found after end of SQL statement. [" + std::string(sql) + "]");
      }
    }
    // The text it was found by goes with it: its release files it under the same text without
    // asking the engine for it and copying it again.
    in_use_.emplace(stmt, InUse{bytes, schema_epoch_, std::move(lifted.text)});
    for (size_t i = 0; i < lifted.literals.size(); ++i) {
      const auto& lit = lifted.literals[i];
      const int idx = int(i) + 1;
      int rc;
      switch (lit.kind) {
        case LiftedSql::Literal::kInteger:
          rc = sqlite3_bind_int64(stmt, idx, std::stoll(lit.value));
          break;
        case LiftedSql::Literal::kReal:
          // Read as the engine reads it, whatever the C library's locale.
          rc = sqlite3_bind_double(stmt, idx, ParseNumber(lit.value));
          break;
        default:
          rc = sqlite3_bind_text(stmt, idx, lit.value.data(), int(lit.value.size()),
                                 SQLITE_TRANSIENT);
          break;
      }
      if (rc != SQLITE_OK) ReleaseAfterError(stmt, sql);
    }
    return stmt;
  }

  void ReleaseStatement(sqlite3_stmt* stmt) noexcept override {
    if (!stmt) return;
    const auto used = in_use_.find(stmt);
    if (!db_ || used == in_use_.end() || sqlite3_db_handle(stmt) != db_.get()) {
      sqlite3_finalize(stmt);  // from a connection since closed
      return;
    }
    size_t bytes = used->second.bytes;
    const bool old_schema = used->second.schema_epoch != schema_epoch_;
    std::string text = std::move(used->second.text);
    in_use_.erase(used);
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    const size_t length = text.size();
    if (length > kMaxKeptText || old_schema) {
      Finalize(stmt);
      if (const auto it = idle_.find(text); it != idle_.end() && it->second.empty())
        idle_.erase(it);
      return;
    }
    // The engine's memory for the statement (its program and its copy of the text) and the
    // cache's own copy of the text; measured once per preparation, as measuring walks the
    // whole program.
    if (bytes == 0)
      bytes =
          size_t(sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_MEMUSED, 0)) + length + kEntryBytes;
    try {
      lru_.push_front({stmt, bytes, nullptr});
      try {
        auto& entry = *idle_.try_emplace(std::move(text)).first;
        entry.second.push_back(lru_.begin());
        lru_.front().text = &entry.first;
      } catch (...) {
        lru_.pop_front();
        throw;
      }
    } catch (...) {  // out of memory: the statement is simply not kept
      Finalize(stmt);
      return;
    }
    idle_bytes_ += bytes;
    while (idle_bytes_ > kMaxIdleBytes || lru_.size() > kMaxIdle) EvictOldest();
  }

 private:
  std::shared_ptr<const void>& StatementSlot(sqlite3_stmt* stmt) override { return slots_[stmt]; }
  DialectCache& Dialect() noexcept override { return dialect_; }
  void RestoreStandingAuthorizer() noexcept override {
    if (db_) sqlite3_set_authorizer(db_.get(), AuditGuardAuthorizer, &guard_);
  }

  // The cache keeps at most kMaxIdle idle statements using at most kMaxIdleBytes between them,
  // dropping the least recently used first; statements whose text is longer than kMaxKeptText
  // (a caller's query with a huge literal, never a component's keyed statement) are not kept.
  static constexpr size_t kMaxIdle = 512;
  static constexpr size_t kMaxIdleBytes = size_t{8} << 20;
  static constexpr size_t kMaxKeptText = size_t{16} << 10;
  static constexpr size_t kEntryBytes = 128;  // list and map nodes, roughly

  struct Idle {
    sqlite3_stmt* stmt;
    size_t bytes;
    const std::string* text;  // its key in idle_ (the nodes of an unordered_map stay put)
  };
  struct InUse {
    size_t bytes;           // measured size, or 0
    uint64_t schema_epoch;  // schema_epoch_ when it was acquired
    std::string text;       // the text it was acquired by, literals lifted
  };

  // After a change of schema through Execute: the idle statements are finalized and those in use
  // are not kept when they come back.
  void ForgetKeptStatements() noexcept {
    ++schema_epoch_;
    while (!lru_.empty()) EvictOldest();
    idle_.clear();  // the texts whose statements are in use
  }

  void Finalize(sqlite3_stmt* stmt) noexcept {
    slots_.erase(stmt);
    sqlite3_finalize(stmt);
  }

  void EvictOldest() noexcept {
    const auto last = std::prev(lru_.end());
    const auto it = idle_.find(*last->text);
    auto& same_text = it->second;
    same_text.erase(std::find(same_text.begin(), same_text.end(), last));
    if (same_text.empty()) idle_.erase(it);
    idle_bytes_ -= last->bytes;
    Finalize(last->stmt);
    lru_.erase(last);
  }

  [[noreturn]] void ReleaseAfterError(sqlite3_stmt* stmt, std::string_view sql) {
    // Take the message before the reset clears it.
    try {
      ThrowEngineError(db_.get(), sql);
    } catch (...) {
      ReleaseStatement(stmt);
      throw;
    }
  }

  // True when the caller has a transaction open but the engine rolled it back by itself (it does
  // so on a full disk or an I/O error).
  bool TransactionLost() { return trans_level_ > 0 && sqlite3_get_autocommit(Handle()); }

  // Nothing may run in a lost transaction: it would be committed on its own, behind the back of
  // a caller who still means to roll back.
  void CheckTransactionKept() {
    if (TransactionLost())
      ThrowDb(3034,
              "The transaction was rolled back by the database engine (disk full or I/O error); "
              "call RollbackTrans before anything else.");
  }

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

  void Run(const std::string& sql) {
    if (sqlite3_exec(Handle(), sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
      ThrowEngineError(db_.get(), sql);
  }

  AuditGuardState guard_;   // declared before the recorder, which keeps a pointer to it
  AuditRecorder recorder_;  // notes this connection's changes and writes their records
  Savepoints savepoints_;   // those opened through Execute  // what the audit trail's guard keeps
                            // for this connection
  DbPtr db_;
  std::string connection_string_;
  int32_t trans_level_ = 0;
  int32_t command_timeout_ = kDefaultCommandTimeout;
  std::list<Idle> lru_;  // idle statements, the most recently released first
  // The idle statements by text; each text's last entry is its most recently released.
  std::unordered_map<std::string, std::vector<std::list<Idle>::iterator>> idle_;
  size_t idle_bytes_ = 0;
  std::unordered_map<sqlite3_stmt*, InUse> in_use_;
  uint64_t schema_epoch_ = 0;  // counts the changes of schema made through Execute
  std::unordered_map<sqlite3_stmt*, std::shared_ptr<const void>> slots_;
  DialectCache dialect_;
};

const ClassTable<Connection>& Connection::Table() {
  static const ClassTable<Connection> table(
      "Connection", "{5F2B8C41-7D3E-4A69-B0C2-9E8F1A6D3B57}", "_Connection",
      "{5F2B8C41-7D3E-4A69-B0C2-9E8F1A6D3B58}",
      {
          {{"ConnectionString", 0, kPropertyGet | kPropertyPut, VarType::Text},
           [](Connection& c) { return Variant(c.connection_string_); },
           [](Connection& c, const Variant& v) {
             if (c.db_) ThrowObjectOpen();
             c.connection_string_ = v.ToText();
           }},
          {{"State", 1, kPropertyGet, VarType::Int32},
           [](Connection& c) { return Variant(c.State()); }},
          {{"Open",
            2,
            kMethod,
            VarType::Empty,
            {{"ConnectionString", VarType::Text, false, true},
             {"UserID", VarType::Text, false, true},
             {"Password", VarType::Text, false, true},
             {"Options", VarType::Int32, false, true}}},
           nullptr,
           nullptr,
           [](Connection& c, std::span<Variant> a) {
             auto text = [&](size_t i) { return i < a.size() ? a[i].JoinText() : std::string(); };
             c.Open(text(0), text(1), text(2), a.size() > 3 ? a[3].ToInt32() : -1);
             return Variant();
           }},
          {{"Close", 3, kMethod},
           nullptr,
           nullptr,
           [](Connection& c, std::span<Variant>) {
             if (!c.db_)
               ThrowDb(err::kObjectClosed, "Operation is not allowed when the object is closed.");
             c.Close();
             return Variant();
           }},
          // A front-end's statement: a query gives an open, read-only recordset; a write runs
          // under the rules of ExecuteText (orv/db/ado.h) and reports the rows it changed.
          {{"Execute",
            4,
            kMethod,
            VarType::Object,
            {{"CommandText", VarType::Text},
             {"RecordsAffected", VarType::Empty, true, true},
             {"Options", VarType::Int32, false, true}}},
           nullptr,
           nullptr,
           [](Connection& c, std::span<Variant> a) {
             int64_t n = -1;
             const int32_t options = a.size() > 2 && !a[2].IsEmpty() ? a[2].ToInt32() : -1;
             Variant rs = ExecuteText(Variant(Ref<Object>(&c)), a[0].ToText(), options, &n);
             if (a.size() > 1) a[1] = Variant(int32_t(n));
             return rs;
           }},
          {{"BeginTrans", 5, kMethod, VarType::Int32},
           nullptr,
           nullptr,
           [](Connection& c, std::span<Variant>) { return Variant(c.BeginTrans()); }},
          {{"CommitTrans", 6, kMethod},
           nullptr,
           nullptr,
           [](Connection& c, std::span<Variant>) {
             c.CommitTrans();
             return Variant();
           }},
          {{"RollbackTrans", 7, kMethod},
           nullptr,
           nullptr,
           [](Connection& c, std::span<Variant>) {
             c.RollbackTrans();
             return Variant();
           }},
          // The user name the audit trail records for this session's changes (besides the
          // operating-system user and the program); empty records none.
          {{"AuditUser", 8, kPropertyGet | kPropertyPut, VarType::Text},
           [](Connection& c) { return Variant(c.recorder_.who.session_user); },
           [](Connection& c, const Variant& v) { c.recorder_.who.session_user = v.JoinText(); }},
          {{"CommandTimeout", 9, kPropertyGet | kPropertyPut, VarType::Int32},
           [](Connection& c) { return Variant(c.command_timeout_); },
           [](Connection& c, const Variant& v) {
             const int32_t seconds = v.ToInt32();
             if (seconds < 0)
               ThrowDb(err::kInvalidArgument,
                       "CommandTimeout is a number of seconds, 0 for no limit: " +
                           std::to_string(seconds));
             c.command_timeout_ = seconds;
           }},
      });
  return table;
}

}  // namespace

const TypeInfo& ConnectionTypeInfo() {
  return Connection::Table().type();
}

Ref<Dispatch> NewConnection() {
  return Ref<Dispatch>(MakeRef<Connection>());
}

IConnection& ConnectionOf(const Variant& cn) {
  Ref<Object> obj = cn.ToObject();
  if (!obj) ThrowObjectNotSet();
  auto* c = QueryAs<IConnection>(obj.get());
  if (!c) ThrowTypeMismatch();
  return *c;
}

}  // namespace orv::db
