// Building the text and XlTable clipboard tables of waveforms.
#include "wave_table.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace zembra::scopectl {
namespace {

// Record type ids of the XlTable stream. Each record is written as a 16-bit type, a 16-bit length,
// then its data.
constexpr std::uint16_t kRecordTable = 0x0010;
constexpr std::uint16_t kRecordFloat = 0x0001;
constexpr std::uint16_t kRecordString = 0x0002;
constexpr std::uint16_t kRecordBlank = 0x0005;
constexpr std::uint16_t kRecordInteger = 0x0006;

// maxPoints is the number of data rows, cols is two per wave (time and value), and total is the
// sum of all points.
struct Shape {
    std::int32_t maxPoints = 0;
    std::int32_t cols = 0;
    std::int64_t total = 0;
};

Shape Limit(std::span<WaveVector> waves) {
    Shape s;
    for (WaveVector& w : waves) {
        // Clamps in place, so the caller's descriptors keep the cut counts: 2000 points become
        // 1634, and -5 becomes 0.
        w.nPoints = std::clamp(w.nPoints, 0, kTablePointLimit);
        s.maxPoints = std::max(s.maxPoints, w.nPoints);
        s.total += w.nPoints;
    }
    s.cols = 2 * static_cast<std::int32_t>(waves.size());
    return s;
}

void AppendG3(std::string& out, double v) {
    char buf[48];
    // Three significant digits, in the manner of %.3g: 0.00025 gives 0.00025 and 12345 gives
    // 1.23e+04. If the conversion fails, nothing is appended.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 3);
    out.append(buf, r.ec == std::errc() ? r.ptr : buf);
}

// Writes 16 bits little-endian, low byte first.
void PutU16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

// Overwrites a 16-bit little-endian field already written at offset at.
void SetU16(std::string& out, std::size_t at, std::uint16_t v) {
    out[at] = static_cast<char>(v & 0xFF);
    out[at + 1] = static_cast<char>(v >> 8);
}

void PutF64(std::string& out, double v) {
    char b[8];
    // Copies the double's eight bytes in the host's own byte order.
    std::memcpy(b, &v, 8);
    out.append(b, 8);
}

} // namespace

platform::ClipboardFormat XlTableFormat() {
    // Registered on the first call and reused after that.
    static const platform::ClipboardFormat format = platform::RegisterClipboardFormat("XlTable");
    return format;
}

std::optional<std::string> MakeTextTable(std::span<WaveVector> waves) {
    if (waves.empty()) return std::nullopt;
    const Shape shape = Limit(waves);
    // Example: waves of 3 and 5 points give the header 5, a tab, then 4.
    std::string out = std::to_string(shape.maxPoints) + "\t" + std::to_string(shape.cols) + "\r\n";
    for (std::size_t i = 0; i < waves.size(); ++i) out += "t\tv\t";
    // The trailing tab becomes the line end; the same replace closes each data row.
    out.replace(out.size() - 1, 1, "\r\n");
    std::vector<float> time(waves.size());
    // Times are accumulated by adding deltaT per sample from startT, not computed as startT + j *
    // deltaT.
    for (std::size_t i = 0; i < waves.size(); ++i) time[i] = waves[i].startT;
    for (std::int32_t j = 0; j < shape.maxPoints; ++j) {
        for (std::size_t i = 0; i < waves.size(); ++i) {
            const WaveVector& w = waves[i];
            if (j < w.nPoints && w.pData) {
                AppendG3(out, time[i]);
                out += '\t';
                AppendG3(out, w.pData[static_cast<std::ptrdiff_t>(j) * w.incr]);
                out += '\t';
                time[i] += w.deltaT;
            } else {
                // A wave that has ended keeps its two columns as single spaces, so later columns
                // stay aligned.
                out += " \t \t";
            }
        }
        out.replace(out.size() - 1, 1, "\r\n");
    }
    return out;
}

std::optional<std::string> MakeXlTable(std::span<WaveVector> waves) {
    if (waves.empty()) return std::nullopt;
    const Shape shape = Limit(waves);
    // Example: two waves of 1634 points give cols 4 and 54 + 8 + 65360 - 6536 = 58886, so the
    // table is built. Four such waves give 117718, and no table is made.
    const std::int64_t estimate = 54 + 4 * static_cast<std::int64_t>(waves.size()) +
                                  10 * static_cast<std::int64_t>(shape.maxPoints) * shape.cols - 2 * shape.total;
    if (estimate >= kXlTableLimit) return std::nullopt;
    const auto n = static_cast<std::uint16_t>(waves.size());
    std::string out;
    out.reserve(static_cast<std::size_t>(estimate));
    // Table record: rows are the data rows plus two (the size row and the label row), followed by
    // cols.
    PutU16(out, kRecordTable);
    PutU16(out, 4);
    PutU16(out, static_cast<std::uint16_t>(shape.maxPoints + 2));
    PutU16(out, static_cast<std::uint16_t>(shape.cols));
    // Row 1 starts with two integers: the data row count and the column count.
    PutU16(out, kRecordInteger);
    PutU16(out, 4);
    PutU16(out, static_cast<std::uint16_t>(shape.maxPoints));
    PutU16(out, static_cast<std::uint16_t>(shape.cols));
    if (n >= 2) {
        // Row 1 goes on with the second wave's start time, then blanks to
        // the row's end.
        PutU16(out, kRecordFloat);
        PutU16(out, 8);
        PutF64(out, waves[1].startT);
        PutU16(out, kRecordBlank);
        PutU16(out, 2);
        PutU16(out, static_cast<std::uint16_t>(shape.cols - 3));
    }
    PutU16(out, kRecordString);
    // Each label is a one-byte length followed by its character, so 4 bytes per wave.
    PutU16(out, static_cast<std::uint16_t>(4 * n));
    for (std::uint16_t i = 0; i < n; ++i) out += "\x01t\x01v";

    // The second wave's time column counts from 0 (its start time is in row 1).
    std::vector<float> time(waves.size());
    for (std::size_t i = 0; i < waves.size(); ++i) time[i] = i == 1 ? 0.0f : waves[i].startT;
    // The data opens with an empty float run. A new run header is written only when a cell's
    // presence differs from the run that is open.
    bool floatOpen = true;
    std::size_t header = out.size();
    PutU16(out, kRecordFloat);
    PutU16(out, 0);
    std::uint16_t length = 0;
    for (std::int32_t j = 0; j < shape.maxPoints; ++j) {
        for (std::size_t i = 0; i < waves.size(); ++i) {
            const WaveVector& w = waves[i];
            const bool present = j < w.nPoints && w.pData != nullptr;
            if (present != floatOpen) {
                floatOpen = present;
                header = out.size();
                length = 0;
                PutU16(out, present ? kRecordFloat : kRecordBlank);
                PutU16(out, present ? 0 : 2);
                if (!present) PutU16(out, 0);
            }
            if (present) {
                PutF64(out, time[i]);
                PutF64(out, w.pData[static_cast<std::ptrdiff_t>(j) * w.incr]);
                time[i] += w.deltaT;
                // Each present wave adds 16 bytes, two doubles, to the byte length of the open
                // float run.
                length = static_cast<std::uint16_t>(length + 16);
                SetU16(out, header + 2, length);
            } else {
                // Each absent wave adds two cells to the count field of the open blank run.
                length = static_cast<std::uint16_t>(length + 2);
                SetU16(out, header + 4, length);
            }
        }
    }
    return out;
}

bool PutOnClipboard(platform::WindowHandle window, std::string bytes, platform::ClipboardFormat format) {
    platform::Clipboard& clipboard = platform::SystemClipboard();
    const platform::WindowHandle owner = clipboard.Owner();
    const platform::WindowHandle opener = window != 0 ? window : owner;
    // When the clipboard cannot be opened, nothing is emptied or set.
    if (!clipboard.Open(opener)) return false;
    bool ok = true;
    // Emptying happens only when the opener is not already the owner, so formats the owner placed
    // earlier stay alongside.
    if (opener != owner) ok = clipboard.Empty();
    ok = ok && clipboard.SetData(format, std::move(bytes));
    // Closed on every path once the open has succeeded.
    clipboard.Close();
    return ok;
}

std::uint32_t PutWaveTable(platform::WindowHandle window, std::int16_t waveCount, std::span<WaveVector> waves,
                           std::int16_t uType) {
    // A zero or negative waveCount gives no table; a count above the span's size is cut to that
    // size.
    const std::size_t n = std::min<std::size_t>(waves.size(), waveCount > 0 ? static_cast<std::size_t>(waveCount) : 0);
    if (n == 0) return 0;
    auto subset = waves.first(n);
    std::optional<std::string> table = uType == 0 ? MakeXlTable(subset) : MakeTextTable(subset);
    if (!table) return 0;
    const auto size = static_cast<std::uint32_t>(table->size());
    const platform::ClipboardFormat format = uType == 0 ? XlTableFormat() : platform::CF_TEXT;
    // A format of 0 means registration failed.
    if (format == 0 || !PutOnClipboard(window, std::move(*table), format)) return 0;
    return size;
}

} // namespace zembra::scopectl
