// A private home for each test, and small file helpers for fixtures.
#include "zembra/testsupport/temp_home.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace zembra::testsupport {

namespace {
// The order matches the values built in the constructor and the five slots of m_saved; a variable
// added here needs all three changed.
const char* const kVars[5] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "ZEMBRA_REGISTRY"};
}

TempHome::TempHome() {
    // mkdtemp rewrites the trailing XXXXXX in place, so the string must be writable and end with
    // exactly that pattern. It creates a new folder unique to this run.
    std::string pattern = (std::filesystem::temp_directory_path() / "zembra-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::perror("TempHome: mkdtemp");
        std::abort();
    }
    m_root = pattern;
    std::filesystem::create_directories(config());
    std::filesystem::create_directories(data());
    std::filesystem::create_directories(runtime());
    // Keeps the runtime folder closed to other users, as XDG_RUNTIME_DIR requires.
    chmod(runtime().c_str(), 0700);
    const std::string values[5] = {m_root.string(), config().string(), data().string(), runtime().string(),
                                   (data() / "zembra" / "registry.ini").string()};
    for (int i = 0; i < 5; ++i) {
        const char* old = std::getenv(kVars[i]);
        // Keeping whether the variable existed apart from its value lets the destructor tell an
        // unset variable from an empty one.
        m_saved[i] = Saved{kVars[i], old != nullptr, old ? old : ""};
        setenv(kVars[i], values[i].c_str(), 1);
    }
}

TempHome::~TempHome() {
    for (const Saved& s : m_saved) {
        if (s.had)
            setenv(s.name.c_str(), s.value.c_str(), 1);
        else
            unsetenv(s.name.c_str());
    }
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(m_root, ec);
}

std::filesystem::path LibDir() { return ZEMBRA_TEST_LIB_DIR; }
std::filesystem::path BinDir() { return ZEMBRA_TEST_BIN_DIR; }
std::filesystem::path SourceDir() { return ZEMBRA_SOURCE_DIR; }

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    // When the file could not be opened, nothing is inserted and the result is an empty string.
    out << in.rdbuf();
    return out.str();
}

bool WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // The stream's state after the write is the result, so a path that cannot be opened gives
    // false.
    return static_cast<bool>(out);
}

} // namespace zembra::testsupport
