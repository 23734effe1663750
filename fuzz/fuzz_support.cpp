// Property failures, known faults, the scratch folder and file helpers of the
// fuzz harnesses.
#include "fuzz_support.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <system_error>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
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

// Plain system calls: a stream sets up a locale and buffers for each file,
// which costs more than the harness's own work on a short input.
bool WriteFile(const std::filesystem::path& file, std::string_view bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    bool ok = true;
    for (std::size_t at = 0; ok && at < bytes.size();) {
        const ssize_t put = ::write(fd, bytes.data() + at, bytes.size() - at);
        ok = put > 0 || (put < 0 && errno == EINTR);
        at += put > 0 ? static_cast<std::size_t>(put) : 0;
    }
    return ::close(fd) == 0 && ok;
}

std::string ReadFile(const std::filesystem::path& file) {
    std::string text;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return text;
    }
    struct stat st {};
    text.resize(::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 4096);
    // Asked for one byte more than the file holds, a read that gives less has
    // met its end (a regular file gives less only there): one read for a
    // file that keeps its size.
    std::size_t used = 0;
    for (;;) {
        if (used == text.size()) {
            text.resize(text.size() * 2);
        }
        const std::size_t asked = text.size() - used;
        const ssize_t got = ::read(fd, text.data() + used, asked);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        used += static_cast<std::size_t>(got);
        if (static_cast<std::size_t>(got) < asked) {
            break;
        }
    }
    ::close(fd);
    text.resize(used);
    return text;
}

} // namespace zembra::fuzz
