// Paths as the original's users write them: a data folder with backslashes, and folder and file
// names whose letter case differs from the names on disk, which Windows finds all the same.
#pragma once

#include <filesystem>
#include <string_view>

namespace orv::db {

// The file or folder `path` names, found as Windows would find it. Backslashes are separators.
// When the path exists as written it is returned as written (with '/' separators); otherwise
// each of its names is matched against the folder's entries without regard to ASCII letter
// case. One match is the answer. Two different entries that both match (names that differ only
// in case, which a Windows folder cannot hold) are error 3044 naming both, never a guess. When
// nothing matches, the result is the folder found this way (or as written) with the last name
// as written, for the caller to report the file missing.
//
// Only for finding what exists: creating a file must use the exact path (see
// CreateYearDatabase, which refuses a name that exists in another letter case).
std::filesystem::path ResolveWindowsPath(std::string_view path);

}  // namespace orv::db
