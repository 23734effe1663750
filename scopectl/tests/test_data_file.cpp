// The data-file writer against a fixed acquisition: byte-exact golden files
// in ASCII and binary, the Mode line and channel rules, missing samples, the
// three save modes and failures.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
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
        return sc::DataFileRequest{Path("out.dat").string(), 0, format, "", 2, ""};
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

// Notes go just ahead of their set, in the same write, in every mode.
TEST_F(DataFile, NotesGoAheadOfTheirSet) {
    auto request = Request(0);
    const std::string set = Write(request);
    const std::string notes = "* first\r\n*         \r\n";
    request.notes = notes;
    const struct {
        std::int32_t mode;
        const char* before; // nullptr: no file
        const char* kept;   // what stays ahead of the notes
    } cases[] = {{0, "OLD\r\n", ""}, {1, "OLD\r\n", ""}, {2, "OLD\r\n", "OLD\r\n"}, {2, nullptr, ""}};
    for (const auto& c : cases) {
        std::filesystem::remove(request.path);
        if (c.before) ts::WriteFile(request.path, c.before);
        request.mode = c.mode;
        EXPECT_EQ(Write(request), c.kept + notes + set) << c.mode;
    }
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
        {9, 1, 5, 0, 22, -1.25f, -0.0004f, "Volts/div=5V Offset=-1.2", "Source=B Slope=Neg Mode=Auto Level=-0.000",
         "5s"},
        {7, 0, 4, 1, 11, 0.0f, 0.5f, "Volts/div=1V Offset=0.0", "Source=A Slope=Pos Mode=Normal Level=0.500", "1ms"},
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
    // The next save takes away what the killed ones left beside the file.
    gAcq.codes[0].resize(5);
    gAcq.codes[1].resize(5);
    EXPECT_EQ(Write(request), small);
    EXPECT_EQ(Leftovers(folder, "run.dat"), std::vector<std::string>{});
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

// What a child process reported: whether it ran to its end, and the text
// it returned (empty when every check in it held).
struct ChildReport {
    bool ran = false;
    std::string text;
};

// Runs `body` in a child process (for checks that need another user, a
// limit or a mount of their own, none of which the test process may keep).
ChildReport InChild(const std::function<std::string()>& body) {
    int fds[2];
    if (pipe(fds) != 0) return {false, "no pipe"};
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        const std::string text = body();
        for (std::size_t at = 0; at < text.size();) {
            const ssize_t n = write(fds[1], text.data() + at, text.size() - at);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        _exit(0);
    }
    close(fds[1]);
    ChildReport report;
    char buf[512];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) report.text.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child) report.ran = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return report;
}

constexpr uid_t kOrdinaryUser = 65534; // nobody

// An ordinary user's folder outside the private home (which only its maker
// may enter): owned by the user the checks run as.
class UserFolder {
public:
    UserFolder() {
        char pattern[] = "/tmp/zembra-datafile-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return;
        m_path = pattern;
        chmod(pattern, 0755);
        if (geteuid() == 0 && chown(pattern, kOrdinaryUser, kOrdinaryUser) != 0) m_path.clear();
    }
    ~UserFolder() {
        std::error_code ec;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
    }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// In a child: gives up root (root may write every file). False when it
// cannot.
bool BecomeOrdinaryUser() {
    if (geteuid() != 0) return true;
    return setgroups(0, nullptr) == 0 && setgid(kOrdinaryUser) == 0 && setuid(kOrdinaryUser) == 0;
}

std::string Check(bool held, const std::string& what) { return held ? std::string() : what + "\n"; }

// Saves `request` in a child process whose files may not grow past `limit`
// bytes: what did not hold of a save refused with that cause.
std::string RefusedAtSizeLimit(const sc::BackEndTable& table, const sc::DataFileRequest& request, std::size_t limit) {
    const ChildReport report = InChild([&]() -> std::string {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit fsize{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
        if (setrlimit(RLIMIT_FSIZE, &fsize) != 0) return "no file-size limit";
        std::string why;
        const bool refused = sc::WriteDataSet(&table, request, kTime, nullptr, &why) == sc::kDataFileNotWritten;
        return Check(refused, "not refused") +
               Check(why == "Cannot write " + request.path + ": File too large", "cause: " + why);
    });
    return report.ran ? report.text : "the child did not finish: " + report.text;
}

// A file the user may not write is refused in every mode, as a file that
// cannot be opened, and stays as it was: content, permissions, no temporary
// file beside it; the control's error says why.
TEST_F(DataFile, AFileTheUserMayNotWriteIsRefusedAndKept) {
    const UserFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const ChildReport report = InChild([&]() -> std::string {
        if (!BecomeOrdinaryUser()) return "could not give up root";
        std::string failed;
        auto request = Request(0);
        request.path = (folder.path() / "kept.dat").string();
        request.mode = 1;
        if (sc::WriteDataSet(&table, request, kTime) != sc::kDataFileWritten) return "first save failed";
        const std::string old = ts::ReadFile(request.path);
        if (chmod(request.path.c_str(), 0444) != 0) return "chmod failed";
        gAcq.codes[0] = {7, 7, 7};
        for (std::int32_t mode : {0, 1, 2}) {
            request.mode = mode;
            const std::string m = "mode " + std::to_string(mode) + ": ";
            std::string why;
            failed += Check(sc::WriteDataSet(&table, request, kTime, nullptr, &why) == sc::kDataFileNotWritten,
                            m + "not refused");
            failed += Check(why == "Cannot open " + request.path + ": Permission denied", m + "cause: " + why);
            failed += Check(ts::ReadFile(request.path) == old, m + "the file changed");
            struct stat st {};
            failed += Check(stat(request.path.c_str(), &st) == 0 && (st.st_mode & 07777) == 0444, m + "mode changed");
            failed += Check(Leftovers(folder.path(), "kept.dat").empty(), m + "a file was left beside it");
        }
        return failed;
    });
    EXPECT_TRUE(report.ran);
    EXPECT_EQ(report.text, "");
}

// A replaced file keeps its owner and group. Where a new file of the user
// cannot be given them (another user's file the user may write: a group's
// shared file, or one in a folder with the sticky bit; the user's own file
// in a group the user is no longer in) the file is written itself; where it
// can (the user's own file in one of the user's groups, or root saving
// another user's file) it is replaced whole as any other.
TEST_F(DataFile, AReplacedFileKeepsItsOwnerAndGroup) {
    if (geteuid() != 0) GTEST_SKIP() << "making files of other users needs root";
    constexpr gid_t kShared = 64000; // a group the saver is in
    constexpr gid_t kOther = 64001;  // one it is not in
    constexpr uid_t kUser = kOrdinaryUser;
    constexpr uid_t kRoot = 0;
    const struct Case {
        const char* what;
        bool asRoot; // else as kUser, in group kShared
        mode_t folderMode;
        uid_t folderOwner;
        gid_t folderGroup;
        uid_t fileOwner;
        gid_t fileGroup;
        mode_t fileMode;
        bool inPlace; // the same file afterwards, else a new one
    } cases[] = {
        {"a group's file in the group's folder", false, 0775, kRoot, kShared, kRoot, kShared, 0664, true},
        {"another user's file in a folder with the sticky bit", false, 01777, kRoot, kRoot, kRoot, kShared, 0666, true},
        {"the user's file in another group of the user", false, 0755, kUser, kUser, kUser, kShared, 0640, false},
        {"the user's file in a group the user left", false, 0755, kUser, kUser, kUser, kOther, 0660, true},
        {"root saving another user's file", true, 0755, kRoot, kRoot, kUser, kOther, 0640, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char pattern[] = "/tmp/zembra-owner-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        const std::filesystem::path folder = pattern;
        ASSERT_EQ(chown(pattern, c.folderOwner, c.folderGroup), 0);
        ASSERT_EQ(chmod(pattern, c.folderMode), 0);
        const auto file = folder / "shared.dat";
        ASSERT_TRUE(ts::WriteFile(file, "OLD\r\n"));
        ASSERT_EQ(chown(file.c_str(), c.fileOwner, c.fileGroup), 0);
        ASSERT_EQ(chmod(file.c_str(), c.fileMode), 0);
        struct stat before {};
        ASSERT_EQ(stat(file.c_str(), &before), 0);
        const ChildReport report = InChild([&]() -> std::string {
            const gid_t groups[] = {kShared};
            if (!c.asRoot && (setgroups(1, groups) != 0 || setgid(kUser) != 0 || setuid(kUser) != 0))
                return "could not become the user";
            auto request = Request(0);
            request.path = file.string();
            request.mode = 1;
            std::string why;
            return Check(sc::WriteDataSet(&table, request, kTime, nullptr, &why) == sc::kDataFileWritten,
                         "not saved: " + why);
        });
        EXPECT_TRUE(report.ran);
        EXPECT_EQ(report.text, "");
        EXPECT_EQ(ts::ReadFile(file).rfind("Start Global\r\n", 0), 0u);
        struct stat after {};
        ASSERT_EQ(stat(file.c_str(), &after), 0);
        EXPECT_EQ(after.st_uid, c.fileOwner);
        EXPECT_EQ(after.st_gid, c.fileGroup);
        EXPECT_EQ(after.st_mode & 07777, c.fileMode);
        EXPECT_EQ(after.st_ino == before.st_ino, c.inPlace) << "written in place";
        EXPECT_EQ(Leftovers(folder, "shared.dat"), std::vector<std::string>{});
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
}

// A file with a second name is written itself: both names see the new data,
// longer or shorter than the old, with the file's permissions; a save cut
// short by the file-size limit leaves the old data under both.
TEST_F(DataFile, AFileWithASecondNameIsWrittenItself) {
    const auto folder = home.root() / "linked";
    std::filesystem::create_directories(folder);
    const auto first = folder / "run.dat";
    const auto second = folder / "also.dat";
    auto request = Request(0);
    request.path = first.string();
    request.mode = 1;
    Write(request);
    ASSERT_EQ(chmod(first.c_str(), 0640), 0);
    std::filesystem::create_hard_link(first, second);
    struct stat before {};
    ASSERT_EQ(stat(first.c_str(), &before), 0);
    for (std::size_t samples : {2000u, 3u, 700u}) {
        gAcq.codes[0].assign(samples, 11);
        gAcq.codes[1].assign(samples, -11);
        for (std::int32_t mode : {0, 1}) {
            request.mode = mode;
            const std::string written = Write(request);
            EXPECT_NE(written.find("SampleSetSize " + std::to_string(samples) + "\r\n"), std::string::npos);
            EXPECT_TRUE(ts::ReadFile(second) == written) << "the second name, " << samples << " samples, mode " << mode;
            struct stat st {};
            ASSERT_EQ(stat(first.c_str(), &st), 0);
            EXPECT_EQ(st.st_ino, before.st_ino);
            EXPECT_EQ(st.st_nlink, 2u);
            EXPECT_EQ(st.st_mode & 07777, 0640u);
        }
    }
    const std::string old = ts::ReadFile(first);
    gAcq.codes[0].assign(20000, 1234);
    gAcq.codes[1].assign(20000, -1234);
    EXPECT_EQ(RefusedAtSizeLimit(table, request, old.size() + 5000), "");
    EXPECT_TRUE(ts::ReadFile(first) == old) << "cut short: the file changed";
    EXPECT_TRUE(ts::ReadFile(second) == old) << "cut short: the second name changed";
    EXPECT_EQ(Leftovers(folder, "run.dat"), std::vector<std::string>{"also.dat"});
}

// An append that fails at the file-size limit cuts its data set back off:
// the file is as it was, and the error names the cause.
TEST_F(DataFile, AnAppendCutShortLeavesTheFileAsItWas) {
    auto request = Request(0);
    request.mode = 2;
    const std::string old = Write(request);
    gAcq.codes[0].assign(20000, 1234);
    gAcq.codes[1].assign(20000, -1234);
    EXPECT_EQ(RefusedAtSizeLimit(table, request, old.size() + 3000), "");
    const std::string now = ts::ReadFile(request.path);
    EXPECT_TRUE(now == old) << now.size() - old.size() << " bytes were added";
    // A device that takes no bytes: the cause, not a missing name.
    if (std::filesystem::exists("/dev/full")) {
        request.path = "/dev/full";
        std::string why;
        EXPECT_EQ(sc::WriteDataSet(&table, request, kTime, nullptr, &why), sc::kDataFileNotWritten);
        EXPECT_EQ(why, "Cannot write /dev/full: No space left on device");
    }
    request.path.clear();
    std::string why = "stale";
    EXPECT_EQ(sc::WriteDataSet(&table, request, kTime, nullptr, &why), sc::kDataFileNotWritten);
    EXPECT_EQ(why, "") << "no name: the control's own text";
}

// In a child: a small file system of its own at `folder` (a private mount
// namespace, entered as root or through a user namespace). Empty, or why
// not.
std::string MountSmallDisc(const std::filesystem::path& folder, std::size_t bytes) {
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (uid != 0) {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return std::string("no user namespace: ") + std::strerror(errno);
        const auto put = [](const char* file, const std::string& text) {
            const int fd = open(file, O_WRONLY | O_CLOEXEC);
            const bool ok = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
            if (fd >= 0) close(fd);
            return ok;
        };
        if (!put("/proc/self/setgroups", "deny") ||
            !put("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n") ||
            !put("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n"))
            return "no id map in the user namespace";
    } else if (unshare(CLONE_NEWNS) != 0) {
        return std::string("no mount namespace: ") + std::strerror(errno);
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("mounts not private: ") + std::strerror(errno);
    const std::string size = "size=" + std::to_string(bytes);
    if (mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, size.c_str()) != 0)
        return std::string("no tmpfs: ") + std::strerror(errno);
    return {};
}

// On a full disc no save leaves a part: an append is cut back off, a
// replacement leaves the old file (under every name) and no temporary file,
// each saying why; a set that fits is then still saved.
TEST_F(DataFile, SavesOntoAFullDiscLeaveTheFileAsItWas) {
    const auto disc = home.root() / "disc";
    std::filesystem::create_directories(disc);
    const ChildReport report = InChild([&]() -> std::string {
        if (const std::string why = MountSmallDisc(disc, 64 * 1024); !why.empty()) return "SKIP " + why;
        std::string failed;
        auto request = Request(0);
        request.path = (disc / "run.dat").string();
        request.mode = 1;
        if (sc::WriteDataSet(&table, request, kTime) != sc::kDataFileWritten) return "first save failed";
        const std::string old = ts::ReadFile(request.path);
        if (!ts::WriteFile(disc / "filler", std::string(40 * 1024, 'x'))) return "no room for the filler";
        const std::string linked = (disc / "also.dat").string();
        gAcq.codes[0].assign(5000, 1234); // about 60 KB, more than is left
        gAcq.codes[1].assign(5000, -1234);
        const struct {
            std::int32_t mode;
            bool link;         // the file has a second name
            const char* notes; // ahead of the set
        } cases[] = {{2, false, ""}, {1, false, ""},           {0, false, ""},          {1, true, ""},
                     {2, true, ""},  {2, false, "* note\r\n"}, {1, false, "* note\r\n"}};
        for (const auto& c : cases) {
            const std::string m =
                "mode " + std::to_string(c.mode) + (c.link ? " linked" : "") + (*c.notes ? " notes" : "") + ": ";
            if (c.link && !std::filesystem::exists(linked)) std::filesystem::create_hard_link(request.path, linked);
            request.mode = c.mode;
            request.notes = c.notes;
            std::string why;
            failed += Check(sc::WriteDataSet(&table, request, kTime, nullptr, &why) == sc::kDataFileNotWritten,
                            m + "not refused");
            failed += Check(why == "Cannot write " + request.path + ": No space left on device", m + "cause: " + why);
            failed += Check(ts::ReadFile(request.path) == old, m + "the file changed");
            if (c.link) failed += Check(ts::ReadFile(linked) == old, m + "the second name changed");
            std::vector<std::string> left = Leftovers(disc, "run.dat");
            std::erase(left, "filler");
            std::erase(left, "also.dat");
            failed += Check(left.empty(), m + "a file was left beside it");
        }
        gAcq.codes[0].resize(5);
        gAcq.codes[1].resize(5);
        request.mode = 2;
        request.notes.clear();
        failed += Check(sc::WriteDataSet(&table, request, kTime) == sc::kDataFileWritten, "a small set not saved");
        const std::string now = ts::ReadFile(request.path);
        failed += Check(now.size() > old.size() && now.compare(0, old.size(), old) == 0, "small set not appended");
        return failed;
    });
    ASSERT_TRUE(report.ran) << report.text;
    if (report.text.rfind("SKIP ", 0) == 0) GTEST_SKIP() << "no small file system of its own: " << report.text;
    EXPECT_EQ(report.text, "");
}

// A save takes away the temporary files that killed saves of any file of
// its folder left, once their process is gone, and nothing else.
TEST_F(DataFile, ASaveRemovesWhatKilledSavesOfTheFileLeft) {
    const auto folder = home.root() / "left";
    std::filesystem::create_directories(folder);
    // A process that is gone, and one that still runs.
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_GT(gone, 0);
    waitpid(gone, nullptr, 0);
    const pid_t running = fork();
    if (running == 0) {
        pause();
        _exit(0);
    }
    ASSERT_GT(running, 0);
    const std::string g = std::to_string(gone);
    const std::string r = std::to_string(running);
    const struct {
        std::string name;
        bool removed;
    } names[] = {
        {".run.dat.tmp" + g + "-0", true},   {".run.dat.tmp" + g + "-17", true},   {".run.dat.tmp" + r + "-0", false},
        {".other.dat.tmp" + g + "-0", true}, {".run.dat.tmp" + g + "-0x", false},  {".run.dat.tmp" + g, false},
        {"run.dat.tmp" + g + "-0", false},   {".run.dat.tmp-" + g + "-0", false},  {".run.data.tmp" + g + "-0", true},
        {".a.tmp5-3.tmp" + g + "-2", true},  {".other.dat.tmp" + r + "-1", false}, {"..tmp" + g + "-0", false},
        {".tmp" + g + "-0", false},          {".x.tmp" + g + "-", false},          {".x.tmp-0", false},
    };
    auto request = Request(0);
    request.path = (folder / "run.dat").string();
    for (std::int32_t mode : {0, 1, 2}) {
        for (const auto& n : names) ASSERT_TRUE(ts::WriteFile(folder / n.name, "part"));
        // A folder under such a name is no leftover.
        std::filesystem::create_directories(folder / (".run.dat.tmp" + g + "-5"));
        request.mode = mode;
        Write(request);
        for (const auto& n : names)
            EXPECT_EQ(std::filesystem::exists(folder / n.name), !n.removed) << n.name << ", mode " << mode;
        EXPECT_TRUE(std::filesystem::is_directory(folder / (".run.dat.tmp" + g + "-5")));
    }
    kill(running, SIGKILL);
    waitpid(running, nullptr, 0);
}

TEST_F(DataFile, InstrumentName) {
    auto request = Request(0);
    request.instrument = "Bench 7";
    EXPECT_NE(Write(request).find("\r\nInstrument Bench 7\r\n"), std::string::npos);
    request.instrument.clear();
    EXPECT_NE(Write(request).find("\r\nInstrument Zembra\r\n"), std::string::npos);
}

} // namespace
