#include "orv/registry.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <unordered_map>

namespace orv {
namespace fs = std::filesystem;
namespace {

std::string Lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

struct FileEntry {
  Guid clsid;
  std::string prog_id;
  std::string library;  // as written in the file
  int line = 0;
};

// One registry file as last read: its entries, the lines that are not entries, and the
// modification time it was read at (a file is read again only when it changes).
struct ParsedFile {
  fs::path path;
  bool exists = false;
  std::string read_error;  // set when the file exists but cannot be read
  fs::file_time_type time{};
  std::vector<FileEntry> entries;
  std::vector<int> malformed;  // line numbers

  std::string Where(int line) const { return path.string() + ":" + std::to_string(line); }

  // The library an entry names, a relative path taken from the file's folder.
  std::string LibraryOf(const FileEntry& e) const {
    const fs::path lib(e.library);
    return lib.is_absolute() ? e.library : (path.parent_path() / lib).lexically_normal().string();
  }
};

// Splits "{CLSID}\tProgID\tlibrary"; false for anything else.
bool ParseLine(const std::string& line, FileEntry* out) {
  const size_t t1 = line.find('\t');
  const size_t t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
  if (t2 == std::string::npos || t2 + 1 == line.size()) return false;
  auto g = Guid::Parse(std::string_view(line).substr(0, t1));
  if (!g || t2 == t1 + 1) return false;
  out->clsid = *g;
  out->prog_id = line.substr(t1 + 1, t2 - t1 - 1);
  out->library = line.substr(t2 + 1);
  return true;
}

bool IsBlankOrComment(const std::string& line) {
  return line.empty() || line[0] == '#';
}

void ReadInto(ParsedFile* f) {
  f->entries.clear();
  f->malformed.clear();
  f->read_error.clear();
  std::error_code ec;
  const auto status = fs::status(f->path, ec);
  f->exists = fs::exists(status);
  if (!f->exists) return;
  f->time = fs::last_write_time(f->path, ec);
  std::ifstream in(f->path);
  if (fs::is_directory(status) || !in) {
    f->read_error = fs::is_directory(status) ? "it is a folder" : std::strerror(errno);
    return;
  }
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (IsBlankOrComment(line)) continue;
    FileEntry e;
    if (ParseLine(line, &e)) {
      e.line = n;
      f->entries.push_back(std::move(e));
    } else {
      f->malformed.push_back(n);
    }
  }
  if (in.bad()) f->read_error = std::strerror(errno);
}

// The folder that holds this runtime's shared library, found from the address of a function in it.
fs::path RuntimeFolder() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&RuntimeFolder), &info) || !info.dli_fname) return {};
  std::error_code ec;
  const fs::path folder = fs::path(info.dli_fname).parent_path();
  const fs::path canonical = fs::weakly_canonical(folder, ec);
  return ec ? folder : canonical;
}

fs::path UserRegistryFile() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
    return fs::path(xdg) / "orv" / "registry.txt";
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : ".") / ".local" / "share" / "orv" / "registry.txt";
}

[[noreturn]] void CannotCreate(const std::string& what) {
  ThrowError(err::kCannotCreateObject, "Registry",
             "ActiveX component can't create object: " + what);
}

// Holds an exclusive lock on "<file>.lock" while a registry file is rewritten.
class FileLock {
 public:
  explicit FileLock(const fs::path& file) {
    const std::string lock = file.string() + ".lock";
    fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0)
      ThrowError(err::kFileNotFound, "Registry",
                 "cannot lock registry file " + file.string() + ": " + std::strerror(errno));
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace

struct Registry::Impl {
  std::mutex mu;
  std::vector<ParsedFile> files;                   // searched in order
  std::unordered_map<Guid, ClassEntry> classes;    // known in this process
  std::unordered_map<std::string, Guid> prog_ids;  // lower-case ProgID
  std::map<std::string, void*> libraries;          // loaded, never unloaded
  MessageHandler message_handler;
  // The Qt host's box, once found (looked for at each message without a handler until then).
  int (*toolkit_box)(const char*, size_t) = nullptr;

  void SetFilesLocked(std::vector<fs::path> paths) {
    files.clear();
    for (fs::path& p : paths) files.push_back(ParsedFile{.path = std::move(p)});
  }

  void AddLocked(const ComponentInfo& info) {
    for (const ClassEntry& c : info.classes) {
      const Guid id = c.type().clsid;
      classes.emplace(id, c);
      prog_ids.emplace(Lowered(c.prog_id), id);
    }
  }

  // Reads again every file that changed since it was last read; an unreadable file is an error.
  void RefreshFilesLocked() {
    for (ParsedFile& f : files) {
      std::error_code ec;
      const bool exists = fs::exists(f.path, ec);
      if (exists == f.exists && (!exists || fs::last_write_time(f.path, ec) == f.time) &&
          f.read_error.empty())
        continue;
      ReadInto(&f);
      if (!f.read_error.empty())
        CannotCreate("cannot read registry file " + f.path.string() + ": " + f.read_error);
    }
  }

  // The files searched and what became of each, for the error of a class found nowhere.
  std::string SearchedLocked() const {
    std::string out;
    for (const ParsedFile& f : files) {
      out += out.empty() ? " (searched " : "; ";
      out += f.path.string();
      if (!f.exists) out += ", missing";
      for (int line : f.malformed) out += "; " + f.Where(line) + " is not a registry line";
    }
    return out.empty() ? " (no registry file)" : out + ")";
  }

  // The first file's entry whose key matches; two entries of one file that match but disagree
  // are an error naming both lines.
  template <typename Match, typename Same>
  std::pair<const ParsedFile*, const FileEntry*> FindLocked(const std::string& what, Match match,
                                                            Same same) {
    RefreshFilesLocked();
    for (const ParsedFile& f : files) {
      const FileEntry* found = nullptr;
      for (const FileEntry& e : f.entries) {
        if (!match(e)) continue;
        if (!found) {
          found = &e;
        } else if (!same(*found, e)) {
          CannotCreate(what + " is registered twice in " + f.path.string() + " (lines " +
                       std::to_string(found->line) + " and " + std::to_string(e.line) + ")");
        }
      }
      if (found) return {&f, found};
    }
    return {nullptr, nullptr};
  }

  std::pair<const ParsedFile*, const FileEntry*> FindClassLocked(const Guid& id) {
    return FindLocked(
        "class " + id.ToString(), [&](const FileEntry& e) { return e.clsid == id; },
        [](const FileEntry& a, const FileEntry& b) { return a.library == b.library; });
  }

  // Loads a component library (once) and makes its classes known; `where` is the registry line
  // that named it.
  void LoadLocked(const std::string& library, const std::string& where) {
    if (libraries.count(library)) return;
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) CannotCreate(where + " names a library that cannot be loaded: " + dlerror());
    using GetComponent = const ComponentInfo* (*)();
    auto get = reinterpret_cast<GetComponent>(dlsym(handle, "OrvGetComponent"));
    if (!get) CannotCreate(where + " names " + library + ", which is not a component library");
    libraries.emplace(library, handle);
    AddLocked(*get());
  }
};

Registry::Registry() : impl_(new Impl) {
  impl_->SetFilesLocked(DefaultFiles());
}

Registry& Registry::Instance() {
  // Never destroyed: objects of loaded libraries may outlive static destruction order.
  static Registry* instance = new Registry;
  return *instance;
}

std::vector<fs::path> Registry::Files() const {
  std::lock_guard lock(impl_->mu);
  std::vector<fs::path> out;
  for (const ParsedFile& f : impl_->files) out.push_back(f.path);
  return out;
}

fs::path Registry::File() const {
  std::lock_guard lock(impl_->mu);
  return impl_->files.empty() ? fs::path() : impl_->files.front().path;
}

void Registry::SetFile(fs::path file) {
  SetFiles({std::move(file)});
}

void Registry::SetFiles(std::vector<fs::path> files) {
  std::lock_guard lock(impl_->mu);
  impl_->SetFilesLocked(std::move(files));
}

std::vector<fs::path> Registry::SystemFiles() {
  std::vector<fs::path> out;
  const fs::path folder = RuntimeFolder();
  if (folder.empty()) return out;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(folder / "orv" / "registry.d", ec))
    if (e.path().extension() == ".txt") out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<fs::path> Registry::DefaultFiles() {
  if (const char* env = std::getenv("ORV_REGISTRY"); env && *env) return {env};
  std::vector<fs::path> files{UserRegistryFile()};
  for (fs::path& system : Registry::SystemFiles()) files.push_back(std::move(system));
  return files;
}

void Registry::AddComponent(const ComponentInfo& info) {
  std::lock_guard lock(impl_->mu);
  impl_->AddLocked(info);
}

Ref<Dispatch> Registry::Create(const Guid& clsid) {
  Ref<Dispatch> (*create)() = nullptr;
  {
    std::lock_guard lock(impl_->mu);
    auto it = impl_->classes.find(clsid);
    if (it == impl_->classes.end()) {
      auto [file, e] = impl_->FindClassLocked(clsid);
      if (!e)
        CannotCreate("class " + clsid.ToString() + " is not registered" + impl_->SearchedLocked());
      const std::string library = file->LibraryOf(*e);
      impl_->LoadLocked(library, file->Where(e->line));
      it = impl_->classes.find(clsid);
      if (it == impl_->classes.end())
        CannotCreate(file->Where(e->line) + ": class " + clsid.ToString() + " is not in " +
                     library);
    }
    create = it->second.create;
  }
  // Created outside the lock: a constructor may create further objects.
  return create();
}

std::optional<Guid> Registry::ClassIdOf(std::string_view prog_id) {
  std::lock_guard lock(impl_->mu);
  const std::string key = Lowered(prog_id);
  if (auto it = impl_->prog_ids.find(key); it != impl_->prog_ids.end()) return it->second;
  auto [file, e] = impl_->FindLocked(
      "ProgID " + std::string(prog_id),
      [&](const FileEntry& x) { return Lowered(x.prog_id) == key; },
      [](const FileEntry& a, const FileEntry& b) { return a.clsid == b.clsid; });
  if (!e) return std::nullopt;
  return e->clsid;
}

Ref<Dispatch> Registry::Create(std::string_view name) {
  if (auto g = Guid::Parse(name)) return Create(*g);
  auto id = ClassIdOf(name);
  if (!id) {
    std::lock_guard lock(impl_->mu);
    CannotCreate("no class is registered as " + std::string(name) + impl_->SearchedLocked());
  }
  return Create(*id);
}

void Registry::WriteComponent(const fs::path& file, const ComponentInfo& info,
                              const fs::path& library) {
  if (file.has_parent_path()) fs::create_directories(file.parent_path());
  const FileLock lock(file);

  // Every line is kept but those of this component's classes (and the header written below).
  std::vector<std::string> kept;
  {
    std::ifstream in(file);
    if (!in && fs::exists(file))
      ThrowError(err::kFileNotFound, "Registry",
                 "cannot read registry file " + file.string() + ": " + std::strerror(errno));
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
      if (n == 1 && line.starts_with("# class id")) continue;
      FileEntry e;
      if (ParseLine(line, &e) &&
          std::any_of(info.classes.begin(), info.classes.end(),
                      [&](const ClassEntry& c) { return c.type().clsid == e.clsid; }))
        continue;
      kept.push_back(line);
    }
  }
  const std::string lib =
      library.is_absolute() ? library.lexically_normal().string() : library.string();

  const fs::path tmp = file.string() + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << "# class id\tProgID\tlibrary\n";
    for (const std::string& line : kept) out << line << '\n';
    for (const ClassEntry& c : info.classes)
      out << c.type().clsid.ToString() << '\t' << c.prog_id << '\t' << lib << '\n';
    if (!out.flush())
      ThrowError(err::kFileNotFound, "Registry", "cannot write registry file " + tmp.string());
  }
  fs::rename(tmp, file);
}

void Registry::RegisterLibrary(const fs::path& file, const fs::path& library,
                               const fs::path& recorded_as) {
  const std::string lib = fs::absolute(library).lexically_normal().string();
  void* handle = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) CannotCreate(std::string(dlerror()));
  using RegisterServer = int (*)(const char*, const char*);
  auto reg = reinterpret_cast<RegisterServer>(dlsym(handle, "OrvRegisterServer"));
  if (!reg) CannotCreate(lib + " is not a component library");
  const std::string as = recorded_as.empty() ? lib : recorded_as.string();
  if (reg(file.c_str(), as.c_str()) != 0)
    ThrowError(err::kFileNotFound, "Registry", "cannot register " + lib + " in " + file.string());
  // The handle stays open: the process may create the library's classes next.
}

void Registry::SetMessageHandler(MessageHandler handler) {
  std::lock_guard lock(impl_->mu);
  impl_->message_handler = std::move(handler);
}

void Registry::ShowMessage(std::string_view text) {
  MessageHandler handler;
  {
    std::lock_guard lock(impl_->mu);
    handler = impl_->message_handler;
  }
  if (handler) {
    handler(text);
    return;
  }
  if (int (*box)(const char*, size_t) = ToolkitMessageBox(); box && box(text.data(), text.size()))
    return;
  std::cerr << text << std::endl;
}

// Qt's widgets in the process mean a Qt front-end: the Qt host's library is loaded beside them
// (never Qt itself: RTLD_NOLOAD only looks). A process without them, or without the host's
// library installed, keeps standard error; one that loads Qt later gets the box from then on.
int (*Registry::ToolkitMessageBox())(const char*, size_t) {
  {
    std::lock_guard lock(impl_->mu);
    if (impl_->toolkit_box) return impl_->toolkit_box;
  }
  int (*box)(const char*, size_t) = nullptr;
  if (void* qt = dlopen("libQt6Widgets.so.6", RTLD_LAZY | RTLD_NOLOAD)) {
    dlclose(qt);
    const fs::path library = RuntimeFolder() / "orv" / kQtMessageBoxLibrary;
    if (void* host = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL))  // kept for the process
      box = reinterpret_cast<int (*)(const char*, size_t)>(dlsym(host, kQtMessageBoxEntry));
  }
  std::lock_guard lock(impl_->mu);
  if (box) impl_->toolkit_box = box;
  return impl_->toolkit_box;
}

}  // namespace orv
