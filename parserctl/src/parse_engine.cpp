// The LL(1) parse loop over an explicit stack, with right-recursion collapse,
// recovery lists and the error report.
#include "zembra/parserctl/parse_engine.h"

#include <algorithm>

namespace zembra::parserctl {

namespace {
constexpr const char* kStatusTexts[] = {
    "No error",
    "Input token skipped",
    "Parse node skipped",
    "Input token and parse node skipped",
    "Syntax error",
    "Error synchronizing parse",
    "Error matching productions",
    "Parse stack overflow. Increase MaxStack.",
    "Parse successful",
};
constexpr std::string_view kEndOfSource = "end-of-source";
} // namespace

const char* StatusText(int code) { return code >= 0 && code <= 8 ? kStatusTexts[code] : ""; }

ParseEngine::ParseEngine(const GrammarImage& image)
    : m_image(image), m_stack(static_cast<std::size_t>(image.MaxStack()) + 1), m_maxStack(image.MaxStack()) {
    // Room for ordinary texts so that a report rarely allocates mid-parse.
    m_tokenText.reserve(256);
    m_errorToken.reserve(256);
}

void ParseEngine::ClearReport() {
    m_errorCode = m_errorLine = m_errorChar = m_errorProduction = 0;
    m_errorToken.clear();
    m_errorNode = {};
    m_errorItem = 0;
    m_token = m_tokenAttribute = 0;
    m_tokenText.clear();
    m_lineCount = m_charCount = 0;
    m_current = m_itemsInUse = 0;
}

bool ParseEngine::ParseTreeAttribute(int index, int16_t* attribute) const {
    if (index < 1 || index >= m_current) return false;
    *attribute = m_stack[m_current - index].attribute;
    return true;
}

bool ParseEngine::ParseTreeAttribute(const ParseMark& mark, int index, int16_t* attribute) const {
    if (index < 1 || index >= mark.current || mark.logged > m_logged) return false;
    const int item = mark.current - index;
    // The first value logged for the item after the mark is the one it had
    // then; an item not overwritten since has it still.
    for (int k = mark.logged; k < m_logged; ++k) {
        if (m_log[static_cast<std::size_t>(k)].item == item) {
            *attribute = m_log[static_cast<std::size_t>(k)].before;
            return true;
        }
    }
    *attribute = m_stack[static_cast<std::size_t>(item)].attribute;
    return true;
}

ParseEngine::Outcome ParseEngine::Parse(ParseHost& host) {
    ParseStackItem& root = m_stack[1];
    root = ParseStackItem{};
    root.rhs.kind = kItemNonterminal;
    root.rhs.symbol = static_cast<int16_t>(m_image.Goal());
    root.last = 1;
    m_current = 1;
    m_itemsInUse = 1;
    m_highWater = 1;
    m_abandoned = false;
    m_resumeAt = ResumeAt::None;
    ReleaseMarks();

    m_errorCode = m_errorLine = m_errorChar = m_errorProduction = 0;
    m_errorToken.clear();
    m_errorNode = {};
    m_errorItem = 0;
    m_lineCount = m_charCount = 0;

    if (!Answered(host.Start()) || !TakeToken(host)) return Outcome::Abandoned;
    if (m_pauseAsked) {
        m_resumeAt = ResumeAt::Loop;
        return Outcome::Paused;
    }
    return Run(host);
}

ParseEngine::Outcome ParseEngine::Resume(ParseHost& host) {
    const ResumeAt at = m_resumeAt;
    m_resumeAt = ResumeAt::None;
    switch (at) {
    case ResumeAt::Loop:
        return Run(host);
    case ResumeAt::Recovery:
        switch (RecoverSearch(host)) {
        case Flow::Go:
            return Run(host);
        case Flow::Paused:
            return Outcome::Paused;
        case Flow::Over:
            return Over();
        }
        break;
    case ResumeAt::None:
        break;
    }
    return Outcome::Abandoned;
}

ParseEngine::Outcome ParseEngine::Run(ParseHost& host) {
    while (m_itemsInUse > 0) {
        if (++m_steps > kMaxStepsPerToken) {
            // The grammar goes round without taking a token.
            if (Fail(host, kStatusNoMatch, m_current)) Report(host, true);
            return Over();
        }
        m_advance = true;
        ParseStackItem& item = m_stack[m_current];
        Flow flow = Flow::Go;
        switch (item.rhs.kind) {
        case kItemAction:
            // Action 0 is "no action": nothing to tell the host.
            if (item.rhs.action != 0 && !Answered(host.Action(item.rhs.action))) return Outcome::Abandoned;
            break;
        case kItemGroup:
        case kItemLiteral:
            if (item.rhs.symbol == m_token) {
                if (!StoreAttribute(host, m_current, m_tokenAttribute) || !TakeToken(host)) return Outcome::Abandoned;
                if (m_pauseAsked) {
                    // The matched item is done: go on from the next one.
                    MoveOn();
                    m_resumeAt = ResumeAt::Loop;
                    return Outcome::Paused;
                }
            } else if (item.rhs.symbol == 0) {
                // nothing to match
            } else if (item.last == 0 && m_stack[m_current + 1].rhs.kind == kItemPatch) {
                // The missing terminal counts as present.
                if (!Answered(host.Action(m_stack[m_current + 1].rhs.action))) return Outcome::Abandoned;
            } else {
                flow = Fail(host, kStatusNoMatch, m_current) ? Recover(host) : Flow::Over;
            }
            break;
        case kItemNonterminal:
            flow = Expand(host);
            break;
        default: // patch: nothing to do
            break;
        }
        if (flow == Flow::Over) return Over();
        if (flow == Flow::Paused) return Outcome::Paused;
        if (m_advance) MoveOn();
    }

    m_errorItem = m_current;
    if (m_token == m_image.EosSymbol()) return Settled(host.Goal()) ? Outcome::Goal : Outcome::Abandoned;
    if (Fail(host, kStatusNoMatch, m_current)) Report(host, true); // input left after the goal
    return Over();
}

void ParseEngine::MoveOn() {
    const ParseStackItem& item = m_stack[m_current];
    if (item.last == 0) {
        ++m_current;
        return;
    }
    int ancestor = item.parent;
    while (ancestor != 0 && m_stack[ancestor].last != 0) ancestor = m_stack[ancestor].parent;
    if (ancestor == 0) {
        m_itemsInUse = 0;
        return;
    }
    m_itemsInUse = m_stack[ancestor].blockEnd; // drop the finished subtree
    m_current = ancestor + 1;
}

ParseEngine::Flow ParseEngine::Expand(ParseHost& host) {
    ParseStackItem& item = m_stack[m_current];
    const int first = item.rhs.symbol;
    const int productions = m_image.ProductionCount();
    const int any = m_image.AnySymbol();
    int chosen = 0;
    for (int p = first; p <= productions && m_image.Production(p).firstProduction == first; ++p) {
        if (m_image.SetContains(p, m_token) || m_image.SetContains(p, any)) {
            chosen = p;
            break;
        }
    }
    if (chosen == 0) return Fail(host, kStatusNoMatch, m_current) ? Recover(host) : Flow::Over;
    item.selected = static_cast<int16_t>(chosen);

    // Right recursion: the last item of a block that repeats its parent's
    // nonterminal is not pushed; the parent is expanded again instead.
    if (item.last != 0 && m_itemsInUse > 1 && item.parent != 0 && m_stack[item.parent].rhs.symbol == item.rhs.symbol) {
        m_advance = false;
        const int parent = item.parent;
        // The root's block end is 0; it keeps its own slot.
        m_itemsInUse = std::max<int>(m_stack[parent].blockEnd, parent);
        m_current = parent;
        return Flow::Go;
    }

    const ProductionEntry& production = m_image.Production(chosen);
    const int length = production.rhsLength;
    if (length == 0) return Flow::Go; // complete at once
    m_advance = false;
    if (m_itemsInUse + length > m_maxStack) {
        if (Fail(host, kStatusStackOverflow, m_current)) Report(host, true);
        return Flow::Over;
    }
    const int base = m_itemsInUse;
    // The pushed items may cover attributes a mark still reads: room in the
    // log for each, or the deferred callbacks answered first.
    if (base + 1 < m_guard && m_logged + std::min(length, m_guard - base - 1) > kLogCapacity && !Flush(host))
        return Flow::Over;
    const int16_t blockEnd = static_cast<int16_t>(base + length);
    for (int i = 0; i < length; ++i) {
        const int index = base + 1 + i;
        ParseStackItem& pushed = m_stack[index];
        pushed.rhs = m_image.Rhs(production.firstRhs + i);
        pushed.blockEnd = pushed.rhs.kind == kItemNonterminal ? blockEnd : static_cast<int16_t>(-1);
        if (index < m_guard && pushed.attribute != 0)
            m_log[static_cast<std::size_t>(m_logged++)] = {static_cast<int16_t>(index), pushed.attribute};
        pushed.attribute = 0;
        pushed.parent = static_cast<int16_t>(m_current);
        pushed.last = 0;
        pushed.selected = 0;
    }
    m_stack[base + length].last = 1;
    m_itemsInUse = base + length;
    m_highWater = std::max(m_highWater, m_itemsInUse);
    m_current = base + 1;
    return Flow::Go;
}

bool ParseEngine::Report(ParseHost& host, bool final) {
    if (!Flush(host)) return false;
    m_errorLine = m_lineCount;
    m_errorChar = m_charCount;
    if (m_token == m_image.EosSymbol())
        m_errorToken.assign(kEndOfSource);
    else
        m_errorToken.assign(m_tokenText);
    if (m_errorCode == kStatusNoError) m_errorCode = kStatusSyntaxError;
    if (m_errorItem != 0) {
        const ParseStackItem& item = m_stack[m_errorItem];
        m_errorNode = m_image.ItemName(item.rhs);
        m_errorProduction = item.parent != 0 ? m_stack[item.parent].selected : 0;
    } else {
        m_errorNode = {};
        m_errorProduction = 0;
    }
    return Settled(host.Error(final));
}

ParseEngine::Flow ParseEngine::Recover(ParseHost& host) {
    // The nearest item, from the failing one up through its parents, that
    // carries a recovery list.
    int found = m_current;
    while (found != 0 && m_stack[found].rhs.recoveryIndex == 0) found = m_stack[found].parent;
    if (found == 0 || !m_image.HasRecovery()) {
        Report(host, true);
        return Flow::Over;
    }
    m_current = found;
    // The host hears of the error even when the recovery succeeds.
    if (!Fail(host, kStatusNoMatch, 0) || !Report(host, false)) return Flow::Over;
    m_recoveryItem = found;
    m_recoveryToken = m_token;
    return RecoverSearch(host);
}

// The recovery item's list is searched for the token at hand; tokens are
// skipped until one matches. The item does not change meanwhile (no item
// is pushed or dropped), so a paused search goes on from the same state.
ParseEngine::Flow ParseEngine::RecoverSearch(ParseHost& host) {
    const int found = m_recoveryItem;
    const ParseStackItem recovery = m_stack[found];
    const int any = m_image.AnySymbol();

    RecoveryEntry match{};
    for (;;) {
        bool matched = false;
        for (int k = recovery.rhs.recoveryIndex;; ++k) {
            const RecoveryEntry entry = m_image.Recovery(k);
            if (entry.position == 0) break;
            if ((entry.terminal == m_token || entry.terminal == any) && entry.position >= recovery.rhs.position) {
                match = entry;
                matched = true;
                break;
            }
        }
        if (matched) break;
        if (m_token == m_image.EosSymbol()) {
            // The source is used up without a place to resume: the parse
            // ends here with the error reported.
            if (Fail(host, kStatusSynchronizing, m_errorItem)) Report(host, true);
            return Flow::Over;
        }
        if (!TakeToken(host)) // the token is skipped
            return Flow::Over;
        if (m_pauseAsked) {
            m_resumeAt = ResumeAt::Recovery;
            return Flow::Paused;
        }
    }
    if (m_token != m_recoveryToken) {
        if (!Fail(host, kStatusSynchronizing, m_errorItem) || !Report(host, false)) return Flow::Over;
    }
    if (recovery.rhs.action != 0 && !Answered(host.Action(recovery.rhs.action))) return Flow::Over;

    // Resume within the recovery item's block; its later siblings are not
    // yet expanded, so the block's last item bounds the stack.
    int lastOfBlock = found;
    while (m_stack[lastOfBlock].last == 0) ++lastOfBlock;
    m_itemsInUse = lastOfBlock;
    if (match.position != kRecoverAtLastItem) {
        for (int i = found; i <= lastOfBlock; ++i) {
            if (m_stack[i].rhs.position == match.position) {
                m_current = i;
                m_advance = false;
                return Flow::Go;
            }
        }
    }
    // The rest of the right-hand side is abandoned.
    m_current = lastOfBlock;
    m_advance = false;
    MoveOn();
    return Flow::Go;
}

} // namespace zembra::parserctl
