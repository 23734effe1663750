// Writing data files: the line templates and label tables of the four
// sections, and the ASCII and binary sample blocks.
#include "data_file.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace zembra::scopectl {
namespace {

constexpr const char* kAttitudeLabels[] = {"Norm", "In"};
constexpr const char* kCouplingLabels[] = {"AC", "DC", "Grd"};
constexpr const char* kVDivLabels[] = {"5mV", "10mV", "20mV", "50mV", "100mV", "200mV", "500mV", "1V", "2V", "5V"};
constexpr const char* kTDivLabels[] = {"200ns", "500ns", "1us",   "2us",   "5us", "10us", "20us", "50us",
                                       "100us", "200us", "500us", "1ms",   "2ms", "5ms",  "10ms", "20ms",
                                       "50ms",  "100ms", "200ms", "500ms", "1s",  "2s",   "5s"};
constexpr const char* kSourceLabels[] = {"B", "A", "Ext", "Int"};
constexpr const char* kModeLabels[] = {"Normal", "Auto", "Single"};

// A label by index; an index outside the list is written as its number.
template <std::size_t N>
std::string Label(const char* const (&labels)[N], std::int32_t index) {
    if (index >= 0 && static_cast<std::size_t>(index) < N) return labels[index];
    return std::to_string(index);
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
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

bool TakeRecord(const BackEndTable& table, std::int32_t chnNum, HeldRecord& record) {
    HeldRecord taken;
    const std::size_t n = static_cast<std::size_t>(chnNum > 0 ? chnNum : 0);
    taken.codes.resize(n);
    taken.volts.resize(n);
    taken.startT.assign(n, 0.0f);
    bool any = false;
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(n); ++i) {
        const std::int32_t count = table.GetnPoints(i);
        const std::int16_t* codes = count > 0 ? table.GetCodes(i) : nullptr;
        if (!codes) continue;
        taken.codes[i].assign(codes, codes + count);
        if (const float* volts = table.GetVolts(i)) taken.volts[i].assign(volts, volts + count);
        taken.startT[i] = static_cast<float>(table.GetStartT(i));
        any = true;
    }
    if (!any) return false;
    taken.deltaT = table.GetSamplePeriod();
    taken.samplesPerChn = table.GetSamplesPerChn();
    taken.nBits = static_cast<std::int16_t>(table.GetnBits());
    record = std::move(taken);
    return true;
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
    const char* openMode = nullptr;
    switch (request.mode) {
    case 0:
    case 1:
        openMode = "wb";
        break;
    case 2:
        openMode = "ab";
        break;
    default:
        return kDataFileNotWritten;
    }
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(request.path.c_str(), openMode));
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

    Writer w(file.get());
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
    w.Line("# Set Timebase=" + Label(kTDivLabels, tbIndex + 23 - tdivCount));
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
    ok = std::fflush(file.get()) == 0 && ok;
    ok = std::fclose(file.release()) == 0 && ok;
    return ok ? kDataFileWritten : kDataFileNotWritten;
}

} // namespace zembra::scopectl
