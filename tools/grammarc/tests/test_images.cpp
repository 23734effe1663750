// The built grammar images against the grammars as their users define them:
// terminal order, every production's right-hand side, and selection sets.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "grammar_compiler.h"
#include "zembra/testsupport/temp_home.h"

namespace zembra::grammarc {
namespace {

// Loads the image that the build compiled from ZEMBRA_GRAMMAR_DIR/<name>.grm. When loading fails,
// the reason from LoadGrammarFile is reported as a non-fatal failure and null comes back, so every
// caller checks the result with ASSERT_NE before using it.
std::unique_ptr<parserctl::GrammarImage> Built(const std::string& name) {
    std::string why;
    // The path is joined by plain concatenation with a '/' separator, and `why` receives the
    // loader's reason on failure.
    auto image = parserctl::LoadGrammarFile(std::string(ZEMBRA_GRAMMAR_DIR) + "/" + name + ".grm", &why);
    EXPECT_NE(image, nullptr) << why;
    return image;
}

// "lhs = rhs" of each production from the dump ("production N lhs = rhs | set").
std::vector<std::string> DumpedProductions(const parserctl::GrammarImage& image, std::vector<std::string>* sets) {
    // Reads the text of DumpImage line by line and keeps only the production lines, in the order
    // the dump gives them. Callers treat element i as production i + 1, so the dump's order is the
    // production numbering.
    std::vector<std::string> out;
    std::istringstream in(DumpImage(image));
    std::string line;
    while (std::getline(in, line)) {
        // rfind with start position 0 can only match at index 0, so this is a starts-with test.
        // Symbol lines and every other kind of line are skipped.
        if (line.rfind("production ", 0) != 0) continue;
        // "production " is 11 characters long, so the search from index 11 finds the space after
        // the number. For "production 12 G = a | a" the digits sit at 11 and 12, the space at 13,
        // and start becomes 14, which points at "G = a | a".
        const auto start = line.find(' ', 11) + 1;
        // The split is at the last " |", which separates the right-hand side from the selection
        // set. Since "production 1 G = a action[1] | a" contains only one, the text kept is "G = a
        // action[1]".
        const auto bar = line.rfind(" |");
        out.push_back(line.substr(start, bar - start));
        // The set keeps its leading space (" a" in the example above), which is why the tests
        // compare it with " " + set. Passing null for sets collects the productions alone.
        if (sets) sets->push_back(line.substr(bar + 2));
    }
    return out;
}

// Returns "kind name" for each symbol line of the dump, in dump order. The tests compare these
// lists against the expected symbol numbering from 1 upward.
std::vector<std::string> DumpedSymbols(const parserctl::GrammarImage& image) {
    // "symbol " is 7 characters, so the search from index 7 skips the number. For "symbol 2
    // literal a" the space is at 8, and the kept text, "literal a", starts at 9.
    std::vector<std::string> out;
    std::istringstream in(DumpImage(image));
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("symbol ", 0) == 0) out.push_back(line.substr(line.find(' ', 7) + 1));
    return out;
}

// A production as the grammar's description writes it ("a" quoted, {n} or
// [n] actions, ε empty) in the dump's notation (no quotes, action[n], Ø).
std::string InDumpNotation(const std::string& written) {
    // Splits the written form on whitespace and rewrites each word on its own, then joins the
    // words with single spaces. Spacing in the written form therefore never matters, only the
    // order of the words.
    std::istringstream in(written);
    std::string word, out;
    while (in >> word) {
        if (!out.empty()) out += ' ';
        // A quoted word loses its first and last characters, so "\"+\"" becomes "+". An unquoted
        // group name such as digit or integer falls through to the last branch unchanged, because
        // the dump shows literals and groups alike without quotes.
        if (word.size() >= 2 && word.front() == '"' && word.back() == '"')
            out += word.substr(1, word.size() - 2);
        else if (word.size() >= 3 && (word.front() == '{' || word.front() == '['))
            out += "action[" + word.substr(1, word.size() - 2) + "]";
        else if (word == "\xCE\xB5")
            out += "\xC3\x98";
        else
            out += word;
    }
    return out;
}

// Compares the whole production list positionally: written[i] must be production i + 1. The
// ASSERT_EQ on the counts returns from this helper only, so a count mismatch skips the
// per-production checks while the calling test goes on.
void ExpectProductions(const parserctl::GrammarImage& image, const std::vector<std::string>& written) {
    const auto dumped = DumpedProductions(image, nullptr);
    ASSERT_EQ(dumped.size(), written.size());
    for (std::size_t i = 0; i < written.size(); ++i)
        EXPECT_EQ(dumped[i], InDumpNotation(written[i])) << "production " << i + 1;
}

// Terminals come first, then nonterminals, each in unsigned byte order. That gives "+" (0x2B), "-"
// (0x2D), "." (0x2E), "@" (0x40), "E" (0x45), then "any" and "digit". Among the nonterminals the
// capitalised Goal, LLtoken1 to LLtoken5 and Number all precede exponent.
TEST(NumberGrammarImage, SymbolsProductionsAndSets) {
    auto image = Built("NumberGrammar");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(DumpedSymbols(*image), (std::vector<std::string>{"literal +",
                                                               "literal -",
                                                               "literal .",
                                                               "group @",
                                                               "literal E",
                                                               "group any",
                                                               "group digit",
                                                               "nonterminal Goal",
                                                               "nonterminal LLtoken1",
                                                               "nonterminal LLtoken2",
                                                               "nonterminal LLtoken3",
                                                               "nonterminal LLtoken4",
                                                               "nonterminal LLtoken5",
                                                               "nonterminal Number",
                                                               "nonterminal exponent",
                                                               "nonterminal fraction",
                                                               "nonterminal integer",
                                                               "nonterminal sign",
                                                               "nonterminal signed",
                                                               "nonterminal unsigned"}));
    // A production in the grammar's written notation paired with its expected selection set. The
    // set is written as terminal names in symbol order, separated by spaces and without the
    // leading space.
    struct Row {
        const char* production;
        const char* set;
    };
    // A nullable alternative's set adds what can follow. LLtoken2 = ε gets ". @ E" because integer
    // is followed by LLtoken1 (whose "." or, when empty, the end "@") in unsigned, and by LLtoken3
    // ("E" or "@") in fraction. Goal's set contains "@" because Number can derive nothing at all.
    const Row rows[] = {
        {"Goal = Number {1}", "+ - . @ digit"},
        {"Number = signed", "+ -"},
        {"Number = unsigned", ". @ digit"},
        {"signed = sign unsigned", "+ -"},
        {"sign = \"+\"", "+"},
        {"sign = \"-\"", "-"},
        {"unsigned = integer LLtoken1", ". @ digit"},
        {"LLtoken1 = ε", "@"},
        {"LLtoken1 = \".\" fraction {2}", "."},
        {"integer = LLtoken2", ". @ E digit"},
        {"LLtoken2 = ε", ". @ E"},
        {"LLtoken2 = digit LLtoken2", "digit"},
        {"fraction = integer LLtoken3", "@ E digit"},
        {"LLtoken3 = ε", "@"},
        {"LLtoken3 = \"E\" exponent", "E"},
        {"exponent = LLtoken4 digit LLtoken5", "+ - digit"},
        {"LLtoken4 = ε", "digit"},
        {"LLtoken4 = sign", "+ -"},
        {"LLtoken5 = ε", "@"},
        {"LLtoken5 = digit LLtoken5", "digit"},
    };
    // Only one pass over the dump is made: the productions come back, and their sets fill this
    // vector in the same order.
    std::vector<std::string> sets;
    const auto productions = DumpedProductions(*image, &sets);
    // The row count must match before the loop indexes sets and productions by row, so an extra or
    // missing production stops the test here.
    ASSERT_EQ(productions.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(productions[i], InDumpNotation(rows[i].production)) << i + 1;
        // The dump's set text begins with a space before its first terminal, so the expected text
        // is given one as well.
        EXPECT_EQ(sets[i], std::string(" ") + rows[i].set) << i + 1;
    }
}

// The expected symbol numbering of the calculator grammar. The 21 terminals are symbols 1 to 21
// and the nonterminals start at 22; uppercase literals sort before lowercase group names, because
// the order is by byte value.
TEST(CalculatorGrammarImage, SymbolsProductionsAndSets) {
    auto image = Built("CalculatorGrammar");
    ASSERT_NE(image, nullptr);
    const std::vector<std::string> terminals = {"(",   ")",   "*",   "+",   "-",       "/",          "=",
                                                "@",   "CHN", "CLR", "DEF", "DSP",     "FN",         "MEAS",
                                                "MEM", "SEL", "XY",  "any", "integer", "measureKey", "real"};
    const std::vector<std::string> nonterminals = {"Calculation",
                                                   "Clear",
                                                   "Cmd",
                                                   "Define",
                                                   "LLtoken1",
                                                   "LLtoken2",
                                                   "Measurement",
                                                   "Selection",
                                                   "addOp",
                                                   "channel",
                                                   "clearObject",
                                                   "clearOperand",
                                                   "defineDsp",
                                                   "defineExpression",
                                                   "defineMeasurement",
                                                   "defineObject",
                                                   "defineOperand",
                                                   "displayOperand",
                                                   "displayScreen",
                                                   "displayText",
                                                   "expression",
                                                   "factor",
                                                   "function",
                                                   "invertedLiteral",
                                                   "literal",
                                                   "measureOp",
                                                   "measureOperand",
                                                   "memory",
                                                   "mulOp",
                                                   "number",
                                                   "primary",
                                                   "primaryObject",
                                                   "selectOperand",
                                                   "simpleMeasurement",
                                                   "term",
                                                   "value",
                                                   "waveform"};
    // Symbol numbers start at 1, so terminal index i is symbol i + 1.
    for (std::size_t i = 0; i < terminals.size(); ++i)
        EXPECT_EQ(image->SymbolName(static_cast<int>(i) + 1), terminals[i]);
    // The nonterminals follow straight after the 21 terminals, so nonterminal index i is symbol i
    // + 22.
    for (std::size_t i = 0; i < nonterminals.size(); ++i)
        EXPECT_EQ(image->SymbolName(static_cast<int>(i) + 22), nonterminals[i]);
    // These five names are declared as groups; every other terminal in the list is a literal.
    // FindTerminal maps a name back to its symbol number so that its kind can be read.
    for (const char* group : {"@", "any", "integer", "measureKey", "real"})
        EXPECT_EQ(image->SymbolKind(image->FindTerminal(group)), parserctl::kSymbolGroup) << group;
    // "@" is the 8th terminal in byte order, after "=" (0x3D), and it is the end symbol. "any" is
    // the 18th, after the uppercase literals.
    EXPECT_EQ(image->EosSymbol(), 8);
    EXPECT_EQ(image->AnySymbol(), 18);

    // Written in production-number order. An alternative made only of an action, such as
    // "clearOperand = {17}", is dumped as "clearOperand = action[17]" with no Ø mark, while an
    // explicit ε is dumped as Ø.
    ExpectProductions(*image, {
                                  "addOp = \"+\" {1}",
                                  "addOp = \"-\" {2}",
                                  "mulOp = \"*\" {3}",
                                  "mulOp = \"/\" {4}",
                                  "mulOp = \"XY\" {5}",
                                  "measureOp = \"MEAS\" {6} measureKey {7}",
                                  "number = integer {8}",
                                  "number = real {9}",
                                  "displayText = integer {10}",
                                  "channel = \"CHN\" integer {11}",
                                  "memory = \"MEM\" integer {12}",
                                  "displayScreen = \"DSP\" integer {13}",
                                  "function = \"FN\" integer {14}",
                                  "selectOperand = memory",
                                  "selectOperand = displayScreen",
                                  "selectOperand = function",
                                  "selectOperand = channel",
                                  "defineOperand = defineMeasurement",
                                  "defineOperand = defineExpression",
                                  "defineOperand = defineDsp",
                                  "defineMeasurement = displayText \"=\" simpleMeasurement",
                                  "simpleMeasurement = measureOp primaryObject {15}",
                                  "primaryObject = memory",
                                  "primaryObject = channel",
                                  "defineExpression = defineObject \"=\" expression",
                                  "defineObject = memory",
                                  "defineObject = function",
                                  "defineDsp = displayScreen \"=\" displayOperand",
                                  "displayOperand = channel",
                                  "displayOperand = memory",
                                  "displayOperand = displayScreen",
                                  "clearOperand = clearObject {16}",
                                  "clearOperand = {17}",
                                  "clearObject = primaryObject",
                                  "clearObject = displayScreen",
                                  "clearObject = function",
                                  "clearObject = displayText",
                                  "measureOperand = primaryObject",
                                  "measureOperand = displayScreen",
                                  "measureOperand = function",
                                  "measureOperand = \"(\" expression \")\"",
                                  "waveform = primaryObject",
                                  "waveform = displayScreen",
                                  "expression = term LLtoken1",
                                  "LLtoken1 = ε",
                                  "LLtoken1 = addOp term {18} LLtoken1",
                                  "term = factor LLtoken2",
                                  "LLtoken2 = ε",
                                  "LLtoken2 = mulOp factor {19} LLtoken2",
                                  "factor = primary",
                                  "factor = \"(\" expression \")\"",
                                  "primary = value",
                                  "primary = Measurement",
                                  "value = literal",
                                  "value = invertedLiteral",
                                  "Measurement = measureOp measureOperand {20}",
                                  "invertedLiteral = \"-\" {21} literal {22}",
                                  "literal = number",
                                  "literal = waveform",
                                  "literal = function",
                                  "Selection = \"SEL\" {23} selectOperand \"=\" {24}",
                                  "Define = \"DEF\" {25} defineOperand \"=\" {26}",
                                  "Clear = \"CLR\" {27} clearOperand \"=\"",
                                  "Calculation = {28} expression \"=\" {29}",
                                  "Cmd = Selection",
                                  "Cmd = Define",
                                  "Cmd = Clear",
                                  "Cmd = Calculation",
                              });

    // Predict sets worked out by hand from the grammar.
    struct Row {
        // A production number: a one-based index into the list checked just above.
        int production;
        const char* set;
    };
    // Production 33, which consists of an action alone, is selected only by its FOLLOW, which is
    // "=" from Clear = "CLR" {27} clearOperand "=". Production 68, Cmd = Calculation, gets
    // FIRST(expression), because the leading {28} is an action and consumes no token.
    const Row rows[] = {
        {33, " ="},                                    // clearOperand = {17}: what follows it
        {45, " ) ="},                                  // LLtoken1 = ε: FOLLOW(expression)
        {48, " ) + - ="},                              // LLtoken2 = ε: FOLLOW(term)
        {68, " ( - CHN DSP FN MEAS MEM integer real"}, // Calculation's FIRST
        {65, " SEL"},
        {37, " integer"}, // clearObject = displayText
        {18, " integer"}, // defineOperand = defineMeasurement
        {19, " FN MEM"},
        {20, " DSP"},
        {49, " * / XY"},
    };
    // The expected strings start with a space, as SelectionSetText produces, and list the
    // terminals in symbol order; "FN MEM" follows that order because FN is symbol 13 and MEM is
    // symbol 15.
    for (const Row& r : rows) EXPECT_EQ(image->SelectionSetText(r.production), r.set) << r.production;
}

// Unlike the other grammars, this one writes its actions in brackets. InDumpNotation maps those
// brackets to action[n] exactly as it does braces.
TEST(DataFileGrammarImage, SymbolsAndProductions) {
    auto image = Built("DataFileGrammar");
    ASSERT_NE(image, nullptr);
    const std::vector<std::string> terminals = {
        "/",          ":",          "@",          "ANALOGLSB",    "ANALOGMSB",    "ASCII",      "BINARY",
        "BIPOLAR",    "CHANNEL",    "CHANNELS",   "COMMAND",      "DATA",         "DATAMODE",   "DATASIZE",
        "DATE",       "DIGITALLSB", "DIGITALMSB", "END",          "FSEXPONENT",   "FSMANTISSA", "GLOBAL",
        "INSTRUMENT", "POLARITY",   "PRODUCT",    "RATEEXPONENT", "RATEMANTISSA", "RECORDSIZE", "SAMPLESETSIZE",
        "START",      "TIME",       "UNIPOLAR",   "any",          "ident",        "integer",    "long",
        "real"};
    for (std::size_t i = 0; i < terminals.size(); ++i)
        EXPECT_EQ(image->SymbolName(static_cast<int>(i) + 1), terminals[i]);
    // SymbolCount includes the terminals, so the difference is the number of nonterminals.
    EXPECT_EQ(image->SymbolCount() - image->TerminalCount(), 45);

    ExpectProductions(*image, {
                                  "DataFile = DataSet LLtoken1 [1]",
                                  "LLtoken1 = ε",
                                  "LLtoken1 = DataSet LLtoken1",
                                  "DataSet = \"START\" Section",
                                  "Section = GlobalSection",
                                  "Section = ChannelSection",
                                  "Section = CommandSection",
                                  "Section = DataSection",
                                  "GlobalSection = [2] \"GLOBAL\" LLtoken2 [3] \"END\"",
                                  "LLtoken2 = ε",
                                  "LLtoken2 = GlobalInfo LLtoken2",
                                  "GlobalInfo = DateStamp",
                                  "GlobalInfo = TimeStamp",
                                  "GlobalInfo = SampleSetSize",
                                  "GlobalInfo = RateMantissa",
                                  "GlobalInfo = RateExponent",
                                  "GlobalInfo = DataMode",
                                  "GlobalInfo = Instrument",
                                  "GlobalInfo = Product",
                                  "GlobalInfo = Channels",
                                  "GlobalInfo = RecordSize",
                                  "FixedNumber = ShortInt",
                                  "FixedNumber = LongInt",
                                  "FixedNumber = Float",
                                  "ShortInt = integer [4]",
                                  "LongInt = long [5]",
                                  "Float = real [6]",
                                  "DateStamp = \"DATE\" \":\" month \"/\" day \"/\" year [7]",
                                  "month = FixedNumber",
                                  "day = FixedNumber",
                                  "year = FixedNumber",
                                  "TimeStamp = \"TIME\" \":\" hrs \":\" min \":\" sec [8]",
                                  "hrs = FixedNumber",
                                  "min = FixedNumber",
                                  "sec = FixedNumber",
                                  "SampleSetSize = \"SAMPLESETSIZE\" FixedNumber [9]",
                                  "RateMantissa = \"RATEMANTISSA\" FixedNumber [10]",
                                  "RateExponent = \"RATEEXPONENT\" FixedNumber [11]",
                                  "DataMode = \"DATAMODE\" DataModes [12]",
                                  "DataModes = \"ASCII\" [13]",
                                  "DataModes = \"BINARY\" [14]",
                                  "Instrument = [15] \"INSTRUMENT\" ident [16]",
                                  "Product = [17] \"PRODUCT\" ident [18]",
                                  "Channels = \"CHANNELS\" FixedNumber [19]",
                                  "RecordSize = \"RECORDSIZE\" FixedNumber [20]",
                                  "ChannelSection = [21] \"CHANNEL\" LLtoken3 [22] \"END\"",
                                  "LLtoken3 = ε",
                                  "LLtoken3 = ChannelInfo LLtoken3",
                                  "ChannelInfo = ChnNum",
                                  "ChannelInfo = ChnPolarity",
                                  "ChannelInfo = ChnFSMantissa",
                                  "ChannelInfo = ChnFSExponent",
                                  "ChannelInfo = ChnDataSize",
                                  "ChannelInfo = ChnAnalogMSB",
                                  "ChannelInfo = ChnAnalogLSB",
                                  "ChannelInfo = ChnDigitalMSB",
                                  "ChannelInfo = ChnDigitalLSB",
                                  "ChnNum = \"CHANNEL\" FixedNumber [23]",
                                  "ChnPolarity = \"POLARITY\" typePolarity [24]",
                                  "typePolarity = unipolar",
                                  "typePolarity = bipolar",
                                  "unipolar = \"UNIPOLAR\" [25]",
                                  "bipolar = \"BIPOLAR\" [26]",
                                  "ChnFSMantissa = \"FSMANTISSA\" FixedNumber [27]",
                                  "ChnFSExponent = \"FSEXPONENT\" FixedNumber [28]",
                                  "ChnDataSize = \"DATASIZE\" FixedNumber [29]",
                                  "ChnAnalogMSB = \"ANALOGMSB\" FixedNumber [30]",
                                  "ChnAnalogLSB = \"ANALOGLSB\" FixedNumber [31]",
                                  "ChnDigitalMSB = \"DIGITALMSB\" FixedNumber [32]",
                                  "ChnDigitalLSB = \"DIGITALLSB\" FixedNumber [33]",
                                  "CommandSection = [34] \"COMMAND\" \"END\"",
                                  "DataSection = [35] \"DATA\" [36] \"END\"",
                              });
    // Sets of two words (T = 36): "START" is terminal 29, "real" terminal 36.
    EXPECT_EQ(image->SelectionSetText(2), " @");
    // Production 3, LLtoken1 = DataSet LLtoken1, is chosen only by "START", terminal 29, which
    // lies in the first 32-bit word.
    EXPECT_EQ(image->SelectionSetText(3), " START");
    // Production 24, FixedNumber = Float, is chosen by "real", terminal 36. By the word/bit split
    // shown earlier (terminal t in word t/32), that terminal lands in word 1, so this set uses two
    // words.
    EXPECT_EQ(image->SelectionSetText(24), " real");
    EXPECT_EQ(image->SetWordCount(24), 2u);
    // Production 2, LLtoken1 = ε, holds only "@", terminal 3, so its set uses one word.
    EXPECT_EQ(image->SetWordCount(2), 1u);
    // Production 47, LLtoken3 = ε, is selected by "END" even though [22] stands between LLtoken3
    // and "END" in ChannelSection; an action does not affect what follows.
    EXPECT_EQ(image->SelectionSetText(47), " END");
}

// The remote command language: 8 marks, 49 words, 5 groups; one row a
// production as the grammar defines it, with its selection set.
TEST(CommandGrammarImage, SymbolsProductionsAndSets) {
    // 62 terminals and 95 symbols leave 33 nonterminals, which matches the names listed below. "@"
    // is the 7th terminal, after the six marks up to "=", and "any" is the 59th, after "[" (0x5B)
    // and "]" (0x5D), which sort after the uppercase words.
    auto image = Built("CommandGrammar");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->TerminalCount(), 62);
    EXPECT_EQ(image->SymbolCount(), 95);
    EXPECT_EQ(image->EosSymbol(), 7);
    EXPECT_EQ(image->AnySymbol(), 59);
    for (const char* group : {"@", "any", "integer", "real", "text"})
        EXPECT_EQ(image->SymbolKind(image->FindTerminal(group)), parserctl::kSymbolGroup) << group;
    EXPECT_EQ(DumpedSymbols(*image), (std::vector<std::string>{
        "literal #",
        "literal &",
        "literal +",
        "literal /",
        "literal ;",
        "literal =",
        "group @",
        "literal A",
        "literal AC",
        "literal APPEND",
        "literal ASCII",
        "literal AUTO",
        "literal B",
        "literal BINARY",
        "literal COUPLING",
        "literal DC",
        "literal DIV",
        "literal EXT",
        "literal FILE",
        "literal FORMAT",
        "literal GET",
        "literal GRD",
        "literal GRID",
        "literal HIDE",
        "literal IN",
        "literal INT",
        "literal LEVEL",
        "literal MODE",
        "literal MS",
        "literal MV",
        "literal NEG",
        "literal NEW",
        "literal NORM",
        "literal NORMAL",
        "literal NS",
        "literal OFF",
        "literal OFFSET",
        "literal ON",
        "literal OVERWRITE",
        "literal PING",
        "literal POS",
        "literal RUN",
        "literal S",
        "literal SAVE",
        "literal SAVEMODE",
        "literal SET",
        "literal SHOW",
        "literal SINGLE",
        "literal SLOPE",
        "literal SOURCE",
        "literal STOP",
        "literal TIMEBASE",
        "literal TRIGGER",
        "literal US",
        "literal V",
        "literal VOLTS",
        "literal [",
        "literal ]",
        "group any",
        "group integer",
        "group real",
        "group text",
        "nonterminal Attitude",
        "nonterminal Body",
        "nonterminal Chan",
        "nonterminal ChanItem",
        "nonterminal ChanItems",
        "nonterminal ChanMode",
        "nonterminal ChanQuery",
        "nonterminal Command",
        "nonterminal Coupling",
        "nonterminal LNum",
        "nonterminal LUnit",
        "nonterminal ModeTail",
        "nonterminal ONum",
        "nonterminal OUnit",
        "nonterminal OnOff",
        "nonterminal Query",
        "nonterminal SFmt",
        "nonterminal SMode",
        "nonterminal SetBody",
        "nonterminal ShowArg",
        "nonterminal Slope",
        "nonterminal Stmt",
        "nonterminal StmtTail",
        "nonterminal Stmts",
        "nonterminal TMode",
        "nonterminal TNum",
        "nonterminal TSrc",
        "nonterminal TUnit",
        "nonterminal TrigItem",
        "nonterminal TrigItems",
        "nonterminal TrigQuery",
        "nonterminal VNum",
        "nonterminal VUnit"}));
    // Same shape as the NumberGrammar rows: a written production and its set without the leading
    // space.
    struct Row {
        const char* production;
        const char* set;
    };
    // An alternative of actions alone, such as ModeTail = {7}, is selected by FOLLOW only: "; @".
    // VUnit = {31} also admits the starts of ChanItem, because ChanItems follows VUnit. Command
    // admits "@" because Stmts can be empty.
    const Row rows[] = {
        {"Command = Stmts {1}", "# ; @ GET HIDE RUN SAVE SET SHOW SINGLE STOP"},
        {"Stmts = ε", "@"},
        {"Stmts = \";\" Stmts", ";"},
        {"Stmts = Stmt StmtTail", "# GET HIDE RUN SAVE SET SHOW SINGLE STOP"},
        {"StmtTail = ε", "@"},
        {"StmtTail = \";\" Stmts", ";"},
        {"Stmt = \"#\" Body", "#"},
        {"Stmt = Body", "GET HIDE RUN SAVE SET SHOW SINGLE STOP"},
        {"Body = \"SET\" SetBody", "SET"},
        {"Body = \"GET\" Query", "GET"},
        {"Body = \"RUN\" {3} {5}", "RUN"},
        {"Body = \"STOP\" {4} {5}", "STOP"},
        {"Body = \"SINGLE\" {42} {39}", "SINGLE"},
        {"Body = \"SAVE\" {60}", "SAVE"},
        {"Body = \"SHOW\" ShowArg {86}", "SHOW"},
        {"Body = \"HIDE\" {84}", "HIDE"},
        {"SetBody = \"MODE\" \"=\" ChanMode {8}", "MODE"},
        {"SetBody = Chan ChanItem ChanItems {2}", "A B"},
        {"SetBody = \"TIMEBASE\" \"=\" TNum TUnit {14}", "TIMEBASE"},
        {"SetBody = \"TRIGGER\" TrigItem TrigItems", "TRIGGER"},
        {"SetBody = \"GRID\" \"=\" OnOff {20}", "GRID"},
        {"SetBody = \"SAVEMODE\" \"=\" SMode {53}", "SAVEMODE"},
        {"SetBody = \"FORMAT\" \"=\" SFmt {57}", "FORMAT"},
        {"SetBody = {93} \"FILE\" text {52}", "FILE"},
        {"ChanMode = \"A\" ModeTail", "A"},
        {"ChanMode = \"B\" {6}", "B"},
        {"ModeTail = {7}", "; @"},
        {"ModeTail = \"&\" \"B\" {11}", "&"},
        {"Chan = \"A\" {9}", "A"},
        {"Chan = \"B\" {10}", "B"},
        {"ChanItems = ε", "; @"},
        {"ChanItems = ChanItem ChanItems", "AC DC GRD IN NORM OFFSET VOLTS"},
        {"ChanItem = Attitude Coupling {22}", "IN NORM"},
        {"ChanItem = {23} Coupling {22}", "AC DC GRD"},
        {"ChanItem = \"VOLTS\" \"/\" \"DIV\" \"=\" VNum VUnit {29}", "VOLTS"},
        {"ChanItem = \"OFFSET\" \"=\" ONum OUnit {33}", "OFFSET"},
        {"Attitude = \"NORM\" {23}", "NORM"},
        {"Attitude = \"IN\" {24}", "IN"},
        {"Coupling = \"AC\" {25}", "AC"},
        {"Coupling = \"DC\" {26}", "DC"},
        {"Coupling = \"GRD\" {27}", "GRD"},
        {"VNum = integer {28}", "integer"},
        {"VNum = real {28}", "real"},
        {"VUnit = {31}", "; @ AC DC GRD IN NORM OFFSET VOLTS"},
        {"VUnit = \"MV\" {30}", "MV"},
        {"VUnit = \"V\" {31}", "V"},
        {"VUnit = \"DIV\" {32}", "DIV"},
        {"ONum = integer {34}", "integer"},
        {"ONum = real {35}", "real"},
        {"OUnit = {31}", "; @ AC DC GRD IN NORM OFFSET VOLTS"},
        {"OUnit = \"MV\" {30}", "MV"},
        {"OUnit = \"V\" {31}", "V"},
        {"OUnit = \"DIV\" {32}", "DIV"},
        {"TNum = integer {13}", "integer"},
        {"TNum = real {13}", "real"},
        {"TUnit = \"NS\" {15}", "NS"},
        {"TUnit = \"US\" {16}", "US"},
        {"TUnit = \"MS\" {17}", "MS"},
        {"TUnit = \"S\" {31}", "S"},
        {"TrigItems = ε", "; @"},
        {"TrigItems = TrigItem TrigItems", "LEVEL MODE SLOPE SOURCE"},
        {"TrigItem = \"SOURCE\" \"=\" TSrc {36}", "SOURCE"},
        {"TrigItem = \"SLOPE\" \"=\" Slope {43}", "SLOPE"},
        {"TrigItem = \"MODE\" \"=\" TMode {39}", "MODE"},
        {"TrigItem = \"LEVEL\" \"=\" LNum LUnit {38}", "LEVEL"},
        {"TSrc = \"A\" {9}", "A"},
        {"TSrc = \"B\" {10}", "B"},
        {"TSrc = \"EXT\" {37}", "EXT"},
        {"TSrc = \"INT\" {12}", "INT"},
        {"Slope = \"POS\" {44}", "POS"},
        {"Slope = \"NEG\" {45}", "NEG"},
        {"TMode = \"AUTO\" {40}", "AUTO"},
        {"TMode = \"NORMAL\" {41}", "NORMAL"},
        {"TMode = \"SINGLE\" {42}", "SINGLE"},
        {"LNum = integer {85}", "integer"},
        {"LNum = real {90}", "real"},
        {"LUnit = {31}", "; @ LEVEL MODE SLOPE SOURCE"},
        {"LUnit = \"MV\" {17}", "MV"},
        {"LUnit = \"V\" {31}", "V"},
        {"OnOff = \"ON\" {50}", "ON"},
        {"OnOff = \"OFF\" {54}", "OFF"},
        {"SFmt = \"ASCII\" {58}", "ASCII"},
        {"SFmt = \"BINARY\" {59}", "BINARY"},
        {"SMode = \"NEW\" {54}", "NEW"},
        {"SMode = \"OVERWRITE\" {55}", "OVERWRITE"},
        {"SMode = \"APPEND\" {56}", "APPEND"},
        {"ShowArg = {71}", "; @"},
        {"ShowArg = integer {91}", "integer"},
        {"Query = Chan ChanQuery", "A B"},
        {"Query = \"MODE\" {65}", "MODE"},
        {"Query = \"TIMEBASE\" {66}", "TIMEBASE"},
        {"Query = \"TRIGGER\" TrigQuery", "TRIGGER"},
        {"Query = \"GRID\" {78}", "GRID"},
        {"Query = \"FILE\" {80}", "FILE"},
        {"Query = \"SAVEMODE\" {81}", "SAVEMODE"},
        {"Query = \"FORMAT\" {82}", "FORMAT"},
        {"Query = \"PING\" {83}", "PING"},
        {"ChanQuery = \"COUPLING\" {62}", "COUPLING"},
        {"ChanQuery = \"VOLTS\" \"/\" \"DIV\" {63}", "VOLTS"},
        {"ChanQuery = \"OFFSET\" {64}", "OFFSET"},
        {"TrigQuery = \"SOURCE\" {67}", "SOURCE"},
        {"TrigQuery = \"LEVEL\" {68}", "LEVEL"},
        {"TrigQuery = \"MODE\" {69}", "MODE"},
        {"TrigQuery = \"SLOPE\" {70}", "SLOPE"},
    };
    // The same positional check as in NumberGrammar, so the rows must stay in production-number
    // order.
    std::vector<std::string> sets;
    const auto productions = DumpedProductions(*image, &sets);
    ASSERT_EQ(productions.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(productions[i], InDumpNotation(rows[i].production)) << i + 1;
        // The set of a leading-action alternative such as SetBody = {93} "FILE" text {52} is that
        // of its first token, "FILE".
        EXPECT_EQ(sets[i], std::string(" ") + rows[i].set) << i + 1;
    }
}

// Every action of the built grammars has one name, and the names are the
// source's alone: the source with its names taken out compiles to the very
// bytes of the built image.
TEST(GrammarImages, EveryActionNamedAndTheNamesLeaveTheImageAlone) {
    // Each built grammar is checked both against its own source's action list and against a fresh
    // compile of that source. SCOPED_TRACE labels any failure with the grammar's name.
    for (const char* name : {"NumberGrammar", "CalculatorGrammar", "DataFileGrammar", "CommandGrammar"}) {
        SCOPED_TRACE(name);
        const auto image = Built(name);
        ASSERT_NE(image, nullptr);
        // The source file is read from ZEMBRA_GRAMMAR_SOURCES, a different directory from the
        // built images.
        const std::string text = testsupport::ReadFile(std::string(ZEMBRA_GRAMMAR_SOURCES) + "/" + name + ".ll1");
        GrammarSource source;
        CompileError error;
        ASSERT_TRUE(ParseGrammarSource(text, &source, &error)) << error.message;
        std::vector<NamedAction> actions;
        ASSERT_TRUE(CollectActions(source, &actions, &error)) << error.message;
        // listed holds the numbers that CollectActions reports, and inImage the action numbers
        // found on right-hand-side items. Two sets are compared, so an action used several times
        // counts once on each side.
        std::set<int> listed, inImage;
        for (const NamedAction& a : actions) {
            // An empty name means the action was written without one. Every built grammar is
            // required to name all of its actions.
            EXPECT_FALSE(a.name.empty()) << "action " << a.number;
            listed.insert(a.number);
        }
        // Items are numbered from 1 to RhsCount inclusive. Action 0 is left out because it takes
        // no name and so never appears among the collected actions.
        for (int i = 1; i <= image->RhsCount(); ++i)
            if (image->Rhs(i).kind == parserctl::kItemAction && image->Rhs(i).action != 0)
                inImage.insert(image->Rhs(i).action);
        EXPECT_EQ(listed, inImage);

        // Clearing the names in place leaves a source that differs from the original only in its
        // names. This relies on CompileGrammar ignoring everything else that was parsed the same
        // way.
        for (SourceProduction& production : source.productions)
            for (SourceItem& item : production.items)
                if (item.kind == SourceItem::Kind::Action) item.name.clear();
        std::vector<uint8_t> bare;
        // The bare source goes straight to CompileGrammar, skipping the text parser, so the
        // comparison covers only code generation.
        ASSERT_TRUE(CompileGrammar(source, &bare, &error)) << error.message;
        // Byte equality with the built image shows two things: that the names never reach the
        // image, and that the image built earlier still matches its current source.
        EXPECT_EQ(bare, image->Bytes());
    }
}

} // namespace
} // namespace zembra::grammarc
