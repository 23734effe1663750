// Grammar images: the built images' counts, validation of damaged images,
// relocation, file loading and the indexed texts.
#include <cstring>
#include <functional>

#include "test_support.h"

namespace zembra::parserctl {
namespace {

using testing::BuiltImage;
using testing::ImageBytes;

// One row of expected facts per built grammar: its byte size, the goal production's number, the
// counts of terminals, symbols, productions and rhs items, and the text that LhsText gives for the
// goal production.
struct ImageFacts {
    const char* name;
    std::size_t bytes;
    int goal, terminals, symbols, productions, rhs;
    const char* goalName;
};

// Parameterised over ImageFacts, so each built grammar runs the same checks and fails under its
// own name.
class BuiltImages : public ::testing::TestWithParam<ImageFacts> {};

// Beyond the counts, every built image is checked for a stack bound of 200, an end symbol named
// "@" of group kind, an any-symbol named "any", and no recovery table.
TEST_P(BuiltImages, HaveTheirSizesAndCounts) {
    const ImageFacts& f = GetParam();
    auto image = BuiltImage(f.name);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Size(), f.bytes);
    EXPECT_EQ(image->Goal(), f.goal);
    EXPECT_EQ(image->TerminalCount(), f.terminals);
    EXPECT_EQ(image->SymbolCount(), f.symbols);
    EXPECT_EQ(image->ProductionCount(), f.productions);
    EXPECT_EQ(image->RhsCount(), f.rhs);
    EXPECT_EQ(image->MaxStack(), 200);
    EXPECT_EQ(image->LhsText(f.goal), f.goalName);
    EXPECT_EQ(image->SymbolName(image->EosSymbol()), "@");
    EXPECT_EQ(image->SymbolName(image->AnySymbol()), "any");
    EXPECT_EQ(image->SymbolKind(image->EosSymbol()), kSymbolGroup);
    EXPECT_FALSE(image->HasRecovery());
    // Run-time area and reserved field of a freshly compiled image are zero.
    const auto& b = image->Bytes();
    // Bytes from kRunTimeAreaOffset up to kHeaderSize belong to the run-time area; a fresh image
    // must have every one of them zero.
    for (std::size_t i = kRunTimeAreaOffset; i < kHeaderSize; ++i) ASSERT_EQ(b[i], 0) << "byte " << i;
    EXPECT_EQ(ReadI16(b, header::kReserved), 0);
    // The slot of every set is T div 32 + 2 words, sets back to back.
    const std::size_t slot = 4 * (f.terminals / 32 + 2);
    // Starting at production 2 compares each set offset with the one before, which proves the sets
    // lie in production order with no gaps between them.
    for (int p = 2; p <= f.productions; ++p)
        EXPECT_EQ(image->Production(p).setOffset - image->Production(p - 1).setOffset, static_cast<int32_t>(slot));
}

// The name generator turns each grammar's name into the test's suffix, so a failure reads as, for
// example, Images/BuiltImages.HaveTheirSizesAndCounts/NumberGrammar.
INSTANTIATE_TEST_SUITE_P(Images, BuiltImages,
                         ::testing::Values(ImageFacts{"NumberGrammar", 997, 1, 7, 20, 20, 26, "Goal"},
                                           ImageFacts{"CalculatorGrammar", 3521, 65, 21, 58, 68, 125, "Cmd"},
                                           ImageFacts{"DataFileGrammar", 4493, 1, 36, 81, 72, 145, "DataFile"}),
                         [](const ::testing::TestParamInfo<ImageFacts>& param) {
                             return std::string(param.param.name);
                         });

// Each terminal in a selection set is printed with a leading space, and actions in a right-hand
// side are printed as action[n].
TEST(GrammarImageTexts, NumberGrammarIndexedTexts) {
    auto image = BuiltImage("NumberGrammar");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->SelectionSetText(8), " @");
    EXPECT_EQ(image->RhsText(8), " \xC3\x98");
    EXPECT_EQ(image->RhsText(1), " Number action[1]");
    EXPECT_EQ(image->LhsText(1), "Goal");
    EXPECT_EQ(image->RhsText(16), " LLtoken4 digit LLtoken5");
    EXPECT_EQ(image->SelectionSetText(10), " . @ E digit");
}

// A found terminal has a number from 1 up, and its kind is checked too. Anything else gives 0: a
// name in the wrong case, a prefix of a name, the empty name, or a nonterminal's name.
TEST(GrammarImageTexts, TerminalSearchIsExactAndByteOrdered) {
    auto calc = BuiltImage("CalculatorGrammar");
    ASSERT_NE(calc, nullptr);
    struct Case {
        const char* name;
        int terminal;
        int kind;
    };
    const Case cases[] = {
        {"CHN", 9, kSymbolLiteral},
        {"integer", 19, kSymbolGroup},
        {"(", 1, kSymbolLiteral},
        {"real", 21, kSymbolGroup},
        {"@", 8, kSymbolGroup},
        {"chn", 0, 0},
        {"CH", 0, 0},
        {"", 0, 0},
        {"Cmd", 0, 0}, // a nonterminal is not a terminal
    };
    for (const Case& c : cases) {
        EXPECT_EQ(calc->FindTerminal(c.name), c.terminal) << c.name;
        if (c.terminal) {
            EXPECT_EQ(calc->SymbolKind(c.terminal), c.kind) << c.name;
        }
    }
}

// Two edits to a copy of the bytes, parsed again: production 5's set is made empty, and production
// 4's left side is changed to a value that names no nonterminal.
TEST(GrammarImageTexts, EmptySetPrintsNullAndLhsOutsideNonterminalsPrintsNumber) {
    std::vector<uint8_t> bytes = ImageBytes("NumberGrammar");
    auto image = GrammarImage::FromBytes(bytes);
    ASSERT_NE(image, nullptr);
    // A set's offset points at its word count, so writing 0 there leaves the set with no members.
    // SetContains must then say no for every t, including -1 and numbers past the terminals.
    WriteU32(bytes, static_cast<std::size_t>(image->Production(5).setOffset), 0);            // n = 0
    // The production table starts at the offset stored in the header. Three entries on from there
    // is production 4, whose first 16-bit field is written here. LhsText then falls back to the
    // production's number, padded to three characters.
    WriteI16(bytes, ReadI32(bytes, header::kProductionTable) + 3 * kProductionEntrySize, 2); // lhs of 4 = "-"
    auto changed = GrammarImage::FromBytes(bytes);
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(changed->SelectionSetText(5), " null");
    for (int t = -1; t <= 40; ++t) EXPECT_FALSE(changed->SetContains(5, t));
    EXPECT_EQ(changed->LhsText(4), "  4");
}

// Damage that makes an image unusable, each of which must be refused.
struct Damage {
    // Used in the tables below as a label for the failure message.
    const char* what;
    // Changes the copied bytes in place. It also gets the parsed good image, so it can aim at
    // counts and items of that image, such as T + 1 or the first group item.
    std::function<void(std::vector<uint8_t>&, const GrammarImage&)> apply;
};

// Byte offset of production p's entry, counting p from 1. The damages below reach its fields by
// fixed offsets from there.
std::size_t ProductionAt(const std::vector<uint8_t>& b, int p) {
    return static_cast<std::size_t>(ReadI32(b, header::kProductionTable)) + (p - 1) * kProductionEntrySize;
}

// Byte offset of rhs item r's entry, counting r from 1. The field at +2 is its recovery index, +6
// its kind and +8 its symbol, as the edits in this file use them.
std::size_t RhsAt(const std::vector<uint8_t>& b, int r) {
    return static_cast<std::size_t>(ReadI32(b, header::kRhsTable)) + (r - 1) * kRhsItemSize;
}

// Returns the first rhs item of the given kind, or 0 if the image has none.
int FirstItemOfKind(const GrammarImage& g, int kind) {
    for (int r = 1; r <= g.RhsCount(); ++r)
        if (g.Rhs(r).kind == kind) return r;
    return 0;
}

// Every damage is applied to a fresh copy of each of the three grammars. The image must be
// refused, and a reason must be given.
TEST(GrammarImageValidation, RefusesEveryKindOfDamage) {
    const Damage damages[] = {
        {"shorter than a header", [](auto& b, auto&) { b.resize(50); }},
        {"last byte cut", [](auto& b, auto&) { b.pop_back(); }},
        {"format", [](auto& b, auto&) { WriteI16(b, header::kFormat, 31); }},
        {"T = 0", [](auto& b, auto&) { WriteI16(b, header::kTerminalCount, 0); }},
        {"T > S",
         [](auto& b, auto& g) { WriteI16(b, header::kTerminalCount, static_cast<int16_t>(g.SymbolCount() + 1)); }},
        {"negative S", [](auto& b, auto&) { WriteI16(b, header::kSymbolCount, -5); }},
        {"P = 0", [](auto& b, auto&) { WriteI16(b, header::kProductionCount, 0); }},
        {"R = 0", [](auto& b, auto&) { WriteI16(b, header::kRhsCount, 0); }},
        {"P too large", [](auto& b, auto&) { WriteI16(b, header::kProductionCount, 30000); }},
        {"R too large", [](auto& b, auto&) { WriteI16(b, header::kRhsCount, 30000); }},
        {"S too large", [](auto& b, auto&) { WriteI16(b, header::kSymbolCount, 30000); }},
        {"goal 0", [](auto& b, auto&) { WriteI16(b, header::kGoal, 0); }},
        {"goal past P",
         [](auto& b, auto& g) { WriteI16(b, header::kGoal, static_cast<int16_t>(g.ProductionCount() + 1)); }},
        {"stack 0", [](auto& b, auto&) { WriteI16(b, header::kMaxStack, 0); }},
        {"eos not a terminal",
         [](auto& b, auto& g) { WriteI16(b, header::kEosSymbol, static_cast<int16_t>(g.TerminalCount() + 1)); }},
        {"symbol table past the end",
         [](auto& b, auto&) { WriteI32(b, header::kSymbolTable, static_cast<int32_t>(b.size() - 4)); }},
        {"symbol table 0", [](auto& b, auto&) { WriteI32(b, header::kSymbolTable, 0); }},
        {"negative production table", [](auto& b, auto&) { WriteI32(b, header::kProductionTable, -12); }},
        {"rhs table past the end",
         [](auto& b, auto&) { WriteI32(b, header::kRhsTable, static_cast<int32_t>(b.size())); }},
        {"recovery table past the end",
         [](auto& b, auto&) { WriteI32(b, header::kRecoveryTable, static_cast<int32_t>(b.size() + 8)); }},
        {"name past the end",
         [](auto& b, auto&) { WriteI32(b, ReadI32(b, header::kSymbolTable) + 6, static_cast<int32_t>(b.size())); }},
        {"name without terminator",
         [](auto& b, auto&) {
             // The last name's offset moved into the final bytes, which are
             // nonzero rhs fields once made so.
             const std::size_t n = b.size();
             // These three bytes are set to nonzero values so that no zero byte can end a name
             // read from them.
             b[n - 1] = 1;
             b[n - 2] = 1;
             b[n - 3] = 1;
             // The name field at the start of the symbol table is pointed at the last three bytes,
             // so a name read from there runs off the end with no terminator.
             WriteI32(b, ReadI32(b, header::kSymbolTable), static_cast<int32_t>(n - 3));
         }},
        {"set word count past its slot",
         [](auto& b, auto& g) {
             // The count word is the first word of a slot of T / 32 + 2 words. A count that equals
             // the whole slot therefore reaches one word into the next set.
             WriteU32(b, g.Production(1).setOffset, static_cast<uint32_t>(g.TerminalCount() / 32 + 2));
         }},
        {"set offset past the end",
         [](auto& b, auto&) { WriteI32(b, ProductionAt(b, 2) + 8, static_cast<int32_t>(b.size() - 2)); }},
        {"set offset 0", [](auto& b, auto&) { WriteI32(b, ProductionAt(b, 2) + 8, 0); }},
        {"rhs run past R",
         [](auto& b, auto& g) { WriteI16(b, ProductionAt(b, 1) + 4, static_cast<int16_t>(g.RhsCount())); }},
        {"rhs first 0", [](auto& b, auto&) { WriteI16(b, ProductionAt(b, 1) + 4, 0); }},
        {"negative rhs length", [](auto& b, auto&) { WriteI16(b, ProductionAt(b, 1) + 6, -1); }},
        {"first production past P",
         [](auto& b, auto& g) { WriteI16(b, ProductionAt(b, 2) + 2, static_cast<int16_t>(g.ProductionCount() + 1)); }},
        {"terminal item 0", [](auto& b, auto& g) { WriteI16(b, RhsAt(b, FirstItemOfKind(g, kItemLiteral)) + 8, 0); }},
        {"terminal item past T",
         [](auto& b, auto& g) {
             // Group items refer to terminals, which are numbered 1 to T, so T + 1 is just out of
             // range.
             WriteI16(b, RhsAt(b, FirstItemOfKind(g, kItemGroup)) + 8, static_cast<int16_t>(g.TerminalCount() + 1));
         }},
        {"nonterminal item past P",
         [](auto& b, auto& g) {
             // A nonterminal item's symbol is a production number, so P + 1 is just out of range.
             WriteI16(b, RhsAt(b, FirstItemOfKind(g, kItemNonterminal)) + 8,
                      static_cast<int16_t>(g.ProductionCount() + 1));
         }},
        {"nonterminal item 0",
         [](auto& b, auto& g) { WriteI16(b, RhsAt(b, FirstItemOfKind(g, kItemNonterminal)) + 8, 0); }},
        {"item kind 5", [](auto& b, auto&) { WriteI16(b, RhsAt(b, 1) + 6, 5); }},
        {"recovery index without a table", [](auto& b, auto&) { WriteI16(b, RhsAt(b, 1) + 2, 1); }},
        {"recovery list not ended inside",
         [](auto& b, auto&) {
             // A table in the last 4 bytes, whose list starts past the end.
             WriteI32(b, header::kRecoveryTable, static_cast<int32_t>(b.size() - 4));
             // Recovery entries are 4 bytes and entry 1 follows the unused entry 0. With the table
             // in the last 4 bytes, the list that item 1 now points to starts exactly at the end
             // of the bytes.
             WriteI16(b, RhsAt(b, 1) + 2, 1);
         }},
    };
    // The good bytes are parsed once per grammar; each damage lambda uses that image's counts.
    for (const char* name : {"NumberGrammar", "CalculatorGrammar", "DataFileGrammar"}) {
        const std::vector<uint8_t> good = ImageBytes(name);
        auto image = GrammarImage::FromBytes(good);
        ASSERT_NE(image, nullptr) << name;
        for (const Damage& d : damages) {
            // A fresh copy for each damage, so each check sees only one fault.
            std::vector<uint8_t> bytes = good;
            d.apply(bytes, *image);
            std::string why;
            EXPECT_EQ(GrammarImage::FromBytes(bytes, &why), nullptr) << name << ": " << d.what << " accepted";
            EXPECT_FALSE(why.empty()) << d.what;
        }
    }
}

// Productions that let a nonterminal be entered again before a token is
// taken: the parse would expand them for ever. Edits of NumberGrammar's
// items (see its source in grammars/).
TEST(GrammarImageValidation, RefusesANonterminalEnteredAgainWithoutAToken) {
    const std::vector<uint8_t> good = ImageBytes("NumberGrammar");
    auto image = GrammarImage::FromBytes(good);
    ASSERT_NE(image, nullptr);
    // The damaged file of the report: two bytes at 765, the symbol of
    // production 2's only item, make it "Number = Number".
    ASSERT_EQ(RhsAt(good, image->Production(2).firstRhs) + 8, 765u);
    // Turns an item into a nonterminal item that refers to the given production; both its kind and
    // its symbol are rewritten.
    auto nonterminal = [](std::vector<uint8_t>& b, int item, int production) {
        WriteI16(b, RhsAt(b, item) + 6, kItemNonterminal);
        WriteI16(b, RhsAt(b, item) + 8, static_cast<int16_t>(production));
    };
    const Damage cycles[] = {
        {"Number = Number (offset 765)", [](auto& b, auto&) { WriteI16(b, 765, 2); }},
        {"Goal = Goal {1}", [&](auto& b, auto&) { nonterminal(b, 1, 1); }},
        {"Number = signed, signed = Number unsigned", [&](auto& b, auto&) { nonterminal(b, 5, 2); }},
        // LLtoken4 may be empty, so exponent comes round again at once.
        {"exponent = LLtoken4 exponent LLtoken5", [&](auto& b, auto&) { nonterminal(b, 22, 16); }},
        // A patch takes no token.
        {"LLtoken2 = patch LLtoken2", [](auto& b, auto&) { WriteI16(b, RhsAt(b, 15) + 6, kItemPatch); }},
    };
    for (const Damage& d : cycles) {
        std::vector<uint8_t> bytes = good;
        d.apply(bytes, *image);
        std::string why;
        // The refusal must come from the cycle check, so the reason has to say "without a token".
        EXPECT_EQ(GrammarImage::FromBytes(bytes, &why), nullptr) << d.what << " accepted";
        EXPECT_NE(why.find("without a token"), std::string::npos) << d.what << ": " << why;
        // The layout itself is sound.
        EXPECT_EQ(ValidateImage(bytes, ImageCheck::LayoutOnly), "") << d.what;
    }
    // Right recursion after a token, and empty alternatives, are fine.
    for (const char* name : {"NumberGrammar", "CalculatorGrammar", "DataFileGrammar"})
        EXPECT_EQ(ValidateImage(ImageBytes(name)), "") << name;
}

// NumberGrammar with a recovery list on rhs item 1 (the goal's Number, at
// position 1): the entries, as (terminal, position) pairs, are appended to
// the image in a recovery table of their own.
std::vector<uint8_t> WithRecoveryList(const std::vector<std::pair<int16_t, int16_t>>& entries) {
    // The recovery table is appended at the old end of the bytes. It holds an unused entry 0, then
    // the given entries, then a zero-filled entry that ends the list; one entry gives three in
    // all.
    std::vector<uint8_t> bytes = ImageBytes("NumberGrammar");
    const std::size_t table = bytes.size();
    bytes.resize(table + kRecoveryEntrySize * (entries.size() + 2), 0);
    WriteI32(bytes, header::kRecoveryTable, static_cast<int32_t>(table));
    for (std::size_t k = 0; k < entries.size(); ++k) {
        // Each entry holds the terminal in its first 16 bits and the resume position in the next
        // 16.
        WriteI16(bytes, table + kRecoveryEntrySize * (k + 1), entries[k].first);
        WriteI16(bytes, table + kRecoveryEntrySize * (k + 1) + 2, entries[k].second);
    }
    // Rhs item 1's recovery index is set to 1, so its list starts at the first entry written.
    WriteI16(bytes, RhsAt(bytes, 1) + 2, 1);
    return bytes;
}

// Feeds the tokens, then the end token; gives up after a bound of callbacks
// that a parse of a few tokens never comes near.
class CountingHost : public ParseHost {
public:
    // Tokens are handed out in order. Once they run out, every later NextToken sets the end symbol
    // again.
    CountingHost(ParseEngine& engine, std::vector<int16_t> tokens) : m_engine(engine), m_tokens(std::move(tokens)) {}
    bool Start() override { return Work(); }
    bool Goal() override { return Work(); }
    bool Action(int16_t) override { return Work(); }
    bool NextToken() override {
        m_engine.SetToken(m_next < m_tokens.size() ? m_tokens[m_next++]
                                                   : static_cast<int16_t>(m_engine.Image().EosSymbol()));
        return Work();
    }
    bool Error(bool) override { return Work(); }
    int callbacks = 0;

private:
    // Counts every callback and answers false from the 1000th on. A parse of two tokens that ends
    // normally never comes near that.
    bool Work() { return ++callbacks < 1000; }
    ParseEngine& m_engine;
    std::vector<int16_t> m_tokens;
    std::size_t m_next = 0;
};

// A recovery that matches the token without skipping it and resumes at the
// very item that failed on it fails there again at once: the parse would go
// round between the item and its list without a token until the engine's
// bound stops it. Terminal 5 starts no Number, terminal 1 does; 6 is the
// any-symbol. The tokens 1 5 fail inside Number at the 5.
TEST(GrammarImageValidation, RefusesARecoveryThatResumesAtTheItemFailingAgain) {
    // Pins the any-symbol's number, since the cases use 6 to mean "any".
    ASSERT_EQ(BuiltImage("NumberGrammar")->AnySymbol(), 6);
    const struct {
        const char* what;
        std::vector<std::pair<int16_t, int16_t>> entries;
        bool loops;
    } cases[] = {
        {"5 resumes at the item itself", {{5, 1}}, true},
        {"any resumes at the item itself", {{6, 1}}, true},
        {"5 after entries for other terminals", {{1, 32767}, {2, 32767}, {5, 1}}, true},
        {"5 resumes past the item's side", {{5, 32767}}, false},
        {"an earlier entry answers 5 first", {{5, 32767}, {5, 1}}, false},
        {"an earlier any answers 5 first", {{6, 32767}, {5, 1}}, false},
        {"1 resumes at the item, which takes it", {{1, 1}, {5, 32767}}, false},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> bytes = WithRecoveryList(c.entries);
        std::string why;
        const auto image = GrammarImage::FromBytes(bytes, &why);
        // Full validation refuses exactly the looping lists, and names the offending item in its
        // reason as "rhs item (1)".
        EXPECT_EQ(image == nullptr, c.loops) << c.what << ": " << why;
        if (c.loops) {
            EXPECT_NE(why.find("rhs item (1)"), std::string::npos) << c.what << ": " << why;
        }
        // What the engine does with the layout alone.
        const auto layout = GrammarImage::FromBytes(bytes, nullptr, ImageCheck::LayoutOnly);
        ASSERT_NE(layout, nullptr) << c.what;
        ParseEngine engine(*layout);
        CountingHost host(engine, {1, 5});
        const auto outcome = engine.Parse(host);
        EXPECT_EQ(outcome == ParseEngine::Outcome::Abandoned, c.loops)
            << c.what << ": " << host.callbacks << " callbacks";
    }
}

TEST(GrammarImageValidation, IgnoresTheRunTimeArea) {
    std::vector<uint8_t> bytes = ImageBytes("CalculatorGrammar");
    // Fills the run-time area with a pattern that is nonzero in every byte. Validation must not
    // read it, so the image still parses with its 68 productions.
    for (std::size_t i = kRunTimeAreaOffset; i < kHeaderSize; ++i) bytes[i] = static_cast<uint8_t>(0xA5 ^ i);
    auto image = GrammarImage::FromBytes(bytes);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->ProductionCount(), 68);
}

TEST(GrammarImageValidation, AcceptsARecoveryListEndedInside) {
    std::vector<uint8_t> bytes = ImageBytes("NumberGrammar");
    const std::size_t table = bytes.size();
    // Three 4-byte entries, zero-filled; only entry 1 is written, so entry 2 stays zero and ends
    // the list inside the bytes.
    bytes.resize(table + 12, 0);   // entries 0 (unused), 1, 2 (end)
    WriteI16(bytes, table + 4, 4); // terminal "@"
    WriteI16(bytes, table + 6, 1); // position 1
    WriteI32(bytes, header::kRecoveryTable, static_cast<int32_t>(table));
    WriteI16(bytes, RhsAt(bytes, 1) + 2, 1);
    auto image = GrammarImage::FromBytes(bytes);
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(image->HasRecovery());
    EXPECT_EQ(image->Recovery(1).terminal, 4);
    // The zero entry that ends the list reads back with position 0.
    EXPECT_EQ(image->Recovery(2).position, 0);
}

TEST(GrammarImageRelocation, ToPointersAndBackGivesTheSameBytes) {
    for (const char* name : {"NumberGrammar", "CalculatorGrammar", "DataFileGrammar"}) {
        std::vector<uint8_t> bytes = ImageBytes(name);
        const std::vector<uint8_t> original = bytes;
        // An arbitrary nonzero base, so every relocated field differs from its offset.
        const uint32_t base = 0x00A40000u;
        ASSERT_TRUE(GrammarToPointers(bytes, base));
        // The symbol table sits at offset 92, so it relocates to base + 92. The recovery table
        // field is 0 because there is no table, and it must stay 0 rather than become the base.
        EXPECT_EQ(ReadU32(bytes, header::kSymbolTable), base + 92) << name;
        EXPECT_EQ(ReadU32(bytes, header::kRecoveryTable), 0u) << name << ": a zero field stays zero";
        // Every name and set field moved by the base.
        const std::size_t symbols = ReadU32(original, header::kSymbolTable);
        // Checks the first name field of the symbol table and the set field at +8 of production
        // 1's entry; both gain exactly the base.
        EXPECT_EQ(ReadU32(bytes, symbols), ReadU32(original, symbols) + base);
        const std::size_t productions = ReadU32(original, header::kProductionTable);
        EXPECT_EQ(ReadU32(bytes, productions + 8), ReadU32(original, productions + 8) + base);
        EXPECT_NE(bytes, original);
        // Converting back with the same base must give back every byte of the original.
        ASSERT_TRUE(GrammarToOffsets(bytes, base));
        EXPECT_EQ(bytes, original) << name;
    }
}

TEST(GrammarImageRelocation, RefusesTablesOutsideTheBytes) {
    std::vector<uint8_t> bytes = ImageBytes("NumberGrammar");
    // The production table is pointed past the end of a 997-byte image.
    WriteI32(bytes, header::kProductionTable, 5000);
    const std::vector<uint8_t> before = bytes;
    EXPECT_FALSE(GrammarToPointers(bytes, 0x1000));
    // The refusal must leave the bytes untouched, with no partial relocation done before the bad
    // table is found.
    EXPECT_EQ(bytes, before);
}

TEST(GrammarFile, LoadsAnImageAndRefusesWhatIsNotOne) {
    testsupport::TempHome home;
    const auto good = home.root() / "good.grm";
    const auto bad = home.root() / "bad.grm";
    const auto empty = home.root() / "empty.grm";
    const std::string bytes = testsupport::ReadFile(std::string(ZEMBRA_GRAMMAR_DIR) + "/NumberGrammar.grm");
    ASSERT_TRUE(testsupport::WriteFile(good, bytes));
    // Ten bytes short, so the image's sizes no longer fit its bytes.
    ASSERT_TRUE(testsupport::WriteFile(bad, bytes.substr(0, bytes.size() - 10)));
    ASSERT_TRUE(testsupport::WriteFile(empty, ""));

    std::string why;
    auto image = LoadGrammarFile(good, &why);
    ASSERT_NE(image, nullptr) << why;
    EXPECT_EQ(image->Size(), 997u);
    // A truncated file, an empty file, a missing path and a directory must each give null with a
    // reason.
    for (const auto& path : {bad, empty, home.root() / "missing.grm", home.root()}) {
        why.clear();
        EXPECT_EQ(LoadGrammarFile(path, &why), nullptr) << path;
        EXPECT_FALSE(why.empty()) << path;
    }
}

} // namespace
} // namespace zembra::parserctl

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

namespace zembra::parserctl {
namespace {

// A FIFO or a device named as a grammar image is refused at once; the load
// runs in a child process so that a load that waits fails the deadline.
TEST(GrammarFile, RefusesWhatIsNotARegularFileWithoutWaiting) {
    testsupport::TempHome home;
    const auto fifo = home.root() / "fifo.grm";
    const auto device = home.root() / "device.grm";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A symlink with a grammar file's name whose target is a character device. Reading it would
    // never reach an end.
    std::filesystem::create_symlink("/dev/zero", device);
    for (const auto& path : {fifo, device}) {
        SCOPED_TRACE(path.string());
        const pid_t pid = ::fork();
        // The child tries the load and reports through its exit status. It leaves with _exit, so
        // it does not run the exit handlers and flush the buffers it shares with the parent.
        if (pid == 0) {
            std::string why;
            const bool refused = LoadGrammarFile(path, &why) == nullptr && !why.empty();
            ::_exit(refused ? 0 : 1);
        }
        int status = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        bool ended = false;
        // The parent polls without blocking every 10 ms for up to 10 seconds. A load that blocks
        // on the FIFO or reads without end shows up as a child that never ends.
        while (!ended && std::chrono::steady_clock::now() < until) {
            ended = ::waitpid(pid, &status, WNOHANG) == pid;
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // A child still running at the deadline is killed and then reaped, so no process outlives
        // the test.
        if (!ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        EXPECT_TRUE(ended) << "the load waited";
        // Passes only when the child ended on its own, exited normally, and reported a refusal
        // with a reason.
        EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

} // namespace
} // namespace zembra::parserctl
