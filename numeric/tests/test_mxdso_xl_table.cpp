// Tests of the "XlTable" clipboard export: byte layout, x column, scaling,
// splitting of large tables, and refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "zembra/numeric/mxdso32.h"
#include "zembra/platform/clipboard.h"

namespace {

using zembra::platform::Clipboard;
using zembra::platform::ClipboardFormat;

// Reads the table back: header words and all float cells.
struct Table {
    // Each test installs a scripted clipboard wrapping a memory clipboard, calls an export, and
    // reads the block back under the registered "XlTable" format. Parse checks the record types
    // and that the float records exactly fill the block, then returns the header and all cells.
    // The scripted clipboard can refuse Open or SetData and reports an owner chosen by the test,
    // so the tests can check which handle the export opens with and that refusals leave the format
    // absent.
    int rows = -1, cols = -1;
    std::vector<double> cells;
    // Byte length of each float record, in block order.
    std::vector<int> floatRecordLengths;
};

// Reads a 16-bit word low byte first, matching the order the export writes.
std::uint16_t U16(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}

Table Parse(const std::string& b) {
    Table t;
    EXPECT_GE(b.size(), 8u);
    EXPECT_EQ(U16(b, 0), 0x0010);
    EXPECT_EQ(U16(b, 2), 4);
    t.rows = U16(b, 4);
    t.cols = U16(b, 6);
    std::size_t at = 8;
    // Record lengths are taken as read; the final check on at catches a length that runs past the
    // block.
    while (at < b.size()) {
        EXPECT_EQ(U16(b, at), 0x0001);
        const std::uint16_t len = U16(b, at + 2);
        t.floatRecordLengths.push_back(len);
        at += 4;
        for (std::size_t i = 0; i < len; i += 8) {
            double d;
            std::memcpy(&d, b.data() + at + i, 8);
            t.cells.push_back(d);
        }
        at += len;
    }
    EXPECT_EQ(at, b.size());
    return t;
}

// A clipboard that can refuse each step, recording who opened it.
class ScriptedClipboard : public Clipboard {
public:
    // The failure switches are checked before delegating, so a failed Open still records openedBy.
    bool failOpen = false, failSet = false;
    std::uint32_t openedBy = 0, owner = 0;
    // Tests seed contents straight through inner, bypassing the script and openedBy.
    std::unique_ptr<Clipboard> inner = zembra::platform::MakeMemoryClipboard();
    bool Open(zembra::platform::WindowHandle o) override {
        openedBy = o;
        return !failOpen && inner->Open(o);
    }
    bool Close() override { return inner->Close(); }
    bool Empty() override { return inner->Empty(); }
    bool SetData(ClipboardFormat f, std::string bytes) override {
        return !failSet && inner->SetData(f, std::move(bytes));
    }
    std::optional<std::string> GetData(ClipboardFormat f) const override { return inner->GetData(f); }
    bool HasFormat(ClipboardFormat f) const override { return inner->HasFormat(f); }
    // The owner comes from the script rather than from inner, so a test decides whose handle the
    // export must reuse.
    zembra::platform::WindowHandle Owner() const override { return owner; }
};

class XlTableTest : public ::testing::Test {
protected:
    // clip stays a raw pointer after ownership passes to the system clipboard; it stays valid
    // until TearDown replaces the clipboard.
    void SetUp() override {
        auto c = std::make_unique<ScriptedClipboard>();
        clip = c.get();
        zembra::platform::SetSystemClipboard(std::move(c));
        format = zembra::platform::RegisterClipboardFormat("XlTable");
    }
    void TearDown() override { zembra::platform::SetSystemClipboard(nullptr); }
    // A missing format yields an empty string, which then fails Parse's size check.
    std::string Data() { return clip->GetData(format).value_or(std::string()); }
    ScriptedClipboard* clip = nullptr;
    ClipboardFormat format = 0;
};

TEST_F(XlTableTest, TwoRowsOneColumnWithXIsTheDocumentedBlock) {
    const float values[] = {1.5f, -2.25f};
    ASSERT_EQ(SetXlTableV(7, 2, 1, 0.5, values), 1);
    const std::string b = Data();
    // 44 bytes = 8 header + 4 float-record header + 4 cells × 8.
    ASSERT_EQ(b.size(), 44u);
    // Table type 0x10, length 4, 2 rows, 2 columns (the x column added), then float record type 1
    // with 32 bytes.
    const unsigned char head[] = {0x10, 0, 4, 0, 2, 0, 2, 0, 0x01, 0, 32, 0};
    EXPECT_EQ(std::memcmp(b.data(), head, sizeof head), 0);
    const Table t = Parse(b);
    // Each row is its x value followed by its sample, with x stepping 0, then 0.5.
    EXPECT_EQ(t.cells, (std::vector<double>{0.0, 1.5, 0.5, -2.25}));
    EXPECT_EQ(clip->openedBy, 7u); // nobody owned the clipboard
}

TEST_F(XlTableTest, CellLayoutsAndScaling) {
    const float v[] = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(SetXlTableV(1, 3, 2, 0.0, v), 1);
    Table t = Parse(Data());
    EXPECT_EQ(t.rows, 3);
    EXPECT_EQ(t.cols, 2);
    EXPECT_EQ(t.cells, (std::vector<double>{1, 2, 3, 4, 5, 6}));

    ASSERT_EQ(SetXlTableV(1, 3, 1, 0.5, v), 1);
    t = Parse(Data());
    EXPECT_EQ(t.cols, 2);
    // x runs 0, 0.5, 1.0 down the rows.
    EXPECT_EQ(t.cells, (std::vector<double>{0.0, 1, 0.5, 2, 1.0, 3}));

    const std::int32_t codes[] = {2000, -1000};
    // 2000 × 0.001 and -1000 × 0.001; DOUBLE_EQ is used because 0.001 is not exact in binary.
    ASSERT_EQ(SetXlTableR(1, 1, 2, 0.0, 0.001, codes), 1);
    t = Parse(Data());
    ASSERT_EQ(t.cells.size(), 2u);
    EXPECT_DOUBLE_EQ(t.cells[0], 2.0);
    EXPECT_DOUBLE_EQ(t.cells[1], -1.0);

    // Null values pass because there are no data cells.
    ASSERT_EQ(SetXlTableV(1, 0, 3, 0.0, nullptr), 1); // empty table: header and an empty float record
    t = Parse(Data());
    EXPECT_EQ(t.rows, 0);
    EXPECT_EQ(t.floatRecordLengths, (std::vector<int>{0}));
}

TEST_F(XlTableTest, LargeTableIsSplitOverFloatRecords) {
    // 16,000 rows with an x column: 32,000 cells, more than one record holds (8,191 cells each, 7,427 in the last).
    std::vector<float> v(16000);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(i) * 0.25f;
    ASSERT_EQ(SetXlTableV(1, 16000, 1, 1e-3, v.data()), 1);
    const Table t = Parse(Data());
    EXPECT_EQ(t.rows, 16000);
    // Three full records of 8,191 × 8 bytes and a last one of 7,427 × 8 = 59,416.
    EXPECT_EQ(t.floatRecordLengths, (std::vector<int>{65528, 65528, 65528, 59416}));
    ASSERT_EQ(t.cells.size(), 32000u);
    EXPECT_DOUBLE_EQ(t.cells[2 * 12345 + 1], 12345 * 0.25);
    // The x column is a running sum, so it is compared within a tolerance, not exactly.
    EXPECT_NEAR(t.cells[2 * 12345], 12.345, 1e-9); // running sum of dx
}

TEST_F(XlTableTest, JoinsExistingContentsUnderTheCurrentOwner) {
    clip->inner->Open(3);
    clip->inner->Empty();
    clip->inner->SetData(zembra::platform::CF_TEXT, "text");
    clip->inner->Close();
    clip->owner = 3;
    const float v[] = {1};
    ASSERT_EQ(SetXlTableV(9, 1, 1, 0.0, v), 1);
    // Opened with the owner's handle 3, not 9, and the text survives because the export does not
    // empty the clipboard.
    EXPECT_EQ(clip->openedBy, 3u);
    EXPECT_EQ(clip->GetData(zembra::platform::CF_TEXT).value_or(""), "text");
    EXPECT_TRUE(clip->HasFormat(format));
}

TEST_F(XlTableTest, RefusalsReportZeroAndLeaveTheClipboard) {
    const float v[] = {1, 2};
    struct Case {
        const char* name;
        int rows, cols;
        const float* values;
        bool failOpen, failSet;
    } cases[] = {
        {"negative rows", -1, 1, v, false, false},
        {"negative cols", 1, -2, v, false, false},
        {"too many rows", 70000, 0, v, false, false},
        {"null values", 1, 1, nullptr, false, false},
        {"clipboard cannot be opened", 1, 1, v, true, false},
        {"clipboard refuses the data", 1, 1, v, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both switches are set on every pass, so no case inherits the previous case's failure.
        clip->failOpen = c.failOpen;
        clip->failSet = c.failSet;
        EXPECT_EQ(SetXlTableV(1, c.rows, c.cols, 0.0, c.values), 0);
        // Argument refusals return before the clipboard is touched; failSet is refused at SetData,
        // so the format never appears.
        EXPECT_FALSE(clip->HasFormat(format));
    }
    // failSet stays on for the scaled export; TearDown then drops this clipboard.
    clip->failSet = true;
    const std::int32_t codes[] = {1};
    EXPECT_EQ(SetXlTableR(1, 1, 1, 0.0, 1.0, codes), 0);
}

} // namespace
