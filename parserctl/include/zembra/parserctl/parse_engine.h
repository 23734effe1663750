// The table-driven LL(1) parse engine: runs one parse over a loaded grammar
// image, asking its host for tokens and reporting start, actions, goal and
// errors through callbacks. No memory is allocated during a parse.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zembra/parserctl/grammar_image.h"

namespace zembra::parserctl {

// Status codes of a parse (ErrorCode).
enum ParseStatus : int16_t {
    kStatusNoError = 0,
    kStatusTokenSkipped = 1,
    kStatusNodeSkipped = 2,
    kStatusTokenAndNodeSkipped = 3,
    kStatusSyntaxError = 4,
    kStatusSynchronizing = 5,
    kStatusNoMatch = 6,
    kStatusStackOverflow = 7,
    kStatusSuccessful = 8,
};

// Text of a status code; "" for a code outside 0..8.
const char* StatusText(int code);

// One parse-stack item: at the same time a node of the open part of the tree.
struct ParseStackItem {
    int16_t blockEnd = 0;  // nonterminal: stack top after its sibling block was pushed; -1 others; 0 root
    int16_t parent = 0;    // index of the item whose expansion pushed this one; 0 for the root
    int16_t attribute = 0; // matched terminal: the token's attribute index
    RhsItem rhs;           // copy of the rhs item
    uint32_t last = 0;     // 1 on the last item of a sibling block (and the root)
    int16_t selected = 0;  // nonterminal: the production it was last expanded with
};

// A point of the parse as a deferred callback saw it (ParseEngine::Mark):
// the current item and how many overwritten attributes had been logged.
struct ParseMark {
    int current = 0;
    int logged = 0;
};

// The engine's host. Each callback runs on the parsing thread; false
// abandons the parse at once (no further callback follows). NextToken may
// instead ask the engine to pause (ParseEngine::Pause) and give the token
// later, before Resume.
//
// NextToken, Goal and Error return when the host has answered them. Start
// and Action may be deferred: the host takes ParseEngine::Mark() inside the
// callback, returns true at once and answers the callbacks later, in their
// order, all of them before it answers the next NextToken, Goal, Error or
// Flush. Nothing the engine does in between depends on the host: it reads
// the token fields only after NextToken, and it calls Flush before it
// changes the error report, so a deferred handler sees the report and,
// through ParseTreeAttribute(mark, k), the attributes as they stood at its
// callback.
class ParseHost {
public:
    virtual ~ParseHost() = default;
    virtual bool Start() = 0;
    virtual bool Goal() = 0;
    virtual bool Action(int16_t action) = 0;
    // The host sets the token fields of the engine before it returns.
    virtual bool NextToken() = 0;
    // The report is in the engine. final: the parse ends after this report;
    // false when a recovery reports the error and parsing goes on.
    virtual bool Error(bool final) = 0;
    // Answers every deferred callback now; called only while a mark is held.
    virtual bool Flush() { return true; }
};

class ParseEngine {
public:
    // Paused: a NextToken answer asked for a pause; the parse waits for
    // Resume (or is dropped by the next Parse).
    enum class Outcome { Goal, Error, Abandoned, Paused };

    // Most parse steps (items handled) between two tokens. A validated image
    // needs a handful; an image that re-enters a nonterminal without a token
    // would need for ever, so the parse ends there with kStatusNoMatch
    // reported instead.
    static constexpr int kMaxStepsPerToken = 1 << 16;

    // The image must outlive the engine. Allocates the parse stack.
    explicit ParseEngine(const GrammarImage& image);

    const GrammarImage& Image() const { return m_image; }

    // Runs one parse to its end: the goal, an error without successful
    // recovery, a stack overflow, or a callback that abandons it; or until
    // a NextToken answer asks for a pause. Drops a paused parse.
    Outcome Parse(ParseHost& host);
    // Called by the host inside NextToken: the parse returns Paused right
    // after this answer; the host sets the token fields later and resumes.
    void Pause() { m_pauseAsked = true; }
    // Goes on with a paused parse from the token fields as they now stand,
    // as Parse does; Abandoned (no callback) when no parse is paused.
    Outcome Resume(ParseHost& host);
    bool IsPaused() const { return m_resumeAt != ResumeAt::None; }

    // Current token, written by the host from its NextToken answer.
    void SetToken(int16_t terminal) { m_token = terminal; }
    void SetTokenAttribute(int16_t attribute) { m_tokenAttribute = attribute; }
    void SetTokenText(std::string_view text) { m_tokenText.assign(text); }
    void SetLineCount(int16_t line) { m_lineCount = line; }
    void SetCharCount(int16_t column) { m_charCount = column; }
    int16_t Token() const { return m_token; }
    int16_t TokenAttribute() const { return m_tokenAttribute; }
    const std::string& TokenText() const { return m_tokenText; }
    int16_t LineCount() const { return m_lineCount; }
    int16_t CharCount() const { return m_charCount; }

    // Error report of the last parse.
    int16_t ErrorCode() const { return m_errorCode; }
    int16_t ErrorLine() const { return m_errorLine; }
    int16_t ErrorChar() const { return m_errorChar; }
    // The production whose right-hand side holds the error item (0 when the
    // error item is the root or there is none), so Lhs and Rhs can show it.
    int16_t ErrorProduction() const { return m_errorProduction; }
    const std::string& ErrorToken() const { return m_errorToken; }
    std::string_view ErrorNode() const { return m_errorNode; }
    // Clears the report and the token fields (a grammar just loaded).
    void ClearReport();

    // Attribute of the item index places before the current one; false when
    // index is outside 1..current item - 1.
    bool ParseTreeAttribute(int index, int16_t* attribute) const;
    // The same as seen at a mark: what the call above gave at the callback
    // that took it. Valid until the host answers the next NextToken, Goal,
    // Error or Flush (or, after the parse was abandoned, until the next
    // Parse).
    bool ParseTreeAttribute(const ParseMark& mark, int index, int16_t* attribute) const;
    // Called by a host inside Start or Action that answers it later: the
    // point to read ParseTreeAttribute at. From here on the engine logs the
    // attributes it overwrites below the mark's current item, and calls
    // Flush when its log is full.
    ParseMark Mark() {
        m_guard = m_current > m_guard ? m_current : m_guard;
        return ParseMark{m_current, m_logged};
    }
    // Drops every mark (the host has answered what it deferred).
    void ReleaseMarks() { m_guard = m_logged = 0; }
    int CurrentItem() const { return m_current; }
    int ItemsInUse() const { return m_itemsInUse; }
    // The deepest stack use of the last parse (for tests and tuning).
    int HighWater() const { return m_highWater; }

private:
    // How a step ends: go on, the parse is over (error reported, or a
    // callback abandoned it; m_abandoned tells which), or paused.
    enum class Flow { Go, Over, Paused };
    // Where a paused parse goes on: the main loop, or the token search of a
    // recovery.
    enum class ResumeAt { None, Loop, Recovery };

    Outcome Run(ParseHost& host);
    Flow Expand(ParseHost& host);
    Flow Recover(ParseHost& host);
    Flow RecoverSearch(ParseHost& host);
    bool Report(ParseHost& host, bool final);
    void MoveOn();
    Outcome Over() const { return m_abandoned ? Outcome::Abandoned : Outcome::Error; }
    bool Answered(bool answer) {
        m_abandoned = m_abandoned || !answer;
        return answer;
    }
    // After a callback the host answers at once: the marks are done with
    // (kept when the parse is abandoned, for the host's last look).
    bool Settled(bool answer) {
        if (Answered(answer)) ReleaseMarks();
        return answer;
    }
    bool TakeToken(ParseHost& host) {
        m_steps = 0;
        m_pauseAsked = false;
        return Settled(host.NextToken());
    }
    // Has every deferred callback answered (before the error report
    // changes, or when the log is full); false when the host abandons.
    bool Flush(ParseHost& host) { return m_guard == 0 || Settled(host.Flush()); }
    // Sets the error code and item, after a Flush.
    bool Fail(ParseHost& host, int16_t code, int item) {
        if (!Flush(host)) return false;
        m_errorCode = code;
        m_errorItem = item;
        return true;
    }
    // Stores an item's attribute, logging the value it replaces when a mark
    // may still read it; false when the host abandons at a Flush.
    bool StoreAttribute(ParseHost& host, int index, int16_t value) {
        int16_t& slot = m_stack[static_cast<std::size_t>(index)].attribute;
        if (index < m_guard && slot != value) {
            if (m_logged == kLogCapacity && !Flush(host)) return false;
            if (index < m_guard) m_log[static_cast<std::size_t>(m_logged++)] = {static_cast<int16_t>(index), slot};
        }
        slot = value;
        return true;
    }

    const GrammarImage& m_image;
    std::vector<ParseStackItem> m_stack; // 1-based, MaxStack usable items
    int m_maxStack = 0;
    int m_current = 0;
    int m_itemsInUse = 0;
    int m_highWater = 0;
    bool m_advance = true;
    bool m_abandoned = false;
    int m_errorItem = 0;
    int m_steps = 0; // since the last token was taken
    bool m_pauseAsked = false;
    ResumeAt m_resumeAt = ResumeAt::None;
    int m_recoveryItem = 0;      // paused recovery: the item whose list is searched
    int16_t m_recoveryToken = 0; // and the token at which the error was found

    // Attributes overwritten while marks are held: the item and the value
    // it had. m_guard: the highest current item of a mark held (0: none).
    struct LoggedAttribute {
        int16_t item = 0;
        int16_t before = 0;
    };
    static constexpr int kLogCapacity = 64;
    std::array<LoggedAttribute, kLogCapacity> m_log{};
    int m_logged = 0;
    int m_guard = 0;

    int16_t m_token = 0;
    int16_t m_tokenAttribute = 0;
    std::string m_tokenText;
    int16_t m_lineCount = 0;
    int16_t m_charCount = 0;

    int16_t m_errorCode = 0;
    int16_t m_errorLine = 0;
    int16_t m_errorChar = 0;
    int16_t m_errorProduction = 0;
    std::string m_errorToken;
    std::string_view m_errorNode;
};

} // namespace zembra::parserctl
