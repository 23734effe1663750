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
    // As the engine sees them: a nonterminal item names the first
    // production s of its nonterminal, and its alternatives are the
    // productions from s on whose first production is s. An item naming a
    // production that heads no alternatives matches nothing.
    auto heads = [&](int p) { return p >= 1 && p <= productions && image.Production(p).firstProduction == p; };
    auto alternatives = [&](int s, const std::function<void(int)>& visit) {
        for (int p = s; p <= productions && image.Production(p).firstProduction == s; ++p) {
            visit(p);
        }
    };
    // Visits the items of p's side in order while visit returns true; a
    // terminal followed by a patch takes no token (the patch lets it pass).
    auto items = [&](int p, const std::function<bool(const pc::RhsItem&, bool passes)>& visit) {
        const pc::ProductionEntry& entry = image.Production(p);
        for (int i = 0; i < entry.rhsLength; ++i) {
            const int at = entry.firstRhs + i;
            if (at < 1 || at > rhsCount) {
                return;
            }
            const bool passes =
                i + 1 < entry.rhsLength && at + 1 <= rhsCount && image.Rhs(at + 1).kind == pc::kItemPatch;
            if (!visit(image.Rhs(at), passes)) {
                return;
            }
        }
    };
    // Whether an item may take no token, given the nullable nonterminals.
    std::vector<char> nullable(static_cast<std::size_t>(productions) + 1, 0);
    auto empty = [&](const pc::RhsItem& item, bool passes) {
        if (item.kind == pc::kItemGroup || item.kind == pc::kItemLiteral) {
            return passes;
        }
        if (item.kind == pc::kItemNonterminal) {
            return heads(item.symbol) && nullable[static_cast<std::size_t>(item.symbol)] != 0;
        }
        return true;
    };
    for (bool changed = true; changed;) {
        changed = false;
        for (int s = 1; s <= productions; ++s) {
            if (!heads(s) || nullable[static_cast<std::size_t>(s)] != 0) {
                continue;
            }
            alternatives(s, [&](int p) {
                bool all = true;
                items(p, [&](const pc::RhsItem& item, bool passes) { return all = empty(item, passes); });
                if (all && nullable[static_cast<std::size_t>(s)] == 0) {
                    nullable[static_cast<std::size_t>(s)] = 1;
                    changed = true;
                }
            });
        }
    }
    // Edges: nonterminal -> nonterminals it may enter before taking a token.
    std::vector<std::vector<int>> edges(static_cast<std::size_t>(productions) + 1);
    for (int s = 1; s <= productions; ++s) {
        if (!heads(s)) {
            continue;
        }
        alternatives(s, [&](int p) {
            items(p, [&](const pc::RhsItem& item, bool passes) {
                if (item.kind == pc::kItemNonterminal && heads(item.symbol)) {
                    edges[static_cast<std::size_t>(s)].push_back(item.symbol);
                }
                return empty(item, passes);
            });
        });
    }
    std::vector<char> state(static_cast<std::size_t>(productions) + 1, 0); // 0 new, 1 on path, 2 done
    std::function<bool(int)> cycleFrom = [&](int n) {
        state[static_cast<std::size_t>(n)] = 1;
        for (int next : edges[static_cast<std::size_t>(n)]) {
            const char st = state[static_cast<std::size_t>(next)];
            if (st == 1 || (st == 0 && cycleFrom(next))) {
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
