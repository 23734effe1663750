// Token-free cycles of grammar images, the bounded parse and the text reads
// shared by the grammar harnesses.
#include "grammar_checks.h"

#include <functional>

#include "fuzz_support.h"

namespace zembra::fuzz {

namespace pc = parserctl;

bool HasTokenFreeCycle(const pc::GrammarImage& image) {
    const int productions = image.ProductionCount();
    const int rhsCount = image.RhsCount();
    auto validProduction = [&](int p) { return p >= 1 && p <= productions; };
    // A nonterminal is named by its first production.
    auto items = [&](int p, const std::function<bool(const pc::RhsItem&)>& visit) {
        const pc::ProductionEntry& entry = image.Production(p);
        for (int i = 0; i < entry.rhsLength; ++i) {
            const int at = entry.firstRhs + i;
            if (at < 1 || at > rhsCount || !visit(image.Rhs(at))) {
                return;
            }
        }
    };
    std::vector<char> nullable(static_cast<std::size_t>(productions) + 1, 0);
    auto nonterminalNullable = [&](int first) {
        for (int p = 1; p <= productions; ++p) {
            if (image.Production(p).firstProduction == first && nullable[static_cast<std::size_t>(p)]) {
                return true;
            }
        }
        return false;
    };
    for (bool changed = true; changed;) {
        changed = false;
        for (int p = 1; p <= productions; ++p) {
            if (nullable[static_cast<std::size_t>(p)]) {
                continue;
            }
            bool all = true;
            items(p, [&](const pc::RhsItem& item) {
                if (item.kind == pc::kItemGroup || item.kind == pc::kItemLiteral) {
                    all = false;
                } else if (item.kind == pc::kItemNonterminal &&
                           (!validProduction(item.symbol) || !nonterminalNullable(item.symbol))) {
                    all = false;
                }
                return all;
            });
            if (all) {
                nullable[static_cast<std::size_t>(p)] = 1;
                changed = true;
            }
        }
    }
    // Edges: nonterminal -> nonterminals it may enter before taking a token.
    std::vector<std::vector<int>> edges(static_cast<std::size_t>(productions) + 1);
    for (int p = 1; p <= productions; ++p) {
        const int from = image.Production(p).firstProduction;
        if (!validProduction(from)) {
            continue;
        }
        items(p, [&](const pc::RhsItem& item) {
            if (item.kind == pc::kItemGroup || item.kind == pc::kItemLiteral) {
                return false;
            }
            if (item.kind == pc::kItemNonterminal) {
                if (!validProduction(item.symbol)) {
                    return false;
                }
                edges[static_cast<std::size_t>(from)].push_back(item.symbol);
                return nonterminalNullable(item.symbol);
            }
            return true;
        });
    }
    std::vector<char> state(static_cast<std::size_t>(productions) + 1, 0); // 0 new, 1 on path, 2 done
    std::function<bool(int)> cycleFrom = [&](int n) {
        state[static_cast<std::size_t>(n)] = 1;
        for (int next : edges[static_cast<std::size_t>(n)]) {
            const char s = state[static_cast<std::size_t>(next)];
            if (s == 1 || (s == 0 && cycleFrom(next))) {
                return true;
            }
        }
        state[static_cast<std::size_t>(n)] = 2;
        return false;
    };
    for (int n = 1; n <= productions; ++n) {
        if (state[static_cast<std::size_t>(n)] == 0 && cycleFrom(n)) {
            return true;
        }
    }
    return false;
}

ParseResult CheckedParse(const pc::GrammarImage& image, std::vector<int16_t> tokens) {
    pc::ParseEngine engine(image);
    BoundedHost host(engine, std::move(tokens));
    const auto outcome = engine.Parse(host);
    // The engine bounds its own work per token: a parse that stops taking
    // tokens ends in an error long before the host's bound.
    ZFUZZ_CHECK(!host.runaway, "no token taken in " + std::to_string(BoundedHost::kMaxCallbacksPerToken) +
                                   " callbacks (" + std::to_string(host.actions) + " actions, " +
                                   std::to_string(host.errors) + " error reports, " + std::to_string(host.tokens) +
                                   " tokens)");
    ZFUZZ_CHECK(host.starts == 1, "a parse starts once");
    ZFUZZ_CHECK((outcome == pc::ParseEngine::Outcome::Goal) == (host.goals == 1), "goal callback and outcome differ");
    ZFUZZ_CHECK(host.goals <= 1, "more than one goal");
    if (outcome == pc::ParseEngine::Outcome::Abandoned) {
        ZFUZZ_CHECK(host.outOfTokens, "the parse reports abandoned though every callback went on");
    }
    if (outcome == pc::ParseEngine::Outcome::Error) {
        ZFUZZ_CHECK(host.finalErrors == 1, "an error outcome without one final error report");
        ZFUZZ_CHECK(engine.ErrorCode() != pc::kStatusNoError, "an error outcome with no error code");
    }
    ZFUZZ_CHECK(engine.ErrorCode() >= 0 && engine.ErrorCode() <= 8, "unknown status code");
    ZFUZZ_CHECK(std::string(pc::StatusText(engine.ErrorCode())).size() > 0, "status without text");
    ZFUZZ_CHECK(engine.HighWater() <= image.MaxStack(), "the stack grew past its size");
    (void)engine.ErrorNode();
    (void)engine.ErrorToken();
    return {outcome, engine.ErrorCode()};
}

void ReadAllTexts(const pc::GrammarImage& image) {
    std::size_t total = 0;
    for (int s = -1; s <= image.SymbolCount() + 1; ++s) {
        total += image.SymbolName(s).size();
        (void)image.SymbolKind(s);
    }
    for (int p = 1; p <= image.ProductionCount(); ++p) {
        total += image.SelectionSetText(p).size() + image.LhsText(p).size() + image.RhsText(p).size();
        for (int t : {-1, 0, 1, image.TerminalCount(), image.TerminalCount() + 1, 40000}) {
            (void)image.SetContains(p, t);
        }
    }
    for (int i = 1; i <= image.RhsCount(); ++i) {
        total += image.ItemName(image.Rhs(i)).size();
    }
    (void)image.FindTerminal("");
    (void)total;
}

} // namespace zembra::fuzz
