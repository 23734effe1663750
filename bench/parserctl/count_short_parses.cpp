// Instructions per short parse, counted under callgrind (repeatable where
// times are not): the same parses of a header field's "-2048" as
// BM_ControlShortNumbersVsEngine, through the control (the container's
// Action write, every event and the token writes of its GetNextToken
// handler) and by the engine alone, each in a function of its own:
//
//   valgrind --tool=callgrind --toggle-collect='*ControlParses*' count_short_parses
//   valgrind --tool=callgrind --toggle-collect='*EngineParses*' count_short_parses
//
// The instructions counted divided by the parses printed are the cost of one
// parse (a few of the loop's included). Without callgrind it only runs.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "parse_hosts.h"
#include "zembra/parserctl/mxparser_ctrl.h"

namespace {

using namespace zembra;
using parserctl::ParseEngine;
using zembra::bench::ArrayHost;

[[gnu::noinline]] bool ControlParses(zembra::bench::ControlFeeder& feeder, int parses) {
    bool ok = true;
    for (int p = 0; p < parses; ++p) ok = feeder.Parse() && ok;
    return ok;
}

[[gnu::noinline]] bool EngineParses(ParseEngine& engine, const std::vector<int16_t>& tokens, int parses) {
    bool ok = true;
    for (int p = 0; p < parses; ++p) {
        ArrayHost host(engine, tokens);
        ok = engine.Parse(host) == ParseEngine::Outcome::Goal && ok;
    }
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    const int parses = argc > 1 ? std::atoi(argv[1]) : 10000;
    std::ifstream in(std::string(ZEMBRA_GRAMMAR_DIR) + "/NumberGrammar.grm", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto image = parserctl::GrammarImage::FromBytes(std::move(bytes));
    if (!image) {
        std::fprintf(stderr, "NumberGrammar.grm not readable\n");
        return 2;
    }
    const std::vector<int16_t> tokens = zembra::bench::FieldTokens(*image);

    zembra::bench::ControlFeeder feeder(*image, tokens);
    ParseEngine engine(*image);

    const bool ok = ControlParses(feeder, parses) && EngineParses(engine, tokens, parses);
    std::printf("%d parses of \"-2048\" each way: %s\n", parses, ok ? "all reached the goal" : "A PARSE FAILED");
    return ok ? 0 : 1;
}
