// The grammar compiler: source errors, LL(1) conflicts, symbol numbering,
// selection sets of one and two words, and the command-line tool.
#include <gtest/gtest.h>

#include <cstdlib>

#include "grammar_compiler.h"
#include "zembra/testsupport/temp_home.h"

namespace zembra::grammarc {
namespace {

constexpr const char* kPrelude = R"(literals "a" "b" "c"; groups "@" "any"; end "@"; any "any"; goal G;
)";

struct BadSource {
    const char* what;
    std::string text;
    const char* message; // part of the error message
    int line;            // 0: not checked
};

TEST(GrammarCompiler, RefusesBadSourcesWithALineAndAReason) {
    const std::string p = kPrelude;
    const BadSource cases[] = {
        {"unterminated quote", p + "G = \"a ;", "unterminated", 2},
        {"unknown directive", "literal \"a\";", "unknown directive", 1},
        {"rule without ';'", p + "G = \"a\"", "", 0},
        {"action not a number", p + "G = {x} ;", "action", 2},
        {"stray character", p + "G = \"a\" $ ;", "unexpected character", 2},
        {"undefined nonterminal", p + "G = H ;", "H is neither", 2},
        {"undeclared quoted terminal", p + "G = \"z\" ;", "\"z\" is not a declared terminal", 2},
        {"scattered alternatives", p + "G = H ;\nH = \"a\" ;\nG = \"b\" ;", "not consecutive", 4},
        {"duplicate terminal", R"(literals "a" "a"; groups "@" "any"; end "@"; any "any"; goal G; G = "a";)",
         "declared twice", 0},
        {"terminal as lhs", p + "a = \"b\" ;", "both a terminal and a nonterminal", 2},
        {"no goal production", R"(literals "a"; groups "@" "any"; end "@"; any "any"; goal X; G = "a";)", "goal", 0},
        {"end not declared", R"(literals "a"; groups "any"; end "@"; any "any"; goal G; G = "a";)", "end symbol", 0},
        {"no items", p + "G = ;", "no right-hand-side items", 0},
        {"empty marker with items", p + "G = ε \"a\" ;", "marked empty", 2},
        {"stack size out of range", "maxstack 0;", "stack size", 1},
    };
    for (const BadSource& c : cases) {
        std::vector<uint8_t> image;
        CompileError error;
        EXPECT_FALSE(CompileGrammarText(c.text, &image, &error)) << c.what;
        EXPECT_NE(error.message.find(c.message), std::string::npos) << c.what << ": " << error.message;
        if (c.line) {
            EXPECT_EQ(error.line, c.line) << c.what << ": " << error.message;
        }
    }
}

struct Conflict {
    const char* rules;
    const char* productions; // the two productions the message names
    const char* terminal;
};

TEST(GrammarCompiler, RefusesLL1ConflictsNamingProductionsAndTerminal) {
    const Conflict cases[] = {
        // Two alternatives starting alike.
        {"G = A ; A = \"a\" | \"a\" \"b\" ;", "productions 2 (A = a) and 3 (A = a b)", "\"a\""},
        // An empty alternative whose FOLLOW meets another's FIRST.
        {"G = A \"a\" ; A = \xCE\xB5 | \"a\" {1} ;", "productions 2 (A = \xCE\xB5) and 3 (A = a {1})", "\"a\""},
        // Through nullable nonterminals.
        {"G = A | B ; A = C \"b\" ; B = \"b\" ; C = \xCE\xB5 ;", "productions 1 (G = A) and 2 (G = B)", "\"b\""},
        // An alternative after one that every token selects.
        {"G = any | \"a\" ;", "productions 1 (G = any) and 2 (G = a)", "\"any\""},
    };
    for (const Conflict& c : cases) {
        std::vector<uint8_t> image;
        CompileError error;
        EXPECT_FALSE(CompileGrammarText(std::string(kPrelude) + c.rules, &image, &error)) << c.rules;
        EXPECT_NE(error.message.find("LL(1) conflict"), std::string::npos) << error.message;
        EXPECT_NE(error.message.find(c.productions), std::string::npos) << error.message;
        EXPECT_NE(error.message.find(std::string("selected by ") + c.terminal), std::string::npos) << error.message;
    }
}

// A nonterminal that can be entered again before a token is taken would make
// the parse engine expand it for ever; such grammars have no conflict to
// report, so they are refused on their own, naming the production.
TEST(GrammarCompiler, RefusesLeftRecursionNamingTheProduction) {
    struct Case {
        const char* rules;
        const char* production;
    };
    const Case cases[] = {
        {"G = A ; A = A ;", "production 2 (A = A)"},
        {"G = A ; A = B {1} ; B = A ;", "(B = A)"},
        {"G = A \"a\" ; A = C A ; C = \xCE\xB5 ;", "production 2 (A = C A)"},
        {"G = {2} G \"a\" ;", "production 1 (G = {2} G a)"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image;
        CompileError error;
        EXPECT_FALSE(CompileGrammarText(std::string(kPrelude) + c.rules, &image, &error)) << c.rules;
        EXPECT_NE(error.message.find("left recursion"), std::string::npos) << error.message;
        EXPECT_NE(error.message.find(c.production), std::string::npos) << error.message;
        EXPECT_GT(error.line, 0) << c.rules;
    }
}

TEST(GrammarCompiler, RefusesActionNamesThatDoNotNameOneActionEach) {
    const std::string p = kPrelude;
    const BadSource cases[] = {
        {"small first letter", p + "G = \"a\" {1 take} ;", "capital letter", 2},
        {"underscore", p + "G = \"a\" {1 Take_It} ;", "capital letter", 2},
        {"two words", p + "G = \"a\" {1 Take It} ;", "capital letter", 2},
        {"name on no action", p + "G = \"a\" {0 Nothing} ;", "takes no name", 2},
        {"name without number", p + "G = \"a\" {Take} ;", "not a number", 2},
        {"one number, two names", p + "G = \"a\" {1 Take}\n  | \"b\" {1 Keep} ;", "action 1 is named Keep here and Take at line 2", 3},
        {"one name, two numbers", p + "G = \"a\" {1 Take}\n  | \"b\" {2 Take} ;", "given to action 2 here and to action 1 at line 2", 3},
        {"named and unnamed", p + "G = \"a\" {1 Take}\n  | \"b\" {2} ;", "action 2 has no name", 3},
        {"unnamed, then named", p + "G = \"a\" {2}\n  | \"b\" {1 Take} ;", "action 2 has no name", 2},
    };
    for (const BadSource& c : cases) {
        std::vector<uint8_t> image;
        CompileError error;
        EXPECT_FALSE(CompileGrammarText(c.text, &image, &error)) << c.what;
        EXPECT_NE(error.message.find(c.message), std::string::npos) << c.what << ": " << error.message;
        EXPECT_EQ(error.line, c.line) << c.what << ": " << error.message;
    }
}

// The names are the source's alone: a grammar compiles to the same bytes
// with them and without them, and a conflict names the actions by both.
TEST(GrammarCompiler, ActionNamesLeaveTheImageAsItIs) {
    const std::string named = std::string(kPrelude) +
                              "G = {3 Begin} A {0} | \"b\" {2 Other} ; A = \"a\" {1 Take} A {3 Begin} | \xCE\xB5 ;";
    const std::string bare = std::string(kPrelude) + "G = {3} A {0} | \"b\" {2} ; A = \"a\" {1} A {3} | \xCE\xB5 ;";
    std::vector<uint8_t> withNames, withoutNames;
    CompileError error;
    ASSERT_TRUE(CompileGrammarText(named, &withNames, &error)) << error.message;
    ASSERT_TRUE(CompileGrammarText(bare, &withoutNames, &error)) << error.message;
    EXPECT_EQ(withNames, withoutNames);

    std::vector<uint8_t> image;
    EXPECT_FALSE(CompileGrammarText(std::string(kPrelude) + "G = A \"a\" ; A = \xCE\xB5 | \"a\" {1 Take} ;", &image, &error));
    EXPECT_NE(error.message.find("productions 2 (A = \xCE\xB5) and 3 (A = a {1 Take})"), std::string::npos)
        << error.message;
}

TEST(GrammarCompiler, HeaderOfTheNamedActions) {
    // Written out of order and more than once: listed once each, by number.
    GrammarSource source;
    CompileError error;
    ASSERT_TRUE(ParseGrammarSource(std::string(kPrelude) + "grammar SmallGrammar ;\n"
                                                           "G = \"a\" {12 Take} {0} | \"b\" {2 Skip} {12 Take} | \"c\" {7\tMark } ;",
                                   &source, &error))
        << error.message;
    std::vector<NamedAction> actions;
    ASSERT_TRUE(CollectActions(source, &actions, &error)) << error.message;
    ASSERT_EQ(actions.size(), 3u);
    EXPECT_EQ(actions[1].number, 7);
    EXPECT_EQ(actions[1].name, "Mark");
    std::string header;
    ASSERT_TRUE(WriteActionHeader(source, &header, &error)) << error.message;
    EXPECT_EQ(header,
              "// The actions of the grammar SmallGrammar, written by grammarc from its\n"
              "// source; do not edit. An action's number is the one the parser reports.\n"
              "#pragma once\n\n"
              "#include <array>\n#include <cstdint>\n#include <string_view>\n\n"
              "namespace zembra::grammars {\n\n"
              "enum class SmallAction : std::int16_t {\n"
              "    Skip = 2,\n    Mark = 7,\n    Take = 12,\n};\n\n"
              "struct SmallActionName {\n    std::int16_t number;\n    std::string_view name;\n};\n\n"
              "// Every action of the grammar, in the order of their numbers.\n"
              "inline constexpr std::array<SmallActionName, 3> kSmallActions{{\n"
              "    {2, \"Skip\"},\n    {7, \"Mark\"},\n    {12, \"Take\"},\n}};\n\n"
              "} // namespace zembra::grammars\n");

    struct Refused {
        const char* what;
        std::string text;
        const char* message;
    };
    const Refused refused[] = {
        {"unnamed actions", std::string(kPrelude) + "grammar Small ; G = \"a\" {1} ;", "have no names"},
        {"no grammar name", std::string(kPrelude) + "G = \"a\" {1 Take} ;", "no C++ name"},
        {"reserved grammar name", std::string(kPrelude) + "grammar _Small ; G = \"a\" {1 Take} ;", "no C++ name"},
    };
    for (const Refused& r : refused) {
        ASSERT_TRUE(ParseGrammarSource(r.text, &source, &error)) << r.what << ": " << error.message;
        EXPECT_FALSE(WriteActionHeader(source, &header, &error)) << r.what;
        EXPECT_NE(error.message.find(r.message), std::string::npos) << r.what << ": " << error.message;
    }
    // A grammar without actions has an empty list; the type keeps a name
    // that is not "Grammar" alone.
    ASSERT_TRUE(ParseGrammarSource(std::string(kPrelude) + "grammar Grammar ; G = \"a\" ;", &source, &error));
    ASSERT_TRUE(WriteActionHeader(source, &header, &error)) << error.message;
    EXPECT_NE(header.find("enum class GrammarAction : std::int16_t {\n};"), std::string::npos) << header;
    EXPECT_NE(header.find("std::array<GrammarActionName, 0> kGrammarActions{};"), std::string::npos) << header;
}

std::unique_ptr<parserctl::GrammarImage> CompileOk(const std::string& text) {
    std::vector<uint8_t> bytes;
    CompileError error;
    EXPECT_TRUE(CompileGrammarText(text, &bytes, &error)) << error.line << ": " << error.message;
    std::string why;
    auto image = parserctl::GrammarImage::FromBytes(bytes, &why);
    EXPECT_NE(image, nullptr) << why;
    return image;
}

TEST(GrammarCompiler, NumbersSymbolsInUnsignedByteOrder) {
    auto image = CompileOk("literals \"b\" \"B\" \"+\" \"\xE9t\" \"~\"; groups \"@\" \"any\" \"a\";"
                           " end \"@\"; any \"any\"; goal zed;"
                           " zed = \"b\" | \"B\" Alpha | a | \"+\" | \"~\" | \"\xE9t\" ; Alpha = \xCE\xB5 ;");
    ASSERT_NE(image, nullptr);
    const std::vector<std::string> order = {"+", "@", "B", "a", "any", "b", "~", "\xE9t", "Alpha", "zed"};
    ASSERT_EQ(image->SymbolCount(), static_cast<int>(order.size()));
    for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(image->SymbolName(static_cast<int>(i) + 1), order[i]);
    EXPECT_EQ(image->TerminalCount(), 8);
    EXPECT_EQ(image->Goal(), 1);
    // Empty production: no first item; its length 0.
    EXPECT_EQ(image->Production(7).rhsLength, 0);
    EXPECT_EQ(image->Production(7).firstRhs, 0);
    // Items: a nonterminal item carries its first production, positions
    // count symbols only.
    const parserctl::RhsItem& alpha = image->Rhs(image->Production(2).firstRhs + 1);
    EXPECT_EQ(alpha.kind, parserctl::kItemNonterminal);
    EXPECT_EQ(alpha.symbol, 7);
    EXPECT_EQ(alpha.position, 2);
}

TEST(GrammarCompiler, SetsOfTwoWordsForManyTerminals) {
    std::string literals, alternatives;
    for (int i = 0; i < 40; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "k%02d", i);
        literals += std::string(" \"") + name + "\"";
        alternatives += std::string(i ? " | " : "") + "\"" + name + "\" {" + std::to_string(i + 1) + "}";
    }
    auto image = CompileOk("literals" + literals + R"(; groups "@" "any"; end "@"; any "any"; goal G; G = )" +
                           alternatives + ";");
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->TerminalCount(), 42);
    // "@" is 1, "any" 2, k00..k39 are 3..42.
    EXPECT_EQ(image->SetWordCount(1), 1u);  // k00 = terminal 3
    EXPECT_EQ(image->SetWordCount(40), 2u); // k39 = terminal 42
    EXPECT_TRUE(image->SetContains(40, 42));
    EXPECT_FALSE(image->SetContains(40, 41));
    EXPECT_EQ(image->SelectionSetText(30), " k29"); // terminal 32: word 1, bit 0
    EXPECT_EQ(image->SetWordCount(30), 2u);
    const auto& bytes = image->Bytes();
    EXPECT_EQ(image->Production(2).setOffset - image->Production(1).setOffset, 4 * (42 / 32 + 2));
    EXPECT_EQ(parserctl::ReadU32(bytes, image->Production(1).setOffset + 8), 0u) << "unused word is 0";
}

int RunTool(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(GrammarcTool, CompilesDumpsAndReportsErrors) {
    testsupport::TempHome home;
    const std::string tool = (testsupport::BinDir() / "grammarc").string();
    const auto source = home.root() / "g.ll1";
    const auto image = home.root() / "g.grm";
    const auto out = home.root() / "out.txt";
    const auto err = home.root() / "err.txt";
    ASSERT_TRUE(testsupport::WriteFile(source, std::string(kPrelude) + "G = \"a\" {1} | \"b\" ;\n"));
    ASSERT_EQ(RunTool(tool + " " + source.string() + " -o " + image.string()), 0);
    ASSERT_EQ(RunTool(tool + " --dump " + image.string() + " >" + out.string()), 0);
    const std::string dump = testsupport::ReadFile(out);
    EXPECT_NE(dump.find("production 1 G = a action[1] | a\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("production 2 G = b | b\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("symbol 2 literal a\n"), std::string::npos) << dump;

    // A conflict: exit status 1, file and line in the message, no image.
    const auto bad = home.root() / "bad.ll1";
    const auto badImage = home.root() / "bad.grm";
    ASSERT_TRUE(testsupport::WriteFile(bad, std::string(kPrelude) + "G = \"a\"\n  | \"a\" \"b\" ;\n"));
    EXPECT_EQ(RunTool(tool + " " + bad.string() + " -o " + badImage.string() + " 2>" + err.string()), 1);
    EXPECT_NE(testsupport::ReadFile(err).find(bad.string() + ":3: error: LL(1) conflict"), std::string::npos)
        << testsupport::ReadFile(err);
    EXPECT_FALSE(std::filesystem::exists(badImage));
    // Dumping something that is not an image fails.
    EXPECT_EQ(RunTool(tool + " --dump " + source.string() + " 2>" + err.string()), 1);
    EXPECT_EQ(RunTool(tool + " 2>" + err.string()), 2);
}

TEST(GrammarcTool, WritesTheHeaderOfTheNamedActions) {
    testsupport::TempHome home;
    const std::string tool = (testsupport::BinDir() / "grammarc").string();
    const auto source = home.root() / "g.ll1";
    const auto header = home.root() / "g.h";
    const auto err = home.root() / "err.txt";
    ASSERT_TRUE(testsupport::WriteFile(source, std::string("grammar TinyGrammar ;\n") + kPrelude +
                                                   "G = \"a\" {1 Take} | \"b\" ;\n"));
    ASSERT_EQ(RunTool(tool + " " + source.string() + " --actions " + header.string()), 0);
    const std::string text = testsupport::ReadFile(header);
    EXPECT_NE(text.find("enum class TinyAction : std::int16_t {\n    Take = 1,\n};"), std::string::npos) << text;

    // Unnamed actions, or a source that does not compile: status 1, the
    // file and the reason, and no header.
    const auto unnamed = home.root() / "unnamed.ll1";
    const auto conflict = home.root() / "conflict.ll1";
    const auto none = home.root() / "none.h";
    ASSERT_TRUE(testsupport::WriteFile(unnamed, std::string("grammar Tiny ;\n") + kPrelude + "G = \"a\" {1} ;\n"));
    ASSERT_TRUE(testsupport::WriteFile(conflict, std::string("grammar Tiny ;\n") + kPrelude +
                                                     "G = \"a\" {1 Take}\n  | \"a\" \"b\" {2 Keep} ;\n"));
    EXPECT_EQ(RunTool(tool + " " + unnamed.string() + " --actions " + none.string() + " 2>" + err.string()), 1);
    EXPECT_NE(testsupport::ReadFile(err).find(unnamed.string() + ": error: the grammar's actions have no names"),
              std::string::npos)
        << testsupport::ReadFile(err);
    EXPECT_EQ(RunTool(tool + " " + conflict.string() + " --actions " + none.string() + " 2>" + err.string()), 1);
    EXPECT_NE(testsupport::ReadFile(err).find(conflict.string() + ":4: error: LL(1) conflict"), std::string::npos)
        << testsupport::ReadFile(err);
    EXPECT_FALSE(std::filesystem::exists(none));
}

} // namespace
} // namespace zembra::grammarc
