// The sample reader over the reader's file object and error box.
#include "zembra/lang/datafile_samples.h"

#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "zembra/forms/services.h"

namespace zembra::lang {
namespace {

namespace mb = forms::mb;

// A guarded file step: repeats on Retry; true when done, false when the user
// chose Ignore (*aborted false) or Abort (*aborted true).
template <class Step>
bool Guarded(Step step, bool* aborted) {
    for (;;) {
        int error = 0;
        if (step(&error)) return true;
        const int answer = FileErrorBox(error);
        if (answer == mb::kRetry) continue;
        *aborted = answer != mb::kIgnore;
        return false;
    }
}

// The value of an optional "-" and 1 to 18 decimal digits, the form every
// writer of the file uses; false (nothing set) for any other text. Such a
// value is exact in 64 bits, so its conversion to double rounds as the
// decimal reading of the text does.
bool ParseWholeSample(std::string_view text, double& value) {
    const bool negative = !text.empty() && text.front() == '-';
    if (negative) text.remove_prefix(1);
    if (text.empty() || text.size() > 18) return false;
    std::int64_t n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    value = negative ? -static_cast<double>(n) : static_cast<double>(n);
    return true;
}

bool ParseSample(std::string_view text, double& value) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    if (ParseWholeSample(text, value)) return true;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    return r.ec == std::errc() && r.ptr == text.data() + text.size() && std::isfinite(value);
}

// The volts of a sample of the given counts: false when the counts or the
// volts lie outside the range of a single (a text of many digits, or a full
// scale near the single's limit), which would otherwise store an infinity.
bool SampleVolts(double counts, float perCount, float& volts) {
    if (!(std::fabs(counts) <= static_cast<double>(FLT_MAX))) return false;
    volts = static_cast<float>(counts) * perCount;
    return std::isfinite(volts);
}

// The text samples that follow the position in the file object's buffer
// in the form every writer of the file uses, a line of an optional "-" and
// 1 to 18 digits ending LF or CR LF, converted into out in turn as the
// line-by-line reading gives them; stops before the first line of any other
// form, one that runs past the buffer, or one whose volts no single holds,
// all of which the line-by-line reading takes. Gives how many it took.
std::size_t TakePlainSamples(DataFileStream& file, float perCount, std::span<float> out) {
    const std::string_view held = file.Held();
    const char* at = held.data();
    const char* const end = at + held.size();
    std::size_t taken = 0;
    while (taken < out.size()) {
        const char* p = at;
        const bool negative = p < end && *p == '-';
        if (negative) ++p;
        const char* const digits = p;
        std::int64_t n = 0;
        while (p < end && p - digits < 18 && static_cast<unsigned>(*p - '0') < 10U) n = n * 10 + (*p++ - '0');
        if (p == digits) break;
        if (p < end && *p == '\r') ++p;
        if (p == end || *p != '\n') break;
        float volts = 0;
        if (!SampleVolts(negative ? -static_cast<double>(n) : static_cast<double>(n), perCount, volts)) break;
        out[taken++] = volts;
        at = p + 1;
    }
    file.StepOver(static_cast<std::size_t>(at - held.data()));
    return taken;
}

int Width(int dataSize) { return dataSize >= 1 && dataSize <= 8 ? 1 : (dataSize <= 16 ? 2 : 0); }

} // namespace

std::int32_t ReadSamples(const DataFileTables& tables, int d, int c, std::span<float> dest, const std::string& path) {
    const ImportChannel* channel = tables.Channel(d, c);
    if (!channel) return 0;
    const ImportDataSet& set = tables.sets[static_cast<std::size_t>(d)];
    const float k = VoltsPerCount(*channel);
    // An incomplete set's samples are cut short or run into the next set's.
    if (set.Incomplete || !std::isfinite(k) || set.DataPosition < 0 || set.SampleSetSize <= 0) return 0;
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(set.SampleSetSize), dest.size());

    // The file the parse left open, when the path still names it; else a
    // stream of this read's own.
    DataFileStream own;
    DataFileStream& file = tables.file ? *tables.file : own;
    bool aborted = false;
    if (!Guarded([&](int* e) { return file.Reopen(path, e); }, &aborted)) return 0;
    // One line as a guarded step: the end of the file counts as an error.
    // The line is converted where the file object holds it.
    std::string_view line;
    auto readLine = [&](int* e) { return file.NextLine(line, e) == DataFileStream::Line::Ok; };
    // Positioned at the line that holds DATA, which is dropped.
    if (!Guarded([&](int* e) { return file.Seek(set.DataPosition, e); }, &aborted) && aborted) return 0;
    if (!Guarded(readLine, &aborted) && aborted) return 0;

    std::int32_t stored = 0;
    if (set.DataMode == 0) {
        // Text: skip the earlier channels' lines, then one sample a line.
        const std::int64_t skip = static_cast<std::int64_t>(c) * set.SampleSetSize;
        for (std::int64_t i = 0; i < skip; ++i) {
            // The lines the file object holds whole go without a look.
            i += file.SkipLines(skip - i);
            if (i == skip) break;
            if (!Guarded(readLine, &aborted) && aborted) return stored;
        }
        for (std::size_t i = 0; i < n; ++i) {
            // The lines of the common form at once, then one by one the
            // line that stopped them.
            if (const std::size_t taken = TakePlainSamples(file, k, dest.subspan(i, n - i)); taken > 0) {
                i += taken;
                stored = static_cast<std::int32_t>(i);
                if (i == n) break;
            }
            if (!Guarded(readLine, &aborted)) {
                if (aborted) break;
                continue; // ignored: the element keeps its value
            }
            float volts = 0;
            const bool converted = Guarded(
                [&](int* e) {
                    double value = 0;
                    if (!ParseSample(line, value)) {
                        *e = EINVAL; // not a number: reported like a file error
                        return false;
                    }
                    if (!SampleVolts(value, k, volts)) {
                        *e = ERANGE; // a number no sample can hold: reported the same way
                        return false;
                    }
                    return true;
                },
                &aborted);
            if (converted) {
                dest[i] = volts;
                stored = static_cast<std::int32_t>(i + 1);
            } else if (aborted) {
                break;
            }
        }
        return stored;
    }

    // Binary: one block per channel record of the set, each followed by CR
    // LF; block c is this channel's.
    const int width = Width(channel->DataSize);
    if (width == 0) return 0;
    for (int r = 0; r < c; ++r) {
        const ImportChannel* before = tables.Channel(d, r);
        const int w = before && Width(before->DataSize) > 0 ? Width(before->DataSize) : width;
        if (!Guarded(
                [&](int* e) { return file.ReadBytes(static_cast<std::int64_t>(set.SampleSetSize) * w, nullptr, e); },
                &aborted))
            return 0;
        file.SkipLineEnd();
    }
    std::string block;
    const std::int64_t bytes = static_cast<std::int64_t>(set.SampleSetSize) * width;
    if (!Guarded([&](int* e) { return file.ReadBytes(bytes, &block, e); }, &aborted)) return 0;
    for (std::size_t i = 0; i < n; ++i) {
        std::int32_t value = 0;
        if (width == 1) {
            value = static_cast<std::int8_t>(static_cast<std::uint8_t>(block[i]));
        } else {
            const auto hi = static_cast<std::uint8_t>(block[2 * i]);
            const auto lo = static_cast<std::uint8_t>(block[2 * i + 1]);
            value = static_cast<std::int16_t>(static_cast<std::uint16_t>((hi << 8) | lo));
        }
        // An element whose volts no single holds is passed over, as the
        // block's other errors are.
        float volts = 0;
        if (SampleVolts(value, k, volts)) dest[i] = volts;
    }
    return static_cast<std::int32_t>(n);
}

} // namespace zembra::lang
