// Clipboard tables of waveforms: exact bytes of the text table and the
// XlTable for small cases, the point cap, the size refusal, and the
// clipboard's owner rule.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "wave_table.h"

namespace {

namespace sc = zembra::scopectl;
namespace zp = zembra::platform;

// n < 0 means all of samples. The capacity is set equal to the point count, with 12 bits and
// increment 1.
WaveVector Wave(std::vector<float>& samples, float startT, float deltaT, std::int32_t n = -1) {
    WaveVector w{};
    w.startT = startT;
    w.deltaT = deltaT;
    w.nPoints = n < 0 ? static_cast<std::int32_t>(samples.size()) : n;
    w.nMaxPoints = w.nPoints;
    w.nBits = 12;
    w.pData = samples.data();
    w.incr = 1;
    return w;
}

// Builds an expected XlTable stream record by record.
struct Xl {
    // Records are written as 16-bit values low byte first. Doubles are copied byte for byte in the
    // host's own order.
    std::string bytes;
    Xl& U16(std::uint16_t v) {
        bytes += static_cast<char>(v & 0xFF);
        bytes += static_cast<char>(v >> 8);
        return *this;
    }
    Xl& F64(double v) {
        char b[8];
        std::memcpy(b, &v, 8);
        bytes.append(b, 8);
        return *this;
    }
    Xl& Raw(const std::string& s) {
        bytes += s;
        return *this;
    }
};

TEST(TextTable, OneAndTwoWaves) {
    std::vector<float> a = {1.5f, -0.25f, 1234.5f};
    std::vector<float> b = {7.0f, 8.0f};
    WaveVector one[] = {Wave(a, 0.0f, 0.001f)};
    // The header line gives 3 rows and 2 columns. Values use three significant digits, so 1234.5
    // becomes 1.23e+03.
    EXPECT_EQ(sc::MakeTextTable(one), "3\t2\r\nt\tv\r\n0\t1.5\r\n0.001\t-0.25\r\n0.002\t1.23e+03\r\n");
    WaveVector two[] = {Wave(a, 0.0f, 0.001f), Wave(b, 1.0f, 0.5f)};
    EXPECT_EQ(sc::MakeTextTable(two),
              "3\t4\r\nt\tv\tt\tv\r\n0\t1.5\t1\t7\r\n0.001\t-0.25\t1.5\t8\r\n0.002\t1.23e+03\t \t \r\n");
    // An empty list of waves gives no table at all.
    EXPECT_EQ(sc::MakeTextTable({}), std::nullopt);
}

TEST(TextTable, LongWavesAreCutAndNothingIsDropped) {
    // Long numbers everywhere: "%.3g" of these takes 9 bytes a cell.
    std::vector<float> a(5000, -1.23e-30f);
    // Both waves point at the same 5000 samples. Start, interval and value all need nine
    // characters, which drives the cap down to 1634 rows.
    WaveVector w[] = {Wave(a, -1.11e-20f, 1e-22f), Wave(a, -2.22e-20f, 1e-22f)};
    const auto text = sc::MakeTextTable(w);
    ASSERT_TRUE(text.has_value());
    // MakeTextTable writes the capped count back into the caller's first WaveVector.
    EXPECT_EQ(w[0].nPoints, 1634); // written back
    EXPECT_EQ(std::count(text->begin(), text->end(), '\n'), 1634 + 2);
    EXPECT_EQ(std::count(text->begin(), text->end(), '\t'), 1 + 3 + 1634 * 3);
    // The last line is a tab, the nine-character value and CRLF: 12 bytes in all.
    EXPECT_EQ(text->rfind("\t-1.23e-30\r\n"), text->size() - 12);
}

TEST(XlTable, TwoShortWavesExactBytes) {
    std::vector<float> a = {1.0f, 2.0f};
    std::vector<float> b = {-3.0f};
    WaveVector w[] = {Wave(a, 0.5f, 0.25f), Wave(b, 4.0f, 1.0f)};
    Xl x;
    x.U16(0x10).U16(4).U16(4).U16(4);               // 4 rows, 4 columns
    x.U16(0x06).U16(4).U16(2).U16(4);               // maxPoints, cols
    x.U16(0x01).U16(8).F64(4.0);                    // second wave's start
    x.U16(0x05).U16(2).U16(1);                      // rest of row 1
    x.U16(0x02).U16(8).Raw("\x01t\x01v\x01t\x01v"); // labels
    // 48 bytes hold six doubles: row 2's time and value for both waves, then row 3's time and
    // value for the first wave.
    x.U16(0x01).U16(48).F64(0.5).F64(1.0).F64(0.0).F64(-3.0).F64(0.75).F64(2.0);
    x.U16(0x05).U16(2).U16(2); // the second wave has ended
    EXPECT_EQ(sc::MakeXlTable(w), x.bytes);
}

TEST(XlTable, MissingFirstPairAndThreeWaves) {
    std::vector<float> a = {1.0f};
    std::vector<float> none;
    std::vector<float> c = {2.0f};
    // The first wave has no samples, so its columns are blank, while the other two each have one
    // point.
    WaveVector w[] = {Wave(none, 0.0f, 1.0f, 0), Wave(a, 3.0f, 1.0f), Wave(c, 5.0f, 1.0f)};
    Xl x;
    x.U16(0x10).U16(4).U16(3).U16(6);
    x.U16(0x06).U16(4).U16(1).U16(6);
    x.U16(0x01).U16(8).F64(3.0);
    x.U16(0x05).U16(2).U16(3); // row 1 filled up to its six cells
    x.U16(0x02).U16(12).Raw("\x01t\x01v\x01t\x01v\x01t\x01v");
    x.U16(0x01).U16(0); // the open float record stays empty
    x.U16(0x05).U16(2).U16(2);
    x.U16(0x01).U16(32).F64(0.0).F64(1.0).F64(5.0).F64(2.0);
    EXPECT_EQ(sc::MakeXlTable(w), x.bytes);
}

// 1634 points per wave keeps two waves under the 65535-byte limit, while three are refused.
TEST(XlTable, SizeEstimateRefusesLargeTables) {
    std::vector<float> s(1634, 1.0f);
    WaveVector two[] = {Wave(s, 0, 1), Wave(s, 0, 1)};
    const auto table = sc::MakeXlTable(two);
    ASSERT_TRUE(table.has_value());
    EXPECT_LT(table->size(), 65535u);
    WaveVector three[] = {Wave(s, 0, 1), Wave(s, 0, 1), Wave(s, 0, 1)};
    EXPECT_EQ(sc::MakeXlTable(three), std::nullopt);
    // Nothing reaches the clipboard then.
    zp::SetSystemClipboard(zp::MakeMemoryClipboard());
    // With the table refused, PutWaveTable returns 0 and leaves no XlTable on the clipboard.
    EXPECT_EQ(sc::PutWaveTable(0, 3, three, 0), 0u);
    EXPECT_FALSE(zp::SystemClipboard().HasFormat(sc::XlTableFormat()));
    zp::SetSystemClipboard(nullptr);
}

TEST(WaveClipboard, OwnerKeepsItsOtherFormats) {
    zp::SetSystemClipboard(zp::MakeMemoryClipboard());
    auto& clip = zp::SystemClipboard();
    const zp::WindowHandle owner = zp::CreateWindow([](const zp::Message&) { return std::intptr_t{0}; });
    const zp::WindowHandle other = zp::CreateWindow([](const zp::Message&) { return std::intptr_t{0}; });
    // The owner window puts a Unicode text item on the clipboard, so the checks below can see
    // whether later puts keep it.
    ASSERT_TRUE(clip.Open(owner));
    clip.Empty();
    clip.SetData(zp::CF_UNICODETEXT, "keep");
    clip.Close();
    std::vector<float> a = {1.0f};
    WaveVector w[] = {Wave(a, 0, 1)};
    // A put by the window that owns the clipboard adds the text table without emptying it.
    EXPECT_GT(sc::PutWaveTable(owner, 1, w, 1), 0u);
    EXPECT_TRUE(clip.HasFormat(zp::CF_UNICODETEXT));
    EXPECT_EQ(clip.GetData(zp::CF_TEXT), std::optional<std::string>("1\t2\r\nt\tv\r\n0\t1\r\n"));
    // No window: in the owner's name, so its formats stay too.
    EXPECT_GT(sc::PutWaveTable(0, 1, w, 0), 0u);
    EXPECT_TRUE(clip.HasFormat(zp::CF_UNICODETEXT));
    EXPECT_TRUE(clip.HasFormat(sc::XlTableFormat()));
    // Another window empties it first.
    EXPECT_GT(sc::PutWaveTable(other, 1, w, 1), 0u);
    EXPECT_FALSE(clip.HasFormat(zp::CF_UNICODETEXT));
    EXPECT_FALSE(clip.HasFormat(sc::XlTableFormat()));
    EXPECT_EQ(clip.Owner(), other);
    zp::DestroyWindow(owner);
    zp::DestroyWindow(other);
    zp::SetSystemClipboard(nullptr);
}

} // namespace
