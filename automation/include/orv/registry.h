// The class registry: class factories by class id and ProgID, component libraries loaded on
// demand, and the registry file that component libraries register themselves into.
//
// A component library exports two entry points (ORV_DEFINE_COMPONENT writes them): one hands
// out its ComponentInfo, the other writes its classes into a registry file. Creating a class by
// id first looks at the components already known in this process, then at the registry file,
// whose entry names the library to load. A library is loaded once and never unloaded.
//
// A registry file is a text file, one class a line: "{CLSID}<TAB>ProgID<TAB>library path"; a
// relative library path is relative to the file's own folder. Lines starting with '#' are
// comments. The files searched, in order (the first that names a class wins):
//
//   $ORV_REGISTRY when set, and then no other file (a build tree, a test);
//   else the user's $XDG_DATA_HOME/orv/registry.txt (~/.local/share/orv/registry.txt),
//   then the system registry installed beside the runtime: the files <libdir>/orv/registry.d/
//   *.txt in name order, one per package that installs components.
//
// A missing file is skipped (the error for a class found nowhere lists the files searched); an
// unreadable file, a line naming a library that cannot be loaded, and a class or ProgID that one
// file names twice with different meanings are errors that name the file and the line.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orv/dispatch.h"
#include "orv/export.h"

namespace orv {

struct ClassEntry {
  const TypeInfo& (*type)();
  std::string_view prog_id;  // "Library.Class"
  Ref<Dispatch> (*create)();
};

struct ComponentInfo {
  std::string_view library_name;  // the type library's name, e.g. "ORVMasters"
  Guid libid;
  uint16_t major = 1, minor = 0;
  std::vector<ClassEntry> classes;
};

class ORV_API Registry {
 public:
  static Registry& Instance();

  // The registry files searched, in order. File() is the first, where `orvdb register` writes
  // by default. SetFile makes this process search one file only (tests use a temporary one);
  // SetFiles sets the whole list.
  std::vector<std::filesystem::path> Files() const;
  std::filesystem::path File() const;
  void SetFile(std::filesystem::path file);
  void SetFiles(std::vector<std::filesystem::path> files);

  // The system registry: the *.txt files of orv/registry.d/ in the folder the automation runtime
  // was loaded from, in name order, so that an installed tree finds its components wherever it
  // was installed (and a build tree, which has no such folder, finds none).
  static std::vector<std::filesystem::path> SystemFiles();
  // The files a process searches when nothing set them, from the environment as it is now.
  static std::vector<std::filesystem::path> DefaultFiles();

  // Makes a component's classes creatable in this process without going through the file.
  void AddComponent(const ComponentInfo& info);

  // Creates an object by class id, by ProgID ("ORVMasters.clsAccount", case-insensitive) or by
  // a class id's text. The cannot-create-object error when nothing is registered under it or
  // its library cannot be loaded.
  Ref<Dispatch> Create(const Guid& clsid);
  Ref<Dispatch> Create(std::string_view name);

  std::optional<Guid> ClassIdOf(std::string_view prog_id);

  // Writes the classes of a component into a registry file, replacing earlier lines of the same
  // class ids and keeping every other line; the file is created when missing and replaced
  // atomically, under a lock so that libraries registering at once do not lose each other's
  // lines. An absolute `library` is recorded normalized; a relative one as given (relative to
  // the registry file's folder when read back).
  static void WriteComponent(const std::filesystem::path& file, const ComponentInfo& info,
                             const std::filesystem::path& library);
  // Loads a component library and has it register itself into `file`, under its absolute path,
  // or under `recorded_as` when given (a packaging step records the installed location).
  static void RegisterLibrary(const std::filesystem::path& file,
                              const std::filesystem::path& library,
                              const std::filesystem::path& recorded_as = {});

  // The modal message box: shows `text` with one OK button and waits for it to be dismissed.
  // A host (a GUI front-end, a test) may install the handler. Without one, a process that has
  // Qt's widgets loaded gets the Qt host's box (kQtMessageBoxLibrary, loaded from the folder
  // orv/ beside this runtime at the first message) while it has a QApplication; otherwise the
  // text goes to standard error and the call returns at once. The runtime itself never links Qt.
  using MessageHandler = std::function<void(std::string_view text)>;
  void SetMessageHandler(MessageHandler handler);
  void ShowMessage(std::string_view text);

  // The Qt host's library and its entry point: `int OrvShowMessageBox(const char* text, size_t
  // size)` shows the box and returns 1, or returns 0 when the process has no QApplication.
  static constexpr const char* kQtMessageBoxLibrary = "liborv_qt.so";
  static constexpr const char* kQtMessageBoxEntry = "OrvShowMessageBox";

 private:
  Registry();
  int (*ToolkitMessageBox())(const char* text, size_t size);
  struct Impl;
  Impl* impl_;  // lives as long as the process
};

inline Ref<Dispatch> CreateObject(std::string_view name) {
  return Registry::Instance().Create(name);
}
inline Ref<Dispatch> CreateObject(const Guid& clsid) {
  return Registry::Instance().Create(clsid);
}
inline void ShowMessage(std::string_view text) {
  Registry::Instance().ShowMessage(text);
}

}  // namespace orv

// The entry points of a component library. `info_fn` returns its `const ComponentInfo&`.
#define ORV_DEFINE_COMPONENT(info_fn)                                                \
  ORV_EXPORT const ::orv::ComponentInfo* OrvGetComponent() {                         \
    return &info_fn();                                                               \
  }                                                                                  \
  ORV_EXPORT int OrvRegisterServer(const char* registry_file, const char* library) { \
    try {                                                                            \
      ::orv::Registry::WriteComponent(registry_file, info_fn(), library);            \
      return 0;                                                                      \
    } catch (...) {                                                                  \
      return 1;                                                                      \
    }                                                                                \
  }
