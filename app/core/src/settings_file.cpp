// Value encodings of the settings file and the program-wide keys of System_Setup.
#include "zembra/core/settings_file.h"

#include <array>
#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <unordered_map>

#include "zembra/core/instrument.h"
#include "zembra/core/settings.h"
#include "zembra/platform/profile.h"
#include "zembra/platform/runtime.h"

namespace zembra::core {

namespace zp = zembra::platform;
namespace rt = zembra::platform::runtime;

namespace {

// A default that no stored value can equal (values never hold a NUL), so a
// missing key can be told from an empty value.
constexpr std::string_view kMissing{"\0<missing>", 10};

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

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// One pair of enclosing double quotes removed.
std::string_view Unquote(std::string_view value)
{
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

std::string Lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// At most maxChars characters; a well-formed UTF-8 sequence counts as one
// character and is never split, any other byte counts as one.
std::string CutToCharacters(std::string_view text, std::size_t maxChars)
{
    std::size_t pos = 0;
    for (std::size_t chars = 0; chars < maxChars && pos < text.size(); ++chars) {
        const auto lead = static_cast<unsigned char>(text[pos]);
        std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4                             ? 4
                                                                                        : 1;
        if (pos + length > text.size()) {
            length = 1;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[pos + k]) & 0xC0) != 0x80) {
                length = 1;
                break;
            }
        }
        pos += length;
    }
    return std::string(text.substr(0, pos));
}

} // namespace

namespace detail {

// One copy of the settings file with the keys of its sections looked up by
// name; a section is indexed the first time it is asked for. The file's
// rules: a section line starts with '[' (after blanks), its name runs to ']'
// or the end of the line; a key line holds '='; names match without regard
// to ASCII case and surrounding blanks; the first section of a name and the
// first key of a name win; a value loses its blanks and one pair of quotes.
class FileCopy {
public:
    explicit FileCopy(const std::filesystem::path& file)
    {
        std::ifstream in(zp::ResolveProfilePath(file), std::ios::binary);
        if (in) {
            std::ostringstream bytes;
            bytes << in.rdbuf();
            m_bytes = bytes.str();
        }
        std::string_view text = m_bytes;
        if (text.substr(0, 3) == "\xEF\xBB\xBF") {
            text.remove_prefix(3);
        }
        // Where each section's lines start and end.
        const std::size_t offset = static_cast<std::size_t>(text.data() - m_bytes.data());
        Section* current = nullptr;
        std::size_t pos = 0;
        while (pos < text.size()) {
            std::size_t nl = text.find('\n', pos);
            if (nl == std::string_view::npos) {
                nl = text.size();
            }
            std::size_t first = pos;
            while (first < nl && IsBlank(text[first])) {
                ++first;
            }
            if (first < nl && text[first] == '[') {
                const std::size_t end = text[nl - 1] == '\r' ? nl - 1 : nl;
                const std::string_view trimmed = Trim(text.substr(first, end - first));
                if (current) {
                    current->end = offset + pos;
                    current = nullptr;
                }
                std::string_view name = trimmed.substr(1);
                name = name.substr(0, name.find(']'));
                const std::size_t body = offset + std::min(nl + 1, text.size());
                auto [it, inserted] = m_sections.try_emplace(Lower(Trim(name)), Section{body, body, {}, false});
                if (inserted) {
                    current = &it->second;
                }
            }
            pos = nl + 1;
        }
        if (current) {
            current->end = offset + text.size();
        }
    }

    std::optional<std::string> Find(std::string_view section, std::string_view key)
    {
        auto it = m_sections.find(Lower(Trim(section)));
        if (it == m_sections.end()) {
            return std::nullopt;
        }
        Section& s = it->second;
        if (!s.indexed) {
            Index(s);
        }
        auto k = s.keys.find(Lower(Trim(key)));
        if (k == s.keys.end()) {
            return std::nullopt;
        }
        return k->second;
    }

    // Records a value written to the file, so that later reads see it.
    void Set(std::string_view section, std::string_view key, std::string_view value)
    {
        auto [it, inserted] = m_sections.try_emplace(Lower(Trim(section)), Section{0, 0, {}, true});
        Section& s = it->second;
        if (!s.indexed) {
            Index(s);
        }
        s.keys[Lower(Trim(key))] = std::string(Unquote(Trim(value)));
    }

private:
    struct Section {
        std::size_t begin;
        std::size_t end;
        std::unordered_map<std::string, std::string> keys;
        bool indexed;
    };

    void Index(Section& s)
    {
        s.indexed = true;
        const std::string_view body = std::string_view(m_bytes).substr(s.begin, s.end - s.begin);
        std::size_t pos = 0;
        while (pos < body.size()) {
            std::size_t nl = body.find('\n', pos);
            if (nl == std::string_view::npos) {
                nl = body.size();
            }
            std::string_view line = body.substr(pos, nl - pos);
            if (!line.empty() && line.back() == '\r') {
                line.remove_suffix(1);
            }
            const std::string_view text = Trim(line);
            const std::size_t eq = text.find('=');
            if (!text.empty() && text.front() != ';' && eq != std::string_view::npos) {
                s.keys.emplace(Lower(Trim(text.substr(0, eq))), std::string(Unquote(Trim(text.substr(eq + 1)))));
            }
            pos = nl + 1;
        }
    }

    std::string m_bytes;
    std::unordered_map<std::string, Section> m_sections;
};

} // namespace detail

namespace {

// The leading decimal number of a text: optional blanks, optional '-', digits.
int LeadingInteger(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && text[i] == '-') {
        negative = true;
        ++i;
    }
    long long v = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        v = v * 10 + (text[i] - '0');
        if (v > std::numeric_limits<int>::max()) {
            v = static_cast<long long>(std::numeric_limits<int>::max()) + 1;
            break;
        }
        ++i;
    }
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

} // namespace

SettingsFile::SettingsFile(std::string name) : m_name(std::move(name)) {}

SettingsFile::~SettingsFile() = default;

void SettingsFile::SetName(std::string name)
{
    m_name = std::move(name);
    m_copy.reset();
}

detail::FileCopy* SettingsFile::Copy()
{
    if (m_snapshotDepth == 0) {
        return nullptr;
    }
    if (!m_copy) {
        m_copy = std::make_unique<detail::FileCopy>(m_name);
    }
    return m_copy.get();
}

std::optional<std::string> SettingsFile::ReadRaw(std::string_view section, std::string_view key,
                                                 std::size_t maxChars)
{
    if (detail::FileCopy* copy = Copy()) {
        std::optional<std::string> value = copy->Find(section, key);
        if (value && value->size() > maxChars) {
            value = CutToCharacters(*value, maxChars);
        }
        return value;
    }
    std::string value = zp::GetProfileString(section, key, kMissing, 1024, m_name);
    if (value == kMissing) {
        return std::nullopt;
    }
    if (value.size() > maxChars) {
        value = zp::GetProfileString(section, key, "", maxChars + 1, m_name);
    }
    return value;
}

bool SettingsFile::WriteRaw(std::string_view section, std::string_view key, std::string_view value)
{
    detail::FileCopy* copy = Copy();
    if (copy) {
        // Inside a snapshot a key that already holds the value is left as it is.
        const std::optional<std::string> present = copy->Find(section, key);
        if (present && *present == value) {
            return true;
        }
    }
    const bool ok = zp::WriteProfileString(section, key, value, m_name);
    if (copy) {
        if (ok) {
            copy->Set(section, key, value);
        } else {
            m_copy.reset();
        }
    }
    return ok;
}

std::string SetupSectionName(int scope, int setup)
{
    if (setup <= 0) {
        return "Default_Setup_of_Scope" + Decimal(scope);
    }
    return "User_Defined_Setup" + Decimal(setup) + "_of_Scope" + Decimal(scope);
}

std::optional<int> ReadIniInteger(SettingsFile& file, std::string_view section, std::string_view key)
{
    const std::optional<std::string> raw = file.ReadRaw(section, key, 1023);
    if (!raw) {
        return std::nullopt;
    }
    return LeadingInteger(*raw);
}

std::int16_t ReadIniInt(SettingsFile& file, std::string_view section, std::string_view key, std::int16_t fallback,
                        int minValue, int maxValue)
{
    const std::optional<int> v = ReadIniInteger(file, section, key);
    if (!v || *v < minValue || *v > maxValue) {
        return fallback;
    }
    return static_cast<std::int16_t>(*v);
}

std::int16_t ReadIniBool(SettingsFile& file, std::string_view section, std::string_view key, std::int16_t fallback)
{
    return ReadIniInt(file, section, key, fallback, -1, 0);
}

float ReadIniReal(SettingsFile& file, std::string_view section, std::string_view key, float missing, float bad)
{
    const std::optional<std::string> raw = file.ReadRaw(section, key, 99);
    if (!raw) {
        return missing;
    }
    double v = 0;
    if (!rt::TryParseNumber(*raw, v) || !std::isfinite(v) ||
        std::fabs(v) > static_cast<double>(std::numeric_limits<float>::max())) {
        return bad;
    }
    return static_cast<float>(v);
}

std::string ReadIniText(SettingsFile& file, std::string_view section, std::string_view key, std::string_view fallback,
                        std::size_t maxChars)
{
    std::optional<std::string> value = file.ReadRaw(section, key, maxChars);
    return value ? *value : CutToCharacters(fallback, maxChars);
}

bool ReadIniOption(SettingsFile& file, std::string_view section, std::string_view key, bool fallback)
{
    const std::optional<std::string> raw = file.ReadRaw(section, key, 1023);
    if (!raw) {
        return fallback;
    }
    if (*raw == "True") {
        return true;
    }
    // The integer -1 also turns the option on; "-1x" is not an integer.
    return *raw == "-1";
}

std::uint32_t ReadIniColour(SettingsFile& file, std::string_view section, std::string_view key)
{
    return ColourFromName(ReadIniText(file, section, key, "DEFAULT", 14));
}

bool WriteIniText(SettingsFile& file, std::string_view section, std::string_view key, std::string_view value)
{
    return file.WriteRaw(section, key, value);
}

bool WriteIniInt(SettingsFile& file, std::string_view section, std::string_view key, int value)
{
    return WriteIniText(file, section, key, Decimal(value));
}

bool WriteIniReal(SettingsFile& file, std::string_view section, std::string_view key, float value)
{
    return WriteIniText(file, section, key, rt::CStrSingle(value));
}

bool WriteIniOption(SettingsFile& file, std::string_view section, std::string_view key, bool value)
{
    return WriteIniText(file, section, key, value ? "True" : "False");
}

bool WriteIniColour(SettingsFile& file, std::string_view section, std::string_view key, std::uint32_t colour)
{
    return WriteIniText(file, section, key, ColourName(colour));
}

std::string ColourName(std::uint32_t colour)
{
    for (const NamedColour& c : kColours) {
        if (c.colour == colour) {
            return c.name;
        }
    }
    return "DEFAULT";
}

std::uint32_t ColourFromName(std::string_view name)
{
    for (const NamedColour& c : kColours) {
        if (name == c.name) {
            return c.colour;
        }
    }
    return kColourCyan;
}

void InitIniFileName(SettingsFile& file)
{
    const std::string name = zp::GetProfileString(kSystemSetupSection, "Ini_FileName",
                                                  kDefaultIniFileName, 128, kDefaultIniFileName);
    if (!name.empty() && zp::WriteProfileString(kSystemSetupSection, "Ini_FileName", name, name)) {
        file.SetName(name);
    } else {
        file.SetName(kDefaultIniFileName);
    }
}

std::int16_t ReadScopeCard(SettingsFile& file)
{
    return ReadIniInt(file, kSystemSetupSection, "Scope_Card", 1, kMinScopeNumber, kMaxScopeNumber);
}

void WriteScopeCard(SettingsFile& file, int scope) { WriteIniInt(file, kSystemSetupSection, "Scope_Card", scope); }

std::string ReadScopeName(SettingsFile& file, int scope)
{
    return ReadIniText(file, kSystemSetupSection, "Name_of_Scope" + Decimal(scope), "Unnamed", 14);
}

void WriteScopeName(SettingsFile& file, int scope, std::string_view name)
{
    WriteIniText(file, kSystemSetupSection, "Name_of_Scope" + Decimal(scope), name);
}

std::string ReadSetupName(SettingsFile& file, int scope, int setup)
{
    return ReadIniText(file, SetupSectionName(scope, setup), "Setup_Name", "Unnamed", 127);
}

std::int16_t ReadSaveSetupOnExit(SettingsFile& file)
{
    return ReadIniBool(file, kSystemSetupSection, "Save_Setup_On_Exit", kTrue);
}

void WriteSaveSetupOnExit(SettingsFile& file, bool save)
{
    WriteIniInt(file, kSystemSetupSection, "Save_Setup_On_Exit", save ? kTrue : kFalse);
}

void SaveLockBaseAddress(Instrument& instrument, int value)
{
    instrument.gLockBaseAddress = static_cast<std::int16_t>(value);
    WriteIniInt(instrument.IniFile, kSystemSetupSection, "Lock_Base_Address" + Decimal(instrument.gScopeNumber),
                instrument.gLockBaseAddress);
}

SettingsSnapshot::SettingsSnapshot(SettingsFile& file) : m_file(file), m_outermost(file.m_snapshotDepth == 0)
{
    ++m_file.m_snapshotDepth;
}

SettingsSnapshot::~SettingsSnapshot()
{
    --m_file.m_snapshotDepth;
    if (m_outermost) {
        m_file.m_copy.reset();
    }
}

bool IsUnnamed(std::string_view name) { return name.substr(0, 7) == "Unnamed"; }

} // namespace zembra::core
