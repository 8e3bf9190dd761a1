#include "orv/db/path.h"

#include <string>
#include <vector>

#include "engine_error.h"
#include "orv/db/connection_string.h"
#include "orv/db/schema.h"

namespace orv::db {
namespace fs = std::filesystem;
namespace {

// Two matches are enough to know the name is ambiguous; the search stops there.
constexpr size_t kEnough = 2;
// The longest path the system takes (PATH_MAX, terminating NUL included).
constexpr size_t kLongestPath = 4096;

// Extends `prefix` by the names in `names` from `next` on, appending to `found` every existing
// path that matches. `prefix` is a folder that exists (empty: the working folder).
void Match(const fs::path& prefix, const std::vector<std::string>& names, size_t next,
           std::vector<fs::path>& found) {
  if (found.size() >= kEnough) return;
  if (next == names.size()) {
    found.push_back(prefix);
    return;
  }
  const std::string& name = names[next];
  const bool last = next + 1 == names.size();
  const std::string lowered = LowerAscii(name);
  std::error_code ec;
  // "." and ".." have no letter case; a name that exists as written is one of the candidates
  // and the listing below finds it too.
  if (name == "." || name == "..") {
    const fs::path p = prefix / name;
    if (fs::is_directory(p, ec)) Match(p, names, next + 1, found);
    return;
  }
  fs::directory_iterator it(prefix.empty() ? fs::path(".") : prefix, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (LowerAscii(entry) != lowered) continue;
    const fs::path p = prefix / entry;
    if (!last && !fs::is_directory(p, ec)) {
      ec.clear();
      continue;
    }
    Match(p, names, next + 1, found);
    if (found.size() >= kEnough) return;
  }
}

}  // namespace

fs::path ResolveWindowsPath(std::string_view path) {
  // A server's URI is no file name: it stays as written.
  if (IsPostgresUri(path)) return fs::path(std::string(path));
  std::string text(path);
  for (char& c : text)
    if (c == '\\') c = '/';
  const fs::path written(text);
  std::error_code ec;
  // A text no file name can have (a NUL ends it for the system, and no path is longer than
  // PATH_MAX) is left as written, for the open to refuse.
  if (text.empty() || text.size() >= kLongestPath || text.find('\0') != std::string::npos ||
      fs::exists(written, ec))
    return written;

  std::vector<std::string> names;
  for (size_t start = 0; start <= text.size();) {
    size_t slash = text.find('/', start);
    if (slash == std::string::npos) slash = text.size();
    if (slash > start) names.push_back(text.substr(start, slash - start));
    start = slash + 1;
  }
  if (names.empty()) return written;
  const fs::path root = text.front() == '/' ? fs::path("/") : fs::path();
  auto ambiguous = [&](const std::vector<fs::path>& found) {
    ThrowDb(3044, "'" + text + "' is ambiguous: '" + found[0].string() + "' and '" +
                      found[1].string() +
                      "' both match it when letter case is ignored, and differ only in case.");
  };
  std::vector<fs::path> found;
  Match(root, names, 0, found);
  if (found.size() > 1) ambiguous(found);
  if (found.size() == 1) return found.front();
  // The file is missing, but its folder may be there in another case: find the folder, so that
  // the caller reports the missing file, as Windows would, rather than a missing folder.
  if (names.size() < 2 || text.back() == '/') return written;
  const std::string last = names.back();
  names.pop_back();
  Match(root, names, 0, found);
  if (found.size() > 1) ambiguous(found);
  return found.empty() ? written : found.front() / last;
}

}  // namespace orv::db
