// The connection to a year database, as every persistence method receives it.
//
// A connection is an automation object (the front-end holds it and passes it to every
// component method by reference). Components reach its engine-level interface, IConnection,
// through QueryInterface; its implementation lives in the library that created the object, so
// a connection opened by the company component serves every other component unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "orv/db/statement.h"
#include "orv/dispatch.h"

namespace orv::db {

class DialectCache;
class Engine;
class Statement;

inline constexpr int32_t kStateClosed = 0;
inline constexpr int32_t kStateOpen = 1;

// The seconds a caller's own query (the strSQL of a list method) may run before it is stopped
// with the query-timeout error; the connection's CommandTimeout property, 0 for no limit.
inline constexpr int32_t kDefaultCommandTimeout = 5;

// The only provider the components name.
inline constexpr std::string_view kProvider = "Microsoft.Jet.OLEDB.4.0";

class IConnection {
 public:
  static const Guid kIid;

  virtual int32_t State() const noexcept = 0;
  virtual const std::string& ConnectionString() const noexcept = 0;
  // Opens the year database the connection string names. Never creates a file; refuses an
  // unknown provider, a missing file or folder, a file that is not a year database and a wrong
  // database password.
  virtual void Open(std::string_view connection_string, std::string_view user,
                    std::string_view password, int32_t options) = 0;
  virtual void Close() = 0;
  // The time budget of a caller's query, in seconds (0: none).
  virtual int32_t CommandTimeout() const noexcept = 0;
  // Runs one statement that returns no rows; returns the number of rows it changed.
  virtual int64_t Execute(std::string_view sql) = 0;

  // Transactions a front-end (or an import) opens around many saves; they nest.
  virtual int32_t BeginTrans() = 0;
  virtual void CommitTrans() = 0;
  virtual void RollbackTrans() = 0;

  // Whether a transaction is open (the caller's, a unit's or one begun through Execute).
  virtual bool InTransaction() = 0;
  // Where the data is: the year database file's path, or the server URI without a password.
  virtual std::string DataLocation() = 0;
  // The engine the connection runs on (dbaccess/src/engine/engine.h, internal to the data
  // access layer); the connection-not-usable error when the connection is not open.
  virtual Engine& engine() = 0;
  // A prepared statement for `sql`, reserved for the caller until ReleaseStatement. Numbers
  // and quoted texts after WHERE, SET and VALUES are bound as parameters, so statements that
  // differ only in their key share one cached preparation. Released statements are kept for
  // reuse within a bound on their memory; a statement with a huge text is not kept.
  virtual Statement* AcquireStatement(std::string_view sql) = 0;
  virtual void ReleaseStatement(Statement* stmt) noexcept = 0;
  // A slot kept with a cached statement for as long as its preparation lives: the recordset
  // keeps the statement's column description there, so it is worked out once per preparation.
  virtual std::shared_ptr<const void>& StatementSlot(Statement* stmt) = 0;
  // The translations of callers' queries from the original engine's dialect, kept by text.
  virtual DialectCache& Dialect() noexcept = 0;

 protected:
  ~IConnection() = default;
};

// How long a statement waits for another connection's lock before it gives up with 3218 (the
// file is locked): the environment variable ORV_LOCK_WAIT in seconds (a decimal number from 0 to
// 600), read at each open, else kDefaultLockWaitSeconds. A front-end should not freeze for longer
// without telling its user why. A value that is not such a number is the invalid-argument error.
inline constexpr double kDefaultLockWaitSeconds = 5;
inline constexpr const char* kLockWaitVariable = "ORV_LOCK_WAIT";
int LockWaitMilliseconds();

// Creates a new, closed connection object.
Ref<Dispatch> NewConnection();

// The connection interface of a `cn` argument; the object-not-set error for nothing, the type
// mismatch error for an object that is not a connection.
IConnection& ConnectionOf(const Variant& cn);

}  // namespace orv::db
