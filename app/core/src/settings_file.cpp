// Value encodings of the settings file and the program-wide keys of System_Setup.
#include "zembra/core/settings_file.h"

#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <vector>

#include "zembra/core/instrument.h"
#include "zembra/core/settings.h"
#include "zembra/platform/file_open.h"
#include "zembra/platform/paths.h"
#include "zembra/platform/profile.h"
#include "zembra/platform/runtime.h"

namespace zembra::core {

namespace fs = std::filesystem;
namespace zp = zembra::platform;
namespace rt = zembra::platform::runtime;

namespace {

struct NamedColour {
    const char* name;
    std::uint32_t colour;
};

constexpr std::array<NamedColour, 8> kColours{{
    {"BLACK", kColourBlack},
    {"RED", kColourRed},
    {"GREEN", kColourGreen},
    {"YELLOW", kColourYellow},
    {"BLUE", kColourBlue},
    {"MAGENTA", kColourMagenta},
    {"CYAN", kColourCyan},
    {"WHITE", kColourWhite},
}};

// At most maxChars characters; a well-formed UTF-8 sequence counts as one
// character and is never split, any other byte counts as one.
std::string CutToCharacters(std::string_view text, std::size_t maxChars) {
    // pos is the byte offset where the kept text ends, and chars counts the characters kept so
    // far. The loop stops at maxChars characters or at the end of the text, whichever comes first.
    std::size_t pos = 0;
    for (std::size_t chars = 0; chars < maxChars && pos < text.size(); ++chars) {
        const auto lead = static_cast<unsigned char>(text[pos]);
        // The lead byte gives the length the sequence should have: 0xC2–0xDF gives two bytes,
        // 0xE0–0xEF three, and 0xF0–0xF4 four. Every other byte counts as a character of one byte:
        // ASCII, a stray continuation byte, 0xC0, 0xC1 and 0xF5 upward.
        std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 1;
        // A sequence cut short by the end of the text counts its lead byte alone, so pos never
        // passes text.size().
        if (pos + length > text.size()) {
            length = 1;
        }
        // Each following byte must have the form 10xxxxxx. At the first that does not, the lead
        // byte stands alone and the next pass starts at that byte. For example, "\xC3A" gives two
        // characters: the lone 0xC3 and then 'A'.
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[pos + k]) & 0xC0) != 0x80) {
                length = 1;
                break;
            }
        }
        pos += length;
    }
    // Worked example: "éa" is C3 A9 61. With maxChars 1, the first pass takes both bytes of "é",
    // pos becomes 2, and the result is "é" without the 'a'.
    return std::string(text.substr(0, pos));
}

} // namespace

namespace {

// The leading decimal number of a text: optional blanks, optional '-', digits.
int LeadingInteger(std::string_view text) {
    // Only spaces and tabs are skipped before the number.
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    bool negative = false;
    // A single '-' is taken. A '+' or any other sign ends the parse with no digits, so the result
    // is 0.
    if (i < text.size() && text[i] == '-') {
        negative = true;
        ++i;
    }
    // long long leaves room to see the value pass the int limit before it could overflow.
    long long v = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        v = v * 10 + (text[i] - '0');
        // Past the int maximum, v is pinned to maximum + 1 and the parse stops, so any number of
        // further digits cannot overflow. Negated, that value is exactly the int minimum:
        // "-99999999999" gives INT_MIN, and "99999999999" is clamped to INT_MAX below.
        if (v > std::numeric_limits<int>::max()) {
            v = static_cast<long long>(std::numeric_limits<int>::max()) + 1;
            break;
        }
        ++i;
    }
    // A text with no digits, such as "", "abc" or "-", gives 0. A present but non-numeric value
    // therefore reads as 0, not as missing.
    v = negative ? -v : v;
    if (v > std::numeric_limits<int>::max()) {
        return std::numeric_limits<int>::max();
    }
    if (v < std::numeric_limits<int>::min()) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(v);
}

std::string Decimal(int value) { return std::to_string(value); }

// The text of at most maxChars characters of a value, cut into `cut` when
// it is longer.
std::string_view CutValue(std::string_view value, std::size_t maxChars, std::string& cut) {
    if (value.size() <= maxChars) {
        return value; // never more characters than bytes
    }
    // The check above compares bytes. A value with more bytes than maxChars may still come back
    // whole when its characters are multi-byte. The returned view then points into `cut`, so the
    // caller's `cut` must outlive it.
    cut = CutToCharacters(value, maxChars);
    return cut;
}

} // namespace

// Construction only sets the name and the path; no in-memory copy exists until a snapshot asks for
// one.
SettingsFile::SettingsFile(std::string name) : m_name(std::move(name)), m_path(m_name) {}

SettingsFile::~SettingsFile() = default;

// Dropping the copy keeps an open snapshot from serving the old file's keys. The next Copy()
// inside the snapshot loads the new path.
void SettingsFile::SetName(std::string name) {
    m_name = std::move(name);
    m_path = m_name;
    m_copy.reset();
}

// An in-memory image of the file exists only while a SettingsSnapshot is open (depth above zero).
// It is loaded on first use and kept until the outermost snapshot ends. Outside a snapshot,
// nullptr sends every caller to the file itself.
zp::ProfileImage* SettingsFile::Copy() {
    if (m_snapshotDepth == 0) {
        return nullptr;
    }
    if (!m_copy) {
        m_copy = std::make_unique<zp::ProfileImage>(m_path);
    }
    return m_copy.get();
}

// Missing keys give nullopt on both paths. A value of more than maxChars bytes is cut to maxChars
// characters; a value of no more bytes than that cannot have more characters, so the byte test
// suffices.
std::optional<std::string> SettingsFile::ReadRaw(std::string_view section, std::string_view key, std::size_t maxChars) {
    if (zp::ProfileImage* copy = Copy()) {
        std::optional<std::string> value = copy->Find(section, key);
        if (value && value->size() > maxChars) {
            value = CutToCharacters(*value, maxChars);
        }
        return value;
    }
    std::optional<std::string> value = zp::GetProfileValue(section, key, m_path);
    if (value && value->size() > maxChars) {
        value = CutToCharacters(*value, maxChars);
    }
    return value;
}

// values[i] receives the value of keys[first + i]. From the snapshot image, the views point into
// the image and `held` is untouched. Otherwise held[i] owns each string and values[i] views it, so
// `held` must be at least as long as `values` and outlive the views. No value is cut to a length
// here.
void SettingsFile::ReadRawKeys(std::string_view section, const zp::ProfileKeys& keys, std::size_t first,
                               std::span<std::optional<std::string_view>> values,
                               std::span<std::optional<std::string>> held) {
    if (zp::ProfileImage* copy = Copy()) {
        copy->Find(section, keys, first, values);
        return;
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        held[i] = zp::GetProfileValue(section, keys[first + i], m_path);
        values[i] = held[i] ? std::optional<std::string_view>(*held[i]) : std::nullopt;
    }
}

bool SettingsFile::WriteRawKeys(std::string_view section, const zp::ProfileKeys& keys, std::size_t first,
                                std::span<const std::string_view> values) {
    if (!Copy() && zp::WriteProfileStrings(section, keys, first, values, m_path)) {
        return true;
    }
    // In a snapshot, and when the profile functions refused a value (a
    // value read from the file may hold what no write stores, and a key that
    // holds it already needs no write), one key at a time.
    bool ok = true;
    // Every key is tried even after one fails; ok turns false at the first failure and stays
    // false.
    for (std::size_t i = 0; i < values.size(); ++i) {
        ok &= WriteRaw(section, keys[first + i], values[i]);
    }
    return ok;
}

bool SettingsFile::WriteRaw(std::string_view section, std::string_view key, std::string_view value) {
    zp::ProfileImage* copy = Copy();
    if (copy) {
        // Inside a snapshot a key that already holds the value is left as it is.
        const std::optional<std::string> present = copy->Find(section, key);
        if (present && *present == value) {
            return true;
        }
    }
    // Inside a snapshot the write still goes to the file first. The image follows only a write
    // that succeeded, so reads in the snapshot match the file.
    bool ok = zp::WriteProfileString(section, key, value, m_path);
    if (!ok && !copy) {
        // A value read from the file may hold what no write can store (a NUL,
        // a CR inside the line); a key that already holds it needs no write.
        const std::optional<std::string> present = zp::GetProfileValue(section, key, m_path);
        // A missing key, or one holding a different value, keeps the failure.
        ok = present && *present == value;
    }
    if (copy && ok) {
        // A refused write leaves the file as it was, and so the copy.
        copy->Set(section, key, value);
    }
    return ok;
}

// A setup of 0 or below names the default section. For example, scope 2, setup 3 gives
// "User_Defined_Setup3_of_Scope2", and scope 2, setup 0 gives "Default_Setup_of_Scope2".
std::string SetupSectionName(int scope, int setup) {
    if (setup <= 0) {
        return "Default_Setup_of_Scope" + Decimal(scope);
    }
    return "User_Defined_Setup" + Decimal(setup) + "_of_Scope" + Decimal(scope);
}

// nullopt means only that the key is absent. A present value reads its leading number and ignores
// the rest: " 12abc" gives 12, and "abc" gives 0.
std::optional<int> DecodeIniInteger(std::optional<std::string_view> raw) {
    if (!raw) {
        return std::nullopt;
    }
    std::string cut;
    return LeadingInteger(CutValue(*raw, kIniRawReadChars, cut));
}

// `missing` is for an absent key. `bad` is for text that does not parse, is not finite, or lies
// beyond the float range; for example, "1e39" exceeds the float maximum and gives `bad`. The value
// is first cut to 99 characters.
float DecodeIniReal(std::optional<std::string_view> raw, float missing, float bad) {
    if (!raw) {
        return missing;
    }
    std::string cut;
    double v = 0;
    if (!rt::TryParseNumber(CutValue(*raw, 99, cut), v) || !std::isfinite(v) ||
        std::fabs(v) > static_cast<double>(std::numeric_limits<float>::max())) {
        return bad;
    }
    return static_cast<float>(v);
}

// Only the exact texts "True" and "-1" turn the option on; the comparison is case-sensitive.
// "true", "1" and " -1" all read as off.
bool DecodeIniOption(std::optional<std::string_view> raw, bool fallback) {
    if (!raw) {
        return fallback;
    }
    std::string cut;
    const std::string_view text = CutValue(*raw, kIniRawReadChars, cut);
    // The integer -1 also turns the option on; "-1x" is not an integer.
    return text == "True" || text == "-1";
}

// An absent key looks up "DEFAULT", a name no entry holds, so it gives cyan just as an unknown
// name does. The value is cut to 14 characters before the lookup.
std::uint32_t DecodeIniColour(std::optional<std::string_view> raw) {
    std::string cut;
    return ColourFromName(raw ? CutValue(*raw, 14, cut) : std::string_view("DEFAULT"));
}

std::string IniIntText(int value) { return Decimal(value); }

std::string IniRealText(float value) { return rt::CStrSingle(value); }

// No range is checked; nullopt only for an absent key.
std::optional<int> ReadIniInteger(SettingsFile& file, std::string_view section, std::string_view key) {
    const std::optional<std::string> raw = file.ReadRaw(section, key, kIniRawReadChars);
    return DecodeIniInteger(raw ? std::optional<std::string_view>(*raw) : std::nullopt);
}

// The fallback covers an absent key and any value outside [minValue, maxValue]. The cast to
// int16_t follows that check, so the range given must lie within int16_t.
std::int16_t DecodeIniInt(std::optional<std::string_view> raw, std::int16_t fallback, int minValue, int maxValue) {
    const std::optional<int> v = DecodeIniInteger(raw);
    if (!v || *v < minValue || *v > maxValue) {
        return fallback;
    }
    return static_cast<std::int16_t>(*v);
}

std::int16_t ReadIniInt(SettingsFile& file, std::string_view section, std::string_view key, std::int16_t fallback,
                        int minValue, int maxValue) {
    const std::optional<std::string> raw = file.ReadRaw(section, key, kIniRawReadChars);
    return DecodeIniInt(raw ? std::optional<std::string_view>(*raw) : std::nullopt, fallback, minValue, maxValue);
}

// Only -1 and 0 are accepted; 1, "True" or any other value gives the fallback. This differs from
// DecodeIniOption, which reads "True".
std::int16_t ReadIniBool(SettingsFile& file, std::string_view section, std::string_view key, std::int16_t fallback) {
    return ReadIniInt(file, section, key, fallback, -1, 0);
}

float ReadIniReal(SettingsFile& file, std::string_view section, std::string_view key, float missing, float bad) {
    const std::optional<std::string> raw = file.ReadRaw(section, key, 99);
    return DecodeIniReal(raw ? std::optional<std::string_view>(*raw) : std::nullopt, missing, bad);
}

// A present but empty value stays empty; only an absent key takes the fallback, which is cut to
// maxChars characters as well.
std::string ReadIniText(SettingsFile& file, std::string_view section, std::string_view key, std::string_view fallback,
                        std::size_t maxChars) {
    std::optional<std::string> value = file.ReadRaw(section, key, maxChars);
    return value ? *value : CutToCharacters(fallback, maxChars);
}

bool ReadIniOption(SettingsFile& file, std::string_view section, std::string_view key, bool fallback) {
    const std::optional<std::string> raw = file.ReadRaw(section, key, kIniRawReadChars);
    return DecodeIniOption(raw ? std::optional<std::string_view>(*raw) : std::nullopt, fallback);
}

std::uint32_t ReadIniColour(SettingsFile& file, std::string_view section, std::string_view key) {
    const std::optional<std::string> raw = file.ReadRaw(section, key, 14);
    return DecodeIniColour(raw ? std::optional<std::string_view>(*raw) : std::nullopt);
}

bool WriteIniText(SettingsFile& file, std::string_view section, std::string_view key, std::string_view value) {
    return file.WriteRaw(section, key, value);
}

bool WriteIniInt(SettingsFile& file, std::string_view section, std::string_view key, int value) {
    return WriteIniText(file, section, key, IniIntText(value));
}

bool WriteIniReal(SettingsFile& file, std::string_view section, std::string_view key, float value) {
    return WriteIniText(file, section, key, IniRealText(value));
}

bool WriteIniOption(SettingsFile& file, std::string_view section, std::string_view key, bool value) {
    return WriteIniText(file, section, key, IniOptionText(value));
}

bool WriteIniColour(SettingsFile& file, std::string_view section, std::string_view key, std::uint32_t colour) {
    return WriteIniText(file, section, key, ColourName(colour));
}

// The first entry whose value matches gives the name. A colour with no entry is written as
// "DEFAULT", which ColourFromName reads back as cyan.
std::string ColourName(std::uint32_t colour) {
    for (const NamedColour& c : kColours) {
        if (c.colour == colour) {
            return c.name;
        }
    }
    return "DEFAULT";
}

// Matching is exact and case-sensitive, so "red" or "Red" gives cyan.
std::uint32_t ColourFromName(std::string_view name) {
    for (const NamedColour& c : kColours) {
        if (name == c.name) {
            return c.colour;
        }
    }
    return kColourCyan;
}

namespace {

// UTF-8 characters of a text: the bytes that start one.
std::size_t CharacterCount(std::string_view text) {
    // Bytes of the form 10xxxxxx add nothing to the count. For example, "é" (C3 A9) counts as one
    // character.
    std::size_t count = 0;
    for (const char c : text) {
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return count;
}

} // namespace

// Checks run in a fixed order and the first failing one gives the reason text. nullopt means the
// name is accepted.
std::optional<std::string> SettingsFileNameProblem(std::string_view name) {
    if (name.empty()) {
        return "it is empty";
    }
    if (CharacterCount(name) > kMaxIniFileNameChars) {
        return "it is longer than " + std::to_string(kMaxIniFileNameChars) + " characters";
    }
    // The leading '/' is tested before any '/', so an absolute path gets its own reason.
    if (name.front() == '/') {
        return "it is an absolute path";
    }
    if (name.find('/') != std::string_view::npos) {
        return "it has a folder part";
    }
    if (name == "." || name == "..") {
        return "it names a folder";
    }
    // A symbolic link of that name must lead to a file of the configuration
    // folder, through every link of its chain, one that leads to no file
    // yet too (a write would create the file it names).
    const fs::path dir = zp::UserConfigDirectory();
    // The name is always taken as a file of the user's configuration folder.
    const fs::path path = dir / fs::path(std::string(name));
    std::error_code ec;
    // symlink_status does not follow the link. A name that does not exist yet, or whose status
    // cannot be read, is not a link and passes.
    if (fs::is_symlink(fs::symlink_status(path, ec))) {
        fs::path end;
        if (int error = 0; !zp::FollowLinkChain(path, end, &error)) {
            return "it is a symbolic link that cannot be followed (" + zp::FileErrorText(error) + ")";
        }
        // weakly_canonical accepts a tail that does not exist yet. Both the target and the folder
        // are resolved the same way, so links in the folder's own path do not make them differ.
        // Because the parent must equal the folder, a link into a subfolder is refused too.
        const fs::path target = fs::weakly_canonical(end, ec);
        const fs::path home = fs::weakly_canonical(dir, ec);
        if (ec || target.parent_path() != home) {
            return "it is a symbolic link out of the configuration folder";
        }
    }
    return std::nullopt;
}

namespace {

// Looks at a settings file as the start-up finds it and adds to `told` what
// the user must hear about it; false when the file cannot be used.
bool CheckSettingsFile(const std::string& name, std::vector<std::string>& told) {
    const zp::ProfileFileReport report = zp::CheckProfileFile(name, true);
    switch (report.state) {
    case zp::ProfileFileState::Missing:
    case zp::ProfileFileState::Ok:
        // A missing file is usable: the first write creates it.
        return true;
    case zp::ProfileFileState::Unreadable:
        told.push_back("The settings file " + name + " cannot be read (" + report.reason +
                       "). Zembra starts with factory settings and cannot keep changes in it.");
        return false;
    // A file that could not be read is usable only when it was kept under another name (keptAs not
    // empty). Otherwise writing there would lose it.
    case zp::ProfileFileState::Binary:
        if (!report.keptAs.empty()) {
            told.push_back("The settings file " + name + " could not be read (" + report.reason + "). It is kept as " +
                           report.keptAs.filename().string() + " and Zembra starts with factory settings.");
            return true;
        }
        told.push_back("The settings file " + name + " could not be read (" + report.reason +
                       ") and no copy of it could be kept. Zembra starts with factory settings.");
        return false;
    case zp::ProfileFileState::BrokenLink:
        // The link stays for the user to mend; nothing is written in its place.
        told.push_back("The settings file " + name + " cannot be used: " + report.reason +
                       ". Zembra starts with factory settings and cannot keep changes in it.");
        return false;
    }
    // States not listed above count as usable.
    return true;
}

// Messages are separated by a blank line; an empty list gives an empty text.
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += text.empty() ? "" : "\n\n";
        text += line;
    }
    return text;
}

} // namespace

// The steps are: remove leftover temporaries, check the default file, read Ini_FileName from it
// and vet that name, then check the chosen file. Writing Ini_FileName into the chosen file itself
// proves it writable; any failure leaves `file` on the default. The result is the joined messages
// for the user, empty when there is nothing to tell.
std::string InitIniFileName(SettingsFile& file) {
    std::vector<std::string> told;
    // Temporary files that a writer killed mid-write left beside the file.
    zp::RemoveAbandonedProfileTemporaries(kDefaultIniFileName);
    const bool defaultUsable = CheckSettingsFile(kDefaultIniFileName, told);

    // Read one character more than a name may have, to tell a long name
    // from one cut to the limit.
    const std::string read = zp::GetProfileString(kSystemSetupSection, "Ini_FileName", kDefaultIniFileName,
                                                  kMaxIniFileNameChars + 2, kDefaultIniFileName);
    std::string name = kDefaultIniFileName;
    // A missing key also yields the default name, through the fallback of the read.
    if (read != kDefaultIniFileName) {
        if (const std::optional<std::string> why = SettingsFileNameProblem(read)) {
            // Nothing is written anywhere, the key included: the user's text stays for them to mend.
            told.push_back("The settings file name \"" + read + "\" given by Ini_FileName in " + kDefaultIniFileName +
                           " is refused: " + *why + ". The settings stay in " + kDefaultIniFileName + ".");
            file.SetName(kDefaultIniFileName);
            file.SetUnwritableTold(!defaultUsable);
            return Joined(told);
        }
        name = read;
    }
    bool usable = defaultUsable;
    // The default file was checked above and is not checked twice.
    if (name != kDefaultIniFileName) {
        zp::RemoveAbandonedProfileTemporaries(name);
        usable = CheckSettingsFile(name, told);
    }
    // The last argument makes the write land in the chosen file itself. For example,
    // Ini_FileName=lab.ini in the default file writes Ini_FileName=lab.ini into lab.ini.
    if (usable && zp::WriteProfileString(kSystemSetupSection, "Ini_FileName", name, name)) {
        file.SetName(name);
        file.SetUnwritableTold(false);
        return Joined(told);
    }
    if (usable) {
        told.push_back("The settings file " + name + " cannot be written (" +
                       zp::FileErrorText(zp::LastProfileWriteError()) + ")." +
                       (name == kDefaultIniFileName
                            ? std::string(" Changed settings will not be kept.")
                            : std::string(" The settings stay in ") + kDefaultIniFileName + "."));
    } else if (name != kDefaultIniFileName) {
        told.back() += std::string(" The settings stay in ") + kDefaultIniFileName + ".";
    }
    file.SetName(kDefaultIniFileName);
    // The user counts as told only when the failing or unusable file is the default itself. A
    // failed other file leaves the default as writable as its check found it.
    file.SetUnwritableTold(name == kDefaultIniFileName || !defaultUsable);
    return Joined(told);
}

// Scope_Card defaults to 1, and a value outside the scope number range also gives 1.
std::int16_t ReadScopeCard(SettingsFile& file) {
    return ReadIniInt(file, kSystemSetupSection, "Scope_Card", 1, kMinScopeNumber, kMaxScopeNumber);
}

bool WriteScopeCard(SettingsFile& file, int scope) {
    return WriteIniInt(file, kSystemSetupSection, "Scope_Card", scope);
}

std::string ReadScopeName(SettingsFile& file, int scope) {
    return ReadIniText(file, kSystemSetupSection, "Name_of_Scope" + Decimal(scope), "Unnamed", 14);
}

bool WriteScopeName(SettingsFile& file, int scope, std::string_view name) {
    return WriteIniText(file, kSystemSetupSection, "Name_of_Scope" + Decimal(scope), name);
}

std::string ReadSetupName(SettingsFile& file, int scope, int setup) {
    return ReadIniText(file, SetupSectionName(scope, setup), "Setup_Name", "Unnamed", 127);
}

std::int16_t ReadSaveSetupOnExit(SettingsFile& file) {
    // The value goes through ReadIniBool, so only -1 and 0 are read; anything else gives kTrue.
    return ReadIniBool(file, kSystemSetupSection, "Save_Setup_On_Exit", kTrue);
}

bool WriteSaveSetupOnExit(SettingsFile& file, bool save) {
    return WriteIniInt(file, kSystemSetupSection, "Save_Setup_On_Exit", save ? kTrue : kFalse);
}

// Memory is updated before the write, so a failed write still leaves the new value in effect. The
// key carries the scope number: for scope 2, Lock_Base_Address2.
bool SaveLockBaseAddress(Instrument& instrument, int value) {
    instrument.gLockBaseAddress = static_cast<std::int16_t>(value);
    return WriteIniInt(instrument.IniFile, kSystemSetupSection, "Lock_Base_Address" + Decimal(instrument.gScopeNumber),
                       instrument.gLockBaseAddress);
}

// Nested snapshots share one image, and only the one that found depth 0 drops it. The image itself
// is loaded on first use, not here.
SettingsSnapshot::SettingsSnapshot(SettingsFile& file) : m_file(file), m_outermost(file.m_snapshotDepth == 0) {
    ++m_file.m_snapshotDepth;
}

// Which snapshot is outermost is fixed at construction, so snapshots must end in the reverse order
// they began, as scoped objects do.
SettingsSnapshot::~SettingsSnapshot() {
    --m_file.m_snapshotDepth;
    if (m_outermost) {
        m_file.m_copy.reset();
    }
}

// This is a prefix test: "Unnamed 2" counts as unnamed, and a shorter text compares its whole
// self, since substr stops at the end.
bool IsUnnamed(std::string_view name) { return name.substr(0, 7) == "Unnamed"; }

} // namespace zembra::core
