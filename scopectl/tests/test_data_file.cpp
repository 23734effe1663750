// The data-file writer against a fixed acquisition: byte-exact golden files
// in ASCII and binary, the Mode line and channel rules, missing samples, the
// three save modes and failures.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "data_file.h"
#include "zembra/testsupport/temp_home.h"

namespace {

namespace sc = zembra::scopectl;
namespace ts = zembra::testsupport;

// The board's time/div list: 200 ns to 5 s in 1-2-5 steps.
std::vector<float> BoardTimeDivs() {
    std::vector<float> t;
    for (double decade = 1e-7; t.size() < 23; decade *= 10)
        for (double m : {1.0, 2.0, 5.0})
            if (decade * m > 1.9e-7 && t.size() < 23) t.push_back(static_cast<float>(decade * m));
    return t;
}

// The acquisition the table below reports.
struct Acquisition {
    std::vector<std::int16_t> codes[4];
    std::int32_t enabled[4] = {1, 1, 0, 0};
    std::int32_t attitude[4] = {0, 1, 0, 0};
    std::int32_t coupling[4] = {1, 0, 2, 0};
    std::int32_t vdiv[4] = {7, 3, 0, 0};
    float offset[4] = {0.0f, -0.25f, 0.0f, 0.0f};
    std::int32_t nBits = 12;
    std::int32_t timeBase = 11; // with the board's 23 entries: "1ms"
    std::int32_t tdivCount = 23;
    std::vector<float> tdiv = BoardTimeDivs(); // seconds per division of each entry
    std::int32_t trigChn = 0, trigType = 4, trigMode = 1;
    float trigHi = 0.5f;
};
Acquisition gAcq;

sc::BackEndTable MakeTable() {
    sc::BackEndTable t{};
    auto ok = [](std::int32_t c) { return c >= 0 && c < 4; };
    t.GetnPoints = [](std::int32_t c) -> std::int32_t {
        return c >= 0 && c < 4 ? static_cast<std::int32_t>(gAcq.codes[c].size()) : 0;
    };
    t.GetCodes = [](std::int32_t c) -> std::int16_t* {
        return c >= 0 && c < 4 && !gAcq.codes[c].empty() ? gAcq.codes[c].data() : nullptr;
    };
    (void)ok;
    t.GetChnEnabled = [](std::int32_t c) -> std::int32_t { return c >= 0 && c < 4 ? gAcq.enabled[c] : 0; };
    t.GetAttitude = [](std::int32_t c) -> std::int32_t { return c >= 0 && c < 4 ? gAcq.attitude[c] : 0; };
    t.GetCoupling = [](std::int32_t c) -> std::int32_t { return c >= 0 && c < 4 ? gAcq.coupling[c] : 0; };
    t.GetVoltsDiv = [](std::int32_t c) -> std::int32_t { return c >= 0 && c < 4 ? gAcq.vdiv[c] : 0; };
    t.GetOffset = [](std::int32_t c) -> float { return c >= 0 && c < 4 ? gAcq.offset[c] : 0.0f; };
    t.GetVoltsMantissa = [](std::int32_t c) -> std::int32_t { return 1000 + c; };
    t.GetVoltsExponent = [](std::int32_t) -> std::int32_t { return -2; };
    t.GetTimeMantissa = []() -> std::int32_t { return 5000; };
    t.GetTimeExponent = []() -> std::int32_t { return -8; };
    t.GetTimeBase = []() -> std::int32_t { return gAcq.timeBase; };
    t.InitTDiv = [](std::int32_t) -> std::int32_t { return gAcq.tdivCount; };
    // As the back ends: an index outside the list gives its last entry.
    t.GetTDiv = [](std::int32_t i) -> float {
        if (gAcq.tdiv.empty()) return 0.001f;
        return gAcq.tdiv[static_cast<std::size_t>(std::clamp<std::int32_t>(i, 0, gAcq.tdiv.size() - 1))];
    };
    t.GetnBits = []() -> std::int32_t { return gAcq.nBits; };
    t.GetTrigChn = []() -> std::int32_t { return gAcq.trigChn; };
    t.GetTrigType = []() -> std::int32_t { return gAcq.trigType; };
    t.GetTrigMode = []() -> std::int32_t { return gAcq.trigMode; };
    t.GetTrigLevelHi = []() -> float { return gAcq.trigHi; };
    return t;
}

const sc::DataFileTime kTime{1999, 3, 14, 10, 22, 5};

class DataFile : public ::testing::Test {
protected:
    DataFile() {
        gAcq = Acquisition{};
        gAcq.codes[0] = {0, 1, -5, 2047, -2048};
        gAcq.codes[1] = {100, -100, 300, 0x123, -1};
        table = MakeTable();
    }
    std::filesystem::path Path(const char* name) const { return home.root() / name; }
    std::string Write(sc::DataFileRequest request, std::int32_t expected = sc::kDataFileWritten) {
        EXPECT_EQ(sc::WriteDataSet(&table, request, kTime), expected);
        return ts::ReadFile(request.path);
    }
    sc::DataFileRequest Request(std::int32_t format = 0) const {
        return sc::DataFileRequest{Path("out.dat").string(), 0, format, "", 2};
    }
    static std::string Golden(const char* name) {
        return ts::ReadFile(std::filesystem::path(SCOPECTL_TEST_DATA_DIR) / name);
    }

    ts::TempHome home;
    sc::BackEndTable table;
};

TEST_F(DataFile, AsciiMatchesTheGoldenFile) {
    const std::string written = Write(Request(0));
    EXPECT_EQ(written, Golden("two_channels_ascii.dat"));
}

TEST_F(DataFile, BinaryMatchesTheGoldenFile) {
    const std::string written = Write(Request(1));
    EXPECT_EQ(written, Golden("two_channels_binary.dat"));
    // Between "Start Data" and the last "End ": 2 x (5 x 2 + 2) bytes.
    const auto start = written.find("Start Data\r\n") + 12;
    const auto end = written.rfind("End \r\n");
    EXPECT_EQ(end - start, 24u);
}

TEST_F(DataFile, EightBitSamplesTakeOneByte) {
    gAcq.nBits = 8;
    gAcq.codes[0] = {1, -2, 3};
    gAcq.codes[1] = {4, 5, 6};
    const std::string written = Write(Request(1));
    const auto start = written.find("Start Data\r\n") + 12;
    EXPECT_EQ(written.substr(start, 14), std::string("\x01\xFE\x03\r\n\x04\x05\x06\r\nEnd \r\n", 14));
}

TEST_F(DataFile, ModeLineAndChannelSections) {
    struct Case {
        std::int32_t enabled[4];
        std::int32_t chnNum;
        const char* modeLine; // empty: no Mode line
        const char* records;
    };
    const Case cases[] = {
        {{0, 1, 0, 0}, 2, "", "RecordSize 1\r\n"},
        {{1, 0, 1, 0}, 4, "# Set Mode=A&B\r\n", "RecordSize 2\r\n"},
        {{1, 1, 0, 0}, 2, "# Set Mode=A\r\n", "RecordSize 2\r\n"},
        {{0, 0, 1, 0}, 3, "# Set Mode=B\r\n", "RecordSize 1\r\n"},
    };
    for (const auto& c : cases) {
        std::copy(std::begin(c.enabled), std::end(c.enabled), gAcq.enabled);
        gAcq.codes[2] = {7, 7, 7, 7, 7};
        auto request = Request(0);
        request.chnNum = c.chnNum;
        const std::string written = Write(request);
        if (*c.modeLine)
            EXPECT_NE(written.find(c.modeLine), std::string::npos) << c.modeLine;
        else
            EXPECT_EQ(written.find("# Set Mode="), std::string::npos);
        EXPECT_NE(written.find(c.records), std::string::npos);
        // The volts/div lines of A and B are always there.
        EXPECT_NE(written.find("# Set A "), std::string::npos);
        EXPECT_NE(written.find("# Set B "), std::string::npos);
        for (int ch = 0; ch < 4; ++ch) {
            const bool section = written.find("Channel " + std::to_string(ch) + "\r\nPolarity") != std::string::npos;
            EXPECT_EQ(section, c.enabled[ch] != 0 && ch < c.chnNum) << ch;
        }
    }
}

TEST_F(DataFile, ShortestRecordSetsTheSizeAndEmptyChannelsGetZeros) {
    gAcq.codes[0].assign(1000, 3);
    gAcq.codes[1].assign(800, 4);
    std::string written = Write(Request(0));
    EXPECT_NE(written.find("SampleSetSize 800\r\n"), std::string::npos);
    EXPECT_NE(written.find("Channels 2\r\n"), std::string::npos);
    const auto data = written.substr(written.find("Start Data\r\n"));
    EXPECT_EQ(std::count(data.begin(), data.end(), '\n'), 1 + 1600 + 1);

    // An enabled channel without samples (a trigger-only channel): its section
    // and zero codes, counted in RecordSize but not in Channels.
    gAcq.codes[1].clear();
    written = Write(Request(0));
    EXPECT_NE(written.find("SampleSetSize 1000\r\nRateMantissa"), std::string::npos);
    EXPECT_NE(written.find("RecordSize 2\r\n"), std::string::npos);
    EXPECT_NE(written.find("Channels 1\r\n"), std::string::npos);
    EXPECT_NE(written.find("Channel 1\r\nPolarity"), std::string::npos);
    const auto tail = written.substr(written.find("Start Data\r\n") + 12);
    std::string expected;
    for (int i = 0; i < 1000; ++i) expected += "3\r\n";
    for (int i = 0; i < 1000; ++i) expected += "0\r\n";
    EXPECT_EQ(tail, expected + "End \r\n");
}

TEST_F(DataFile, SaveModes) {
    const auto path = Path("modes.dat");
    auto request = Request(0);
    request.path = path.string();
    // Append to a missing file creates it; a second append adds a data set.
    request.mode = 2;
    const std::string one = Write(request);
    EXPECT_EQ(one.rfind("Start Global", 0), 0u);
    EXPECT_EQ(Write(request), one + one);
    // New and Overwrite replace the content.
    for (std::int32_t mode : {0, 1}) {
        request.mode = mode;
        EXPECT_EQ(Write(request), one) << mode;
    }
    // Another mode opens nothing.
    request.mode = 3;
    EXPECT_EQ(Write(request, sc::kDataFileNotWritten), one);
}

TEST_F(DataFile, FailuresAreReported) {
    auto request = Request(0);
    // No samples: 2, and the file is not touched.
    for (auto& c : gAcq.codes) c.clear();
    request.path = Path("none.dat").string();
    EXPECT_EQ(sc::WriteDataSet(&table, request, kTime), sc::kDataFileNoSamples);
    EXPECT_FALSE(std::filesystem::exists(request.path));
    EXPECT_EQ(sc::WriteDataSet(nullptr, request, kTime), sc::kDataFileNoSamples);
    gAcq.codes[0] = {1};
    // No name, or a file that cannot be opened: 3.
    request.path.clear();
    EXPECT_EQ(sc::WriteDataSet(&table, request, kTime), sc::kDataFileNotWritten);
    request.path = (home.root() / "missing-dir" / "x.dat").string();
    EXPECT_EQ(sc::WriteDataSet(&table, request, kTime), sc::kDataFileNotWritten);
    // A device that refuses the bytes: the data set is not reported as saved.
    if (std::filesystem::exists("/dev/full")) {
        request.path = "/dev/full";
        request.mode = 1;
        EXPECT_EQ(sc::WriteDataSet(&table, request, kTime), sc::kDataFileNotWritten);
    }
}

TEST_F(DataFile, LabelsAndNumbers) {
    struct Case {
        std::int32_t vdiv, trigChn, trigType, trigMode, timeBase;
        float offset, level;
        const char* a;
        const char* trigger;
        const char* timebase;
    };
    const Case cases[] = {
        {9, 1, 5, 0, 22, -1.25f, -0.0004f, "Volts/div=5V Offset=-1.2", "Source=A Slope=Neg Mode=Normal Level=-0.000",
         "5s"},
        {0, 2, 6, 2, 0, 3.96f, 2.5f, "Volts/div=5mV Offset=4.0", "Source=Ext Slope=Pos Mode=Single Level=2.500",
         "200ns"},
        {-3, 7, 8, 9, 30, 0.05f, 1.0f, "Volts/div=-3 Offset=0.1", "Source=7 Slope=Neg Mode=9 Level=1.000", "30"},
    };
    for (const auto& c : cases) {
        gAcq.vdiv[0] = c.vdiv;
        gAcq.offset[0] = c.offset;
        gAcq.trigChn = c.trigChn;
        gAcq.trigType = c.trigType;
        gAcq.trigMode = c.trigMode;
        gAcq.trigHi = c.level;
        gAcq.timeBase = c.timeBase;
        const std::string written = Write(Request(0));
        SCOPED_TRACE(written.substr(written.find("Start Command")));
        EXPECT_NE(written.find(c.a), std::string::npos) << c.a;
        EXPECT_NE(written.find(std::string("# Set Trigger ") + c.trigger + "\r\n"), std::string::npos) << c.trigger;
        EXPECT_NE(written.find(std::string("# Set Timebase=") + c.timebase + "\r\n"), std::string::npos) << c.timebase;
    }
    EXPECT_EQ(sc::FixedPoint(0.5, 3), "0.500");
    EXPECT_EQ(sc::FixedPoint(-0.04, 1), "-0.0");
    EXPECT_EQ(sc::FixedPoint(12.0, 1), "12.0");
}

// The Timebase label names the entry's own time per division, whichever
// entry the back end's list starts and ends at.
TEST_F(DataFile, TheTimebaseLabelIsTheEntrysTimePerDivision) {
    struct Case {
        std::vector<float> list;
        std::int32_t index;
        const char* label;
    };
    const std::vector<float> simulated{1e-5f, 2e-5f, 5e-5f, 1e-4f, 2e-4f, 5e-4f, 1e-3f, 2e-3f, 5e-3f, 1e-2f, 2e-2f};
    const std::vector<float> slow{5e-5f, 1e-4f, 2e-4f, 5e-4f, 1e-3f, 2e-3f, 5e-3f, 1e-2f,
                                  2e-2f, 5e-2f, 0.1f,  0.2f,  0.5f,  1.0f,  2.0f,  5.0f};
    const Case cases[] = {
        {simulated, 6, "1ms"},
        {simulated, 0, "10us"},
        {simulated, 10, "20ms"},
        {slow, 0, "50us"},
        {slow, 15, "5s"},
        {slow, 4, "1ms"},
        {simulated, 11, "11"}, // past the list
        // No label names the entry's time: its place from the end of the
        // list, whose last entry is "5s".
        {{3e-3f}, 0, "5s"},
        {std::vector<float>(16, 3e-3f), 4, "1ms"},
        {std::vector<float>(30, 3e-3f), 29, "5s"},
        {std::vector<float>(30, 3e-3f), 10, "2us"},
        {std::vector<float>(30, 3e-3f), 6, "6"}, // before the first label
    };
    for (const auto& c : cases) {
        gAcq.tdiv = c.list;
        gAcq.tdivCount = static_cast<std::int32_t>(c.list.size());
        gAcq.timeBase = c.index;
        const std::string written = Write(Request(0));
        EXPECT_NE(written.find(std::string("\r\n# Set Timebase=") + c.label + "\r\n"), std::string::npos)
            << c.label << "\n"
            << written.substr(written.find("Start Command"), 200);
    }
    // A back end that tells no times: the place from the end alone.
    table.GetTDiv = nullptr;
    for (const auto& [count, index, label] : {std::tuple{23, 11, "1ms"}, std::tuple{16, 4, "1ms"}}) {
        gAcq.tdivCount = count;
        gAcq.timeBase = index;
        EXPECT_NE(Write(Request(0)).find(std::string("\r\n# Set Timebase=") + label + "\r\n"), std::string::npos)
            << label;
    }
}

// Names in a folder other than the data files': what a save left behind.
std::vector<std::string> Leftovers(const std::filesystem::path& folder, const std::string& keep) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename() != keep) names.push_back(e.path().filename().string());
    return names;
}

// New and Overwrite replace the file only once the data set is whole: a
// write cut short (here the file-size limit; a kill the same) leaves the old
// file as it was and no temporary file.
TEST_F(DataFile, AReplacingSaveCutShortLeavesTheOldFile) {
    const auto folder = home.root() / "cut";
    std::filesystem::create_directories(folder);
    auto request = Request(0);
    request.path = (folder / "run.dat").string();
    request.mode = 1;
    const std::string old = Write(request);
    ASSERT_FALSE(old.empty());
    gAcq.codes[0].assign(20000, 1234);
    gAcq.codes[1].assign(20000, -1234);
    for (std::int32_t mode : {0, 1}) {
        request.mode = mode;
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{static_cast<rlim_t>(old.size() + 10000), static_cast<rlim_t>(old.size() + 10000)};
            setrlimit(RLIMIT_FSIZE, &limit);
            _exit(sc::WriteDataSet(&table, request, kTime));
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), sc::kDataFileNotWritten) << mode;
        EXPECT_EQ(ts::ReadFile(request.path), old) << mode;
        EXPECT_TRUE(Leftovers(folder, "run.dat").empty()) << mode;
    }
}

TEST_F(DataFile, AKilledOverwriteLeavesAWholeFile) {
    const auto folder = home.root() / "killed";
    std::filesystem::create_directories(folder);
    auto request = Request(0);
    request.path = (folder / "run.dat").string();
    request.mode = 1;
    // The two sets the writer below saves by turns, each as a whole file.
    gAcq.codes[0].assign(5, 1234);
    gAcq.codes[1].assign(5, -1234);
    const std::string small = Write(request);
    gAcq.codes[0].assign(200000, 1234);
    gAcq.codes[1].assign(200000, -1234);
    const std::string big = Write(request);
    ASSERT_GT(big.size(), small.size());
    // A writer saving the big and the small set by turns, killed amid.
    for (int round = 0; round < 3; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0;; ++i) {
                gAcq.codes[0].resize(i % 2 ? 5 : 200000, 1234);
                gAcq.codes[1].resize(i % 2 ? 5 : 200000, -1234);
                sc::WriteDataSet(&table, request, kTime);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30 + 40 * round));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        const std::string now = ts::ReadFile(request.path);
        EXPECT_TRUE(now == small || now == big) << "round " << round << ": " << now.size() << " bytes";
    }
}

// A replaced file keeps its permissions; a symbolic link stays one, and the
// file it names is replaced.
TEST_F(DataFile, AReplacedFileKeepsItsModeAndItsLink) {
    const auto folder = home.root() / "kept";
    std::filesystem::create_directories(folder / "real");
    const auto target = folder / "real" / "run.dat";
    const auto link = folder / "run.dat";
    auto request = Request(0);
    request.path = target.string();
    request.mode = 1;
    const std::string one = Write(request);
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    std::filesystem::create_symlink(target, link);
    gAcq.codes[0] = {9, 9};
    gAcq.codes[1] = {8, 8};
    request.path = link.string();
    const std::string two = Write(request);
    EXPECT_NE(two, one);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ts::ReadFile(target), two);
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Leftovers(folder, "run.dat"), (std::vector<std::string>{"real"}));
    EXPECT_EQ(Leftovers(folder / "real", "run.dat"), std::vector<std::string>{});
}

TEST_F(DataFile, InstrumentName) {
    auto request = Request(0);
    request.instrument = "Bench 7";
    EXPECT_NE(Write(request).find("\r\nInstrument Bench 7\r\n"), std::string::npos);
    request.instrument.clear();
    EXPECT_NE(Write(request).find("\r\nInstrument Zembra\r\n"), std::string::npos);
}

} // namespace
