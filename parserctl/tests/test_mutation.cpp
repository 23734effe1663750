// Damaged images and random token streams fed to the loader and the engine
// with a fixed seed: no crash, no endless parse, every out-of-range field
// refused. Bounded to a few seconds so it runs with every test run (and under
// the sanitizers).
#include <random>

#include "test_support.h"

namespace zembra::parserctl {
namespace {

using testing::ImageBytes;

// Feeds random tokens (including unknown and negative numbers), ends with
// the end token after a bounded count, and abandons a parse that runs too
// long (which would be a fault).
class RandomHost : public ParseHost {
public:
    RandomHost(ParseEngine& engine, std::mt19937& random, int tokens)
        : m_engine(engine), m_random(random), m_left(tokens) {}
    bool Start() override { return Count(); }
    bool Goal() override { return Count(); }
    bool Action(int16_t) override {
        int16_t attribute = 0;
        std::uniform_int_distribution<int> k(-2, 8);
        (void)m_engine.ParseTreeAttribute(k(m_random), &attribute);
        return Count();
    }
    bool Error(bool) override {
        (void)m_engine.ErrorNode();
        (void)StatusText(m_engine.ErrorCode());
        return Count();
    }
    bool NextToken() override {
        const int t = m_engine.Image().TerminalCount();
        std::uniform_int_distribution<int> pick(-2, t + 2);
        const int16_t token =
            --m_left > 0 ? static_cast<int16_t>(pick(m_random)) : static_cast<int16_t>(m_engine.Image().EosSymbol());
        m_engine.SetToken(token);
        m_engine.SetTokenAttribute(static_cast<int16_t>(m_callbacks));
        m_engine.SetTokenText(m_left % 2 ? "tok" : "");
        return Count();
    }
    bool overran = false;

private:
    bool Count() {
        if (++m_callbacks > 100000) {
            overran = true;
            return false;
        }
        return true;
    }
    ParseEngine& m_engine;
    std::mt19937& m_random;
    int m_left;
    int m_callbacks = 0;
};

// Every text and look-up of an accepted image, which must stay in bounds.
void TouchEverything(const GrammarImage& image) {
    for (int s = 0; s <= image.SymbolCount() + 1; ++s) (void)image.SymbolName(s);
    for (int p = 1; p <= image.ProductionCount(); ++p) {
        (void)image.SelectionSetText(p);
        (void)image.LhsText(p);
        (void)image.RhsText(p);
    }
    (void)image.FindTerminal("E");
}

TEST(ParserMutation, DamagedImagesAndRandomTokensNeverHurt) {
    std::mt19937 random(20261215);
    int accepted = 0, refused = 0;
    for (const char* name : {"NumberGrammar", "CalculatorGrammar", "DataFileGrammar"}) {
        const std::vector<uint8_t> good = ImageBytes(name);
        ASSERT_FALSE(good.empty()) << name;
        for (int round = 0; round < 3000; ++round) {
            std::vector<uint8_t> bytes = good;
            std::uniform_int_distribution<std::size_t> where(0, bytes.size() - 1);
            std::uniform_int_distribution<int> how(0, 4);
            const int changes = 1 + round % 6;
            for (int c = 0; c < changes; ++c) {
                const std::size_t at = where(random);
                switch (how(random)) {
                case 0:
                    bytes[at] ^= static_cast<uint8_t>(1u << (random() % 8));
                    break;
                case 1:
                    bytes[at] = static_cast<uint8_t>(random());
                    break;
                case 2: // a field of the header set to an edge value
                    if (at + 1 < kHeaderSize) {
                        static const int16_t edges[] = {0, 1, -1, 32767, -32768, 2, 200};
                        WriteI16(bytes, at & ~std::size_t{1}, edges[random() % 7]);
                    }
                    break;
                case 3:
                    bytes.resize(at + 1);
                    where = std::uniform_int_distribution<std::size_t>(0, bytes.size() - 1);
                    break;
                default:
                    bytes.push_back(static_cast<uint8_t>(random()));
                    break;
                }
            }
            auto image = GrammarImage::FromBytes(bytes);
            if (!image) {
                ++refused;
                continue;
            }
            ++accepted;
            TouchEverything(*image);
            ParseEngine engine(*image);
            for (int parse = 0; parse < 3; ++parse) {
                RandomHost host(engine, random, 1 + static_cast<int>(random() % 300));
                engine.Parse(host);
                ASSERT_FALSE(host.overran) << name << " round " << round << ": a parse did not end";
            }
        }
    }
    // Both paths were exercised.
    EXPECT_GT(accepted, 100);
    EXPECT_GT(refused, 100);
}

TEST(ParserMutation, EveryOutOfRangeItemOrSetIsRefused) {
    // Each rhs item's symbol and each set's word count set past its range,
    // one at a time, over all three images.
    for (const char* name : {"NumberGrammar", "CalculatorGrammar", "DataFileGrammar"}) {
        const std::vector<uint8_t> good = ImageBytes(name);
        auto image = GrammarImage::FromBytes(good);
        ASSERT_NE(image, nullptr);
        const std::size_t rhs = static_cast<std::size_t>(ReadI32(good, header::kRhsTable));
        for (int r = 1; r <= image->RhsCount(); ++r) {
            const RhsItem& item = image->Rhs(r);
            if (item.kind == kItemAction) continue;
            const int limit = item.kind == kItemNonterminal ? image->ProductionCount() : image->TerminalCount();
            for (int16_t bad : {static_cast<int16_t>(0), static_cast<int16_t>(limit + 1), static_cast<int16_t>(-1)}) {
                std::vector<uint8_t> bytes = good;
                WriteI16(bytes, rhs + (r - 1) * kRhsItemSize + 8, bad);
                EXPECT_EQ(GrammarImage::FromBytes(bytes), nullptr) << name << " item " << r << " = " << bad;
            }
        }
        for (int p = 1; p <= image->ProductionCount(); ++p) {
            std::vector<uint8_t> bytes = good;
            WriteU32(bytes, static_cast<std::size_t>(image->Production(p).setOffset),
                     static_cast<uint32_t>(image->TerminalCount() / 32 + 2));
            EXPECT_EQ(GrammarImage::FromBytes(bytes), nullptr) << name << " set " << p;
        }
    }
}

} // namespace
} // namespace zembra::parserctl
