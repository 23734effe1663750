// The sample reader: volts per count, text and binary blocks of the first and
// the second channel, the destination's length, and the error box for lines
// that are not numbers and blocks cut short.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include "import_fixture.h"
#include "zembra/platform/file_open.h"

namespace importtest {
namespace {

TEST(VoltsPerCount, FullScaleOverTheLargestCode) {
    struct Case {
        std::int16_t polarity, size, mantissa, exponent;
        float k; // NaN: not defined
    };
    const float nan = std::nanf("");
    const Case cases[] = {
        {1, 8, 1, 0, 1.0F / 127},    {0, 8, 1, 0, 1.0F / 255},
        {1, 12, 5, 0, 5.0F / 2047},  {1, 12, 1000, -2, 10.0F / 2047},
        {0, 16, 1, 0, 1.0F / 65535}, {1, 1, 1, 0, nan},
        {0, 0, 1, 0, nan},           {1, 17, 1, 0, nan},
        {1, 12, 1, 300, nan},
    };
    for (const Case& c : cases) {
        zl::ImportChannel ch;
        ch.Polarity = c.polarity;
        ch.DataSize = c.size;
        ch.FSMantissa = c.mantissa;
        ch.FSExponent = c.exponent;
        const float k = zl::VoltsPerCount(ch);
        if (std::isnan(c.k))
            EXPECT_TRUE(std::isnan(k)) << c.size << " bits";
        else
            EXPECT_FLOAT_EQ(k, c.k) << c.size << " bits";
    }
}

class Samples : public ImportFixture {
protected:
    std::string m_path;
    void ParseExample(const std::string& bytes) {
        m_path = File("s.dat", bytes);
        ASSERT_EQ(Parse(m_path), 0);
    }
    std::vector<float> Read(int c, std::size_t n, int d = 0) {
        std::vector<float> out(n, 0.0F);
        zl::ReadSamples(reader->Tables(), d, c, out, m_path);
        return out;
    }
};

TEST_F(Samples, TextLinesOfBothChannels) {
    ParseExample(CrLf(ExampleLines()));
    const auto a = Read(0, 3);
    EXPECT_FLOAT_EQ(a[0], 10.0F);
    EXPECT_NEAR(a[1], -0.0244260F, 1e-7);
    EXPECT_EQ(a[2], 0.0F);
    const auto b = Read(1, 3);
    EXPECT_NEAR(b[0], 0.0048852F, 1e-7);
    EXPECT_NEAR(b[1], 0.0097704F, 1e-7);
    EXPECT_NEAR(b[2], 0.0146556F, 1e-7);
    // A longer destination keeps its tail; a shorter one takes what fits.
    std::vector<float> longer(5, 7.0F);
    EXPECT_EQ(zl::ReadSamples(reader->Tables(), 0, 1, longer, m_path), 3);
    EXPECT_EQ(longer[3], 7.0F);
    EXPECT_EQ(Read(0, 1), std::vector<float>{10.0F});
    // Nothing for a channel or set that does not exist.
    std::vector<float> untouched(3, 7.0F);
    EXPECT_EQ(zl::ReadSamples(reader->Tables(), 0, 2, untouched, m_path), 0);
    EXPECT_EQ(zl::ReadSamples(reader->Tables(), 1, 0, untouched, m_path), 0);
    EXPECT_EQ(untouched, std::vector<float>(3, 7.0F));
    EXPECT_TRUE(m_box->History().empty());
}

TEST_F(Samples, ChannelOneOfAOneChannelSetReadsNothing) {
    auto lines = ExampleLines();
    lines[11] = "Channels 1";
    ParseExample(CrLf(lines));
    std::vector<float> out(3, 7.0F);
    EXPECT_EQ(zl::ReadSamples(reader->Tables(), 0, 1, out, m_path), 0);
    EXPECT_EQ(out, std::vector<float>(3, 7.0F));
}

TEST_F(Samples, ALineThatIsNotANumberShowsTheBox) {
    auto lines = ExampleLines();
    lines[41] = "x5";
    ParseExample(CrLf(lines));
    m_box->Answer(zf::mb::kIgnore);
    const auto a = Read(0, 3);
    ASSERT_EQ(m_box->History().size(), 1U);
    EXPECT_EQ(m_box->History()[0].style, zf::mb::kAbortRetryIgnore | zf::mb::kCritical);
    EXPECT_FLOAT_EQ(a[0], 10.0F);
    EXPECT_EQ(a[1], 0.0F) << "ignored: the element keeps its value";
    EXPECT_EQ(a[2], 0.0F);
    // Abort ends the reading there.
    m_box->Answer(zf::mb::kAbort);
    std::vector<float> out(3, 7.0F);
    EXPECT_EQ(zl::ReadSamples(reader->Tables(), 0, 0, out, m_path), 1);
    EXPECT_EQ(out[2], 7.0F);
}

// The parse leaves its file open for the sample reads, yet a read gives what
// the file holds when it reads, whatever became of the file after the parse:
// rewritten in place (other samples, the same length), replaced under its
// name by another file, grown, or removed (the box, and nothing read).
TEST_F(Samples, AReadAfterTheParseSeesTheFileAsItIsThen) {
    const float k = 10.0F / 2047;
    const std::string example = CrLf(ExampleLines());
    // The example with other samples: their lines "2047", "-5", "0", "1",
    // "2", "3" become these.
    auto withSamples = [&](const std::vector<std::string>& samples) {
        auto lines = ExampleLines();
        lines.resize(40);
        lines.insert(lines.end(), samples.begin(), samples.end());
        lines.push_back("End ");
        return CrLf(lines);
    };
    const std::string sameLength = withSamples({"1023", "-6", "9", "4", "5", "6"});
    ASSERT_EQ(sameLength.size(), example.size());
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> change;
        std::vector<float> first, second; // empty: nothing read, the box shown
    };
    const Case cases[] = {
        {"unchanged", [](const std::string&) {}, {2047 * k, -5 * k, 0.0F}, {1 * k, 2 * k, 3 * k}},
        {"rewritten in place",
         [&](const std::string& path) {
             std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
             f.write(sameLength.data(), static_cast<std::streamsize>(sameLength.size()));
         },
         {1023 * k, -6 * k, 9 * k},
         {4 * k, 5 * k, 6 * k}},
        {"replaced under its name",
         [&](const std::string& path) {
             ts::WriteFile(path + ".new", withSamples({"-2047", "100", "7", "-1", "-2", "-3"}));
             std::filesystem::rename(path + ".new", path);
         },
         {-2047 * k, 100 * k, 7 * k},
         {-1 * k, -2 * k, -3 * k}},
        {"grown",
         [&](const std::string& path) {
             // The same header with longer sample lines: a larger file.
             ts::WriteFile(path, withSamples({"2000", "-2000", "1999", "-1999", "1000", "-1000"}));
         },
         {2000 * k, -2000 * k, 1999 * k},
         {-1999 * k, 1000 * k, -1000 * k}},
        {"removed", [](const std::string& path) { std::filesystem::remove(path); }, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ParseExample(example);
        c.change(m_path);
        if (c.first.empty())
            for (int read = 0; read < 2; ++read) m_box->Answer(zf::mb::kAbort);
        const std::size_t boxes = m_box->History().size();
        std::vector<float> first(3, 7.0F), second(3, 7.0F);
        const auto gotFirst = zl::ReadSamples(reader->Tables(), 0, 0, first, m_path);
        const auto gotSecond = zl::ReadSamples(reader->Tables(), 0, 1, second, m_path);
        if (c.first.empty()) {
            EXPECT_EQ(gotFirst, 0);
            EXPECT_EQ(gotSecond, 0);
            EXPECT_EQ(first, std::vector<float>(3, 7.0F));
            EXPECT_EQ(second, std::vector<float>(3, 7.0F));
            ASSERT_EQ(m_box->History().size(), boxes + 2);
            EXPECT_EQ(m_box->History().back().prompt, zp::FileErrorText(ENOENT));
            continue;
        }
        EXPECT_EQ(gotFirst, 3);
        EXPECT_EQ(gotSecond, 3);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(second, c.second);
        EXPECT_EQ(m_box->History().size(), boxes);
    }
}

// A binary set of `records` channel records with the given blocks.
std::string Binary(int size, int samples, const std::vector<std::string>& blocks, bool unipolar = false) {
    auto lines = ExampleLines();
    lines.resize(39);
    lines[4] = "SampleSetSize " + std::to_string(samples);
    lines[8] = "DataMode BINARY";
    for (int i : {19, 30}) lines[static_cast<std::size_t>(i)] = "DataSize " + std::to_string(size);
    for (int i : {17, 28}) lines[static_cast<std::size_t>(i)] = "FSMantissa 1";
    for (int i : {18, 29}) lines[static_cast<std::size_t>(i)] = "FSExponent 0";
    if (unipolar)
        for (int i : {16, 27}) lines[static_cast<std::size_t>(i)] = "Polarity Unipolar";
    std::string text = CrLf(lines) + "Start Data\r\n";
    for (const auto& b : blocks) text += b + "\r\n";
    return text + "End \r\n";
}

// A number too large for a single, whether as written (a whole number of 120
// digits) or as volts (a full scale near the single's limit): the text line
// shows the box like one that is no number and the element keeps its value;
// a binary element is passed over silently. No element becomes infinite.
TEST_F(Samples, ANumberNoSingleHoldsIsRefusedNotInfinite) {
    auto lines = ExampleLines();
    lines[41] = "-" + std::string(119, '8') + "5";
    ParseExample(CrLf(lines));
    m_box->Answer(zf::mb::kIgnore);
    auto a = Read(0, 3);
    ASSERT_EQ(m_box->History().size(), 1U);
    EXPECT_FLOAT_EQ(a[0], 10.0F);
    EXPECT_EQ(a[1], 0.0F) << "ignored: the element keeps its value";

    // 1000 x 10^35 volts full scale: 2047 counts are 1e38 V, 2^16 counts more
    // than a single holds.
    lines = ExampleLines();
    lines[17] = "FSExponent 35";
    lines[40] = "2047";
    lines[41] = "65536";
    ParseExample(CrLf(lines));
    m_box->Answer(zf::mb::kIgnore);
    a = Read(0, 3);
    ASSERT_EQ(m_box->History().size(), 2U);
    EXPECT_FLOAT_EQ(a[0], 1e38F);
    EXPECT_EQ(a[1], 0.0F);

    // 34 x 10^37 volts over 127 counts: the byte -128 is more than a single
    // holds, the byte 1 is not.
    auto binary = Binary(8, 2, {std::string("\x80\x01", 2), std::string("\x01\x02", 2)});
    binary.replace(binary.find("FSMantissa 1\r\n"), 12, "FSMantissa 34");
    binary.replace(binary.find("FSExponent 0\r\n"), 12, "FSExponent 37");
    ParseExample(binary);
    std::vector<float> out(2, 7.0F);
    EXPECT_EQ(zl::ReadSamples(reader->Tables(), 0, 0, out, m_path), 2);
    EXPECT_EQ(out[0], 7.0F) << "-128 counts overflow: passed over";
    EXPECT_FLOAT_EQ(out[1], 34e37F / 127);
    EXPECT_EQ(m_box->History().size(), 2U) << "binary errors pass silently";
}

TEST_F(Samples, BinaryBytesAndBigEndianWords) {
    const float k8 = 1.0F / 127, k16 = 1.0F / 32767;
    ParseExample(Binary(8, 3, {std::string("\xFF\x01\x80", 3), std::string("\x7F\x00\x0D", 3)}));
    EXPECT_EQ(Read(0, 3), (std::vector<float>{-1 * k8, 1 * k8, -128 * k8}));
    EXPECT_EQ(Read(1, 3), (std::vector<float>{127 * k8, 0.0F, 13 * k8})) << "past block 0 and its CR LF";
    ParseExample(Binary(16, 2, {std::string("\x80\x00\x01\x00", 4), std::string("\x0D\x0A\xFF\xFF", 4)}));
    EXPECT_EQ(Read(0, 2), (std::vector<float>{-32768 * k16, 256 * k16}));
    EXPECT_EQ(Read(1, 2), (std::vector<float>{3338 * k16, -1 * k16}));
    ParseExample(Binary(8, 1, {std::string("\xFF", 1), std::string("\x01", 1)}, true));
    EXPECT_EQ(Read(0, 1), (std::vector<float>{-1.0F / 255}));
    EXPECT_TRUE(m_box->History().empty());
}

TEST_F(Samples, TwentyThousandSamplesIntoTheLargestImport) {
    std::string block;
    for (int i = 0; i < 20000; ++i) {
        block += static_cast<char>((i >> 8) & 0x7F);
        block += static_cast<char>(i & 0xFF);
    }
    ParseExample(Binary(12, 20000, {block, block}));
    std::vector<float> out(16383, -1.0F);
    EXPECT_EQ(zl::ReadSamples(reader->Tables(), 0, 1, out, m_path), 16383);
    const float k = 1.0F / 2047;
    EXPECT_EQ(out[16382], static_cast<float>(16382) * k);
    EXPECT_TRUE(m_box->History().empty());
}

TEST_F(Samples, ABinaryBlockCutShortShowsTheBoxAndStoresNothing) {
    // The header claims 4 samples; the file is cut inside the second block
    // after the parse.
    ParseExample(Binary(8, 4, {std::string("\x01\x02\x03\x04", 4), std::string("\x05\x06\x07\x08", 4)}));
    std::string text = ts::ReadFile(m_path);
    ts::WriteFile(m_path, text.substr(0, text.find("\x05\x06") + 2));
    m_box->Answer(zf::mb::kIgnore);
    std::vector<float> out(4, 7.0F);
    EXPECT_EQ(zl::ReadSamples(reader->Tables(), 0, 1, out, m_path), 0);
    ASSERT_EQ(m_box->History().size(), 1U);
    EXPECT_EQ(m_box->History()[0].style, zf::mb::kAbortRetryIgnore | zf::mb::kCritical);
    EXPECT_EQ(out, std::vector<float>(4, 7.0F));
}

} // namespace
} // namespace importtest
