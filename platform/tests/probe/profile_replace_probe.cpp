// The test program's renameat and unlinkat (profile_replace_probe.h): each
// passes the call on to the C library's, except for the rename of a profile
// file's temporary file over it (".<name>.tmp.<pid>.<n>" to "<name>" in one
// folder) while a watch is set, and for the removal of a temporary file
// whose replacement the watch abandoned.
#include "probe/profile_replace_probe.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace zembra::testprobe {
namespace {

struct Probe {
    std::mutex mutex;
    ProfileCommitHook hook;
    // The temporary file of the last abandoned replacement, left in place
    // when the writer removes it next.
    int abandonedFolder = -1;
    std::string abandonedName;
};

Probe& State() {
    static Probe probe;
    return probe;
}

template <class Function>
Function* Next(const char* name) {
    return reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));
}

bool IsTemporaryOf(std::string_view temp, std::string_view name) {
    const std::string prefix = "." + std::string(name) + ".tmp.";
    return !name.empty() && name.find('/') == std::string_view::npos && temp.size() > prefix.size() &&
           temp.substr(0, prefix.size()) == prefix;
}

std::filesystem::path FolderOf(int folder) {
    std::error_code ec;
    if (folder == AT_FDCWD) {
        return std::filesystem::current_path(ec);
    }
    return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(folder), ec);
}

} // namespace

void SetProfileCommitHook(ProfileCommitHook hook) {
    std::lock_guard lock(State().mutex);
    State().hook = std::move(hook);
}

} // namespace zembra::testprobe

namespace tp = zembra::testprobe;

// Both are seen by every object of the process (the program is built with
// hidden symbols otherwise, and its link exports these two).

extern "C" __attribute__((visibility("default"))) int renameat(int oldFolder, const char* oldName, int newFolder, const char* newName) noexcept {
    static auto* const next = tp::Next<int(int, const char*, int, const char*)>("renameat");
    tp::ProfileCommitHook hook;
    {
        std::lock_guard lock(tp::State().mutex);
        hook = tp::State().hook;
    }
    if (hook && oldFolder == newFolder && tp::IsTemporaryOf(oldName, newName)) {
        const std::filesystem::path folder = tp::FolderOf(oldFolder);
        if (!hook(folder / oldName, folder / newName)) {
            std::lock_guard lock(tp::State().mutex);
            tp::State().abandonedFolder = oldFolder;
            tp::State().abandonedName = oldName;
            errno = ECANCELED;
            return -1;
        }
    }
    return next(oldFolder, oldName, newFolder, newName);
}

extern "C" __attribute__((visibility("default"))) int unlinkat(int folder, const char* name, int flags) noexcept {
    static auto* const next = tp::Next<int(int, const char*, int)>("unlinkat");
    {
        std::lock_guard lock(tp::State().mutex);
        tp::Probe& probe = tp::State();
        if (!probe.abandonedName.empty() && folder == probe.abandonedFolder && name == probe.abandonedName) {
            probe.abandonedFolder = -1;
            probe.abandonedName.clear();
            return 0; // left behind, as by a writer that died before its rename
        }
    }
    return next(folder, name, flags);
}
