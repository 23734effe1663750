// SetWaveTable: a clipboard table of up to four waves, each with its own
// start, interval and length (SetDataTable gives them all the first one's).
#include <vector>

#include "scope_fixture.h"
#include "wave_table.h"

namespace scopetest {
namespace {

namespace id = sc::dispid;

struct Wave {
    float startT = 0;
    float deltaT = 0;
    std::vector<float> samples;
};

// The method's arguments for up to four waves (missing ones all zero).
std::vector<Variant> Arguments(std::int16_t count, std::int16_t uType, const std::vector<Wave>& waves) {
    std::vector<Variant> args = {Variant(std::int32_t{0}), Variant(count), Variant(uType)};
    for (std::size_t i = 0; i < 4; ++i) {
        const Wave* w = i < waves.size() ? &waves[i] : nullptr;
        const auto n = static_cast<std::int32_t>(w ? w->samples.size() : 0);
        args.emplace_back(w ? w->startT : 0.0f);
        args.emplace_back(w ? w->deltaT : 0.0f);
        args.emplace_back(n);
        args.emplace_back(n);
        args.emplace_back(std::int16_t{12});
        args.emplace_back(std::int16_t{1});
        args.push_back(w ? Variant::FromPointer(w->samples.data()) : Variant::FromAddress(0));
    }
    return args;
}

class WaveTableMethod : public ScopeFixture {
protected:
    void SetUp() override {
        ScopeFixture::SetUp();
        zp::SetSystemClipboard(zp::MakeMemoryClipboard());
    }
    void TearDown() override {
        zp::SetSystemClipboard(nullptr);
        ScopeFixture::TearDown();
    }
    std::int32_t Call(std::vector<Variant> args) {
        return ctl->Invoke(id::SetWaveTable, zp::InvokeKind::Method, args).ToI4();
    }
    static std::vector<std::string> Lines(const std::string& text) {
        std::vector<std::string> out;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = text.find("\r\n", at);
            if (end == std::string::npos) break;
            out.push_back(text.substr(at, end - at));
            at = end + 2;
        }
        return out;
    }
};

TEST_F(WaveTableMethod, EachWaveKeepsItsOwnTimesAndLength) {
    Wave a{0.0f, 1e-3f, std::vector<float>(1000, 1.0f)};
    Wave b{0.5f, 2e-3f, std::vector<float>(800, 2.0f)};
    const std::int32_t size = Call(Arguments(2, 1, {a, b}));
    const auto text = zp::SystemClipboard().GetData(zp::CF_TEXT);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(size, static_cast<std::int32_t>(text->size()));
    const std::vector<std::string> lines = Lines(*text);
    ASSERT_EQ(lines.size(), 1002u) << "two heading lines and 1,000 rows";
    EXPECT_EQ(lines[0], "1000\t4");
    EXPECT_EQ(lines[1], "t\tv\tt\tv");
    EXPECT_EQ(lines[2], "0\t1\t0.5\t2");
    EXPECT_EQ(lines[3], "0.001\t1\t0.502\t2");
    // The second wave ends after its 800 samples, at its own interval.
    EXPECT_EQ(lines[2 + 799].substr(lines[2 + 799].find('\t', lines[2 + 799].find('\t') + 1) + 1), "2.1\t2");
    EXPECT_EQ(lines[2 + 800], "0.8\t1\t \t ");
    EXPECT_EQ(lines[2 + 999], "0.999\t1\t \t ");
}

TEST_F(WaveTableMethod, CountsFormatsAndRefusals) {
    Wave a{0.0f, 0.5f, {1.0f, 2.0f}};
    Wave b{1.0f, 0.25f, {3.0f}};
    Wave c{2.0f, 1.0f, {4.0f, 5.0f, 6.0f}};
    // Only the counted waves: two of three given.
    ASSERT_GT(Call(Arguments(2, 1, {a, b, c})), 0);
    EXPECT_EQ(*zp::SystemClipboard().GetData(zp::CF_TEXT), "2\t4\r\nt\tv\tt\tv\r\n0\t1\t1\t3\r\n0.5\t2\t \t \r\n");
    // A count above four is four; kind 0 is an XlTable.
    ASSERT_GT(Call(Arguments(9, 0, {a, b, c, a})), 0);
    EXPECT_TRUE(zp::SystemClipboard().HasFormat(sc::XlTableFormat()));
    // No waves: no table, the clipboard as it was.
    const auto before = zp::SystemClipboard().GetData(sc::XlTableFormat());
    EXPECT_EQ(Call(Arguments(0, 1, {})), 0);
    EXPECT_EQ(zp::SystemClipboard().GetData(sc::XlTableFormat()), before);
    // A wave without samples' address contributes blanks, never a read.
    Wave none{0.0f, 1.0f, {}};
    std::vector<Variant> args = Arguments(1, 1, {none});
    args[3 + 2] = Variant(std::int32_t{5});
    ASSERT_GT(Call(args), 0);
    EXPECT_EQ(*zp::SystemClipboard().GetData(zp::CF_TEXT), "5\t2\r\nt\tv\r\n \t \r\n \t \r\n \t \r\n \t \r\n \t \r\n");
    // Too few arguments is the runtime's error, nothing on the clipboard.
    std::vector<Variant> shortList = {Variant(std::int32_t{0}), Variant(std::int16_t{1})};
    EXPECT_THROW(ctl->Invoke(id::SetWaveTable, zp::InvokeKind::Method, shortList), zp::AutomationError);
}

} // namespace
} // namespace scopetest
