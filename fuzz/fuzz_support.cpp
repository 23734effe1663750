// Property failures, known faults, the scratch folder and file helpers of the
// fuzz harnesses.
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>

#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace zembra::fuzz {

void Fail(const char* file, int line, const std::string& what) {
    std::fprintf(stderr, "\n*** property failed at %s:%d\n*** %s\n", file, line, what.c_str());
    std::fflush(stderr);
    std::abort();
}

void KnownFault(const char* name, const std::string& detail) {
    const char* strict = std::getenv("ZEMBRA_FUZZ_STRICT");
    if (strict != nullptr && std::string_view(strict) == "1") {
        Fail(__FILE__, __LINE__, std::string("known fault ") + name + ": " + detail);
    }
    static std::mutex mutex;
    static std::set<std::string> seen;
    std::lock_guard lock(mutex);
    if (seen.insert(name).second) {
        std::fprintf(stderr, "note: known fault %s stepped around (%s); ZEMBRA_FUZZ_STRICT=1 stops on it\n", name,
                     detail.c_str());
    }
}

namespace {

// A folder in memory when there is one: the readers under test replace and
// sync their files, which on a disk costs milliseconds per input and on
// tmpfs next to nothing.
bool InMemory(const char* folder) {
    struct statfs info {};
    return ::statfs(folder, &info) == 0 && info.f_type == TMPFS_MAGIC && ::access(folder, W_OK | X_OK) == 0;
}

std::string ScratchParent() {
    if (const char* chosen = std::getenv("ZEMBRA_FUZZ_SCRATCH"); chosen != nullptr && *chosen != '\0') {
        return chosen;
    }
    const char* tmp = std::getenv("TMPDIR");
    const std::string fallback = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    if (InMemory(fallback.c_str())) {
        return fallback;
    }
    return InMemory("/dev/shm") ? "/dev/shm" : fallback;
}

struct Scratch {
    std::filesystem::path path;
    Scratch() {
        std::string pattern = ScratchParent() + "/zembra-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        path = pattern;
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

} // namespace

const std::filesystem::path& ScratchDirectory() {
    static Scratch scratch;
    return scratch.path;
}

bool WriteFile(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace zembra::fuzz
