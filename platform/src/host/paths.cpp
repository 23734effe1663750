// The per-user folders of the program, read from the environment each call.
#include "zembra/platform/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace zembra::platform {
namespace {

// An environment folder counts only when set and absolute (a relative one
// would depend on the current directory).
std::filesystem::path EnvFolder(const char* name) {
    // A variable that is unset or set to an empty string yields the same empty path as a relative
    // one, so callers test only for empty.
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') {
        return {};
    }
    std::filesystem::path dir(text);
    return dir.is_absolute() ? dir : std::filesystem::path();
}

// HOME wins when absolute; otherwise the password database entry for the real user id is used, and
// "/" is the last resort.
std::filesystem::path HomeDirectory() {
    if (auto home = EnvFolder("HOME"); !home.empty()) {
        return home;
    }
    // sysconf returns -1 when the system sets no limit, so 16384 bytes are used then; if the entry
    // still does not fit, getpwuid_r fails and the result is "/".
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    // The entry's folder is held to the same rule as the environment: only an absolute path
    // counts.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
        result->pw_dir != nullptr && result->pw_dir[0] == '/') {
        return result->pw_dir;
    }
    return "/";
}

} // namespace

std::filesystem::path UserConfigDirectory() {
    auto base = EnvFolder("XDG_CONFIG_HOME");
    // With XDG_CONFIG_HOME unset and HOME=/home/u this gives /home/u/.config/zembra.
    return (base.empty() ? HomeDirectory() / ".config" : base) / "zembra";
}

std::filesystem::path UserDataDirectory() {
    auto base = EnvFolder("XDG_DATA_HOME");
    return (base.empty() ? HomeDirectory() / ".local" / "share" : base) / "zembra";
}

std::filesystem::path UserRuntimeDirectory() {
    auto base = EnvFolder("XDG_RUNTIME_DIR");
    if (base.empty()) {
        // Without a runtime folder the name carries the user id instead of a "zembra" subfolder;
        // user 1000 gets /tmp/zembra-1000.
        return std::filesystem::path("/tmp") / ("zembra-" + std::to_string(getuid()));
    }
    return base / "zembra";
}

bool EnsureDirectory(const std::filesystem::path& dir, unsigned mode) {
    if (dir.empty()) {
        return false;
    }
    // Only permission, set-id and sticky bits pass, e.g. 0700 stays 0700.
    const mode_t wanted = static_cast<mode_t>(mode & 07777);
    std::filesystem::path partial;
    // Each prefix is checked or created from the first component on; a relative dir is resolved
    // against the current directory.
    for (const auto& part : dir.lexically_normal()) {
        partial /= part;
        // The root, a "." and the empty last element a trailing separator leaves are never
        // created.
        if (part.empty() || part == "/" || part == ".") {
            continue;
        }
        struct stat info {};
        // A folder that already exists keeps its mode; only folders made here are chmodded.
        if (stat(partial.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) {
                return false;
            }
            continue;
        }
        // Any stat failure other than absence, such as a denied search permission, ends the walk.
        if (errno != ENOENT) {
            return false;
        }
        if (mkdir(partial.c_str(), wanted) != 0) {
            // Another process may have made it meanwhile.
            if (errno != EEXIST || stat(partial.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
                return false;
            }
            continue;
        }
        // The folder gets exactly the mode asked for, whatever the umask.
        if (chmod(partial.c_str(), wanted) != 0) {
            return false;
        }
    }
    return true;
}

} // namespace zembra::platform
