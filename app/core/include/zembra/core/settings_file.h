// The settings file (by default "Zembra2.ini"): section names, value
// encodings (integer, Boolean, real, colour, option, text), the colour names,
// and the program-wide keys of section System_Setup. Every read and write
// goes to the file a SettingsFile names (the instrument's IniFile), one key
// at a time through the host layer's profile functions; a missing file,
// section or key gives the reader's default and is never an error. Window
// thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "zembra/core/settings.h"

namespace zembra::platform {
class ProfileImage;
class ProfileKeys;
} // namespace zembra::platform

namespace zembra::core {

// The settings file of an instrument: its name (a bare name lives in the
// user's configuration directory) and, while a SettingsSnapshot is open on
// it, the one copy its reads are answered from. Owned by the Instrument
// (its IniFile); not copyable.
class SettingsFile {
public:
    explicit SettingsFile(std::string name = kDefaultIniFileName);
    ~SettingsFile();
    SettingsFile(const SettingsFile&) = delete;
    SettingsFile& operator=(const SettingsFile&) = delete;

    const std::string& Name() const { return m_name; }
    // The name as the profile functions take it, made once.
    const std::filesystem::path& Path() const { return m_path; }
    // Names another file; a snapshot copy of the old one is dropped.
    void SetName(std::string name);
    // Whether the start-up found that this file cannot keep changes and told
    // the user so (InitIniFileName): a failed save need not be told again.
    bool UnwritableTold() const { return m_unwritableTold; }
    void SetUnwritableTold(bool told) { m_unwritableTold = told; }

    // The raw value of a key (at most maxChars characters), nullopt when the
    // key is missing; and the write of a raw value. The encodings below are
    // built on these two.
    std::optional<std::string> ReadRaw(std::string_view section, std::string_view key, std::size_t maxChars);
    bool WriteRaw(std::string_view section, std::string_view key, std::string_view value);

    // The same for keys first .. first + n - 1 of `keys`, all of one section
    // (n = values.size()). ReadRawKeys gives each value uncut, nullopt when
    // missing: inside a snapshot a view into its copy (valid until the next
    // write to this file or the snapshot's end), else read as ReadRaw reads
    // it into held[i] (held as long as values). WriteRawKeys writes the
    // values, each as WriteRaw would, the result being whether the file took
    // them all; outside a snapshot with one change of the file (or of its
    // open batch).
    void ReadRawKeys(std::string_view section, const platform::ProfileKeys& keys, std::size_t first,
                     std::span<std::optional<std::string_view>> values, std::span<std::optional<std::string>> held);
    bool WriteRawKeys(std::string_view section, const platform::ProfileKeys& keys, std::size_t first,
                      std::span<const std::string_view> values);

private:
    friend class SettingsSnapshot;
    platform::ProfileImage* Copy();

    std::string m_name;
    std::filesystem::path m_path; // m_name
    int m_snapshotDepth = 0;
    bool m_unwritableTold = false;
    std::unique_ptr<platform::ProfileImage> m_copy;
};

class Instrument;

inline constexpr const char* kSystemSetupSection = "System_Setup";

// Section of setup `setup` of instrument `scope`: Default_Setup_of_Scope<N>
// for setup 0 (and below), User_Defined_Setup<M>_of_Scope<N> otherwise.
std::string SetupSectionName(int scope, int setup);

// --- Encodings. `section` and `key` are used as given (blanks included). ---

// The longest value any reader below takes, in characters (the integer's).
inline constexpr std::size_t kIniRawReadChars = 1023;

// The readers' rules for a value already read (nullopt: the key is missing),
// for a reader of many keys at once: each makes the cut its reader makes.
std::optional<int> DecodeIniInteger(std::optional<std::string_view> raw);
std::int16_t DecodeIniInt(std::optional<std::string_view> raw, std::int16_t fallback, int minValue = INT16_MIN,
                          int maxValue = INT16_MAX);
float DecodeIniReal(std::optional<std::string_view> raw, float missing, float bad);
bool DecodeIniOption(std::optional<std::string_view> raw, bool fallback);
std::uint32_t DecodeIniColour(std::optional<std::string_view> raw);
// The texts the writers write.
std::string IniIntText(int value);
std::string IniRealText(float value);
inline std::string_view IniOptionText(bool value) { return value ? "True" : "False"; }

// Integer: the leading decimal number of the value (0 when it has none);
// nullopt when the key is missing. The result is not range-checked.
std::optional<int> ReadIniInteger(SettingsFile& file, std::string_view section, std::string_view key);
// As ReadIniInteger; `fallback` when missing, and when the value lies outside
// minValue..maxValue (a damaged file must not bring in an out-of-range value).
std::int16_t ReadIniInt(SettingsFile& file, std::string_view section, std::string_view key, std::int16_t fallback,
                        int minValue = INT16_MIN, int maxValue = INT16_MAX);
// Boolean: -1 or 0; any other value, and a missing key, give `fallback`.
std::int16_t ReadIniBool(SettingsFile& file, std::string_view section, std::string_view key, std::int16_t fallback);

// Real: the locale's number parsing of the trimmed text (at most 99
// characters), rounded to single precision. Missing key: `missing`. A value
// that is not a finite single-precision number: `bad`.
float ReadIniReal(SettingsFile& file, std::string_view section, std::string_view key, float missing, float bad);

// Text: at most maxChars characters; `fallback` when missing.
std::string ReadIniText(SettingsFile& file, std::string_view section, std::string_view key, std::string_view fallback,
                        std::size_t maxChars);

// Option: "True" or the integer -1 give true, anything else false; missing
// gives `fallback`.
bool ReadIniOption(SettingsFile& file, std::string_view section, std::string_view key, bool fallback);

// Colour: by exact, case-sensitive name (at most 14 characters read); an
// unknown name and a missing key give cyan.
std::uint32_t ReadIniColour(SettingsFile& file, std::string_view section, std::string_view key);

// Writers; each returns whether the file took the value, or holds it
// already (also a value no write can store, read from the file).
bool WriteIniText(SettingsFile& file, std::string_view section, std::string_view key, std::string_view value);
bool WriteIniInt(SettingsFile& file, std::string_view section, std::string_view key, int value);
// Written as the locale's number text of the single-precision value (up to
// seven significant digits).
bool WriteIniReal(SettingsFile& file, std::string_view section, std::string_view key, float value);
bool WriteIniOption(SettingsFile& file, std::string_view section, std::string_view key, bool value);
bool WriteIniColour(SettingsFile& file, std::string_view section, std::string_view key, std::uint32_t colour);

// Name of one of the eight trace colours, or "DEFAULT" for any other colour.
std::string ColourName(std::uint32_t colour);
// Colour of an exact, case-sensitive colour name; cyan for any other text.
std::uint32_t ColourFromName(std::string_view name);

// --- Program-wide keys of System_Setup. ---

// The longest settings file name Ini_FileName may give, in characters.
inline constexpr std::size_t kMaxIniFileNameChars = 127;

// Why `name` cannot name the settings file, nullopt when it can. A settings
// file is a plain file of the user's configuration folder: the name has no
// folder part ("sub/x.ini", "../x", an absolute path), is not "." or "..",
// has 1 to kMaxIniFileNameChars characters, and when the folder holds a
// symbolic link of that name, the link (through every link of its chain)
// leads to a file of the folder itself, or to a name of the folder where
// such a file can be made.
std::optional<std::string> SettingsFileNameProblem(std::string_view name);

// Names `file` after the key Ini_FileName of "Zembra2.ini" (default
// "Zembra2.ini") and writes that name back into the file it names; when the
// name is refused (SettingsFileNameProblem), or that file cannot be read or
// written, the settings file is "Zembra2.ini". First removes the temporary
// files that writers killed mid-write left beside the settings files, and
// sets aside a settings file that holds binary data (as "<name>.bad", see
// platform::CheckProfileFile), so that it is never overwritten. A settings
// file that is a symbolic link is written through the link, one that leads
// to no file yet by creating the file it names; a link whose file's folder
// is not there is left as it is and told. Returns what
// the user must be told, once, at start-up: a refused name, a settings file
// that cannot be read or written, one set aside; empty when all is well.
std::string InitIniFileName(SettingsFile& file);

// The instrument last used (Scope_Card), 1..8; a missing key and any value
// outside 1..8 give 1.
std::int16_t ReadScopeCard(SettingsFile& file);
// The writers of program-wide keys return whether the file took the value.
bool WriteScopeCard(SettingsFile& file, int scope);

// Name_of_Scope<N>, at most 14 characters, "Unnamed" when missing.
std::string ReadScopeName(SettingsFile& file, int scope);
bool WriteScopeName(SettingsFile& file, int scope, std::string_view name);

// Setup_Name of setup `setup` of instrument `scope` (setup <= 0: the default
// setup), at most 127 characters, "Unnamed" when missing.
std::string ReadSetupName(SettingsFile& file, int scope, int setup);

// Save_Setup_On_Exit: -1 or 0, default -1.
std::int16_t ReadSaveSetupOnExit(SettingsFile& file);
bool WriteSaveSetupOnExit(SettingsFile& file, bool save);

// Sets the instrument's gLockBaseAddress and writes
// Lock_Base_Address<gScopeNumber> into its settings file; whether the file
// took it.
bool SaveLockBaseAddress(Instrument& instrument, int value);

// While one lives, every read of `file` through the functions of this
// header is answered from one copy of the file, taken at the first read or
// write: a setup load reads about a hundred and thirty keys from a file that
// may hold eight instruments of eleven setups. The copy is read by the host
// layer's profile rules (platform::ProfileImage), so it gives what a direct
// read gives. A write through this header goes to the file and, when the
// file took it, into the copy, so later reads see it; a key that already
// holds exactly the value written is not written again. When a profile
// batch is open for the file as the copy is taken, the copy is the batch's,
// pending writes included. (A setup save needs none: it only writes, into
// its batch's copy.) Snapshots nest (an inner one shares the outer copy).
// Window thread only.
class SettingsSnapshot {
public:
    explicit SettingsSnapshot(SettingsFile& file);
    ~SettingsSnapshot();
    SettingsSnapshot(const SettingsSnapshot&) = delete;
    SettingsSnapshot& operator=(const SettingsSnapshot&) = delete;

private:
    SettingsFile& m_file;
    bool m_outermost = false;
};

// True for a name that marks a free instrument number or setup slot.
bool IsUnnamed(std::string_view name);

} // namespace zembra::core
