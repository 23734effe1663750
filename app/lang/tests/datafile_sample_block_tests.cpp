// The sample block as the header parse steps over it and the sample reader
// converts it: the file object's lines in place against its copied lines,
// sample texts and the values they give, line ends, blocks that end without
// END or hold more or fewer lines than the header says, and numbers that
// straddle the file object's buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string_view>

#include "import_fixture.h"
#include "zembra/platform/ascii.h"

namespace importtest {
namespace {

using Line = zl::DataFileStream::Line;

// The example header (three samples a channel) with the given sample lines
// after Start Data, each ended with eol, then `end` (none when empty).
std::string SampleFile(const std::vector<std::string>& samples, const std::string& eol = "\r\n",
                       const std::string& end = "End \r\n", int count = 3) {
    auto lines = ExampleLines();
    lines.resize(40); // through Start Data
    lines[4] = "SampleSetSize " + std::to_string(count);
    std::string text;
    for (const auto& l : lines) text += l + eol;
    for (const auto& s : samples) text += s + eol;
    return text + end;
}

constexpr float kPerCount = 10.0F / 2047; // the example's channels

class SampleBlock : public ImportFixture {
protected:
    std::string m_path;
    std::int16_t ParseText(const std::string& bytes) {
        m_path = File("block.dat", bytes);
        return Parse(m_path);
    }
    std::vector<float> Read(int c, std::size_t n) {
        std::vector<float> out(n, 7.0F);
        zl::ReadSamples(reader->Tables(), 0, c, out, m_path);
        return out;
    }
};

// Every line of a file, read once with ReadLine and once with NextLine.
TEST(FileObject, LinesInPlaceAreTheCopiedLines) {
    ts::TempHome home;
    const auto path = (home.root() / "lines.dat").string();
    // Lines of many lengths so that line ends fall on every side of the
    // buffer's end, with LF, CR LF, CR CR LF and lone CR, an empty line, a
    // line at the length limit, one past it, and a last line without its end.
    std::string text;
    std::minstd_rand random(7);
    static const char* const ends[] = {"\n", "\r\n", "\r\r\n", "\r", "\n\n"};
    while (text.size() < 300 * 1000) {
        text.append(random() % 23, static_cast<char>('0' + random() % 10));
        text += ends[random() % 5];
    }
    text += std::string(zl::kMaxLineBytes, 'x') + "\r\n" + std::string(zl::kMaxLineBytes + 1, 'y') + "\n";
    text += "12\r\n" + std::string(3 * zl::kMaxLineBytes, 'z') + "\r\n-5\r\nlast";
    ts::WriteFile(path, text);

    zl::DataFileStream copied, inPlace;
    int e1 = 0, e2 = 0;
    ASSERT_TRUE(copied.Open(path, &e1));
    ASSERT_TRUE(inPlace.Open(path, &e2));
    std::string a;
    std::string_view b;
    int lines = 0, tooLong = 0;
    for (;;) {
        const Line r1 = copied.ReadLine(a, &e1);
        const Line r2 = inPlace.NextLine(b, &e2);
        ASSERT_EQ(r1, r2) << "line " << lines;
        ASSERT_EQ(copied.Tell(), inPlace.Tell()) << "line " << lines;
        if (r1 == Line::End) break;
        if (r1 == Line::TooLong) {
            ++tooLong;
            continue;
        }
        ASSERT_EQ(a, b) << "line " << lines;
        ++lines;
    }
    EXPECT_EQ(b, "last") << "the last line's view outlasts the end";
    EXPECT_GT(lines, 20000);
    EXPECT_GE(tooLong, 2);
}

// Lines stepped over in the buffer are the lines NextLine would have read
// there: over lines of numbers, words with and without the letter E, lines
// that only look like END and lines that are END in any letter case and
// with blanks, lines that do and do not open a data set, stepping over to
// the next END or set line and reading that one (and the lines across the
// buffer's end) with NextLine meets each line at its place, stops only at
// END lines and set lines, and *last names the line before; and SkipLines
// steps over lines at their places likewise.
TEST(FileObject, LinesSteppedOverInTheBufferAreTheReadOnes) {
    ts::TempHome home;
    const auto path = (home.root() / "lines.dat").string();
    std::string text;
    std::minstd_rand random(11);
    static const char* const ends[] = {"\n", "\r\n", "\r\r\n", "\r", "\n\n"};
    static const char* const words[] = {"END",          "end",          " eNd\t",          "ENDS",
                                        "E N D",        "xEND",         "1E3",             "eeee",
                                        "EnD ",         "E",            "",                "Start",
                                        "DATA",         "\tEND\r",      "Start Global",    "12start\tglobal ",
                                        "* Start Global", "Start Globals", "Start\xC0Global", "StartGlobal"};
    while (text.size() < 300 * 1000) {
        if (random() % 8 == 0)
            text += words[random() % std::size(words)];
        else
            text.append(random() % 23, static_cast<char>('0' + random() % 10));
        text += ends[random() % 5];
    }
    text += std::string(zl::kMaxLineBytes + 1, 'E') + "\nEND\n" + std::string(3 * zl::kMaxLineBytes, '9') + "\nEND";
    ts::WriteFile(path, text);

    // Every line's start, result and text, read one by one.
    struct Read {
        std::int64_t start;
        Line result;
        std::string text;
    };
    std::vector<Read> all;
    zl::DataFileStream one;
    int error = 0;
    ASSERT_TRUE(one.Open(path, &error));
    for (;;) {
        const std::int64_t start = one.Tell();
        std::string line;
        const Line r = one.ReadLine(line, &error);
        if (r == Line::End) break;
        all.push_back({start, r, line});
    }
    auto isEnd = [](const std::string& line) {
        return zembra::platform::ascii::ToUpper(zembra::platform::ascii::TrimWhite(line)) == "END";
    };
    zl::DataFileStream skipping;
    ASSERT_TRUE(skipping.Open(path, &error));
    std::size_t next = 0; // the index in `all` of the line at the position
    int stops = 0, skipped = 0, setStops = 0;
    for (;;) {
        std::int64_t last = -1;
        const zl::LineMark mark = skipping.SkipToMarkedLine(&last);
        const bool stopped = mark != zl::LineMark::None;
        const std::size_t from = next;
        while (next < all.size() && all[next].start < skipping.Tell()) ++next;
        for (std::size_t i = from; i < next; ++i) {
            ASSERT_EQ(all[i].result, Line::Ok) << "stepped over line " << i;
            ASSERT_FALSE(isEnd(all[i].text)) << "stepped over line " << i;
            ASSERT_EQ(zl::SetStartIn(all[i].text), std::string_view::npos) << "stepped over line " << i;
        }
        skipped += static_cast<int>(next - from);
        if (next > from) {
            ASSERT_EQ(last, all[next - 1].start);
        } else {
            ASSERT_EQ(last, -1);
        }
        if (next == all.size()) break;
        ASSERT_EQ(skipping.Tell(), all[next].start) << "line " << next;
        if (stopped) {
            ++stops;
            if (mark == zl::LineMark::End) {
                ASSERT_TRUE(isEnd(all[next].text)) << "stopped at line " << next;
            } else {
                ++setStops;
                ASSERT_NE(zl::SetStartIn(all[next].text), std::string_view::npos) << "stopped at line " << next;
            }
        }
        std::string_view line;
        ASSERT_EQ(skipping.NextLine(line, &error), all[next].result) << "line " << next;
        if (all[next].result == Line::Ok) {
            ASSERT_EQ(line, all[next].text) << "line " << next;
        }
        ++next;
    }
    EXPECT_GT(stops, 500);
    EXPECT_GT(setStops, 50);
    EXPECT_GT(skipped, 10000);

    // SkipLines steps over as many of the next lines as the buffer holds
    // whole, each a line NextLine reads as Ok: a few lines, or a whole
    // channel's block of them.
    zl::DataFileStream counting;
    ASSERT_TRUE(counting.Open(path, &error));
    next = 0;
    std::int64_t counted = 0;
    while (next < all.size()) {
        const std::int64_t want = static_cast<std::int64_t>(random() % 4 == 0 ? random() % 3000 : random() % 40);
        const std::int64_t got = counting.SkipLines(want);
        ASSERT_LE(got, want);
        for (std::int64_t i = 0; i < got; ++i, ++next) {
            ASSERT_LT(next, all.size());
            ASSERT_EQ(all[next].result, Line::Ok) << "stepped over line " << next;
        }
        counted += got;
        if (next == all.size()) break;
        ASSERT_EQ(counting.Tell(), all[next].start) << "line " << next;
        std::string_view line;
        ASSERT_EQ(counting.NextLine(line, &error), all[next].result) << "line " << next;
        ++next;
    }
    EXPECT_GT(counted, static_cast<std::int64_t>(all.size() / 2));
}

// A sample text between two good lines: the volts it gives, or the error
// box (the element keeps its value), as the sample reader has always read it.
TEST_F(SampleBlock, SampleTextsAndTheirValues) {
    struct Case {
        const char* text;
        double counts; // NaN: not a number, the box shows
    };
    const double no = std::nan("");
    const Case cases[] = {
        {" 12", 12},
        {"12 ", 12},
        {"\t-3 \t", -3},
        {"+5", 5},
        {"-0", -0.0},
        {"007", 7},
        {"123456789012345678", 123456789012345678.0},
        {"-9007199254740993", -9007199254740993.0},
        {"1234567890123456789", 1234567890123456789.0},
        {"00000000000000000012", 12},
        {"1e3", 1000},
        {"1E3", 1000},
        {"1.5", 1.5},
        {".5", 0.5},
        {"5.", 5},
        {"-.5", -0.5},
        {"+.5", 0.5},
        {"1.e2", 100},
        {"1e+05", 1e5},
        {"1.5e-3", 1.5e-3},
        {"3\r\r", 3},
        {"1e-310", 1e-310},
        {"0x10", no},
        {"inf", no},
        {"-inf", no},
        {"nan", no},
        {"", no},
        {" ", no},
        {"1e400", no},
        {"1e39", no}, // beyond a single
        {"-3.5e38", no},
        {"3.4e38", 3.4e38}, // within it, and its volts too
        {"1e-400", no},
        {"12 34", no},
        {"--1", no},
        {"+-1", -1}, // a plus sign is dropped before the number is read
        {"++1", no},
        {"1,5", no},
        {"1e", no},
        {"e5", no},
        {"-", no},
        {"+", no},
        {"1d3", no},
        {"\x0b"
         "5",
         no},
        {"5\x0c", no},
        {"1_000", no},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "text [" << c.text << "]");
        ASSERT_EQ(ParseText(SampleFile({"1", c.text, "2", "3", "4", "5"})), 0);
        m_box->Answer(zf::mb::kIgnore);
        const std::size_t boxes = m_box->History().size();
        const auto a = Read(0, 3);
        EXPECT_EQ(a[0], 1.0F * kPerCount);
        EXPECT_EQ(a[2], 2.0F * kPerCount);
        if (std::isnan(c.counts)) {
            EXPECT_EQ(m_box->History().size(), boxes + 1);
            EXPECT_EQ(a[1], 7.0F) << "ignored: the element keeps its value";
        } else {
            EXPECT_EQ(m_box->History().size(), boxes);
            EXPECT_EQ(a[1], static_cast<float>(c.counts) * kPerCount);
        }
    }
}

// The same samples whatever ends the lines, and whether or not the file's
// last line has its line end.
TEST_F(SampleBlock, LineEndsOfTheBlock) {
    const std::vector<std::string> samples = {"2047", "-5", "0", "1", "2", "3"};
    const std::vector<float> first = {2047 * kPerCount, -5 * kPerCount, 0.0F};
    const std::vector<float> second = {1 * kPerCount, 2 * kPerCount, 3 * kPerCount};
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"CR LF", SampleFile(samples)},
        {"LF", SampleFile(samples, "\n", "End\n")},
        {"CR CR LF", SampleFile(samples, "\r\r\n", "End\r\r\n")},
        {"END without its line end", SampleFile(samples, "\r\n", "End")},
        {"END in other letter case and blanks", SampleFile(samples, "\r\n", " \teNd \r\n")},
        {"LF and CR LF mixed", SampleFile({"2047\n-5", "0\n1", "2\n3"}, "\r\n", "End\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(ParseText(c.bytes), 0);
        EXPECT_EQ(Read(0, 3), first);
        EXPECT_EQ(Read(1, 3), second);
    }
    EXPECT_TRUE(m_box->History().empty());
}

// Lines that only look like END, or are empty, stay inside the block (the
// sample reader then meets them as lines that are not numbers); the block
// ends at the first line that is END.
TEST_F(SampleBlock, OnlyALineOfEndEndsTheBlock) {
    ASSERT_EQ(ParseText(SampleFile({"1", "", "END X", "ENDS", "E N D", "  ", "2", "END", "Start Command"}, "\r\n",
                                   "End\r\n", 2)),
              0);
    EXPECT_EQ(reader->Tables().sets.size(), 1U);
    // Past the block, the parse went on: a Command section after it.
    ASSERT_EQ(ParseText(SampleFile({"1", "2", "END", "Start Command", "x", "End"}, "\r\n", "", 2)), 0);
}

// A block that the file ends inside: the file is refused, at the same
// position as ever (the scanner goes on in the last line it read).
TEST_F(SampleBlock, ABlockWithoutEndRefusesTheFile) {
    struct Case {
        const char* what;
        std::string bytes;
        std::int16_t result;
    };
    const Case cases[] = {
        {"last line a number", SampleFile({"1", "2", "3", "4", "5", "-2048"}, "\r\n", ""), 6},
        {"without its line end", SampleFile({"1", "2", "3", "4", "5"}, "\r\n", "123"), 4},
        {"last line blank", SampleFile({"1", "2", "3", "4", "5", "6"}, "\r\n", "   \r\n"), 1},
        {"no line after DATA", SampleFile({}, "\r\n", ""), 6},
        {"a line past the length limit", SampleFile({"1", std::string(zl::kMaxLineBytes + 1, '2'), "3"}), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ParseText(c.bytes), c.result);
    }
    // A line at the limit is still a line.
    ASSERT_EQ(ParseText(SampleFile({"1", "2" + std::string(zl::kMaxLineBytes - 1, ' '), "3", "4", "5", "6"})), 0);
    EXPECT_EQ(Read(0, 3), (std::vector<float>{1 * kPerCount, 2 * kPerCount, 3 * kPerCount}));
}

// The header's sample count, not the lines present, says where the second
// channel starts and how many lines each channel takes.
TEST_F(SampleBlock, AHeaderCountThatDiffersFromTheLines) {
    const std::vector<std::string> samples = {"10", "11", "12", "20", "21", "22"};
    ASSERT_EQ(ParseText(SampleFile(samples, "\r\n", "End \r\n", 2)), 0);
    EXPECT_EQ(Read(0, 3), (std::vector<float>{10 * kPerCount, 11 * kPerCount, 7.0F}));
    EXPECT_EQ(Read(1, 3), (std::vector<float>{12 * kPerCount, 20 * kPerCount, 7.0F}));
    EXPECT_TRUE(m_box->History().empty());

    // More than present: the second channel meets END (not a number) and
    // then the end of the file.
    ASSERT_EQ(ParseText(SampleFile(samples, "\r\n", "End \r\n", 4)), 0);
    EXPECT_EQ(Read(0, 4), (std::vector<float>{10 * kPerCount, 11 * kPerCount, 12 * kPerCount, 20 * kPerCount}));
    m_box->Answer(zf::mb::kIgnore);
    m_box->Answer(zf::mb::kIgnore);
    const auto b = Read(1, 4);
    EXPECT_EQ(b, (std::vector<float>{21 * kPerCount, 22 * kPerCount, 7.0F, 7.0F}));
    EXPECT_EQ(m_box->History().size(), 2U) << "END, then past the end of the file";
}

// A long block whose numbers fall across the file object's buffer at every
// offset: each sample is the value of its own line.
TEST_F(SampleBlock, NumbersAcrossTheBufferBoundary) {
    const std::string head = SampleFile({}, "\r\n", "", 16000);
    for (std::size_t shift = 0; shift < 8; ++shift) {
        SCOPED_TRACE(testing::Message() << "shift " << shift);
        // Padding of the first sample line moves every later line by one.
        std::vector<std::string> lines;
        lines.push_back(std::string(shift, ' ') + "1");
        for (int i = 1; i < 32000; ++i) lines.push_back(std::to_string((i * 7919) % 4096 - 2048));
        std::string bytes = head;
        for (const auto& l : lines) bytes += l + "\r\n";
        bytes += "End\r\n";
        ASSERT_EQ(ParseText(bytes), 0);
        const auto a = Read(0, 16000);
        const auto b = Read(1, 16000);
        for (std::size_t i = 0; i < 16000; ++i) {
            ASSERT_EQ(a[i], static_cast<float>(std::strtod(lines[i].c_str(), nullptr)) * kPerCount) << i;
            ASSERT_EQ(b[i], static_cast<float>(std::strtod(lines[16000 + i].c_str(), nullptr)) * kPerCount) << i;
        }
    }
    EXPECT_TRUE(m_box->History().empty());
}

} // namespace
} // namespace importtest
