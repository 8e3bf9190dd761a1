#include "orv/db/connection.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <list>
#include <unordered_map>
#include <vector>

#include "engine/engine.h"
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

class Connection final : public DispatchObject<Connection>, public IConnection {
 public:
  static const ClassTable<Connection>& Table();

  ~Connection() override { Close(); }

  void* QueryInterface(const Guid& iid) noexcept override {
    if (iid == IConnection::kIid) return static_cast<IConnection*>(this);
    return Dispatch::QueryInterface(iid);
  }

  int32_t State() const noexcept override { return engine_ ? kStateOpen : kStateClosed; }
  const std::string& ConnectionString() const noexcept override { return connection_string_; }
  int32_t CommandTimeout() const noexcept override { return command_timeout_; }

  void Open(std::string_view connection_string, std::string_view /*user*/,
            std::string_view /*password*/, int32_t /*options*/) override {
    if (engine_) ThrowObjectOpen();
    if (!connection_string.empty()) connection_string_ = std::string(connection_string);
    std::unique_ptr<Engine> engine = OpenEngine(connection_string_);
    engine->SetAuditUser(audit_user_);
    engine_ = std::move(engine);
    trans_level_ = 0;
  }

  void Close() noexcept override {
    if (!engine_) return;
    while (!lru_.empty()) EvictOldest();
    idle_.clear();
    idle_bytes_ = 0;
    slots_.clear();
    // Statements still held by recordsets outlive the engine; they are destroyed when they
    // come back.
    for (auto& [stmt, used] : in_use_) orphans_.emplace(stmt, std::move(used.stmt));
    in_use_.clear();
    engine_.reset();
    trans_level_ = 0;
  }

  int64_t Execute(std::string_view sql) override {
    Statement* stmt = AcquireStatement(sql);
    ExecuteResult result;
    try {
      result = engine_->Execute(*stmt);
    } catch (...) {
      ReleaseStatement(stmt);
      throw;
    }
    ReleaseStatement(stmt);
    // Kept statements and their column descriptions are of the old schema: a statement that is
    // only bound and never stepped (a recordset that only adds a row) would not find out.
    if (result.schema_changed) ForgetKeptStatements();
    return result.changed;
  }

  int32_t BeginTrans() override {
    CheckTransactionKept();
    if (trans_level_ == 0 && !engine().InTransaction())
      engine_->Begin(true);
    else
      engine_->Savepoint("orv_trans_" + std::to_string(trans_level_));
    return ++trans_level_;
  }

  void CommitTrans() override {
    if (trans_level_ == 0)
      ThrowDb(3034, "You tried to commit or rollback without first beginning a transaction.");
    CheckTransactionKept();
    if (trans_level_ > 1) {
      --trans_level_;
      engine_->Release("orv_trans_" + std::to_string(trans_level_));
      return;
    }
    // A commit that fails with the transaction still open (its audit records could not be
    // written) leaves it to the caller, who can only roll it back; one the engine ended is over.
    try {
      engine_->Commit();
    } catch (...) {
      if (!engine_->InTransaction()) trans_level_ = 0;
      throw;
    }
    trans_level_ = 0;
  }

  void RollbackTrans() override {
    if (trans_level_ == 0)
      ThrowDb(3034, "You tried to commit or rollback without first beginning a transaction.");
    const bool lost = TransactionLost();
    --trans_level_;
    if (lost) return;  // the engine has already undone all of it
    if (trans_level_ == 0) {
      engine_->Rollback();
    } else {
      const std::string name = "orv_trans_" + std::to_string(trans_level_);
      engine_->RollbackTo(name);
      engine_->Release(name);
    }
  }

  bool InTransaction() override { return engine().InTransaction(); }
  std::string DataLocation() override { return engine().Location(); }

  Engine& engine() override {
    if (!engine_)
      ThrowDb(err::kConnectionNotUsable,
              "The connection cannot be used to perform this operation. It is either closed or "
              "invalid in this context.");
    return *engine_;
  }

  Statement* AcquireStatement(std::string_view sql) override {
    Engine& engine = this->engine();
    CheckTransactionKept();
    if (sql.empty())
      ThrowDb(err::kInvalidArgument, "Command text was not set for the command object.");
    LiftedSql lifted = LiftLiterals(sql);
    std::unique_ptr<Statement> stmt;
    size_t bytes = 0;  // not measured yet
    if (auto it = idle_.find(lifted.text); it != idle_.end() && !it->second.empty()) {
      const auto e = it->second.back();
      stmt = std::move(e->stmt);
      bytes = e->bytes;
      idle_bytes_ -= e->bytes;
      lru_.erase(e);
      // The text stays a key, with no idle statement: the release files this one under it
      // again without making the entry anew.
      it->second.pop_back();
    } else {
      try {
        stmt = engine.Prepare(lifted.text, true);
      } catch (const AutomationError& e) {
        // The engine names the text it was given; the caller wrote its own, with the values in.
        if (lifted.text == sql) throw;
        std::string description = e.description();
        const std::string shown = "[" + lifted.text + "]";
        if (const size_t at = description.rfind(shown); at != std::string::npos)
          description.replace(at, shown.size(), "[" + std::string(sql) + "]");
        throw AutomationError(e.number(), e.source(), std::move(description));
      }
    }
    // The text it was found by goes with it: its release files it under the same text without
    // asking the engine for it and copying it again.
    Statement* s = stmt.get();
    in_use_.emplace(s, InUse{std::move(stmt), bytes, schema_epoch_, std::move(lifted.text)});
    try {
      for (size_t i = 0; i < lifted.literals.size(); ++i) {
        const auto& lit = lifted.literals[i];
        const int idx = int(i) + 1;
        switch (lit.kind) {
          case LiftedSql::Literal::kInteger:
            s->BindInt64(idx, std::stoll(lit.value));
            break;
          case LiftedSql::Literal::kReal:
            // Read as the engine reads it, whatever the C library's locale.
            s->BindDouble(idx, ParseNumber(lit.value));
            break;
          default:
            s->BindText(idx, lit.value);
            break;
        }
      }
    } catch (...) {
      ReleaseStatement(s);
      throw;
    }
    return s;
  }

  void ReleaseStatement(Statement* stmt) noexcept override {
    if (!stmt) return;
    const auto used = in_use_.find(stmt);
    if (used == in_use_.end()) {
      orphans_.erase(stmt);  // from a connection since closed
      return;
    }
    std::unique_ptr<Statement> owned = std::move(used->second.stmt);
    size_t bytes = used->second.bytes;
    const bool old_schema = used->second.schema_epoch != schema_epoch_;
    std::string text = std::move(used->second.text);
    in_use_.erase(used);
    stmt->Reset(true);
    const size_t length = text.size();
    if (length > kMaxKeptText || old_schema) {
      slots_.erase(stmt);
      if (const auto it = idle_.find(text); it != idle_.end() && it->second.empty())
        idle_.erase(it);
      return;
    }
    // The engine's memory for the statement (its program and its copy of the text) and the
    // cache's own copy of the text; measured once per preparation, as measuring walks the
    // whole program.
    if (bytes == 0) bytes = stmt->MemoryUsed() + length + kEntryBytes;
    try {
      lru_.push_front({std::move(owned), bytes, nullptr});
      try {
        auto& entry = *idle_.try_emplace(std::move(text)).first;
        entry.second.push_back(lru_.begin());
        lru_.front().text = &entry.first;
      } catch (...) {
        owned = std::move(lru_.front().stmt);
        lru_.pop_front();
        throw;
      }
    } catch (...) {  // out of memory: the statement is simply not kept
      slots_.erase(stmt);
      return;
    }
    idle_bytes_ += bytes;
    while (idle_bytes_ > kMaxIdleBytes || lru_.size() > kMaxIdle) EvictOldest();
  }

 private:
  std::shared_ptr<const void>& StatementSlot(Statement* stmt) override { return slots_[stmt]; }
  DialectCache& Dialect() noexcept override { return dialect_; }

  // The cache keeps at most kMaxIdle idle statements using at most kMaxIdleBytes between them,
  // dropping the least recently used first; statements whose text is longer than kMaxKeptText
  // (a caller's query with a huge literal, never a component's keyed statement) are not kept.
  static constexpr size_t kMaxIdle = 512;
  static constexpr size_t kMaxIdleBytes = size_t{8} << 20;
  static constexpr size_t kMaxKeptText = size_t{16} << 10;
  static constexpr size_t kEntryBytes = 128;  // list and map nodes, roughly

  struct Idle {
    std::unique_ptr<Statement> stmt;
    size_t bytes;
    const std::string* text;  // its key in idle_ (the nodes of an unordered_map stay put)
  };
  struct InUse {
    std::unique_ptr<Statement> stmt;
    size_t bytes;           // measured size, or 0
    uint64_t schema_epoch;  // schema_epoch_ when it was acquired
    std::string text;       // the text it was acquired by, literals lifted
  };

  // After a change of schema through Execute: the idle statements are destroyed and those in
  // use are not kept when they come back.
  void ForgetKeptStatements() noexcept {
    ++schema_epoch_;
    while (!lru_.empty()) EvictOldest();
    idle_.clear();  // the texts whose statements are in use
  }

  void EvictOldest() noexcept {
    const auto last = std::prev(lru_.end());
    if (const auto it = idle_.find(*last->text); it != idle_.end()) {
      auto& same_text = it->second;
      same_text.erase(std::find(same_text.begin(), same_text.end(), last));
      if (same_text.empty()) idle_.erase(it);
    }
    idle_bytes_ -= last->bytes;
    slots_.erase(last->stmt.get());
    lru_.erase(last);
  }

  // True when the caller has a transaction open but the engine rolled it back by itself (it does
  // so on a full disk or an I/O error).
  bool TransactionLost() { return trans_level_ > 0 && !engine().InTransaction(); }

  // Nothing may run in a lost transaction: it would be committed on its own, behind the back of
  // a caller who still means to roll back.
  void CheckTransactionKept() {
    if (TransactionLost())
      ThrowDb(3034,
              "The transaction was rolled back by the database engine (disk full or I/O error); "
              "call RollbackTrans before anything else.");
  }

  std::unique_ptr<Engine> engine_;
  std::string connection_string_;
  std::string audit_user_;  // kept while closed, given to the engine at the next open
  int32_t trans_level_ = 0;
  int32_t command_timeout_ = kDefaultCommandTimeout;
  std::list<Idle> lru_;  // idle statements, the most recently released first
  // The idle statements by text; each text's last entry is its most recently released.
  std::unordered_map<std::string, std::vector<std::list<Idle>::iterator>> idle_;
  size_t idle_bytes_ = 0;
  std::unordered_map<Statement*, InUse> in_use_;
  // Statements a recordset still held when the connection closed, until they come back.
  std::unordered_map<Statement*, std::unique_ptr<Statement>> orphans_;
  uint64_t schema_epoch_ = 0;  // counts the changes of schema made through Execute
  std::unordered_map<Statement*, std::shared_ptr<const void>> slots_;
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
             if (c.engine_) ThrowObjectOpen();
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
             if (!c.engine_)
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
           [](Connection& c) {
             return Variant(c.engine_ ? c.engine_->AuditUser() : c.audit_user_);
           },
           [](Connection& c, const Variant& v) {
             c.audit_user_ = v.JoinText();
             if (c.engine_) c.engine_->SetAuditUser(c.audit_user_);
           }},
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
