// The TIL's dictionary, compiler and inner interpreter.
#include "zembra/lang/til.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "zembra/platform/runtime.h"

namespace zembra::lang {

namespace rt = platform::runtime;

namespace {

// Colon words run inside colon words ("Fn" inside "Goal"); a word can only
// reach words defined before it, so the depth is bounded by the dictionary,
// but a guard keeps a damaged program from exhausting the stack.
constexpr int kMaxNesting = 256;

} // namespace

// The empty alternative counts as 0.0; every numeric alternative is converted directly.
double TilToDouble(const TilValue& value) {
    return std::visit(
        [](auto v) -> double {
            if constexpr (std::is_same_v<decltype(v), std::monostate>) {
                return 0.0;
            } else {
                return static_cast<double>(v);
            }
        },
        value);
}

bool TilIsNumber(const TilValue& value) { return !std::holds_alternative<std::monostate>(value); }

// Integers print in full, float and double through the runtime's conversions; the empty value
// gives an empty string.
std::string TilNumberText(const TilValue& value) {
    if (const auto* i = std::get_if<std::int16_t>(&value)) return std::to_string(*i);
    if (const auto* l = std::get_if<std::int32_t>(&value)) return std::to_string(*l);
    if (const auto* f = std::get_if<float>(&value)) return rt::CStrSingle(*f);
    if (const auto* d = std::get_if<double>(&value)) return rt::CStr(*d);
    return {};
}

// Example: 3.0 gives 3, 3.5 fails the whole-number test, and 40000 fails the range test. NaN also
// fails because the range test is negated, and every comparison with NaN is false.
std::optional<std::int16_t> TilToInt16(const TilValue& value) {
    if (!TilIsNumber(value)) return std::nullopt;
    const double d = TilToDouble(value);
    if (!(d >= std::numeric_limits<std::int16_t>::min() && d <= std::numeric_limits<std::int16_t>::max()))
        return std::nullopt;
    if (std::trunc(d) != d) return std::nullopt;
    return static_cast<std::int16_t>(d);
}

Til::Til(TilHost& host, TilPrimitiveSet* primitives) : m_host(host), m_primitives(primitives) {}

void Til::EnsureInitialised() {
    if (!m_initialised) InitTil();
}

void Til::InitTil() {
    if (m_initialised) return;
    m_initialised = true; // set first: the definitions below create words
    m_capacity = kDictionaryGrowth;
    // Entry 0 of each array is unused: word 0 ends the link chain and, as a cell's word, ends a
    // colon word, which is why each array gets one entry beyond its growth size.
    m_words.assign(static_cast<std::size_t>(m_capacity) + 1, TilWord{});
    m_cells.assign(static_cast<std::size_t>(kCodeGrowth) + 1, TilCell{});
    m_stack.assign(static_cast<std::size_t>(kStackGrowth) + 1, TilStackItem{});
    m_compilePointer = 0;
    m_latest = 0;
    ResetTil();
    DefineImmediate(";", kPrimSemicolon);
    DefinePrimitive(":", kPrimColon);
    m_litIndex = DefinePrimitive("lit", kPrimLit);
    DefinePrimitive("var", kPrimVar);
    // The primitive set's words are added after the four core words, so they can shadow any of
    // them by name.
    if (m_primitives) m_primitives->DefineWords(*this);
}

void Til::ResetTil() {
    // From the top down, waveform items are handed to the primitive set to be released before each
    // slot is cleared; the instruction pointer, current word and abort flag are reset too.
    for (std::int32_t i = m_top; i >= 0; --i) {
        TilStackItem& item = m_stack[static_cast<std::size_t>(i)];
        if (m_primitives && item.kind == kItemWaveform) m_primitives->ReleaseItem(item);
        item = TilStackItem{};
    }
    m_top = -1;
    m_current = 0;
    m_ip = 0;
    m_abort = false;
}

void Til::NewWord() {
    EnsureInitialised();
    // The dictionary grows one step when the newest index reaches capacity. A new word starts as
    // kPrimVar (which does nothing when run), linked to the previous newest word.
    if (m_latest >= m_capacity) {
        m_capacity += kDictionaryGrowth;
        m_words.resize(static_cast<std::size_t>(m_capacity) + 1);
    }
    const std::int32_t index = m_latest + 1;
    TilWord& w = m_words[static_cast<std::size_t>(index)];
    w = TilWord{};
    w.link = m_latest;
    w.primitive = kPrimVar;
    m_latest = index;
}

void Til::SetWordName(const std::string& text) {
    // With an empty dictionary (m_latest 0) there is no word to name.
    if (m_latest == 0) return;
    TilWord& w = m_words[static_cast<std::size_t>(m_latest)];
    w.name = text;
    w.immediate = false;
    w.hidden = false;
}

// The word is hidden so LookupWord cannot find it, not even from its own body, until
// DefinePrimitive or EndDefinition unhides it.
void Til::CreateWord(const std::string& name) {
    NewWord();
    SetWordName(name);
    m_words[static_cast<std::size_t>(m_latest)].hidden = true;
}

std::int32_t Til::DefinePrimitive(const std::string& name, std::int16_t primitive) {
    // LookupWord overwrites m_current, so it is saved around the call. When the name is already
    // visible, nothing is defined and m_latest is returned.
    const std::int32_t kept = m_current;
    const int found = LookupWord(name);
    m_current = kept;
    if (found != 0) return m_latest;
    CreateWord(name);
    TilWord& w = m_words[static_cast<std::size_t>(m_latest)];
    w.hidden = false;
    w.primitive = primitive;
    return m_latest;
}

std::int32_t Til::DefineImmediate(const std::string& name, std::int16_t primitive) {
    const std::int32_t index = DefinePrimitive(name, primitive);
    // Immediate words run during compilation instead of being compiled; see CompileWord.
    m_words[static_cast<std::size_t>(m_latest)].immediate = true;
    return index;
}

// The walk goes newest to oldest through the links, so a newer word shadows an older one of the
// same name. It returns 1 for immediate and -1 for normal words, and as a side effect sets
// m_current to the found index, which callers restore.
int Til::LookupWord(std::string_view name) {
    if (!m_initialised) return 0;
    for (std::int32_t i = m_latest; i > 0; i = m_words[static_cast<std::size_t>(i)].link) {
        const TilWord& w = m_words[static_cast<std::size_t>(i)];
        if (!w.hidden && w.name.size() == name.size() && w.name == name) {
            m_current = i;
            return w.immediate ? 1 : -1;
        }
    }
    return 0;
}

// Drops the found word and every word newer than it, returning m_latest to the found word's link.
void Til::ForgetWord(std::string_view name) {
    const std::int32_t kept = m_current;
    const int found = LookupWord(name);
    const std::int32_t index = m_current;
    m_current = kept;
    if (found == 0) return;
    // The cells of the dropped words are given back: they are the last ones
    // compiled, from the first cell of the earliest dropped colon word on.
    std::optional<std::int32_t> firstCell;
    for (std::int32_t i = index; i <= m_latest; ++i) {
        const TilWord& w = m_words[static_cast<std::size_t>(i)];
        std::optional<std::int32_t> start = w.parameter;
        // A word still being compiled has no parameter yet, so its code starts at
        // m_definitionStart.
        if (!start && w.hidden && m_compileState == 1 && i == m_latest) start = m_definitionStart;
        if (start && (!firstCell || *start < *firstCell)) firstCell = start;
    }
    m_latest = m_words[static_cast<std::size_t>(index)].link;
    // Cells are freed only when the earliest start lies inside the compiled code; the pointer
    // moves back to it.
    if (firstCell && *firstCell >= 0 && *firstCell < m_compilePointer) {
        for (std::int32_t c = *firstCell; c < m_compilePointer; ++c) m_cells[static_cast<std::size_t>(c)] = TilCell{};
        m_compilePointer = *firstCell;
    }
    // This keeps an open definition from starting past the freed code.
    if (m_definitionStart > m_compilePointer) m_definitionStart = m_compilePointer;
}

void Til::CompileCell(const TilCell& cell) {
    EnsureInitialised();
    // The cell array grows one step once the pointer passes CodeCapacity().
    if (m_compilePointer > CodeCapacity())
        m_cells.resize(m_cells.size() + static_cast<std::size_t>(kCodeGrowth));
    m_cells[static_cast<std::size_t>(m_compilePointer)] = cell;
    ++m_compilePointer;
}

// A literal takes two cells, a reference to "lit" followed by the value; at run time DoLit reads
// the value at m_ip and steps past it. For example, "5" compiles to [lit][5].
void Til::CompileLiteral(const TilValue& value) {
    TilCell ref;
    ref.tag = kCellWord;
    ref.word = m_litIndex;
    CompileCell(ref);
    TilCell lit;
    lit.tag = kCellLiteral;
    lit.literal = value;
    CompileCell(lit);
}

void Til::CompileWord(std::string_view name) {
    // Outside compile state 1 nothing is compiled.
    if (m_compileState != 1) return;
    const std::int32_t kept = m_current;
    const int found = LookupWord(name);
    if (found == -1) {
        TilCell ref;
        ref.tag = kCellWord;
        ref.word = m_current;
        CompileCell(ref);
    } else if (found == 1) {
        ExecutePrimitive(m_words[static_cast<std::size_t>(m_current)].primitive);
        if (m_compileState == 0) {
            TilCell end;
            end.tag = kCellWord;
            end.word = 0;
            CompileCell(end);
        }
    } else {
        double number = 0;
        if (rt::TryParseNumber(name, number)) CompileLiteral(TilValue(number));
    }
    m_current = kept;
}

void Til::CompileNumber(const TilValue& value) {
    if (m_compileState != 1 || !TilIsNumber(value)) return;
    CompileLiteral(value);
}

void Til::BeginDefinition(const std::string& name) {
    // The first definition ever makes sure the dictionary is built; InitTil returns at once if it
    // already is.
    if (!m_everDefined) {
        m_everDefined = true;
        m_compileState = 0;
        InitTil();
    }
    m_compileState = 1;
    m_definitionName = name;
    CreateWord(name);
    // The body starts at the compile pointer as it stands after the word's header is created.
    m_definitionStart = m_compilePointer;
}

// Makes the newest word a visible colon word whose code starts at m_definitionStart; the compile
// state is left as it is.
void Til::EndDefinition() {
    if (m_latest == 0) return;
    TilWord& w = m_words[static_cast<std::size_t>(m_latest)];
    w.hidden = false;
    w.immediate = false;
    w.primitive = kPrimColon;
    w.parameter = m_definitionStart;
}

void Til::DiscardDefinition() {
    // EndDefinition unhides the word first, because ForgetWord finds words through LookupWord,
    // which skips hidden ones.
    EndDefinition();
    ForgetWord(m_definitionName);
    m_compileState = 0;
    if (m_definitionStart < m_compilePointer) {
        for (std::int32_t c = m_definitionStart; c < m_compilePointer; ++c)
            m_cells[static_cast<std::size_t>(c)] = TilCell{};
        m_compilePointer = m_definitionStart;
    }
}

void Til::InterpretWord(std::string_view name) {
    EnsureInitialised();
    // Each interpreted word starts with an empty stack. An unknown name that parses as a number is
    // pushed as a scalar; any other unknown name does nothing.
    ResetTil();
    const std::int32_t kept = m_current;
    const int found = LookupWord(name);
    if (found == 0) {
        double number = 0;
        if (rt::TryParseNumber(name, number)) PushItem(TilValue(number), kItemScalar);
    } else {
        ExecutePrimitive(m_words[static_cast<std::size_t>(m_current)].primitive);
    }
    if (m_abort) ResetTil();
    m_current = kept;
}

void Til::PushItem(const TilValue& value, std::int16_t kind) {
    EnsureInitialised();
    // The stack grows once m_top reaches size minus 2, always keeping one spare slot.
    if (m_top >= static_cast<std::int32_t>(m_stack.size()) - 2)
        m_stack.resize(m_stack.size() + static_cast<std::size_t>(kStackGrowth));
    ++m_top;
    m_stack[static_cast<std::size_t>(m_top)] = TilStackItem{value, kind};
}

TilStackItem Til::PopItem(bool& popped) {
    // On underflow the host shows the error and the TIL is aborted; `popped` is false and an empty
    // item is returned.
    if (m_top < 0) {
        m_host.ShowError("Parameter stack underflow");
        AbortTil();
        popped = false;
        return {};
    }
    popped = true;
    TilStackItem item = m_stack[static_cast<std::size_t>(m_top)];
    // The vacated slot is cleared.
    m_stack[static_cast<std::size_t>(m_top)] = TilStackItem{};
    --m_top;
    return item;
}

void Til::RunWord(std::int32_t index) {
    // Only a visible-range colon word that has a parameter can be run by index; anything else is
    // an error.
    if (index <= 0 || index > m_latest || m_words[static_cast<std::size_t>(index)].primitive != kPrimColon ||
        !m_words[static_cast<std::size_t>(index)].parameter) {
        TilError("Attempt to execute unknown instruction");
        return;
    }
    m_current = index;
    RunColonWord();
}

void Til::ExecutePrimitive(std::int16_t primitive) {
    switch (primitive) {
    case kPrimColon:
        RunColonWord();
        return;
    case kPrimLit:
        DoLit();
        return;
    case kPrimVar:
        return;
    case kPrimSemicolon:
        m_compileState = 0;
        return;
    default:
        break;
    }
    // Any number outside the core four is passed to the primitive set only if it lies between
    // kFirstWavePrimitive and kLastPrimitive; otherwise it is an error.
    if (m_primitives && primitive >= kFirstWavePrimitive && primitive <= kLastPrimitive) {
        m_primitives->Execute(*this, primitive);
        return;
    }
    TilError("Attempt to execute unknown instruction");
}

void Til::RunColonWord() {
    if (m_current <= 0 || m_current > m_latest) return;
    const std::optional<std::int32_t> start = m_words[static_cast<std::size_t>(m_current)].parameter;
    if (!start) return; // ":" run by name: nothing to run
    // Nested colon words share one C++ stack; past kMaxNesting levels, the run is stopped with an
    // error.
    if (m_depth >= kMaxNesting) {
        TilError("Attempt to execute unknown instruction");
        return;
    }
    ++m_depth;
    // The caller's instruction pointer is saved and restored, so a nested word returns to the cell
    // after its reference.
    const std::int32_t keptIp = m_ip;
    m_ip = *start;
    m_current = 0;
    for (;;) {
        // The loop also stops past the compiled cells, on a word-0 cell, on an out-of-range index,
        // and once aborted. A literal cell reached here counts as an end, because its tag is not
        // kCellWord.
        if (m_ip < 0 || m_ip >= m_compilePointer) break; // no end cell: stop at the free cells
        const TilCell& cell = m_cells[static_cast<std::size_t>(m_ip)];
        const std::int32_t w = cell.tag == kCellWord ? cell.word : 0;
        // m_ip is advanced before the primitive runs, so DoLit finds its literal at m_ip.
        ++m_ip;
        if (w == 0) break;
        if (w < 0 || w > m_latest) {
            TilError("Attempt to execute unknown instruction");
            break;
        }
        m_current = w;
        ExecutePrimitive(m_words[static_cast<std::size_t>(w)].primitive);
        if (m_abort) break;
    }
    m_ip = keptIp;
    --m_depth;
}

void Til::DoLit() {
    if (m_ip < 0 || m_ip >= m_compilePointer) {
        TilError("Attempt to execute unknown instruction");
        return;
    }
    const TilCell& cell = m_cells[static_cast<std::size_t>(m_ip)];
    // The item's kind is the cell's tag.
    PushItem(cell.literal, cell.tag);
    ++m_ip;
}

// The host beeps and shows the text, then the TIL is aborted; RunColonWord and InterpretWord check
// m_abort afterwards.
void Til::TilError(const std::string& text) {
    m_host.Beep();
    m_host.ShowError(text);
    AbortTil();
}

} // namespace zembra::lang
