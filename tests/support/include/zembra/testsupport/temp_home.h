// A private, empty home for one test: the XDG directories and the component
// registry point into a fresh temporary folder that is removed afterwards, so
// no test ever reads or writes the user's own files.
#pragma once

#include <filesystem>
#include <string>

namespace zembra::testsupport {

class TempHome {
public:
    // Creates the folder (config/, data/, runtime/ inside it, runtime 0700) and
    // points HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_RUNTIME_DIR and
    // ZEMBRA_REGISTRY at it. Aborts the test program when it cannot.
    TempHome();
    // Restores the previous values and removes the folder with its contents.
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& root() const { return m_root; }
    std::filesystem::path config() const { return m_root / "config"; }
    std::filesystem::path zembraConfig() const { return m_root / "config" / "zembra"; }
    std::filesystem::path data() const { return m_root / "data"; }
    std::filesystem::path runtime() const { return m_root / "runtime"; }

private:
    std::filesystem::path m_root;
    struct Saved {
        std::string name;
        bool had;
        std::string value;
    };
    Saved m_saved[5];
};

// The folder that holds the built modules (lib/ of the build tree).
std::filesystem::path LibDir();
// The folder that holds the built executables (bin/ of the build tree).
std::filesystem::path BinDir();
// The top of the source tree, for fixtures kept beside the tests.
std::filesystem::path SourceDir();
// Reads a whole file as bytes; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);
// Writes bytes to a file, replacing it; false on failure.
bool WriteFile(const std::filesystem::path& path, const std::string& bytes);

} // namespace zembra::testsupport
