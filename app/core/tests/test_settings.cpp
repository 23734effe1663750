// Tests of the settings model (factory values, ranges) and of the settings
// file's value encodings and program-wide keys.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "recorders.h"
#include "zembra/core/acquisition.h"
#include "zembra/core/instrument.h"
#include "zembra/core/settings.h"
#include "zembra/core/settings_file.h"
#include "zembra/platform/profile.h"
#include "zembra/testsupport/decimal_separator.h"
#include "zembra/testsupport/no_permission_override.h"
#include "zembra/testsupport/temp_home.h"

namespace zc = zembra::core;
namespace zp = zembra::platform;
namespace ts = zembra::testsupport;
namespace fs = std::filesystem;

namespace {

// Fixture for file-backed cases: each case gets its own temporary home and a fresh instrument, and
// SetUp forces '.' as the decimal separator so real values are written as "0.75" rather than in
// the host's locale form; TearDown passes 0 after every case, including RealEncoding, which
// switches to ',' partway through.
class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override { zembra::testsupport::ForceDecimalSeparator('.'); }
    void TearDown() override { zembra::testsupport::ForceDecimalSeparator(0); }

    // Reads the default settings file from the temporary home's config folder as raw text, so
    // tests can look for exact "Key=value\n" lines the writers produced.
    std::string FileText() const { return ts::ReadFile(home.zembraConfig() / "Zembra2.ini"); }
    // Writes raw text under section "S" of whichever file inst.IniFile currently names, bypassing
    // the typed writers so the readers can be fed values those writers never produce.
    void Put(const char* key, const char* value) const {
        ASSERT_TRUE(zp::WriteProfileString("S", key, value, inst.IniFile.Name()));
    }

    // The temporary home whose config folder holds Zembra2.ini and every other file a case
    // creates; the tree walks below start from its root.
    ts::TempHome home;
    zc::Instrument inst; // a fresh instrument for every case
};

} // namespace

// Channels are indexed 1 to 4 here, and each channel's PhysicalChannel is its index minus one, so
// channel 1 maps to physical 0 and channel 4 to physical 3.
TEST(SettingsModel, FactoryValues) {
    const zc::ScopeSettings s = zc::FactorySettings();
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        const zc::ChannelSettings& c = s.Channel[n];
        EXPECT_EQ(c.Enabled, zc::kTrue);
        // 0xFFFF00 is the value the colour table below names CYAN, and the same value a bad or
        // missing colour key reads back as.
        EXPECT_EQ(c.Colour, 0xFFFF00u);
        EXPECT_EQ(c.VdivIndex, 7);
        EXPECT_EQ(c.Coupling, 2);
        EXPECT_EQ(c.PhysicalChannel, n - 1);
        EXPECT_EQ(c.OffsetOn, 0);
        EXPECT_EQ(c.OffsetValue, 0);
        EXPECT_EQ(c.UserGainOn, 0);
    }
    EXPECT_EQ(s.Timebase.TimeDivIndex, 9);
    EXPECT_EQ(s.Timebase.DualPosition, 50);
    EXPECT_EQ(s.Timebase.DualTimeDivIndex, 1);
    EXPECT_EQ(s.Timebase.UserTb, 0);
    EXPECT_EQ(s.Trigger.Type, 4);
    EXPECT_EQ(s.Trigger.Channel, 0);
    EXPECT_EQ(s.Trigger.Mode, 0);
    EXPECT_EQ(s.Trigger.State, -1);
    EXPECT_EQ(s.Display.nScreens, 1);
    EXPECT_EQ(s.Display.Frame, -1);
    EXPECT_EQ(s.Display.Axes, -1);
    EXPECT_EQ(s.Display.Grid, -1);
    EXPECT_EQ(s.Display.Lines, -1);
    EXPECT_EQ(s.Display.DualDisplay, 0);
    // Every cursor trace entry starts at 1, whatever the array's length.
    for (auto t : s.CursorTraces) {
        EXPECT_EQ(t, 1);
    }

    // ApplyFactorySettings must reset the whole structure: the comparison uses the struct's
    // equality, so a changed field that was never checked one by one, such as Trigger.Upper, would
    // still make it fail.
    zc::ScopeSettings changed = s;
    changed.Channel[3].VdivIndex = 2;
    changed.Trigger.Upper = 1.5F;
    zc::ApplyFactorySettings(changed);
    EXPECT_EQ(changed, s);
}

// Checks the factory values against the same limits that bound them elsewhere; IsValidScreenCount
// accepts the factory count of 1 but rejects 0 and 3.
TEST(SettingsModel, FactoryValuesLieInsideTheirRanges) {
    const zc::ScopeSettings s = zc::FactorySettings();
    for (int n = 1; n <= 4; ++n) {
        const zc::ChannelSettings& c = s.Channel[n];
        EXPECT_GE(c.VdivIndex, zc::kMinVdivIndex);
        EXPECT_LE(c.VdivIndex, zc::kMaxVdivIndex);
        EXPECT_LE(c.Coupling, zc::kMaxCoupling);
        EXPECT_LE(c.PhysicalChannel, zc::kMaxPhysicalChannel);
    }
    EXPECT_LE(s.Timebase.TimeDivIndex, zc::kMaxTimeDivIndex);
    EXPECT_LE(s.Timebase.DualTimeDivIndex, zc::kMaxDualTimeDivIndex);
    EXPECT_LE(s.Timebase.DualPosition, zc::kMaxDualPosition);
    EXPECT_LE(s.Trigger.Type, zc::kMaxTriggerType);
    EXPECT_TRUE(zc::IsValidScreenCount(s.Display.nScreens));
    EXPECT_FALSE(zc::IsValidScreenCount(0));
    EXPECT_FALSE(zc::IsValidScreenCount(3));
}

// Channel[n] reads Items[n - 1], so Items is zero-based behind a one-based view; trace numbers 5
// to 8 fold back onto channels 1 to 4, which is why Channel[5] sees what Channel[1] set.
TEST(SettingsModel, ChannelTableIsIndexedFromOneAndFoldsTraces) {
    // Value-initialised, so every field not set below is zero and cannot be confused with the
    // values 1 and 4 being traced.
    zc::ScopeSettings s{};
    s.Channel[1].VdivIndex = 1;
    s.Channel[4].VdivIndex = 4;
    EXPECT_EQ(s.Channel.Items[0].VdivIndex, 1);
    EXPECT_EQ(s.Channel.Items[3].VdivIndex, 4);
    EXPECT_EQ(s.Channel[5].VdivIndex, 1); // a zoom twin's trace number maps onto its channel
    EXPECT_EQ(s.Channel[8].VdivIndex, 4);
}

// The offset comes out as OffsetValue / 10 times the volts per division: -80 at 0.5 V/div gives
// -80 * 0.5 / 10 = -4.0, and 35 at 0.002 gives 0.007.
TEST(SettingsModel, ChannelOffsetVolts) {
    zc::ScopeSettings s = zc::FactorySettings();
    s.Channel[2].OffsetValue = -80;
    s.Channel[2].OffsetOn = zc::kFalse;
    EXPECT_FLOAT_EQ(zc::ChannelOffsetVoltsFor(s, 2, 0.5), -4.0F);
    // Turning OffsetOn on leaves the result unchanged, so the volts depend only on OffsetValue and
    // the volts per division.
    s.Channel[2].OffsetOn = zc::kTrue;
    EXPECT_FLOAT_EQ(zc::ChannelOffsetVoltsFor(s, 2, 0.5), -4.0F);
    s.Channel[3].OffsetValue = 35;
    EXPECT_FLOAT_EQ(zc::ChannelOffsetVoltsFor(s, 3, 0.002), 0.007F);
    EXPECT_EQ(zc::ChannelOffsetVoltsFor(s, 3, 0.0), 0.0F); // control gave no volts/div
}

// VdivIndex 4 picks the fifth entry of the fake control's volts-per-division list, 0.5, giving -80
// * 0.5 / 10 = -4.0, the same result as the direct form above.
TEST(SettingsModel, ChannelOffsetVoltsFromTheControl) {
    zc::Instrument inst;
    inst.gSettings = zc::FactorySettings();
    inst.gSettings.Channel[2].VdivIndex = 4;
    inst.gSettings.Channel[2].OffsetValue = -80;
    auto scope = std::make_shared<coretest::FakeScope>();
    scope->vdiv = {0.005F, 0.01F, 0.02F, 0.05F, 0.5F, 1.0F};
    inst.SetScopeControl(scope);
    EXPECT_FLOAT_EQ(zc::ChannelOffsetVolts(inst, 2), -4.0F);
    // Trace 6 folds to channel 2: (6 - 1) mod 4 + 1 = 2, so it reads channel 2's offset.
    EXPECT_FLOAT_EQ(zc::ChannelOffsetVolts(inst, 6), -4.0F); // channel (6 - 1) mod 4 + 1
    // When the fake reports an error for volts per division, the offset is 0 rather than a value
    // built from a bad factor.
    scope->vdivError = true;
    EXPECT_EQ(zc::ChannelOffsetVolts(inst, 2), 0.0F);
}

TEST(SettingsModel, TraceSlot) {
    // Each row is {trace, slot}: traces 1 to 4 give slots 0 to 3, zoom traces 5 to 8 fold onto
    // those same slots, and 0 gives -1, meaning no slot.
    const int cases[][2] = {{1, 0}, {4, 3}, {5, 0}, {8, 3}, {0, -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(zc::TraceSlot(c[0]), c[1]) << c[0];
    }
}

// Setup number 0 selects the default section; any positive number names a user-defined section,
// written without padding, so 10 gives "Setup10".
TEST_F(SettingsFileTest, SectionNames) {
    EXPECT_EQ(zc::SetupSectionName(1, 0), "Default_Setup_of_Scope1");
    EXPECT_EQ(zc::SetupSectionName(8, 0), "Default_Setup_of_Scope8");
    EXPECT_EQ(zc::SetupSectionName(1, 3), "User_Defined_Setup3_of_Scope1");
    EXPECT_EQ(zc::SetupSectionName(2, 10), "User_Defined_Setup10_of_Scope2");
}

// Colours are stored with red in the low byte and blue in the high byte: RED is 0x0000FF and BLUE
// is 0xFF0000. Each entry must survive both the name mapping and a write then read through the
// file.
TEST_F(SettingsFileTest, ColourNamesRoundTrip) {
    const struct {
        const char* name;
        std::uint32_t colour;
    } table[] = {{"BLACK", 0x000000}, {"RED", 0x0000FF},     {"GREEN", 0x00FF00}, {"YELLOW", 0x00FFFF},
                 {"BLUE", 0xFF0000},  {"MAGENTA", 0xFF00FF}, {"CYAN", 0xFFFF00},  {"WHITE", 0xFFFFFF}};
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zc::ColourName(c.colour), c.name);
        EXPECT_EQ(zc::ColourFromName(c.name), c.colour);
        ASSERT_TRUE(zc::WriteIniColour(inst.IniFile, "S", "C", c.colour));
        EXPECT_EQ(zc::ReadIniColour(inst.IniFile, "S", "C"), c.colour);
    }
    // A colour without a name is written as DEFAULT, which reads back as the factory CYAN,
    // 0xFFFF00, so the exact value 0x123456 is lost on the round trip.
    EXPECT_EQ(zc::ColourName(0x123456), "DEFAULT");
    ASSERT_TRUE(zc::WriteIniColour(inst.IniFile, "S", "C", 0x123456));
    EXPECT_EQ(zc::ReadIniColour(inst.IniFile, "S", "C"), 0xFFFF00u);
    // Names are matched exactly and case-sensitively: lower case, the DEFAULT word itself, an
    // empty value and a longer string that begins with a real name all give CYAN, as does a
    // missing key.
    for (const char* other : {"magenta", "DEFAULT", "", "MAGENTAMAGENTAX"}) {
        Put("C", other);
        EXPECT_EQ(zc::ReadIniColour(inst.IniFile, "S", "C"), 0xFFFF00u) << other;
    }
    EXPECT_EQ(zc::ReadIniColour(inst.IniFile, "S", "Missing"), 0xFFFF00u);
}

// Options are written as the words True and False, one key per line, in the order written.
TEST_F(SettingsFileTest, OptionEncoding) {
    ASSERT_TRUE(zc::WriteIniOption(inst.IniFile, "S", "On", true));
    ASSERT_TRUE(zc::WriteIniOption(inst.IniFile, "S", "Off", false));
    EXPECT_NE(FileText().find("On=True\nOff=False\n"), std::string::npos) << FileText();
    const struct {
        const char* value;
        bool on;
    } table[] = {{"True", true},  {"-1", true}, {"False", false}, {"0", false},
                 {"true", false}, {"1", false}, {"-1x", false},   {"", false}};
    for (const auto& c : table) {
        Put("O", c.value);
        // The fallback passed is the opposite of the expected answer, so each row shows the text
        // was parsed rather than defaulted: "True" and "-1" are on, and any other text present,
        // including "true", "1" and "", reads as off.
        EXPECT_EQ(zc::ReadIniOption(inst.IniFile, "S", "O", !c.on), c.on) << '"' << c.value << '"';
    }
    // Only a missing key returns the fallback.
    EXPECT_TRUE(zc::ReadIniOption(inst.IniFile, "S", "Missing", true));
    EXPECT_FALSE(zc::ReadIniOption(inst.IniFile, "S", "Missing", false));
}

// Integers are written in plain decimal, so -1 appears as "I=-1".
TEST_F(SettingsFileTest, IntegerEncoding) {
    ASSERT_TRUE(zc::WriteIniInt(inst.IniFile, "S", "I", -1));
    EXPECT_NE(FileText().find("I=-1\n"), std::string::npos);
    const struct {
        const char* value;
        int expected; // with fallback 99, range -100..100
    } table[] = {{"7", 7}, {"-7", -7},  {" 12abc", 12}, {"abc", 0},
                 {"", 0},  {"101", 99}, {"-101", 99},   {"99999999999", 99}};
    for (const auto& c : table) {
        Put("I", c.value);
        EXPECT_EQ(zc::ReadIniInt(inst.IniFile, "S", "I", 99, -100, 100), c.expected) << '"' << c.value << '"';
    }
    EXPECT_EQ(zc::ReadIniInt(inst.IniFile, "S", "Missing", 99), 99);
    // Even with no range given, 70000 does not fit in 16 bits and is treated as damaged, so the
    // fallback 5 is returned.
    Put("I", "70000"); // outside 16 bits: a damaged value
    EXPECT_EQ(zc::ReadIniInt(inst.IniFile, "S", "I", 5), 5);
    // ReadIniBool maps "1" to kTrue and "0" to kFalse, with kTrue passed as the fallback so that
    // the "0" row shows a parse.
    Put("B", "1");
    EXPECT_EQ(zc::ReadIniBool(inst.IniFile, "S", "B", zc::kTrue), zc::kTrue);
    Put("B", "0");
    EXPECT_EQ(zc::ReadIniBool(inst.IniFile, "S", "B", zc::kTrue), zc::kFalse);
}

// ReadIniReal takes two fallbacks: the first, 1, for a missing key, and the second, 2, for text
// that is present but unusable.
TEST_F(SettingsFileTest, RealEncoding) {
    ASSERT_TRUE(zc::WriteIniReal(inst.IniFile, "S", "R", 0.75F));
    EXPECT_NE(FileText().find("R=0.75\n"), std::string::npos) << FileText();
    EXPECT_EQ(zc::ReadIniReal(inst.IniFile, "S", "R", 1, 2), 0.75F);
    ASSERT_TRUE(zc::WriteIniReal(inst.IniFile, "S", "R", 1.0F / 3.0F));
    // Seven significant digits: the value comes back within one part in 10^7.
    EXPECT_NE(FileText().find("R=0.3333333\n"), std::string::npos) << FileText();
    EXPECT_NEAR(zc::ReadIniReal(inst.IniFile, "S", "R", 1, 2), 1.0F / 3.0F, 1e-7);
    // A tiny negative value written in exponent form comes back bit-for-bit equal.
    ASSERT_TRUE(zc::WriteIniReal(inst.IniFile, "S", "R", -2.5e-7F));
    EXPECT_EQ(zc::ReadIniReal(inst.IniFile, "S", "R", 1, 2), -2.5e-7F);
    // Text that is not a number, is empty, exceeds float range ("1e39") or has trailing junk
    // ("1.5x") all give the second fallback, 2. Unlike integers, trailing text is not ignored
    // here.
    for (const char* bad : {"abc", "", "1e39", "1.5x"}) {
        Put("R", bad);
        EXPECT_EQ(zc::ReadIniReal(inst.IniFile, "S", "R", 1, 2), 2.0F) << bad;
    }
    EXPECT_EQ(zc::ReadIniReal(inst.IniFile, "S", "Missing", 1, 2), 1.0F);

    // With ',' forced, the writer emits "0,75" and the reader accepts it back, so the file follows
    // the current decimal separator in both directions.
    zembra::testsupport::ForceDecimalSeparator(',');
    ASSERT_TRUE(zc::WriteIniReal(inst.IniFile, "S", "R", 0.75F));
    EXPECT_NE(FileText().find("R=0,75\n"), std::string::npos);
    EXPECT_EQ(zc::ReadIniReal(inst.IniFile, "S", "R", 1, 2), 0.75F);
}

// Before any file exists, the scope card reads as 1.
TEST_F(SettingsFileTest, ScopeCardIsOneToEight) {
    EXPECT_EQ(zc::ReadScopeCard(inst.IniFile), 1); // no file
    const struct {
        const char* value;
        int expected;
    } table[] = {{"5", 5}, {"8", 8}, {"1", 1}, {"0", 1}, {"-3", 1}, {"9", 1}, {"100", 1}, {"abc", 1}};
    for (const auto& c : table) {
        // The bare name "Zembra2.ini" is resolved into the temporary config folder, the same file
        // inst.IniFile names.
        ASSERT_TRUE(zp::WriteProfileString("System_Setup", "Scope_Card", c.value, "Zembra2.ini"));
        EXPECT_EQ(zc::ReadScopeCard(inst.IniFile), c.expected) << c.value;
    }
    zc::WriteScopeCard(inst.IniFile, 6);
    EXPECT_EQ(zc::ReadScopeCard(inst.IniFile), 6);
}

TEST_F(SettingsFileTest, SystemSetupKeys) {
    // A scope with no name key reads as "Unnamed".
    EXPECT_EQ(zc::ReadScopeName(inst.IniFile, 3), "Unnamed");
    zc::WriteScopeName(inst.IniFile, 3, "Bench scope number three");
    // The name is read back cut to its first 14 characters.
    EXPECT_EQ(zc::ReadScopeName(inst.IniFile, 3), "Bench scope nu"); // 14 characters read back
    // Save-setup-on-exit defaults to kTrue when the key is absent, and a write of false then true
    // reads back each time.
    EXPECT_EQ(zc::ReadSaveSetupOnExit(inst.IniFile), zc::kTrue);
    zc::WriteSaveSetupOnExit(inst.IniFile, false);
    EXPECT_EQ(zc::ReadSaveSetupOnExit(inst.IniFile), zc::kFalse);
    zc::WriteSaveSetupOnExit(inst.IniFile, true);
    EXPECT_EQ(zc::ReadSaveSetupOnExit(inst.IniFile), zc::kTrue);
    // A missing setup name also reads "Unnamed"; setup 0 and -1 both read the default section, so
    // a negative setup number reads as the default setup.
    EXPECT_EQ(zc::ReadSetupName(inst.IniFile, 2, 4), "Unnamed");
    ASSERT_TRUE(zp::WriteProfileString("Default_Setup_of_Scope2", "Setup_Name", "Default_Setup", "Zembra2.ini"));
    EXPECT_EQ(zc::ReadSetupName(inst.IniFile, 2, 0), "Default_Setup");
    EXPECT_EQ(zc::ReadSetupName(inst.IniFile, 2, -1), "Default_Setup");

    // The lock base address is kept both in the instrument and in the file, under a key that ends
    // with gScopeNumber, so scope 4 writes Lock_Base_Address4; 0x300 reads back as the integer
    // 768.
    inst.gScopeNumber = 4;
    zc::SaveLockBaseAddress(inst, 0x300);
    EXPECT_EQ(inst.gLockBaseAddress, 0x300);
    EXPECT_EQ(zp::GetProfileInt("System_Setup", "Lock_Base_Address4", -5, "Zembra2.ini"), 0x300);

    // IsUnnamed matches the exact "Unnamed" prefix with its case, so "Unnamed 3" counts and
    // "unnamed" does not.
    EXPECT_TRUE(zc::IsUnnamed("Unnamed"));
    EXPECT_TRUE(zc::IsUnnamed("Unnamed 3"));
    EXPECT_FALSE(zc::IsUnnamed("unnamed"));
    EXPECT_FALSE(zc::IsUnnamed("Bench"));
}

TEST_F(SettingsFileTest, IniFileNameFollowsItsOwnKey) {
    // InitIniFileName returns "" when there is nothing to tell the user. On a first start it
    // creates the default file holding only the Ini_FileName key, set to its own name.
    EXPECT_EQ(zc::InitIniFileName(inst.IniFile), ""); // first start: no file
    EXPECT_EQ(inst.IniFile.Name(), "Zembra2.ini");
    EXPECT_EQ(FileText(), "[System_Setup]\nIni_FileName=Zembra2.ini\n");

    const std::string other = "lab.ini";
    const auto otherPath = (home.zembraConfig() / other).string();
    // Once the default file's key names lab.ini, the next start switches to that file and writes
    // the same key into it, so the named file then points to itself.
    ASSERT_TRUE(zp::WriteProfileString("System_Setup", "Ini_FileName", other, "Zembra2.ini"));
    EXPECT_EQ(zc::InitIniFileName(inst.IniFile), "");
    EXPECT_EQ(inst.IniFile.Name(), other);
    EXPECT_EQ(zp::GetProfileString("System_Setup", "Ini_FileName", "", 200, other), other);

    // A later start finds the key as it would write it: the file is left
    // alone. A name file without the key gets it; a name that the file
    // functions cannot use, even holding the key, sends the program back
    // to the default.
    const auto inodeOf = [](const std::string& path) {
        // Returns the inode and the nanosecond part of the modification time, or {0, 0} if stat
        // fails; an unchanged pair shows the file was neither replaced nor rewritten.
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? std::pair{st.st_ino, st.st_mtim.tv_nsec} : std::pair{ino_t{0}, 0L};
    };
    const auto before = inodeOf(otherPath);
    zc::InitIniFileName(inst.IniFile);
    EXPECT_EQ(inst.IniFile.Name(), other);
    EXPECT_EQ(inodeOf(otherPath), before);
    // A named file that lacks the key gets it added after that file's own lines, under its
    // existing System_Setup section.
    ASSERT_TRUE(ts::WriteFile(otherPath, "[System_Setup]\nScope_Card=2\n"));
    zc::InitIniFileName(inst.IniFile);
    EXPECT_EQ(inst.IniFile.Name(), other);
    EXPECT_EQ(ts::ReadFile(otherPath), "[System_Setup]\nScope_Card=2\nIni_FileName=" + other + "\n");

    // A name the file functions cannot write (a folder of that name)
    // sends the program back to the default, and says so.
    ASSERT_TRUE(fs::create_directories(home.zembraConfig() / "blocked.ini"));
    // A folder with the name cannot be opened as a file, so the start returns a message and goes
    // back to Zembra2.ini.
    ASSERT_TRUE(zp::WriteProfileString("System_Setup", "Ini_FileName", "blocked.ini", "Zembra2.ini"));
    EXPECT_NE(zc::InitIniFileName(inst.IniFile), "");
    EXPECT_EQ(inst.IniFile.Name(), "Zembra2.ini");
}

namespace {

// Every entry under a folder: its kind and bytes (a link: where it points),
// to tell what a call changed on disk.
std::map<std::string, std::string> Tree(const fs::path& root) {
    // Keys are paths relative to root, so two trees taken at different times compare entry by
    // entry.
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const fs::path& p = entry.path();
        const std::string name = p.lexically_relative(root).string();
        // Checked before the other kinds, because is_directory and is_regular_file follow links
        // and would report a link's target instead of the link.
        if (entry.is_symlink()) {
            tree[name] = "link:" + fs::read_symlink(p).string();
        } else if (entry.is_directory()) {
            tree[name] = "folder";
        } else if (entry.is_regular_file()) {
            tree[name] = "file:" + ts::ReadFile(p);
        } else {
            tree[name] = "other"; // a FIFO: never opened here
        }
    }
    return tree;
}

// One row of the name test: the Ini_FileName value, and whether the start should settle on it.
struct NameCase {
    const char* label;
    std::string name; // the value of Ini_FileName
    bool used;        // the settings file is then this name
};

} // namespace

TEST_F(SettingsFileTest, IniFileNameIsAPlainFileOfTheConfigFolder) {
    const fs::path config = home.zembraConfig();
    // 123 n's plus ".ini" make 127 characters, the longest name accepted; one more n makes 128,
    // which is refused.
    const std::string long127 = std::string(123, 'n') + ".ini";
    const std::string long128 = std::string(124, 'n') + ".ini";
    const std::string outside = (home.root() / "outside.ini").string();
    // Run from a folder of the home, so that a name taken relative to the
    // working directory lands where the tree below sees it.
    const fs::path work = home.root() / "a" / "b" / "c";
    // The working directory moves to home/a/b/c, so the relative names "sub/x.ini" and "../x" land
    // at a/b/c/sub/x.ini and a/b/x, both inside the tree that is compared.
    ASSERT_TRUE(fs::create_directories(work / "sub"));
    const fs::path started = fs::current_path();
    fs::current_path(work);
    // Restores the starting directory when the test leaves by any path, including a failed ASSERT,
    // so later tests do not run from inside the deleted temporary home.
    struct Back {
        fs::path to;
        ~Back() { fs::current_path(to); }
    } back{started};
    const std::vector<NameCase> cases = {
        {"plain", "lab.ini", true},
        {"127 characters", long127, true},
        {"link inside the folder", "inside.ini", true},
        {"folder part", "sub/x.ini", false},
        {"parent folder", "../x", false},
        {"parent of the home", "../../../outside.ini", false},
        {"absolute", outside, false},
        {"link out of the folder", "away.ini", false},
        {"link to no file yet, in the folder", "later.ini", true},
        {"link to no file yet, out of the folder", "gone.ini", false},
        {"link to no file yet, in a subfolder", "deep.ini", false},
        {"128 characters", long128, false},
        {"empty", "", false},
        {"dot dot", "..", false},
    };
    // Each case rebuilds the config folder from nothing, so links and files written in one case
    // cannot change the next.
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Every target a faulty resolution could reach exists and takes files.
        fs::remove_all(config);
        fs::remove_all(home.root() / "a" / "b" / "x");
        fs::remove_all(work / "sub" / "x.ini");
        ASSERT_TRUE(fs::create_directories(config / "sub"));
        ASSERT_TRUE(ts::WriteFile(outside, "[Other]\nKeep=1\n"));
        ASSERT_TRUE(ts::WriteFile(config / "real.ini", "[System_Setup]\nScope_Card=3\n"));
        // inside.ini links to an existing file in the folder; away.ini leads outside it; later.ini
        // leads to a not-yet-made file in the folder; gone.ini leads to a not-yet-made file
        // outside; and deep.ini's relative target resolves into the sub folder.
        fs::create_symlink(config / "real.ini", config / "inside.ini");
        fs::create_symlink(outside, config / "away.ini");
        fs::create_symlink(config / "later-real.ini", config / "later.ini");
        fs::create_symlink(home.root() / "gone.ini", config / "gone.ini");
        fs::create_symlink("sub/deep.ini", config / "deep.ini");
        // The key comes first and Scope_Card after it, so a case can show whether the user's text
        // was rewritten.
        const std::string original = "[System_Setup]\nIni_FileName=" + c.name + "\nScope_Card=2\n";
        ASSERT_TRUE(ts::WriteFile(config / "Zembra2.ini", original));

        const auto before = Tree(home.root());
        const std::string told = zc::InitIniFileName(inst.IniFile);
        const auto after = Tree(home.root());

        // A refused name leaves the settings on the default file and returns a message containing
        // "refused".
        if (!c.used) {
            EXPECT_EQ(inst.IniFile.Name(), "Zembra2.ini");
            EXPECT_NE(told.find("refused"), std::string::npos) << told;
            // Nothing written anywhere; the user's own text stays to be mended.
            EXPECT_EQ(after, before);
            // Later writes go to the default file.
            EXPECT_TRUE(zc::WriteScopeCard(inst.IniFile, 5));
            // Later writes reach the default file, and none of the places a wrong resolution could
            // reach (the outside file, work/sub/x.ini, a/b/x) gains or changes a file.
            EXPECT_EQ(zp::GetProfileInt("System_Setup", "Scope_Card", 0, config / "Zembra2.ini"), 5);
            EXPECT_EQ(ts::ReadFile(outside), "[Other]\nKeep=1\n");
            EXPECT_FALSE(fs::exists(work / "sub" / "x.ini"));
            EXPECT_FALSE(fs::exists(home.root() / "a" / "b" / "x"));
            continue;
        }
        EXPECT_EQ(told, "");
        // The name is kept as written, the link's name and not its target.
        EXPECT_EQ(inst.IniFile.Name(), c.name);
        // Only the named file of the folder (for a link: the file it leads to) changed.
        const std::string changed = c.name == "inside.ini"  ? "real.ini"
                                    : c.name == "later.ini" ? "later-real.ini"
                                                            : c.name;
        auto expected = before;
        expected[(fs::path("config") / "zembra" / changed).string()] = "file:" + ts::ReadFile(config / changed);
        EXPECT_EQ(after, expected);
        EXPECT_EQ(zp::GetProfileString("System_Setup", "Ini_FileName", "", 200, config / changed), c.name);
    }
}

// Sets up a System_Setup header with no closing bracket before an Ini_FileName line that names
// another file.
TEST_F(SettingsFileTest, DamagedSectionHeaderGivesNoName) {
    // The header lacks its ']': none of its keys is read, so the name is the default.
    ASSERT_TRUE(fs::create_directories(home.zembraConfig()));
    const std::string damaged = "[System_Setup\nIni_FileName=elsewhere.ini\n";
    ASSERT_TRUE(ts::WriteFile(home.zembraConfig() / "Zembra2.ini", damaged));
    zc::InitIniFileName(inst.IniFile);
    // The damaged header's key is never read, so neither the name nor a new file follows it.
    EXPECT_EQ(inst.IniFile.Name(), "Zembra2.ini");
    EXPECT_FALSE(fs::exists(home.zembraConfig() / "elsewhere.ini"));
    // The damaged text is kept as it was, and a fresh section with the default key is appended
    // after one added newline.
    EXPECT_EQ(FileText(), damaged + "\n[System_Setup]\nIni_FileName=Zembra2.ini\n");
}

TEST_F(SettingsFileTest, UnusableSettingsFileIsToldOnceAndKept) {
    const fs::path config = home.zembraConfig();
    const fs::path file = config / "Zembra2.ini";
    // 4096 bytes from a fixed-seed linear congruential step, so every run writes the same bytes;
    // byte 7 is then set to NUL, so the content holds one whatever the step gave there.
    std::string binary(4096, '\0');
    unsigned seed = 12345;
    for (char& c : binary) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 16);
    }
    binary[7] = '\0';
    struct Case {
        const char* label;
        std::function<void()> make;
        // Only content the start cannot read as settings is set aside; the other cases are paths
        // it cannot use at all.
        bool setAside; // kept as Zembra2.ini.bad, a new file begun
    };
    const std::vector<Case> cases = {
        {"folder", [&] { fs::create_directories(file); }, false},
        {"link to a device", [&] { fs::create_symlink("/dev/zero", file); }, false},
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, false},
        {"link into a folder that is not there",
         [&] { fs::create_symlink(home.root() / "gone" / "Zembra2.ini", file); }, false},
        {"loop of links", [&] { fs::create_symlink("Zembra2.ini", file); }, false},
        {"random bytes", [&] { ASSERT_TRUE(ts::WriteFile(file, binary)); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(config);
        ASSERT_TRUE(fs::create_directories(config));
        c.make();
        const auto before = Tree(home.root());
        const std::string told = zc::InitIniFileName(inst.IniFile);
        EXPECT_NE(told, "");
        // The start must tell a single message, with no blank line joining two separate reports.
        EXPECT_EQ(told.find("\n\n"), std::string::npos) << "one message: " << told;
        EXPECT_EQ(inst.IniFile.Name(), "Zembra2.ini");
        // For a folder, a link to a device, a FIFO, a link into a missing folder or a loop of
        // links, the tree stays untouched both at the start and after a later write, and that
        // write reports failure.
        if (!c.setAside) {
            EXPECT_EQ(Tree(home.root()), before);
            EXPECT_FALSE(zc::WriteScopeCard(inst.IniFile, 4));
            EXPECT_EQ(Tree(home.root()), before);
            continue;
        }
        // Random bytes are moved to Zembra2.ini.bad unchanged, a new default file is begun with
        // just its key, and a second start tells nothing more.
        EXPECT_EQ(ts::ReadFile(config / "Zembra2.ini.bad"), binary);
        EXPECT_EQ(ts::ReadFile(file), "[System_Setup]\nIni_FileName=Zembra2.ini\n");
        EXPECT_EQ(zc::InitIniFileName(inst.IniFile), "") << "told again";
        // A second damaged file never replaces the first copy.
        ASSERT_TRUE(ts::WriteFile(file, binary + "2"));
        EXPECT_NE(zc::InitIniFileName(inst.IniFile), "");
        EXPECT_EQ(ts::ReadFile(config / "Zembra2.ini.bad"), binary);
        EXPECT_EQ(ts::ReadFile(config / "Zembra2.ini.bad.1"), binary + "2");
    }
}

// A settings file that is a link to no file yet (its file moved away, or
// not made yet) keeps the link: the start creates the file it names, and
// every later write goes there.
TEST_F(SettingsFileTest, DefaultFileLinkedToNoFileYetIsCreatedThroughTheLink) {
    // The default file is a link to a file that does not exist yet, inside a folder that does.
    const fs::path config = home.zembraConfig();
    const fs::path kept = home.root() / "kept" / "Zembra2.ini";
    ASSERT_TRUE(fs::create_directories(config));
    ASSERT_TRUE(fs::create_directories(kept.parent_path()));
    fs::create_symlink(kept, config / "Zembra2.ini");
    // The start creates the target through the link and returns no message.
    EXPECT_EQ(zc::InitIniFileName(inst.IniFile), "");
    EXPECT_EQ(inst.IniFile.Name(), "Zembra2.ini");
    // The link itself stays in place and is not replaced by a regular file.
    EXPECT_EQ(fs::read_symlink(config / "Zembra2.ini"), kept);
    EXPECT_EQ(ts::ReadFile(kept), "[System_Setup]\nIni_FileName=Zembra2.ini\n");
    // Later writes keep going through the link into the target file.
    EXPECT_TRUE(zc::WriteScopeCard(inst.IniFile, 3));
    EXPECT_TRUE(fs::is_symlink(config / "Zembra2.ini"));
    EXPECT_EQ(zp::GetProfileInt("System_Setup", "Scope_Card", 0, kept), 3);
}

TEST_F(SettingsFileTest, StartRemovesTemporariesOfDeadWriters) {
    const fs::path config = home.zembraConfig();
    ASSERT_TRUE(fs::create_directories(config));
    // The key already holds its value, so the start replaces no file.
    ASSERT_TRUE(ts::WriteFile(config / "Zembra2.ini", "[System_Setup]\nIni_FileName=Zembra2.ini\n"));
    // The child exits at once and is reaped, so its process id names a writer that is no longer
    // running.
    const pid_t dead = ::fork();
    if (dead == 0) {
        ::_exit(0);
    }
    ASSERT_GT(dead, 0);
    ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
    const fs::path stale = config / (".Zembra2.ini.tmp." + std::to_string(dead) + ".3");
    const fs::path live = config / (".Zembra2.ini.tmp." + std::to_string(::getppid()) + ".0");
    const fs::path other = config / ".other.ini.tmp.1.0";
    for (const fs::path& p : {stale, live, other}) {
        ASSERT_TRUE(ts::WriteFile(p, "[Half"));
    }
    // Only the temporary whose writer is dead is removed; the live writer's file and the other
    // file's temporary are left in place.
    EXPECT_EQ(zc::InitIniFileName(inst.IniFile), "");
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(live)) << "its writer still runs";
    EXPECT_TRUE(fs::exists(other)) << "not a temporary of the settings file";
}

// A settings file the user may not write (its own permission bits, in a
// folder that takes new files) is told at the start with the reason, and
// kept as it was: the default file takes no change for the rest of the run
// (and nothing more is told), a file named by Ini_FileName gives way to the
// default file.
TEST_F(SettingsFileTest, ASettingsFileTheUserMayNotWriteIsToldAndKept) {
    // Skipped when the helper reports a problem, with its text as the reason, since these cases
    // need the permission bits to really refuse writes.
    const ts::NoPermissionOverride ordinary;
    if (!ordinary.Problem().empty()) GTEST_SKIP() << ordinary.Problem();
    const fs::path config = home.zembraConfig();
    struct Case {
        const char* label;
        const char* name;      // the file made read-only
        const char* held;      // its text
        const char* says;      // what the start tells besides the reason
        const char* usedAfter; // the settings file the start settles on
    };
    const Case cases[] = {
        {"default file", "Zembra2.ini", "[System_Setup]\nScope_Card=2\n", "Changed settings will not be kept.",
         "Zembra2.ini"},
        {"default file holding its name", "Zembra2.ini", "[System_Setup]\nIni_FileName=Zembra2.ini\n",
         "Changed settings will not be kept.", "Zembra2.ini"},
        {"named file", "lab.ini", "[System_Setup]\nScope_Card=3\n", "The settings stay in Zembra2.ini.",
         "Zembra2.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(config);
        ASSERT_TRUE(fs::create_directories(config));
        const fs::path file = config / c.name;
        if (std::string(c.name) != "Zembra2.ini") {
            // For the named case the default file points to lab.ini, so the start first reads that
            // name and then finds the file read-only.
            ASSERT_TRUE(ts::WriteFile(config / "Zembra2.ini", std::string("[System_Setup]\nIni_FileName=") + c.name + "\n"));
        }
        ASSERT_TRUE(ts::WriteFile(file, c.held));
        // Mode 0444: readable by everyone, writable by no one, while the folder still takes new
        // files.
        fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        struct stat before {};
        ASSERT_EQ(::stat(file.c_str(), &before), 0);

        const std::string told = zc::InitIniFileName(inst.IniFile);
        // The message names the file, gives the system's reason in parentheses and adds what
        // follows for the user: for the default file, that changes will not be kept; for a named
        // file, that settings stay in the default file.
        EXPECT_NE(told.find(std::string("The settings file ") + c.name + " cannot be written (Permission denied). " +
                            c.says),
                  std::string::npos)
            << told;
        EXPECT_EQ(inst.IniFile.Name(), c.usedAfter);
        const bool defaultKept = std::string(c.name) == "Zembra2.ini";
        // UnwritableTold is set only when the default file itself is unwritable, and in that case
        // WriteScopeCard reports failure; for a named file, writing falls through to the default
        // file and succeeds.
        EXPECT_EQ(inst.IniFile.UnwritableTold(), defaultKept);
        EXPECT_EQ(zc::WriteScopeCard(inst.IniFile, 5), !defaultKept);
        EXPECT_EQ(ts::ReadFile(file), c.held);
        struct stat after {};
        ASSERT_EQ(::stat(file.c_str(), &after), 0);
        // The same inode and the same 0444 mode show the file was not replaced or changed.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode & 07777, 0444U);
        if (!defaultKept) {
            EXPECT_EQ(zp::GetProfileInt("System_Setup", "Scope_Card", 0, config / "Zembra2.ini"), 5);
        }
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(config)) names.push_back(e.path().filename().string());
        // No temporary file is left behind: only Zembra2.ini for the default cases, and it plus
        // lab.ini for the named case.
        EXPECT_EQ(names.size(), defaultKept ? 1U : 2U) << "a file was left beside it";
    }
}

TEST_F(SettingsFileTest, SnapshotReadsAsTheFileFunctionsDo) {
    // A hand-edited file: CR LF endings, a byte order mark, blanks and case
    // around names, quotes, comments, a repeated section and a repeated key.
    const std::string text = "\xEF\xBB\xBF[System_Setup]\r\n"
                             "Scope_Card = 3 \r\n"
                             "; Name_of_Scope1=comment\r\n"
                             "Name_of_Scope1=\"Quoted name\"\r\n"
                             "  [ default_setup_of_scope1 ]  \r\n"
                             "Trigger_Upper=0.5\r\n"
                             "trigger_upper=9\r\n"
                             "Timebase_Dual_Timebase=-1\r\n"
                             "no equals sign here\r\n"
                             "Setup_Name=\xC3\xA4\xC3\xB6\xC3\xBC long name that goes on\r\n"
                             "Empty=\r\n"
                             "[System_Setup]\r\n"
                             "Lock_Base_Address1=768\r\n"
                             "[User_Defined_Setup1_of_Scope1\r\n"
                             "Setup_Name=no closing bracket";
    // The hand-edited file is written as raw bytes, so none of the writers reshapes it before it
    // is read.
    std::filesystem::create_directories(home.zembraConfig());
    ASSERT_TRUE(ts::WriteFile(home.zembraConfig() / "Zembra2.ini", text));
    const struct {
        const char* section;
        const char* key;
    } reads[] = {{"System_Setup", "Scope_Card"},
                 {"system_setup", " Name_of_Scope1"},
                 {"System_Setup", "Lock_Base_Address1"},
                 {"Default_Setup_of_Scope1", "Trigger_Upper"},
                 {"Default_Setup_of_Scope1", "Timebase_Dual_Timebase "},
                 {"Default_Setup_of_Scope1", "Setup_Name"},
                 {"Default_Setup_of_Scope1", "Empty"},
                 {"Default_Setup_of_Scope1", "Missing"},
                 {"User_Defined_Setup1_of_Scope1", "Setup_Name"},
                 {"Nowhere", "Scope_Card"}};
    for (const auto& r : reads) {
        SCOPED_TRACE(std::string(r.section) + "/" + r.key);
        // Each read is first taken with no snapshot alive, then again while a snapshot exists; the
        // snapshot is destroyed at the end of each turn of the loop, so every direct read really
        // goes to the file.
        const auto direct = zc::ReadIniInteger(inst.IniFile, r.section, r.key);
        // The same size argument, 5, is passed both times, so any cutting of the text must match
        // too.
        const std::string directText = zc::ReadIniText(inst.IniFile, r.section, r.key, "<none>", 5);
        const float directReal = zc::ReadIniReal(inst.IniFile, r.section, r.key, -1, -2);
        zc::SettingsSnapshot snapshot(inst.IniFile);
        EXPECT_EQ(zc::ReadIniInteger(inst.IniFile, r.section, r.key), direct);
        EXPECT_EQ(zc::ReadIniText(inst.IniFile, r.section, r.key, "<none>", 5), directText);
        EXPECT_EQ(zc::ReadIniReal(inst.IniFile, r.section, r.key, -1, -2), directReal);
    }
    {
        zc::SettingsSnapshot snapshot(inst.IniFile);
        // In a snapshot, " 3 " reads as 3, the quoted name loses its quotes, and Trigger_Upper
        // reads 0.5 although a later line spelled trigger_upper holds 9.
        EXPECT_EQ(zc::ReadScopeCard(inst.IniFile), 3);
        EXPECT_EQ(zc::ReadScopeName(inst.IniFile, 1), "Quoted name");
        EXPECT_EQ(zc::ReadIniReal(inst.IniFile, "Default_Setup_of_Scope1", "Trigger_Upper", 0, 0), 0.5F);
        // A write inside a snapshot is seen by the next read.
        zc::WriteScopeCard(inst.IniFile, 7);
        EXPECT_EQ(zc::ReadScopeCard(inst.IniFile), 7);
    }
}

// A value holding a NUL byte reads as the bytes the file holds, in a snapshot
// as directly, whatever it looks like; only a key the file lacks is missing.
TEST_F(SettingsFileTest, ValuesHoldingANulReadTheSameInASnapshot) {
    using namespace std::string_literals;
    // Two values start with a NUL byte and continue with text that looks like a marker for a
    // missing key; they must still read as those bytes and not as missing.
    const struct {
        std::string key;
        std::string want; // "<none>": the key is missing
    } cases[] = {
        {"Sentinel", "\0<missing>"s}, {"Other", "\0<absent>"s}, {"Inside", "a\0b"s},
        {"Plain", "text"s},           {"Absent", "<none>"s},
    };
    std::string bytes = "[S]\n";
    for (const auto& c : cases) {
        if (c.want != "<none>") {
            bytes += c.key + "=" + c.want + "\n";
        }
    }
    std::filesystem::create_directories(home.zembraConfig());
    ASSERT_TRUE(ts::WriteFile(home.zembraConfig() / "Zembra2.ini", bytes));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // Each key is read once directly and once with a snapshot alive, with the same size of
        // 127, and both must give the same bytes.
        EXPECT_EQ(zc::ReadIniText(inst.IniFile, "S", c.key, "<none>", 127), c.want);
        zc::SettingsSnapshot snapshot(inst.IniFile);
        EXPECT_EQ(zc::ReadIniText(inst.IniFile, "S", c.key, "<none>", 127), c.want);
    }
}

// Damaged files where a snapshot and a direct read once disagreed: a last
// line ending in a bare CR, and lines with an empty key ("=value").
TEST_F(SettingsFileTest, SnapshotAndDirectReadAgreeOnDamagedFiles) {
    struct Read {
        const char* section;
        const char* key;
        const char* want; // nullptr: the key is missing
    };
    const struct {
        const char* fixture;
        std::vector<Read> reads;
    } cases[] = {
        {"settings_cr_at_end.ini",
         {{"Default_Setup_of_Scope1", "Setup_Name", "Bench"},
          {"Default_Setup_of_Scope1", "Cursor_On", "True"},
          {"System_Setup", "Scope_Card", "2"}}},
        {"settings_empty_key.ini",
         {{"System_Setup", "", nullptr}, {"System_Setup", " ", nullptr}, {"System_Setup", "Scope_Card", "3"}}},
    };
    std::filesystem::create_directories(home.zembraConfig());
    for (const auto& c : cases) {
        // The fixtures are read from the source tree's test data folder.
        const std::string bytes = ts::ReadFile(ts::SourceDir() / "app/core/tests/data" / c.fixture);
        // An empty read would make every expectation below test only the fallback, so it stops the
        // case instead.
        ASSERT_FALSE(bytes.empty()) << c.fixture;
        ASSERT_TRUE(ts::WriteFile(home.zembraConfig() / "Zembra2.ini", bytes));
        for (const Read& r : c.reads) {
            SCOPED_TRACE(std::string(c.fixture) + " " + r.section + "/" + r.key);
            // A read with no wanted value expects the "<missing>" fallback, the same text passed
            // to both reads.
            const std::string want = r.want ? r.want : "<missing>";
            // In the empty-key fixture, an empty key and a single blank both read as missing,
            // while the real Scope_Card beside them still reads 3.
            EXPECT_EQ(zc::ReadIniText(inst.IniFile, r.section, r.key, "<missing>", 127), want);
            zc::SettingsSnapshot snapshot(inst.IniFile);
            EXPECT_EQ(zc::ReadIniText(inst.IniFile, r.section, r.key, "<missing>", 127), want);
        }
    }
}
