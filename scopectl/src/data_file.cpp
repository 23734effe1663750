// Writing data files: the line templates and label tables of the four
// sections, and the ASCII and binary sample blocks.
#include "data_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <utility>
#include <vector>

namespace zembra::scopectl {
namespace {

constexpr const char* kAttitudeLabels[] = {"Norm", "In"};
constexpr const char* kCouplingLabels[] = {"AC", "DC", "Grd"};
constexpr const char* kVDivLabels[] = {"5mV", "10mV", "20mV", "50mV", "100mV", "200mV", "500mV", "1V", "2V", "5V"};
constexpr const char* kTDivLabels[] = {"200ns", "500ns", "1us",   "2us",   "5us", "10us", "20us", "50us",
                                       "100us", "200us", "500us", "1ms",   "2ms", "5ms",  "10ms", "20ms",
                                       "50ms",  "100ms", "200ms", "500ms", "1s",  "2s",   "5s"};
// The time per division each of those labels names, in seconds.
constexpr double kTDivSeconds[] = {2e-7, 5e-7, 1e-6, 2e-6, 5e-6, 1e-5, 2e-5, 5e-5, 1e-4, 2e-4, 5e-4, 1e-3,
                                   2e-3, 5e-3, 1e-2, 2e-2, 5e-2, 0.1,  0.2,  0.5,  1,    2,    5};
static_assert(std::size(kTDivSeconds) == std::size(kTDivLabels));
constexpr const char* kSourceLabels[] = {"B", "A", "Ext", "Int"};
constexpr const char* kModeLabels[] = {"Normal", "Auto", "Single"};

// A label by index; an index outside the list is written as its number.
template <std::size_t N>
std::string Label(const char* const (&labels)[N], std::int32_t index) {
    if (index >= 0 && static_cast<std::size_t>(index) < N) return labels[index];
    return std::to_string(index);
}

// The label of the back end's time/div entry `index` of `count`: the one
// naming the entry's own seconds per division (the lists of the back ends
// start and end at different entries). When no label names that time, the
// entry's place counted from the end of the list, whose last entry is "5s".
// An index outside the list, or a place before the first label, is written
// as the index.
std::string TimeDivLabel(const BackEndTable& table, std::int32_t index, std::int32_t count) {
    if (index < 0 || index >= count) return std::to_string(index);
    if (table.GetTDiv) {
        const double seconds = table.GetTDiv(index);
        for (std::size_t i = 0; i < std::size(kTDivSeconds); ++i)
            if (std::fabs(seconds - kTDivSeconds[i]) <= 1e-3 * kTDivSeconds[i]) return kTDivLabels[i];
    }
    const std::int64_t place = std::int64_t{index} + static_cast<std::int64_t>(std::size(kTDivLabels)) - count;
    if (place >= 0) return kTDivLabels[place];
    return std::to_string(index);
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// A data file that replaces `path` only once it is whole: written into a
// temporary file in the same folder and renamed over the path at Commit, so
// a save cut short (a kill, a full disc) leaves the old file or none, never
// a part. A path that is not a regular file (a device, a pipe) is written
// in place; a symbolic link is followed, and its target replaced.
class ReplacingFile {
public:
    explicit ReplacingFile(const std::string& path) : m_target(path) {
        struct stat st {};
        const bool exists = stat(path.c_str(), &st) == 0; // through a link
        if (exists && !S_ISREG(st.st_mode)) {
            m_file.reset(std::fopen(path.c_str(), "wb"));
            return;
        }
        struct stat link {};
        if (exists && lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            char resolved[PATH_MAX];
            if (realpath(path.c_str(), resolved) != nullptr) m_target = resolved;
        }
        // ".NAME.tmpPID-N" beside the file (a rename stays in one file system).
        const std::size_t slash = m_target.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string() : m_target.substr(0, slash + 1);
        const std::string base = slash == std::string::npos ? m_target : m_target.substr(slash + 1);
        static std::atomic<unsigned> counter{0};
        for (int attempt = 0; attempt < 100 && !m_file; ++attempt) {
            const std::string temp =
                folder + "." + base + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(counter++);
            // 0666 less the umask, as a file made by fopen would be.
            const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0) {
                if (errno == EEXIST) continue;
                break;
            }
            // An existing file keeps its permissions.
            if (exists) (void)fchmod(fd, st.st_mode & 07777);
            m_file.reset(fdopen(fd, "wb"));
            if (!m_file) {
                close(fd);
                unlink(temp.c_str());
                break;
            }
            m_temp = temp;
        }
        // No temporary file in that folder (not writable): the file itself.
        if (!m_file) m_file.reset(std::fopen(path.c_str(), "wb"));
    }
    ~ReplacingFile() {
        if (!m_temp.empty()) {
            m_file.reset();
            unlink(m_temp.c_str());
        }
    }
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    std::FILE* Get() const { return m_file.get(); }
    // Closes the file; when `whole`, puts it in place. True when the data
    // set is in the file.
    bool Commit(bool whole) {
        std::FILE* f = m_file.release();
        bool ok = whole && std::fflush(f) == 0;
        if (!m_temp.empty() && ok) ok = fsync(fileno(f)) == 0;
        ok = std::fclose(f) == 0 && ok;
        if (m_temp.empty()) return ok;
        if (ok) ok = std::rename(m_temp.c_str(), m_target.c_str()) == 0;
        if (!ok) unlink(m_temp.c_str());
        m_temp.clear();
        return ok;
    }

private:
    std::string m_target; // the file replaced
    std::string m_temp;   // empty: writing the file itself
    std::unique_ptr<std::FILE, FileCloser> m_file;
};

class Writer {
public:
    explicit Writer(std::FILE* file) : m_file(file) {}
    bool Line(const std::string& text) { return Bytes(text + "\r\n"); }
    bool Bytes(const std::string& bytes) {
        if (!m_good) return false;
        if (std::fwrite(bytes.data(), 1, bytes.size(), m_file) != bytes.size()) m_good = false;
        return m_good;
    }
    bool Good() const { return m_good; }

private:
    std::FILE* m_file;
    bool m_good = true;
};

std::string TwoDigits(int v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", ((v % 100) + 100) % 100);
    return buf;
}

} // namespace

DataFileTime DataFileTime::Now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return DataFileTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                        local.tm_hour,        local.tm_min,     local.tm_sec};
}

std::string FixedPoint(double value, int decimals) {
    if (!std::isfinite(value)) return value != value ? "nan" : (value < 0 ? "-inf" : "inf");
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    if (r.ec != std::errc()) return "0";
    std::string text(buf, r.ptr);
    // A value that rounds to zero keeps its sign only when it is negative.
    if (value < 0.0 && text[0] != '-') text.insert(text.begin(), '-');
    return text;
}

std::int32_t WriteDataSet(const BackEndTable* table, const DataFileRequest& request, const DataFileTime& time,
                          const HeldRecord* held) {
    if (!table) return kDataFileNoSamples;
    const std::int32_t chnNum = request.chnNum > 0 ? request.chnNum : 0;
    std::vector<std::int32_t> points(static_cast<std::size_t>(chnNum), 0);
    std::int32_t setSize = 0;
    std::int32_t withPoints = 0;
    const auto count = [&](bool fromHeld) {
        setSize = 0;
        withPoints = 0;
        for (std::int32_t i = 0; i < chnNum; ++i) {
            if (fromHeld)
                points[i] = static_cast<std::size_t>(i) < held->codes.size()
                                ? static_cast<std::int32_t>(held->codes[i].size())
                                : 0;
            else
                points[i] = table->GetnPoints(i);
            if (points[i] > 0) {
                ++withPoints;
                if (setSize == 0 || points[i] < setSize) setSize = points[i];
            }
        }
    };
    count(false);
    const bool fromHeld = withPoints == 0 && held && !held->Empty();
    if (fromHeld) count(true);
    if (withPoints == 0) return kDataFileNoSamples;
    const auto codesOf = [&](std::int32_t ch) -> const std::int16_t* {
        if (!fromHeld) return table->GetCodes(ch);
        const bool kept = static_cast<std::size_t>(ch) < held->codes.size() && !held->codes[ch].empty();
        return kept ? held->codes[ch].data() : nullptr;
    };

    const std::int32_t tbIndex = table->GetTimeBase();
    const std::int32_t bits = table->GetnBits();
    const std::int32_t width = (bits + 7) / 8;

    if (request.path.empty()) return kDataFileNotWritten;
    if (request.mode != 0 && request.mode != 1 && request.mode != 2) return kDataFileNotWritten;
    // New and Overwrite replace the file whole; Append adds at its end.
    std::unique_ptr<ReplacingFile> replacing;
    std::unique_ptr<std::FILE, FileCloser> appending;
    if (request.mode == 2)
        appending.reset(std::fopen(request.path.c_str(), "ab"));
    else
        replacing = std::make_unique<ReplacingFile>(request.path);
    std::FILE* const file = replacing ? replacing->Get() : appending.get();
    if (!file) return kDataFileNotWritten;

    const std::string instrument = request.instrument.empty() ? std::string("Zembra") : request.instrument;
    std::vector<std::int32_t> enabled;
    bool enabled0 = false;
    bool enabled2 = false;
    for (std::int32_t i = 0; i < chnNum; ++i) {
        if (fromHeld ? points[i] == 0 : table->GetChnEnabled(i) == 0) continue;
        enabled.push_back(i);
        enabled0 = enabled0 || i == 0;
        enabled2 = enabled2 || i == 2;
    }
    const bool binary = request.format == 1;

    Writer w(file);
    auto num = [](const char* key, std::int32_t v) { return std::string(key) + " " + std::to_string(v); };

    w.Line("Start Global");
    w.Line("Date: " + TwoDigits(time.month) + "/" + TwoDigits(time.day) + "/" + TwoDigits(time.year));
    w.Line("Time: " + TwoDigits(time.hour) + ":" + TwoDigits(time.minute) + ":" + TwoDigits(time.second));
    w.Line(num("SampleSetSize", setSize));
    w.Line(num("RateMantissa", table->GetTimeMantissa()));
    w.Line(num("RateExponent", table->GetTimeExponent()));
    w.Line(num("RecordSize", static_cast<std::int32_t>(enabled.size())));
    w.Line(std::string("DataMode ") + (binary ? "BINARY" : "ASCII"));
    w.Line("Instrument " + instrument);
    w.Line("Product ZMBHSCOPE.OCX");
    w.Line(num("Channels", withPoints));
    w.Line("End ");

    for (std::int32_t ch : enabled) {
        w.Line("Start Channel");
        w.Line(num("Channel", ch));
        w.Line("Polarity Bipolar");
        w.Line(num("FSMantissa", table->GetVoltsMantissa(ch)));
        w.Line(num("FSExponent", table->GetVoltsExponent(ch)));
        w.Line(num("DataSize", bits));
        w.Line(num("AnalogMSB", bits - 1));
        w.Line(num("AnalogLSB", 0));
        w.Line(num("DigitalMSB", -1));
        w.Line(num("DigitalLSB", -1));
        w.Line("End ");
    }

    w.Line("Start Command");
    if (enabled0 || enabled2)
        w.Line(std::string("# Set Mode=") + (enabled0 && enabled2 ? "A&B" : enabled0 ? "A" : "B"));
    const char* names[] = {"A", "B"};
    for (std::int32_t ch = 0; ch < 2; ++ch) {
        w.Line(std::string("# Set ") + names[ch] + " " + Label(kAttitudeLabels, table->GetAttitude(ch)) + " " +
               Label(kCouplingLabels, table->GetCoupling(ch)) + " Volts/div=" +
               Label(kVDivLabels, table->GetVoltsDiv(ch)) + " Offset=" + FixedPoint(table->GetOffset(ch), 1));
    }
    const std::int32_t tdivCount = table->InitTDiv(0);
    w.Line("# Set Timebase=" + TimeDivLabel(*table, tbIndex, tdivCount));
    const std::int32_t type = table->GetTrigType();
    const bool positive = type == 0 || type == 2 || type == 4 || type == 6;
    w.Line("# Set Trigger Source=" + Label(kSourceLabels, table->GetTrigChn()) +
           " Slope=" + (positive ? "Pos" : "Neg") + " Mode=" + Label(kModeLabels, table->GetTrigMode()) +
           " Level=" + FixedPoint(table->GetTrigLevelHi(), 3));
    w.Line("End ");

    w.Line("Start Data");
    for (std::int32_t ch : enabled) {
        // A channel with fewer samples (a trigger-only channel holds none)
        // is filled up with zero codes.
        const std::int16_t* codes = codesOf(ch);
        const std::int32_t have = codes ? std::min(ch < chnNum ? points[ch] : 0, setSize) : 0;
        std::string block;
        block.reserve(static_cast<std::size_t>(setSize) * (binary ? width : 7) + 2);
        for (std::int32_t j = 0; j < setSize; ++j) {
            const std::int16_t code = j < have ? codes[j] : std::int16_t{0};
            if (!binary) {
                block += std::to_string(code);
                block += "\r\n";
            } else if (width <= 1) {
                block += static_cast<char>(code & 0xFF);
            } else {
                block += static_cast<char>((code >> 8) & 0xFF);
                block += static_cast<char>(code & 0xFF);
            }
        }
        if (binary) block += "\r\n";
        w.Bytes(block);
    }
    w.Line("End ");

    bool ok = w.Good();
    if (replacing) {
        ok = replacing->Commit(ok);
    } else {
        ok = std::fflush(file) == 0 && ok;
        ok = std::fclose(appending.release()) == 0 && ok;
    }
    return ok ? kDataFileWritten : kDataFileNotWritten;
}

} // namespace zembra::scopectl
