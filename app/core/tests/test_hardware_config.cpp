// Tests of the hardware configuration readers on small fixture files: the
// instrument keys and device sections of the settings file, the simulated
// instrument, and the board configuration file.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "zembra/core/hardware_config.h"
#include "zembra/core/settings.h"
#include "zembra/core/settings_file.h"
#include "zembra/testsupport/decimal_separator.h"
#include "zembra/testsupport/temp_home.h"

namespace zembra::core {
namespace {

namespace fs = std::filesystem;
namespace ts = zembra::testsupport;

// Builds the path of a fixture under app/core/tests/data in the source tree. This file only reads
// these fixtures; any copy it needs is written into a temporary home.
fs::path Fixture(const char* name) { return ts::SourceDir() / "app" / "core" / "tests" / "data" / name; }

// A record with marks in every field a reader may or may not touch.
HardwareConfig MarkedConfig() {
    // -7 and the "kept", "previous" and "AC" texts are marks. A check that still finds a mark
    // after a read proves that the reader left that field alone.
    HardwareConfig cfg;
    cfg.DriverType = -7;
    cfg.BaseAddress = -7;
    cfg.InstrumentName = "kept";
    cfg.ConfigFile = "previous";
    cfg.Device = -7;
    cfg.Channels = -7;
    cfg.Irq = -7;
    cfg.Dma = -7;
    cfg.BoardCount = -7;
    cfg.Coupling = "AC";
    cfg.Model = "previous";
    cfg.Chn0 = -7;
    cfg.Chn1 = -7;
    return cfg;
}

class HardwareConfigTest : public ::testing::Test {
protected:
    // Each test gets its own temporary home, and the fixture settings file is copied into its
    // configuration directory, so all reads use that copy.
    void SetUp() override {
        // Forces '.' as the decimal separator so numeric keys parse the same under any locale.
        // TearDown calls it again with 0.
        zembra::testsupport::ForceDecimalSeparator('.');
        m_ini = m_home.zembraConfig() / "hw_settings.ini";
        fs::create_directories(m_home.zembraConfig());
        ASSERT_TRUE(ts::WriteFile(m_ini, ts::ReadFile(Fixture("hw_settings.ini"))));
    }
    void TearDown() override { zembra::testsupport::ForceDecimalSeparator(0); }

    ts::TempHome m_home;
    fs::path m_ini;
};

// One row per instrument number: the values expected after reading that instrument's keys into a
// marked record, with `why` naming the case in the trace.
struct InstrumentCase {
    int instrument;
    const char* why;
    std::int16_t driverType;
    std::int16_t device;
    const char* configFile;
    std::int16_t chn0, chn1;
    std::int16_t baseAddress, irq, dma;
    const char* model;
    std::int16_t boardCount;
    std::int16_t boardType;
};

TEST_F(HardwareConfigTest, ReadHardwareConfigReadsInstrumentKeysAndCompletesTheRecord) {
    // Rows 2, 4 and 9 end with the simulated values: driver type 0, "Demo" file and model,
    // channels 0 and 1, base 0 and one board, while Irq and Dma keep -7. Rows 1, 3, 5, 6 and 7
    // keep the model mark and the -7 board count.
    const InstrumentCase cases[] = {
        {1, "board family with its device section", 21, 1, "/boards/pci.cfg", 2, 3, 784, 11, 6, "previous", -7, 0},
        {2, "no keys: the simulated instrument", 0, 0, "Demo", 0, 1, 0, -7, -7, "Demo", 1, 0},
        {3, "negative device reads as device 0", 22, 0, "cfg3", 1, 0, 512, 5, 5, "previous", -7, 0},
        {4, "driver type beyond 16 bits keeps 0", 0, 0, "Demo", 0, 1, 0, -7, -7, "Demo", 1, 0},
        {5, "halves to even; bad and huge device keys give defaults", 22, 2, "", 0, 0, 768, 0, 5, "previous", -7, 0},
        {6, "leading number of the driver type; unknown model", 3, 1, "", 0, 0, 784, 11, 6, "previous", -7, 10},
        {7, "only nine characters of the driver type", 21, 0, "Demo.cfg", 0, 0, 512, 5, 5, "previous", -7, 0},
        {9, "an instrument number beyond the list", 0, 0, "Demo", 0, 1, 0, -7, -7, "Demo", 1, 0},
    };
    // Every row starts from a new marked record, so an untouched field shows its mark rather than
    // a value from an earlier row.
    for (const InstrumentCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.instrument) + ": " + c.why);
        HardwareConfig cfg = MarkedConfig();
        EXPECT_TRUE(ReadHardwareConfig(c.instrument, cfg, m_ini));
        EXPECT_EQ(cfg.DriverType, c.driverType);
        EXPECT_EQ(cfg.Device, c.device);
        EXPECT_EQ(cfg.ConfigFile, c.configFile);
        EXPECT_EQ(cfg.Chn0, c.chn0);
        EXPECT_EQ(cfg.Chn1, c.chn1);
        EXPECT_EQ(cfg.BaseAddress, c.baseAddress);
        EXPECT_EQ(cfg.Irq, c.irq);
        EXPECT_EQ(cfg.Dma, c.dma);
        EXPECT_EQ(cfg.Model.ToString(), c.model);
        EXPECT_EQ(cfg.BoardCount, c.boardCount);
        EXPECT_EQ(cfg.BoardType, c.boardType);
        // Channels becomes 2 for every instrument, while InstrumentName and Coupling keep their
        // marks.
        EXPECT_EQ(cfg.Channels, 2);
        EXPECT_EQ(cfg.InstrumentName, "kept");
        EXPECT_EQ(cfg.Coupling.ToString(), "AC") << "the settings-file reader leaves board-file fields alone";
    }
}

// A missing settings file is not an error: the read returns true and fills in the same simulated
// values as an instrument that has no keys.
TEST_F(HardwareConfigTest, MissingSettingsFileGivesTheSimulatedInstrument) {
    HardwareConfig cfg = MarkedConfig();
    EXPECT_TRUE(ReadHardwareConfig(1, cfg, m_home.zembraConfig() / "absent.ini"));
    EXPECT_EQ(cfg.DriverType, 0);
    EXPECT_EQ(cfg.ConfigFile, "Demo");
    EXPECT_EQ(cfg.Model.ToString(), "Demo");
    EXPECT_EQ(cfg.Chn0, 0);
    EXPECT_EQ(cfg.Chn1, 1);
    EXPECT_EQ(cfg.BaseAddress, 0);
    EXPECT_FALSE(fs::exists(m_home.zembraConfig() / "absent.ini")) << "reading must not create the file";
}

TEST_F(HardwareConfigTest, ProgramSettingsFileNameResolvesInTheConfigurationDirectory) {
    // Because the name is bare, the reader has to look in the temporary home's configuration
    // directory, where SetUp put the copy. The values match instrument 1's row.
    const SettingsFile file("hw_settings.ini"); // a bare name
    HardwareConfig cfg = MarkedConfig();
    EXPECT_TRUE(ReadHardwareConfig(file, 1, cfg));
    EXPECT_EQ(cfg.DriverType, 21);
    EXPECT_EQ(cfg.ConfigFile, "/boards/pci.cfg");
    EXPECT_EQ(cfg.BaseAddress, 784);
}

// SetDemoConfig overwrites driver type, file, device, board count, channels, channel mapping,
// model and base address. Irq, Dma, Coupling and InstrumentName keep their marks.
TEST(HardwareConfigDemo, SetDemoConfigSetsOnlyTheSimulatedValues) {
    HardwareConfig cfg = MarkedConfig();
    cfg.DriverType = 21;
    cfg.Device = 3;
    SetDemoConfig(cfg);
    EXPECT_EQ(cfg.DriverType, 0);
    EXPECT_EQ(cfg.ConfigFile, "Demo");
    EXPECT_EQ(cfg.Device, 0);
    EXPECT_EQ(cfg.BoardCount, 1);
    EXPECT_EQ(cfg.Channels, 2);
    EXPECT_EQ(cfg.Chn0, 0);
    EXPECT_EQ(cfg.Chn1, 1);
    EXPECT_EQ(cfg.Model.ToString(), "Demo");
    EXPECT_EQ(cfg.BaseAddress, 0);
    // Untouched.
    EXPECT_EQ(cfg.Irq, -7);
    EXPECT_EQ(cfg.Dma, -7);
    EXPECT_EQ(cfg.Coupling.ToString(), "AC");
    EXPECT_EQ(cfg.InstrumentName, "kept");
}

class BoardConfigFileTest : public ::testing::Test {
protected:
    void SetUp() override { zembra::testsupport::ForceDecimalSeparator('.'); }
    void TearDown() override { zembra::testsupport::ForceDecimalSeparator(0); }

    // Returns a marked record with a board file and a device number, the two inputs
    // ReadBoardConfigFile uses to choose a block.
    static HardwareConfig ForFile(const fs::path& file, std::int16_t device) {
        HardwareConfig cfg = MarkedConfig();
        cfg.ConfigFile = file.string();
        cfg.Device = device;
        return cfg;
    }
};

// Device 1 selects the second block. Where a block sets one field twice, the later line wins: a
// Base line after an Address line gives 800. BoardCount 2 counts every block, not only the chosen
// one.
TEST_F(BoardConfigFileTest, SelectedBlockOnlyAndTheLaterLineWins) {
    HardwareConfig cfg = ForFile(Fixture("hw_two_boards.cfg"), 1);
    ASSERT_TRUE(ReadBoardConfigFile(cfg));
    EXPECT_EQ(cfg.BoardCount, 2);
    EXPECT_EQ(cfg.Model.ToString(), "PCI-B");
    EXPECT_EQ(cfg.Channels, 8);
    EXPECT_EQ(cfg.ADChanConfig.ToString(), "SingleEnded");
    EXPECT_EQ(cfg.ADChanMode.ToString(), "Bipolar");
    EXPECT_EQ(cfg.ADCommonMode.ToString(), "Ground");
    EXPECT_EQ(cfg.BaseAddress, 800) << "Base after Address";
    EXPECT_EQ(cfg.Dma, 6) << "DACDMAChannel after DMAChannel";
    EXPECT_EQ(cfg.Irq, 11);
    EXPECT_EQ(cfg.NumEXP.ToString(), "2");
    EXPECT_EQ(cfg.NumSSH.ToString(), "1");
    EXPECT_EQ(cfg.Segment.ToString(), "D000");
    EXPECT_EQ(cfg.TransferWidth.ToString(), "16");
    EXPECT_EQ(cfg.ZeroWaitState.ToString(), "On");
    EXPECT_EQ(cfg.Coupling.ToString(), "DC") << "block 0's coupling does not count";
}

TEST_F(BoardConfigFileTest, LinesBeforeTheFirstBoardBelongToBlockZero) {
    // Device 0 also takes the lines that come before the first board header. Dma keeps -7 because
    // that block sets none.
    HardwareConfig cfg = ForFile(Fixture("hw_two_boards.cfg"), 0);
    ASSERT_TRUE(ReadBoardConfigFile(cfg));
    EXPECT_EQ(cfg.BoardCount, 2);
    EXPECT_EQ(cfg.Model.ToString(), "PCI-A");
    EXPECT_EQ(cfg.Channels, 4);
    EXPECT_EQ(cfg.Coupling.ToString(), "AC");
    EXPECT_EQ(cfg.BaseAddress, 512) << "&H200";
    EXPECT_EQ(cfg.Irq, 10) << "10.5 rounds half to even";
    EXPECT_EQ(cfg.Dma, -7);
    EXPECT_TRUE(cfg.NumEXP.IsEmpty());

    // A device past the last block selects nothing. The count is still 2, only the resets show
    // (Coupling DC, Channels 2), and the model keeps its mark.
    HardwareConfig none = ForFile(Fixture("hw_two_boards.cfg"), 5);
    ASSERT_TRUE(ReadBoardConfigFile(none));
    EXPECT_EQ(none.BoardCount, 2);
    EXPECT_EQ(none.Model.ToString(), "previous");
    EXPECT_EQ(none.Coupling.ToString(), "DC");
    EXPECT_EQ(none.Channels, 2);
}

TEST_F(BoardConfigFileTest, ShortOrBlankValueLinesSetNothing) {
    HardwareConfig cfg = ForFile(Fixture("hw_short_line.cfg"), 0);
    ASSERT_TRUE(ReadBoardConfigFile(cfg));
    EXPECT_EQ(cfg.Model.ToString(), "PCI-C");
    EXPECT_TRUE(cfg.NumEXP.IsEmpty()) << "a short line must not take the previous line's value";
    EXPECT_TRUE(cfg.Segment.IsEmpty());
    EXPECT_EQ(cfg.Channels, 2);
}

// A malformed number stops the reading, yet the call still returns true. The Irq of 7 read before
// the stop stays, and the model keeps its mark.
TEST_F(BoardConfigFileTest, MalformedNumbersEndTheReadingButKeepWhatWasRead) {
    HardwareConfig bad = ForFile(Fixture("hw_bad_number.cfg"), 0);
    EXPECT_TRUE(ReadBoardConfigFile(bad));
    EXPECT_EQ(bad.Irq, 7);
    EXPECT_EQ(bad.Channels, 2);
    EXPECT_EQ(bad.Model.ToString(), "previous");

    // A board header without a number still opens a block: it is counted, and at device 0 its
    // model FIRST is read.
    HardwareConfig noNumber = ForFile(Fixture("hw_board_without_number.cfg"), 0);
    EXPECT_TRUE(ReadBoardConfigFile(noNumber));
    EXPECT_EQ(noNumber.BoardCount, 1);
    EXPECT_EQ(noNumber.Model.ToString(), "FIRST");
}

// The resets to Coupling DC, Channels 2 and BoardCount 0 hold even when the call returns false, so
// they are done before the file is read. The model keeps its mark.
TEST_F(BoardConfigFileTest, MissingFileIsFalseWithTheResetsDone) {
    ts::TempHome home;
    HardwareConfig cfg = ForFile(home.root() / "no-such.cfg", 0);
    EXPECT_FALSE(ReadBoardConfigFile(cfg));
    EXPECT_EQ(cfg.Coupling.ToString(), "DC");
    EXPECT_EQ(cfg.Channels, 2);
    EXPECT_EQ(cfg.BoardCount, 0);
    EXPECT_EQ(cfg.Model.ToString(), "previous");

    HardwareConfig dir = ForFile(home.root(), 0); // a folder is no file
    EXPECT_FALSE(ReadBoardConfigFile(dir));

    // A FIFO with no writer is refused at once instead of waiting for one.
    const auto fifo = home.root() / "board.fifo";
    // mkfifo creates a named pipe readable and writable by the owner. A plain blocking open of it
    // would wait for a writer, so this read would hang the test if the pipe were not refused.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    HardwareConfig pipe = ForFile(fifo, 0);
    EXPECT_FALSE(ReadBoardConfigFile(pipe));
    EXPECT_EQ(pipe.BoardCount, 0);
}

// Inserts '\r' before each '\n' to make a CRLF copy of the two-board file. Reading device 1 must
// give the same model, ZeroWaitState and base as the LF file, so a trailing '\r' never reaches a
// value.
TEST_F(BoardConfigFileTest, WindowsLineEndingsReadAsPlainLines) {
    ts::TempHome home;
    std::string text = ts::ReadFile(Fixture("hw_two_boards.cfg"));
    ASSERT_FALSE(text.empty());
    std::string crlf;
    for (char ch : text) {
        if (ch == '\n') crlf += '\r';
        crlf += ch;
    }
    const fs::path file = home.root() / "crlf.cfg";
    ASSERT_TRUE(ts::WriteFile(file, crlf));
    HardwareConfig cfg = ForFile(file, 1);
    ASSERT_TRUE(ReadBoardConfigFile(cfg));
    EXPECT_EQ(cfg.Model.ToString(), "PCI-B");
    EXPECT_EQ(cfg.ZeroWaitState.ToString(), "On");
    EXPECT_EQ(cfg.BaseAddress, 800);
}

} // namespace
} // namespace zembra::core
