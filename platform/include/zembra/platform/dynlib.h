// Loading a module named by the program, and binding its symbols by name.
//
// A module is looked for by its exact file name in the program's library
// directory (the folder that holds libzplatform.so, or $ZEMBRA_LIB_DIR when
// set), then in the system library directory of an installed Zembra. It is
// never looked for in the current directory, so a file dropped there is never
// loaded. A name containing '/' (or empty, "." or "..") is refused, and a
// relative $ZEMBRA_LIB_DIR is ignored for the same reason.
//
// A module the caller names by its absolute path (a component registry entry
// written by the user's own registration) is loaded from exactly that path
// with LoadPath; a relative path, or one with "." or ".." parts, is refused,
// so this route never reaches the current directory either. Whether such a
// path may be trusted is the caller's decision.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "zembra/platform/export.h"

namespace zembra::platform {

// The folders searched, in order.
ZPLATFORM_API std::filesystem::path ProgramLibraryDirectory();
ZPLATFORM_API std::filesystem::path SystemLibraryDirectory();
// Where a module of that file name would be loaded from; empty when none of
// the folders holds it (or the name is refused).
[[nodiscard]] ZPLATFORM_API std::optional<std::filesystem::path> FindModule(std::string_view fileName);

// A loaded module; the module is released when the last owner lets go.
class ZPLATFORM_API DynamicLibrary {
public:
    // Loads by exact file name from the folders above. On failure returns null
    // and, when error is given, says why (not found, or the loader's text).
    [[nodiscard]] static std::unique_ptr<DynamicLibrary> Load(std::string_view fileName, std::string* error = nullptr);
    // Loads the module at an absolute, normal path ("/opt/zembra/lib/x.so").
    // Null on failure, with the reason when error is given (refused path, no
    // such file, or the loader's text).
    [[nodiscard]] static std::unique_ptr<DynamicLibrary> LoadPath(const std::filesystem::path& absolutePath,
                                                                  std::string* error = nullptr);
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // The address of an exported symbol, or null when the module lacks it
    // (then, when error is given, it says which symbol and which module).
    void* Symbol(std::string_view name, std::string* error = nullptr) const;
    template <typename Fn>
    Fn Function(std::string_view name, std::string* error = nullptr) const {
        return reinterpret_cast<Fn>(Symbol(name, error));
    }
    const std::filesystem::path& path() const { return m_path; }

private:
    DynamicLibrary(void* handle, std::filesystem::path path);
    // dlopen of a path already checked.
    static std::unique_ptr<DynamicLibrary> Open(std::filesystem::path path, std::string* error);
    void* m_handle;
    std::filesystem::path m_path;
};

} // namespace zembra::platform
