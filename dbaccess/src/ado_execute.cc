// A front-end's statement through the connection's or a command's Execute, and the command
// object (ADODB.Command).
#include <strings.h>

#include <charconv>
#include <chrono>
#include <cstring>

#include "ado_objects.h"
#include "caller_rules.h"
#include "engine/engine.h"
#include "engine_error.h"
#include "orv/db/ado.h"
#include "orv/db/audit.h"
#include "orv/db/schema.h"
#include "orv/db/sql.h"
#include "orv/db/unit.h"

namespace orv::db {
namespace {

// Command-type flags tested as bits in ExecuteText's options. Either flag makes the text a table
// name.
constexpr int32_t kCmdTable = 2;
constexpr int32_t kCmdTableDirect = 512;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The first word of `text`, after blanks, comments and opening parentheses.
std::string_view FirstWord(std::string_view text) {
  size_t i = 0;
  for (;;) {
    while (i < text.size() && (IsBlank(text[i]) || text[i] == '(')) ++i;
    if (text.substr(i).starts_with("--")) {
      // A line comment runs to the newline. A comment with no end leaves no word.
      i = text.find('\n', i);
      if (i == std::string_view::npos) return {};
    } else if (text.substr(i).starts_with("/*")) {
      i = text.find("*/", i);
      if (i == std::string_view::npos) return {};
      i += 2;
    } else {
      break;
    }
  }
  size_t end = i;
  while (end < text.size() && (std::isalpha(static_cast<unsigned char>(text[end])))) ++end;
  return text.substr(i, end - i);
}

// Compares the first word, ignoring case, with the four query words. Anything else, an empty word
// included, is run as a write by ExecuteText.
bool IsQuery(std::string_view text) {
  const std::string_view w = FirstWord(text);
  for (std::string_view q : {"SELECT", "WITH", "VALUES", "TRANSFORM"})
    if (w.size() == q.size() && strncasecmp(w.data(), q.data(), q.size()) == 0) return true;
  return false;
}

// Whether `sql` resolves conflicts by REPLACE (REPLACE INTO, INSERT OR REPLACE, UPDATE OR
// REPLACE): the engine then deletes the rows in the way without running their delete triggers,
// so the audit trail would not record those deletions.
bool ReplacesRows(std::string_view sql) {
  // previous is the last bare word, and first tells whether only blanks and comments came before.
  // REPLACE therefore counts only as the first word or right after OR.
  std::string_view previous;
  bool first = true;
  for (size_t i = 0; i < sql.size();) {
    const char c = sql[i];
    // Quoted texts and bracketed names are skipped whole, so a REPLACE inside them is never seen.
    // They also clear previous.
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      const char close = c == '[' ? ']' : c;
      const size_t end = sql.find(close, i + 1);
      // A quote or bracket that is not closed ends the scan with false.
      if (end == std::string_view::npos) return false;
      i = end + 1;
      previous = {};
      first = false;
    } else if (sql.substr(i).starts_with("--")) {
      i = sql.find('\n', i);
      if (i == std::string_view::npos) return false;
    } else if (sql.substr(i).starts_with("/*")) {
      i = sql.find("*/", i + 2);
      if (i == std::string_view::npos) return false;
      i += 2;
    } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t end = i;
      while (end < sql.size() &&
             (std::isalnum(static_cast<unsigned char>(sql[end])) || sql[end] == '_'))
        ++end;
      const std::string_view word = sql.substr(i, end - i);
      size_t next = end;
      while (next < sql.size() && IsBlank(sql[next])) ++next;
      const bool call = next < sql.size() && sql[next] == '(';  // the function replace()
      // 'INSERT OR REPLACE INTO t' matches because previous is OR. 'UPDATE t SET a = replace(a,
      // ...)' does not, because a '(' follows. Nor does 'SELECT x AS replace'.
      if (word.size() == 7 && strncasecmp(word.data(), "REPLACE", 7) == 0 && !call &&
          (first || (previous.size() == 2 && strncasecmp(previous.data(), "OR", 2) == 0)))
        return true;
      previous = word;
      first = false;
      i = end;
    } else {
      // Blanks keep the current word chain; any other symbol clears previous.
      if (!IsBlank(c)) {
        previous = {};
        first = false;
      }
      ++i;
    }
  }
  return false;
}

// REPLACE is refused before anything is prepared. The fiscal years from YearsOf go into the caller
// rules the statement is prepared with.
int64_t RunWrite(IConnection& cn, std::string_view sql) {
  Engine& engine = cn.engine();
  if (ReplacesRows(sql))
    ThrowDb(err::kUnsafeSqlFragment,
            "Not allowed through Execute: REPLACE deletes rows without recording them on the "
            "audit trail; delete them first: " +
                std::string(sql.substr(0, 200)));
  const auto [y1, y2] = YearsOf(cn);
  std::unique_ptr<CallerStatement> stmt =
      engine.PrepareCaller(sql, RulesFor(CallerRules::kWrite, cn, y1, y2));

  // One unit: its own transaction, or a savepoint inside the caller's; a failure or a timeout
  // leaves nothing of the statement written.
  WriteUnit unit(cn);
  // Enter and Leave bracket the stepping, and Leave runs on every path. On an exception it runs
  // before the rethrow, and the WriteUnit then leaves scope without Commit.
  stmt->Enter();
  try {
    while (stmt->Step()) {
    }
  } catch (...) {
    stmt->Leave();
    throw;
  }
  stmt->Leave();
  const int64_t changed = engine.Changes();
  stmt.reset();
  unit.Commit();
  return changed;
}

// The command object: a statement kept with its connection, run by Execute.
class CommandObject final : public DispatchObject<CommandObject> {
 public:
  static const ClassTable<CommandObject>& Table();

 private:
  std::string text_;
  Variant cn_;
  int32_t type_ = -1;  // adCmdUnknown
};

const ClassTable<CommandObject>& CommandObject::Table() {
  static const ClassTable<CommandObject> table(
      "Command", "{5F2B8C41-7D3E-4A69-B0C2-9E8F1A6D3B60}", "_Command",
      "{5F2B8C41-7D3E-4A69-B0C2-9E8F1A6D3B61}",
      {
          {{"CommandText", 0, kPropertyGet | kPropertyPut, VarType::Text},
           [](CommandObject& c) { return Variant(c.text_); },
           [](CommandObject& c, const Variant& v) { c.text_ = v.JoinText(); }},
          // A connection object, or a connection string that opens one of the command's own.
          {{"ActiveConnection", 1, kPropertyGet | kPropertyPut | kPropertyPutRef},
           [](CommandObject& c) { return c.cn_; },
           [](CommandObject& c, const Variant& v) {
             // A text is taken as a connection string: a new connection object is opened with it
             // and kept in cn_. Any other value, an object or Empty, is stored as given.
             if (v.type() == VarType::Text) {
               Ref<Dispatch> own = NewConnection();
               own->Call("Open", {v});
               c.cn_ = Variant(own);
             } else {
               c.cn_ = v;
             }
           }},
          {{"CommandType", 2, kPropertyGet | kPropertyPut, VarType::Int32},
           [](CommandObject& c) { return Variant(c.type_); },
           [](CommandObject& c, const Variant& v) { c.type_ = v.ToInt32(); }},
          {{"Execute",
            3,
            kMethod,
            VarType::Object,
            {{"RecordsAffected", VarType::Empty, true, true},
             {"Parameters", VarType::Empty, false, true},
             {"Options", VarType::Int32, false, true}}},
           nullptr,
           nullptr,
           [](CommandObject& c, std::span<Variant> a) {
             // Any Parameters argument that is not Empty is refused outright.
             if (a.size() > 1 && !a[1].IsEmpty())
               ThrowDb(3251,
                       "Object or provider is not capable of performing requested operation: "
                       "parameters (write the values into the command text)");
             // Empty, or an object Variant that holds no object, means no connection was set.
             if (c.cn_.IsEmpty() || (c.cn_.type() == VarType::Object && !c.cn_.object()))
               ThrowDb(err::kConnectionNotUsable,
                       "The connection cannot be used to perform this operation. It is either "
                       "closed or invalid in this context.");
             // An Options argument overrides CommandType for this call only; type_ is left
             // unchanged.
             const int32_t options = a.size() > 2 && !a[2].IsEmpty() ? a[2].ToInt32() : c.type_;
             int64_t n = -1;
             Variant rs = ExecuteText(c.cn_, c.text_, options, &n);
             // RecordsAffected is written back through the span; it is -1 for a query.
             if (!a.empty()) a[0] = Variant(int32_t(n));
             return rs;
           }},
          {{"State", 4, kPropertyGet, VarType::Int32},
           [](CommandObject&) { return Variant(kStateClosed); }},
      });
  return table;
}

}  // namespace

// Reads year1 and year2 from ORV_DATABASE with one statement per key. A missing row, a NULL, or a
// text that is not read through to its end as an int16, such as '2008x', raises the
// unrecognized-format error.
std::pair<int16_t, int16_t> YearsOf(IConnection& cn) {
  Engine& engine = cn.engine();
  int16_t years[2] = {0, 0};
  for (int k = 0; k < 2; ++k) {
    const std::unique_ptr<Statement> stmt =
        engine.Prepare(k == 0 ? "SELECT value FROM ORV_DATABASE WHERE key='year1'"
                              : "SELECT value FROM ORV_DATABASE WHERE key='year2'",
                       false);
    std::string_view text;
    const bool found = stmt->Step() && !stmt->IsNull(0);
    if (found) text = stmt->Text(0);
    if (!found || std::from_chars(text.data(), text.data() + text.size(), years[k]).ptr !=
                      text.data() + text.size())
      ThrowDb(3343, "Unrecognized database format: the file does not say its fiscal year.");
  }
  return {years[0], years[1]};
}

Variant ExecuteText(const Variant& cn, std::string_view text, int32_t options,
                    int64_t* records_affected) {
  IConnection& c = ConnectionOf(cn);
  Engine& engine = c.engine();  // the connection-not-usable error when it is closed
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos)
    ThrowDb(err::kInvalidArgument, "Command text was not set for the command object.");
  // The options > 0 test keeps -1 and other negative values from being read as bits, since -1 has
  // every flag set.
  const bool table = options > 0 && (options & (kCmdTable | kCmdTableDirect));
  // With a table flag, 'ACC' becomes '[ACC]', so SourceTable treats the whole text as one name.
  std::string source = table ? "[" + std::string(text) + "]" : std::string(text);
  // One word names a table only when the file has one of that name: "COMMIT" is a statement.
  if (const std::string name = SourceTable(source); !name.empty()) {
    if (table || engine.HasTable(name)) source = SourceText(source);
  }
  // Table sources and texts that IsQuery accepts open a read-only recordset. Everything else goes
  // to RunWrite with the caller's text.
  if (table || IsQuery(source)) {
    if (records_affected) *records_affected = -1;
    return OpenQueryRecordset(cn, source);
  }
  const int64_t n = RunWrite(c, text);
  if (records_affected) *records_affected = n;
  return Variant(NewRecordsetObject());  // closed, as the original returns for a write
}

const TypeInfo& CommandTypeInfo() {
  return CommandObject::Table().type();
}

Ref<Dispatch> NewCommandObject() {
  return Ref<Dispatch>(MakeRef<CommandObject>());
}

}  // namespace orv::db
