// The threaded interpretive language (TIL) of the signal calculator: a
// dictionary of named words, a code space of cells that colon words are
// compiled into, a parameter stack on which the primitives exchange their
// operands, and the inner interpreter that runs a colon word cell by cell.
// The calculator compiles each keyed line into the word "Goal" (run once and
// forgotten) and each user function into "Fn0".."Fn9" (kept).
//
// Words 1..4 are built in here (";", ":", "lit", "var"); primitives 5..28 are
// run by the TilPrimitiveSet handed to the Til (til_primitives.h). Indices of
// words and cells are 32-bit. Forgetting a word drops it and every later
// word and gives their cells back: the compile pointer returns to the first
// cell of the forgotten words, so a program run of any number of lines keeps
// the code space bounded.
//
// One Til per calculator; window thread only, nothing here locks. Failures
// are reported through the TilHost (beep, critical message box) and abort
// the run; nothing throws out of the interpreter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zembra::lang {

// A value of the language; the alternatives keep the numeric kind (16-bit,
// 32-bit, single, double), which decides arithmetic and display format.
// monostate: nothing (an empty pop).
using TilValue = std::variant<std::monostate, std::int16_t, std::int32_t, float, double>;

// The value as a double (0 for monostate).
double TilToDouble(const TilValue& value);
bool TilIsNumber(const TilValue& value);
// The value in its shortest decimal form ("5", "-2", "0.5"); "" for monostate.
std::string TilNumberText(const TilValue& value);
// The value as a 16-bit integer when it is an integer of that range
// (a float with an integral value in range too); nullopt otherwise.
std::optional<std::int16_t> TilToInt16(const TilValue& value);

// Kinds of parameter-stack items.
constexpr std::int16_t kItemNone = 0;       // an empty pop
constexpr std::int16_t kItemScalar = 1;     // a number
constexpr std::int16_t kItemWaveform = 3;   // a waveform-store slot (16-bit)
constexpr std::int16_t kItemXYMarker = 4;   // lies on top of the two waveforms of an X-Y pair
constexpr std::int16_t kItemDisplayDesc = 5; // a display-screen number

// Cell tags.
constexpr std::int16_t kCellLiteral = 1;
constexpr std::int16_t kCellWord = 2;

// Built-in primitive numbers.
constexpr std::int16_t kPrimColon = 1;
constexpr std::int16_t kPrimLit = 2;
constexpr std::int16_t kPrimVar = 3;
constexpr std::int16_t kPrimSemicolon = 4;
constexpr std::int16_t kFirstWavePrimitive = 5;
constexpr std::int16_t kLastPrimitive = 28;

constexpr std::int32_t kDictionaryGrowth = 10;
constexpr std::int32_t kCodeGrowth = 100;
constexpr std::int32_t kStackGrowth = 100;

struct TilWord {
    std::string name; // compared exactly, case-sensitively
    bool immediate = false;
    bool hidden = false;
    std::int32_t link = 0;      // the word defined before; 0 ends the chain
    std::int16_t primitive = 3; // 1 colon word, 2..28 primitives
    std::optional<std::int32_t> parameter; // first cell of a colon word
};

struct TilCell {
    std::int16_t tag = 0;        // kCellLiteral or kCellWord
    std::int32_t word = 0;       // kCellWord: word index, 0 = end of the colon word
    TilValue literal;            // kCellLiteral: the value as compiled
};

struct TilStackItem {
    TilValue value;
    std::int16_t kind = kItemNone;
};

// What the Til reports through. ShowError beeps and shows a critical
// message box titled with the application's title.
class TilHost {
public:
    virtual ~TilHost() = default;
    virtual void Beep() = 0;
    virtual void ShowError(const std::string& text) = 0;
};

class Til;

// The primitives 5..28; Execute is called by ExecutePrimitive.
class TilPrimitiveSet {
public:
    virtual ~TilPrimitiveSet() = default;
    // Defines the primitive words (indices 5..28) through DefinePrimitive.
    virtual void DefineWords(Til& til) = 0;
    virtual void Execute(Til& til, std::int16_t primitive) = 0;
    // Gives back what an item left on the stack holds (a temporary slot);
    // called when the stack is emptied by ResetTil.
    virtual void ReleaseItem(const TilStackItem& item) = 0;
};

class Til {
public:
    // Neither is owned; both must outlive the Til. primitives may be null
    // (then primitives 5..28 are unknown instructions and no words 5..28
    // are defined).
    Til(TilHost& host, TilPrimitiveSet* primitives);

    // --- Dictionary.
    void InitTil();
    // Empties the parameter stack (giving back the temporaries left on it),
    // sets the current word and the instruction pointer to 0, clears abort.
    void ResetTil();
    void NewWord();
    void SetWordName(const std::string& text);
    void CreateWord(const std::string& name);
    std::int32_t DefinePrimitive(const std::string& name, std::int16_t primitive);
    std::int32_t DefineImmediate(const std::string& name, std::int16_t primitive);
    // 1 immediate word found, -1 other word found, 0 none (current word set
    // to the found index).
    int LookupWord(std::string_view name);
    // Drops the word and every later one; the compile pointer returns to the
    // first cell they used. The current word is kept.
    void ForgetWord(std::string_view name);

    // --- Compiler.
    void CompileCell(const TilCell& cell);
    void CompileLiteral(const TilValue& value);
    // A name: a reference to the word, the immediate word run, a literal
    // when the text reads as a number, else nothing. Only in compile state.
    void CompileWord(std::string_view name);
    // A number: compiled as a literal keeping its kind. Only in compile state.
    void CompileNumber(const TilValue& value);
    void BeginDefinition(const std::string& name);
    void EndDefinition();
    void DiscardDefinition();

    // --- Interpreter.
    void InterpretWord(std::string_view name);
    void PushItem(const TilValue& value, std::int16_t kind);
    // An empty stack: "Parameter stack underflow" shown, run aborted, an
    // item of kind 0 returned with popped false.
    TilStackItem PopItem(bool& popped);
    // Runs the colon word `index` as the "Fn" primitive does; an index that
    // is not a colon word is an unknown instruction.
    void RunWord(std::int32_t index);
    void ExecutePrimitive(std::int16_t primitive);
    void AbortTil() { m_abort = true; }
    // Beep, ShowError(text), AbortTil.
    void TilError(const std::string& text);

    // --- State, for the calculator and tests.
    bool Initialised() const { return m_initialised; }
    bool Aborted() const { return m_abort; }
    int CompileState() const { return m_compileState; }
    std::int32_t LatestWord() const { return m_latest; }
    std::int32_t DictionaryCapacity() const { return m_capacity; }
    std::int32_t CurrentWord() const { return m_current; }
    const TilWord& Word(std::int32_t index) const { return m_words.at(static_cast<std::size_t>(index)); }
    std::int32_t CompilePointer() const { return m_compilePointer; }
    std::int32_t CodeCapacity() const { return static_cast<std::int32_t>(m_cells.size()) - 1; }
    const TilCell& Cell(std::int32_t index) const { return m_cells.at(static_cast<std::size_t>(index)); }
    std::int32_t StackDepth() const { return m_top + 1; }
    const TilStackItem& StackItem(std::int32_t index) const { return m_stack.at(static_cast<std::size_t>(index)); }
    TilHost& Host() { return m_host; }

private:
    void RunColonWord();
    void DoLit();
    void EnsureInitialised();

    TilHost& m_host;
    TilPrimitiveSet* m_primitives;
    bool m_initialised = false;
    bool m_everDefined = false;
    std::vector<TilWord> m_words; // indices 0..capacity
    std::int32_t m_capacity = 0;
    std::int32_t m_latest = 0;
    std::int32_t m_current = 0;
    std::vector<TilCell> m_cells; // indices 0..capacity
    std::int32_t m_compilePointer = 0;
    std::vector<TilStackItem> m_stack;
    std::int32_t m_top = -1;
    std::int32_t m_ip = 0;
    bool m_abort = false;
    int m_compileState = 0;
    std::int32_t m_definitionStart = 0;
    std::string m_definitionName;
    std::int32_t m_litIndex = 0;
    int m_depth = 0; // nesting of colon words being run
};

} // namespace zembra::lang
