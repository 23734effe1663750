// Writing data files: the line templates and label tables of the four
// sections, and the ASCII and binary sample blocks.
#include "data_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "data_file_save.h"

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
// The trigger's source and mode by the back end's values, in the words of
// the remote command language, so that the Command section's lines set again
// what they record: channel 0 is A (as in the "# Set Mode" line), channel 1
// B; mode 0 starts by itself (Auto), 1 waits for a trigger (Normal).
constexpr const char* kSourceLabels[] = {"A", "B", "Ext", "Int"};
constexpr const char* kModeLabels[] = {"Auto", "Normal", "Single"};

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

// The data set's text, built whole before any file is touched, so that it
// goes to its file in one write.
class Writer {
public:
    // The text begins with `lead` (the notes ahead of the set).
    explicit Writer(std::string lead) : m_bytes(std::move(lead)) {}
    void Line(const std::string& text) {
        m_bytes += text;
        m_bytes += "\r\n";
    }
    // The text so far, for the sample blocks to go on.
    std::string& Text() { return m_bytes; }

private:
    std::string m_bytes;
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
                          const HeldRecord* held, std::string* failure) {
    std::string unused;
    std::string& why = failure ? *failure : unused;
    why.clear();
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
    if (request.mode != 0 && request.mode != 1 && request.mode != 2) {
        why = "Save mode " + std::to_string(request.mode) + " is none of New, Overwrite and Append";
        return kDataFileNotWritten;
    }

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

    Writer w(request.notes);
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
    std::string& data = w.Text();
    const std::size_t perSample = !binary ? 7 : width <= 1 ? 1 : 2;
    data.reserve(data.size() + enabled.size() * (static_cast<std::size_t>(setSize) * perSample + 2) + 8);
    for (std::int32_t ch : enabled) {
        // A channel with fewer samples (a trigger-only channel holds none)
        // is filled up with zero codes.
        const std::int16_t* codes = codesOf(ch);
        const std::int32_t have = codes ? std::min(ch < chnNum ? points[ch] : 0, setSize) : 0;
        for (std::int32_t j = 0; j < setSize; ++j) {
            const std::int16_t code = j < have ? codes[j] : std::int16_t{0};
            if (!binary) {
                data += std::to_string(code);
                data += "\r\n";
            } else if (width <= 1) {
                data += static_cast<char>(code & 0xFF);
            } else {
                data += static_cast<char>((code >> 8) & 0xFF);
                data += static_cast<char>(code & 0xFF);
            }
        }
        if (binary) data += "\r\n";
    }
    w.Line("End ");

    // New and Overwrite replace the file whole; Append adds at its end.
    const bool saved = request.mode == 2 ? AppendToFile(request.path, w.Text(), why)
                                         : ReplaceFileWith(request.path, w.Text(), why);
    return saved ? kDataFileWritten : kDataFileNotWritten;
}

} // namespace zembra::scopectl
