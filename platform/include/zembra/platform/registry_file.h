// The registry file's text form: sections of key=value lines, read and written
// whole. Private to the host layer; published for the static library
// zplatform_registry_file, which zplatform and the registry's fuzz harness
// link.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zembra::platform::detail {

struct IniSection {
    std::string name;
    std::vector<std::pair<std::string, std::string>> keys; // in file order

    // The first value of the key (case-blind).
    std::optional<std::string> Get(std::string_view key) const;
    // Replaces the first value of the key, or appends it.
    void Set(std::string_view key, std::string value);
};

class IniDocument {
public:
    // Sections are matched case-blind; a repeated section's keys join the first.
    const IniSection* Find(std::string_view name) const;
    // Replaces the section of that name in place, or appends it.
    void Replace(IniSection section);
    void Remove(std::string_view name);
    void RemoveIf(const std::function<bool(const IniSection&)>& predicate);
    const std::vector<IniSection>& sections() const { return m_sections; }

    void Parse(std::string_view text);
    std::string Serialize() const;

private:
    std::vector<IniSection> m_sections;
};

// Reads the file into doc; a missing file reads as empty. False (with the
// reason) when the file exists but cannot be read.
bool ReadIniFile(const std::filesystem::path& file, IniDocument& doc, std::string* error);
// Why the registry's last look-up could not read the file (it is no regular
// file, or unreadable), for the messages of a failed creation; empty when it
// could, or when the file is missing.
std::string RegistryReadProblem();

// Writes doc to a temporary file beside the target ("<target>.tmp-<pid>-<n>"),
// flushes it to the disk and renames it over the target; the old file stays
// whole on any failure. A symbolic link stays in place: the file at the end
// of its chain of links is the target (created when the link leads to no file
// yet, in its folder), and an existing target keeps its permissions. A target
// with a second hard link is written where it lies instead, so that every name
// sees the change (a full disk leaves the old text; a kill on the way can
// leave old and new text mixed), and is refused when the user may not open it
// for writing. Each write first removes the temporary files beside the target
// that writers killed on the way left, once their process is gone.
bool WriteIniFileAtomically(const std::filesystem::path& file, const IniDocument& doc, std::string* error);

} // namespace zembra::platform::detail
