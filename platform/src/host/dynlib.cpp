// Loading modules by exact file name from the program's own folders only, and
// binding their symbols by name.
#include "zembra/platform/dynlib.h"

#include <dlfcn.h>

#include <cstdlib>
#include <system_error>

namespace zembra::platform {
namespace {

// A folder from the environment or the build counts only when absolute: a
// relative one would be looked up from the current directory.
std::filesystem::path AbsoluteOrEmpty(const char* text) {
    // A null or empty text gives an empty path, which callers read as "no folder".
    if (text == nullptr || *text == '\0') {
        return {};
    }
    std::filesystem::path dir(text);
    return dir.is_absolute() ? dir.lexically_normal() : std::filesystem::path();
}

// Only a bare file name is accepted: "libx.so" passes, while "../libx.so", "." and any name
// containing a NUL are refused.
bool IsAcceptableName(std::string_view fileName) {
    return !fileName.empty() && fileName != "." && fileName != ".." && fileName.find('/') == std::string_view::npos &&
           fileName.find('\0') == std::string_view::npos;
}

// An absolute path with no empty, "." or ".." part and no NUL.
bool IsAcceptablePath(const std::string& path) {
    // Comparing with lexically_normal also refuses paths that iteration over the parts would let
    // through, such as "/a//b", which normalises to "/a/b".
    if (path.empty() || path.front() != '/' || path.back() == '/' || path.find('\0') != std::string::npos) {
        return false;
    }
    const std::filesystem::path p(path);
    for (const auto& part : p.relative_path()) {
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
    }
    return p.lexically_normal() == p;
}

std::string Describe(const std::filesystem::path& dir) { return dir.empty() ? std::string("(none)") : dir.string(); }

} // namespace

// ZEMBRA_LIB_DIR wins when it is absolute and is read again on every call. Otherwise the folder of
// the file holding this function is used. That folder is found through dladdr once, and left empty
// if it cannot be found.
std::filesystem::path ProgramLibraryDirectory() {
    if (auto fromEnv = AbsoluteOrEmpty(std::getenv("ZEMBRA_LIB_DIR")); !fromEnv.empty()) {
        return fromEnv;
    }
    // Where this library was loaded from does not change while it is
    // loaded: found once (every module load asks).
    static const std::filesystem::path own = [] {
        Dl_info info{};
        if (dladdr(reinterpret_cast<const void*>(&ProgramLibraryDirectory), &info) == 0 || info.dli_fname == nullptr) {
            return std::filesystem::path{};
        }
        std::error_code ec;
        auto file = std::filesystem::weakly_canonical(std::filesystem::path(info.dli_fname), ec);
        if (ec || !file.is_absolute()) {
            return std::filesystem::path{};
        }
        return file.parent_path();
    }();
    return own;
}

// The folder fixed at build time, used only when it is absolute.
std::filesystem::path SystemLibraryDirectory() { return AbsoluteOrEmpty(ZEMBRA_SYSTEM_LIB_DIR); }

// The program folder is searched before the system folder, and the first regular file found wins.
// An empty folder is skipped, and an error while checking a file counts as not found.
std::optional<std::filesystem::path> FindModule(std::string_view fileName) {
    if (!IsAcceptableName(fileName)) {
        return std::nullopt;
    }
    for (const auto& dir : {ProgramLibraryDirectory(), SystemLibraryDirectory()}) {
        if (dir.empty()) {
            continue;
        }
        auto candidate = dir / std::string(fileName);
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec)) {
            return candidate;
        }
    }
    return std::nullopt;
}

// Only a bare name searched for in the two folders is loaded. On failure the result is null, and
// the reason goes to *error when error is given.
std::unique_ptr<DynamicLibrary> DynamicLibrary::Load(std::string_view fileName, std::string* error) {
    if (!IsAcceptableName(fileName)) {
        if (error) {
            *error = "module name '" + std::string(fileName.substr(0, fileName.find('\0'))) +
                     "' refused: a module is named by its bare file name";
        }
        return nullptr;
    }
    auto found = FindModule(fileName);
    if (!found) {
        if (error) {
            *error = "module '" + std::string(fileName) + "' not found in " + Describe(ProgramLibraryDirectory()) +
                     " or " + Describe(SystemLibraryDirectory());
        }
        return nullptr;
    }
    return Open(std::move(*found), error);
}

std::unique_ptr<DynamicLibrary> DynamicLibrary::LoadPath(const std::filesystem::path& absolutePath,
                                                         std::string* error) {
    const std::string text = absolutePath.string();
    // Checked first: an absolute path without "." or ".." parts is the only kind that may be
    // opened here.
    if (!IsAcceptablePath(text)) {
        if (error) {
            *error = "module path '" + text.substr(0, text.find('\0')) +
                     "' refused: a module path must be absolute, without '.' or '..' parts";
        }
        return nullptr;
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(absolutePath, ec)) {
        if (error) {
            *error = "module '" + text + "' not found";
        }
        return nullptr;
    }
    return Open(absolutePath, error);
}

// dlerror is cleared first so the message read after a failure belongs to this call. RTLD_NOW
// resolves every symbol during the load, so a missing one fails here and not at a later call.
// RTLD_LOCAL keeps the module's symbols out of the shared namespace.
std::unique_ptr<DynamicLibrary> DynamicLibrary::Open(std::filesystem::path path, std::string* error) {
    dlerror();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        if (error) {
            const char* why = dlerror();
            *error = "module '" + path.string() + "' could not be loaded: " + (why ? why : "unknown loader error");
        }
        return nullptr;
    }
    return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle, std::move(path)));
}

DynamicLibrary::DynamicLibrary(void* handle, std::filesystem::path path) : m_handle(handle), m_path(std::move(path)) {}

// The handle is closed when the object goes, so symbol addresses from Symbol must not be used
// after that.
DynamicLibrary::~DynamicLibrary() {
    if (m_handle != nullptr) {
        dlclose(m_handle);
    }
}

// Names that are empty or contain a NUL are refused before any lookup. *error is set only when
// dlsym returns null, with the loader's reason when it gives one.
void* DynamicLibrary::Symbol(std::string_view name, std::string* error) const {
    if (name.empty() || name.find('\0') != std::string_view::npos) {
        if (error) {
            *error = "symbol name refused";
        }
        return nullptr;
    }
    const std::string symbol(name);
    dlerror();
    void* address = dlsym(m_handle, symbol.c_str());
    if (address == nullptr && error) {
        const char* why = dlerror();
        *error =
            "symbol '" + symbol + "' not found in " + m_path.string() + (why ? std::string(": ") + why : std::string());
    }
    return address;
}

} // namespace zembra::platform
