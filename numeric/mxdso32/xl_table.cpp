// The "XlTable" clipboard export of the vector library: a block of samples as
// a spreadsheet fast table of 64-bit float cells.
#include <algorithm>
#include <cstring>
#include <string>

#include "zembra/numeric/mxdso32.h"
#include "zembra/platform/clipboard.h"

namespace zembra::numeric {
namespace {

// Packs a block of samples into a byte table and puts it on the system clipboard under the
// "XlTable" format. The block starts with a table record (type, length 4, rows, output columns)
// followed by float records, each with its own type and byte length, holding up to 8,191 doubles;
// every 16-bit word and double is written low byte first. Cells go row by row, each row led by an
// x value when dx is nonzero. The two exported entry points differ only in the cell callback
// (float samples, or int32 codes times a scale), and every refusal or exception returns 0.
constexpr std::uint16_t kRecTable = 0x0010;
constexpr std::uint16_t kRecFloat = 0x0001;
// Rows and output columns must fit the 16-bit words of the table record.
constexpr std::int32_t kMaxDim = 65535;
// 8,191 cells take 65,528 bytes, the largest multiple of 8 that a 16-bit length holds.
constexpr std::int64_t kCellsPerRecord = 65535 / 8; // 8,191 cells fit one 16-bit payload

void PutU16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void PutF64(std::string& out, double v) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
}

// The format id, registered once per process; 0 when registration failed.
platform::ClipboardFormat XlTableFormat() {
    // Zero is also the stored value after a failed registration, so registration is attempted
    // again on the next call.
    static platform::ClipboardFormat format = 0;
    if (format == 0) format = platform::RegisterClipboardFormat("XlTable");
    return format;
}

// Builds the table and hands it to the clipboard. cell(r, c) gives the value
// of data column c of row r.
template <typename CellFn>
std::int32_t PutTable(std::uint32_t hwnd, std::int32_t rows, std::int32_t cols, double dx, bool haveValues,
                      CellFn cell) {
    if (rows < 0 || cols < 0) return 0;
    // A nonzero dx adds a leading x column: cols 1 with dx 0.5 gives colsOut 2.
    const std::int32_t colsOut = dx != 0.0 ? cols + 1 : cols;
    if (rows > kMaxDim || colsOut > kMaxDim) return 0;
    const std::int64_t cells = static_cast<std::int64_t>(rows) * colsOut;
    // Null values are refused only when there are data cells, so an empty table or an
    // x-column-only table needs no values.
    if (!haveValues && static_cast<std::int64_t>(rows) * cols > 0) return 0;
    const platform::ClipboardFormat format = XlTableFormat();
    if (format == 0) return 0;

    std::string block;
    // An empty table still gets one float record; 32,000 cells give (32,000 + 8,190) / 8,191 = 4
    // records.
    const std::int64_t records = cells == 0 ? 1 : (cells + kCellsPerRecord - 1) / kCellsPerRecord;
    try {
        // The reservation is 8 header bytes, 8 per cell and 4 per record header; an allocation
        // failure returns 0.
        block.reserve(static_cast<std::size_t>(cells * 8 + 8 + records * 4));
    } catch (...) {
        return 0;
    }
    PutU16(block, kRecTable);
    PutU16(block, 4);
    PutU16(block, static_cast<std::uint16_t>(rows));
    PutU16(block, static_cast<std::uint16_t>(colsOut));

    std::int64_t written = 0;
    std::int64_t recordLeft = 0;
    auto startRecord = [&] {
        // Each record is sized to the cells still to come, capped at 8,191, so only the last
        // record is short.
        recordLeft = std::min(cells - written, kCellsPerRecord);
        PutU16(block, kRecFloat);
        PutU16(block, static_cast<std::uint16_t>(recordLeft * 8));
    };
    auto putCell = [&](double v) {
        // Records open only when the current one is full, so a record boundary can fall inside a
        // row.
        if (recordLeft == 0) startRecord();
        PutF64(block, v);
        --recordLeft;
        ++written;
    };
    // With no cells putCell never runs, so the empty float record is written here.
    if (cells == 0) startRecord();
    double x = 0.0;
    for (std::int32_t r = 0; r < rows; ++r) {
        if (dx != 0.0) {
            putCell(x);
            // x is a running sum of dx, not r * dx, so rounding accumulates down the column.
            x += dx;
        }
        for (std::int32_t c = 0; c < cols; ++c) putCell(cell(r, c));
    }

    platform::Clipboard& clipboard = platform::SystemClipboard();
    const std::uint32_t owner = clipboard.Owner();
    // The current owner's handle is preferred over hwnd; Empty is never called, so formats already
    // on the clipboard stay beside the table.
    if (!clipboard.Open(owner != 0 ? owner : hwnd)) return 0;
    const bool set = clipboard.SetData(format, std::move(block));
    // Close runs even when SetData failed, and 1 is returned only if both succeed.
    const bool closed = clipboard.Close();
    return set && closed ? 1 : 0;
}

} // namespace
} // namespace zembra::numeric

ZEMBRA_C_EXPORT std::int32_t SetXlTableV(std::uint32_t hwnd, std::int32_t rows, std::int32_t cols, double dx,
                                         const float* values) {
    try {
        return zembra::numeric::PutTable(hwnd, rows, cols, dx, values != nullptr, [&](std::int32_t r, std::int32_t c) {
            // Samples are row-major; the index is formed in 64 bits so rows * cols cannot overflow
            // 32-bit arithmetic.
            return static_cast<double>(values[static_cast<std::int64_t>(r) * cols + c]);
        });
    } catch (...) {
        return 0;
    }
}

ZEMBRA_C_EXPORT std::int32_t SetXlTableR(std::uint32_t hwnd, std::int32_t rows, std::int32_t cols, double dx,
                                         double scale, const std::int32_t* values) {
    try {
        return zembra::numeric::PutTable(hwnd, rows, cols, dx, values != nullptr, [&](std::int32_t r, std::int32_t c) {
            return static_cast<double>(values[static_cast<std::int64_t>(r) * cols + c]) * scale;
        });
    } catch (...) {
        return 0;
    }
}
