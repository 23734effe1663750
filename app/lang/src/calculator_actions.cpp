// The calculator grammar's actions: the operator stack, the modes and the
// compile steps of channels, memories, displays and functions.
#include "zembra/lang/calculator_actions.h"

#include "zembra/core/waveform_store.h"
#include "zembra/grammars/calculator_grammar_actions.h"
#include "zembra/lang/calculator_keypad.h"
#include "zembra/lang/til_primitives.h"

namespace zembra::lang {

namespace zc = core;

namespace {

// Operator and object codes of the operator stack.
constexpr std::int16_t kOpAdd = 1;
constexpr std::int16_t kOpSubtract = 2;
constexpr std::int16_t kOpMultiply = 3;
constexpr std::int16_t kOpDivide = 4;
constexpr std::int16_t kOpXY = 5;
// Codes 6..10 name the object a selection, clearing or definition is about; the Clr and Sel tables
// below are indexed by v - kObjMemory, so this order must match theirs. Measurement quantities
// share the same stack with these codes.
constexpr std::int16_t kObjMemory = 6;
constexpr std::int16_t kObjDisplay = 7;
constexpr std::int16_t kObjFunction = 8;
constexpr std::int16_t kObjChannel = 9;
constexpr std::int16_t kObjDisplayText = 10;

// The quantity a measurement key's code stands for; a code of no key gives
// its distance from the first one.
std::int16_t QuantityOfKey(std::int16_t code) {
    // A code inside the key range maps to that key's quantity code. For example, kFirstMeasKeyCode
    // + 2 gives MeasureKeyQuantity(2).code. Any other code is returned as its offset from
    // kFirstMeasKeyCode.
    const int i = code - kFirstMeasKeyCode;
    if (i >= 0 && i < kMeasureKeyCount) return MeasureKeyQuantity(i).code;
    return static_cast<std::int16_t>(i);
}

// The number as a 16-bit integer; a number that does not fit counts as out
// of every range.
bool Int16Of(const TilValue& v, std::int16_t& out) {
    // TilToInt16 also accepts a float with an integral value, so 3.0 gives 3, while 3.5 or 40000
    // gives false.
    const auto n = TilToInt16(v);
    if (!n) return false;
    out = *n;
    return true;
}

// A value that is not an integer, or does not fit 16 bits, fails every range. For example,
// InRange(40000, 1, 4) is false without any comparison being made.
bool InRange(const TilValue& v, int low, int high) {
    std::int16_t n = 0;
    return Int16Of(v, n) && n >= low && n <= high;
}

} // namespace

CalculatorActions::CalculatorActions(core::WaveformStore& waveforms, CalculatorPorts& ports, Til& til,
                                     TilPrimitives& primitives)
    : m_waveforms(waveforms), m_ports(ports), m_til(til), m_primitives(primitives) {}

void CalculatorActions::BindCalculatorActions(CalculatorAttributeSource* source) {
    // Binding a new attribute source also empties the operator stack and returns to calculation
    // mode.
    m_source = source;
    ResetCalculatorActions();
}

void CalculatorActions::ResetCalculatorActions() {
    // -1 means empty; PushOperator pre-increments this index.
    m_top = -1;
    m_mode = kModeCalculation;
}

void CalculatorActions::PushOperator(std::int16_t v) {
    // When kOperatorStackSize entries are already held, the push is dropped without a report.
    if (m_top + 1 >= kOperatorStackSize) return;
    m_stack[static_cast<std::size_t>(++m_top)] = v;
}

bool CalculatorActions::PopOperator(std::int16_t& v) {
    if (m_top < 0) {
        // The message is shown only while m_error is clear, so a line that has already failed does
        // not add an underflow message on top.
        if (!m_error) m_ports.ShowError("Operator stack underflow");
        return false;
    }
    v = m_stack[static_cast<std::size_t>(m_top--)];
    return true;
}

// Callers check the number's range beforehand for channels; memories are also bounded by
// kMemoryCount here. A non-integer value has no value.
bool CalculatorActions::ObjectHasValue(Object kind, const TilValue& n) const {
    std::int16_t i = 0;
    if (!Int16Of(n, i)) return false;
    switch (kind) {
    case Object::Channel:
        return !m_waveforms.IsWaveformEmpty(zc::ChannelSlot(i));
    case Object::Memory:
        return i >= 0 && i < zc::kMemoryCount && !m_waveforms.IsWaveformEmpty(zc::MemorySlot(i));
    case Object::Function:
        return m_primitives.IsFunctionDefined(i);
    }
    return false;
}

// Reads the number attribute (index 1) of the current symbol. It is false when no source is bound.
bool CalculatorActions::Number(CalculatorAttribute& out) { return m_source && m_source->SymbolAttribute(1, out); }

void CalculatorActions::Refuse(const std::string& text) {
    // An empty text marks the line as failed without showing a message.
    if (!text.empty()) m_ports.ShowError(text);
    SetCalculatorError();
}

void CalculatorActions::CompileChannel(const TilValue& n) {
    const bool inRange = InRange(n, 1, 4);
    // Only calculation and memory definitions read the channel's data, so only they require it to
    // be filled. Selection, clearing and definitions may name an empty channel.
    const bool needsValue = m_mode == kModeCalculation || m_mode == kModeDefineMemory;
    if (!inRange || (needsValue && !ObjectHasValue(Object::Channel, n))) {
        const std::string name = "Chn" + TilNumberText(n);
        Refuse(inRange ? name + " has no value" : name + ": must be between 1 and4");
        return;
    }
    // In selection and clearing, the number is compiled and kObjChannel is pushed so that
    // SelectEnd or ClearObject compiles SelChn or ClrChn. In the other modes, for example, Chn2
    // compiles the cells 2 and Chn.
    switch (m_mode) {
    case kModeSelection:
    case kModeClearing:
        Compile(n);
        PushOperator(kObjChannel);
        break;
    case kModeDefinition:
        break;
    default:
        Compile(n);
        Compile("Chn");
        break;
    }
}

void CalculatorActions::CompileMemory(const TilValue& n) {
    const bool inRange = InRange(n, 0, 9);
    // Plain definition mode is left out because the memory being defined may still be empty.
    const bool needsValue = m_mode == kModeCalculation || m_mode == kModeSelection || m_mode == kModeClearing ||
                            m_mode == kModeDefineMemory;
    if (!inRange || (needsValue && !ObjectHasValue(Object::Memory, n))) {
        const std::string name = "Mem" + TilNumberText(n);
        Refuse(inRange ? name + " is empty" : name + ": must be between 0 and9");
        return;
    }
    std::int16_t m = 0;
    // This cannot fail here, because InRange already proved the value fits.
    Int16Of(n, m);
    switch (m_mode) {
    case kModeSelection:
    case kModeClearing:
        Compile(n);
        PushOperator(kObjMemory);
        break;
    case kModeDefinition:
        // Pushes the index first and then kObjMemory, because FinishDefinition pops the object
        // code and then the index. For example, defining Mem3 leaves [3, 6] on the stack.
        m_mode = kModeDefineMemory;
        Compile(n);
        PushOperator(m);
        PushOperator(kObjMemory);
        break;
    default:
        Compile(n);
        Compile("Mem");
        break;
    }
}

void CalculatorActions::CompileDisplay(const TilValue& d) {
    if (!InRange(d, 1, 4)) {
        Refuse("Dsp" + TilNumberText(d) + ": must be between 1 and4");
        return;
    }
    switch (m_mode) {
    case kModeCalculation:
        Compile(d);
        Compile("Dsp");
        break;
    case kModeSelection:
    case kModeClearing:
        Compile(d);
        PushOperator(kObjDisplay);
        break;
    // A display definition pushes only kObjDisplay, with no number, so FinishDefinition just
    // compiles DefDsp.
    case kModeDefinition:
        m_mode = kModeDefineDisplay;
        Compile(d);
        PushOperator(kObjDisplay);
        break;
    case kModeDefineDisplay:
        Compile(d);
        Compile("DspDescr");
        break;
    default: // a display screen has no place in a memory or function definition
        // Display screens are refused, without a message, while defining a memory or a function.
        Refuse({});
        break;
    }
}

void CalculatorActions::CompileDisplayText(const TilValue& d) {
    // Out of range, this is refused without a message.
    if (!InRange(d, 1, 4)) {
        Refuse({});
        return;
    }
    std::int16_t e = kObjDisplayText;
    // In definition mode, this starts a display definition like CompileDisplay. Otherwise
    // kObjDisplayText lets ClearObject compile ClrDspText; SelectEnd's table stops at kObjChannel,
    // so selecting it compiles nothing.
    if (m_mode == kModeDefinition) {
        m_mode = kModeDefineDisplay;
        e = kObjDisplay;
    }
    Compile(d);
    PushOperator(e);
}

void CalculatorActions::CompileFunction(const TilValue& n) {
    const bool inRange = InRange(n, 0, 9);
    // Definitions may name an undefined function, because that is how one is created.
    const bool needsValue = m_mode != kModeDefinition && m_mode != kModeDefineDisplay;
    if (!inRange || (needsValue && !ObjectHasValue(Object::Function, n))) {
        const std::string name = "Fn" + TilNumberText(n);
        Refuse(inRange ? name + " is not defined" : name + ": must be between 0 and9");
        return;
    }
    std::int16_t f = 0;
    Int16Of(n, f);
    const std::string word = "Fn" + std::to_string(f);
    switch (m_mode) {
    case kModeSelection:
    case kModeClearing:
        Compile(n);
        PushOperator(kObjFunction);
        break;
    case kModeDefinition:
        // The line so far ("Def") becomes the function's word instead.
        m_mode = kModeDefineFunction;
        m_til.CompileWord(";");
        m_til.EndDefinition();
        // ForgetWord drops Goal and every later word and returns their cells, so the FnN body is
        // compiled from the cell where Goal began.
        m_til.ForgetWord("Goal");
        m_til.BeginDefinition(word);
        // Same order as for memories: the function number is beneath kObjFunction for
        // FinishDefinition.
        PushOperator(f);
        PushOperator(kObjFunction);
        break;
    case kModeCalculation:
    case kModeDefineMemory:
    case kModeDefineFunction: {
        // LookupWord returns 0 when FnN is not in the dictionary; otherwise it sets CurrentWord to
        // its index.
        if (m_til.LookupWord(word) == 0) {
            Refuse({});
            break;
        }
        const std::int32_t index = m_til.CurrentWord();
        // The word index is compiled as a 16-bit literal when it fits and as 32-bit otherwise. The
        // Fn primitive then runs that colon word.
        if (index <= 32767)
            Compile(TilValue(static_cast<std::int16_t>(index)));
        else
            Compile(TilValue(index));
        Compile("Fn");
        break;
    }
    default:
        break;
    }
}

void CalculatorActions::FinishDefinition() {
    std::int16_t k = 0;
    // On an underflow the error has already been shown, and nothing is compiled.
    if (!PopOperator(k)) return;
    switch (k) {
    case kObjMemory: {
        std::int16_t m = 0;
        if (!PopOperator(m)) return;
        // The memory's description text is taken from the entry label before DefMem is compiled.
        m_primitives.SetMemoryDefinitionText(m);
        Compile("DefMem");
        m_mode = kModeCalculation;
        break;
    }
    case kObjDisplay:
        Compile("DefDsp");
        m_mode = kModeCalculation;
        break;
    case kObjFunction: {
        std::int16_t n = 0;
        if (!PopOperator(n)) return;
        // The function's text is recorded, and its FnN word is closed with ";".
        m_primitives.SetFunctionText(n);
        m_til.CompileWord(";");
        m_til.EndDefinition();
        break; // the mode stays 5: the goal of the line runs nothing
    }
    default:
        break;
    }
}

bool CalculatorActions::CalculatorAction(int n, bool parsing) {
    // Actions run only while parsing. Each handled action returns true even when its step was
    // refused; refusals surface through ShowError and the error flag.
    if (!parsing) return false;
    using Action = grammars::CalculatorAction;
    CalculatorAttribute a;
    std::int16_t v = 0;
    switch (static_cast<Action>(n)) {
    case Action::AddOp:
        PushOperator(kOpAdd);
        return true;
    case Action::SubtractOp:
        PushOperator(kOpSubtract);
        return true;
    case Action::MultiplyOp:
        PushOperator(kOpMultiply);
        return true;
    case Action::DivideOp:
        PushOperator(kOpDivide);
        return true;
    case Action::XYOp:
        PushOperator(kOpXY);
        return true;
    case Action::MeasureBegin:
        if (m_source) m_source->ShowKeyPage(-1, 0);
        return true;
    case Action::MeasureKey:
        if (m_source) m_source->ShowKeyPage(0, 0);
        if (Number(a)) {
            std::int16_t code = 0;
            // The quantity stays on the operator stack until the Measurement action compiles it.
            if (Int16Of(a.value, code)) PushOperator(QuantityOfKey(code));
        }
        return true;
    case Action::Integer:
    case Action::Real:
        // Attributes whose tag is neither 0 nor 1 compile nothing.
        if (Number(a) && (a.tag == 0 || a.tag == 1)) Compile(a.value);
        return true;
    case Action::DisplayText:
        if (Number(a)) CompileDisplayText(a.value);
        return true;
    case Action::Channel:
        if (Number(a)) CompileChannel(a.value);
        return true;
    case Action::Memory:
        if (Number(a)) CompileMemory(a.value);
        return true;
    case Action::DisplayScreen:
        if (Number(a)) CompileDisplay(a.value);
        return true;
    case Action::Function:
        if (Number(a)) CompileFunction(a.value);
        return true;
    case Action::SimpleMeasurement:
    case Action::Measurement:
        if (!PopOperator(v)) return true;
        Compile(TilValue(v));
        // Within a display definition, only the quantity literal is compiled, without Meas.
        if (m_mode != kModeDefineDisplay) Compile("Meas");
        return true;
    case Action::ClearObject: {
        if (!PopOperator(v)) return true;
        static constexpr const char* kClear[] = {"ClrMem", "ClrDspScn", "ClrFn", "ClrChn", "ClrDspText"};
        // The code is mapped by its offset from kObjMemory. For example, kObjChannel (9) gives
        // index 3, "ClrChn". Operator or quantity codes compile nothing.
        if (v >= kObjMemory && v <= kObjDisplayText) Compile(kClear[v - kObjMemory]);
        return true;
    }
    case Action::ClearNoObject:
        return true;
    case Action::AddTerm:
    case Action::MultiplyFactor: {
        if (!PopOperator(v)) return true;
        static constexpr const char* kOps[] = {"+", "-", "*", "/", "XY"};
        // Operators are pushed before the right operand is compiled and popped after it, so the
        // code comes out postfix: Chn1 + Mem2 compiles 1 Chn 2 Mem +.
        if (v >= kOpAdd && v <= kOpXY) Compile(kOps[v - kOpAdd]);
        return true;
    }
    case Action::NegateBegin:
        // kOpSubtract serves as the marker of a pending negation and is consumed by Negate.
        PushOperator(kOpSubtract);
        return true;
    case Action::Negate:
        // negate is compiled only when the popped code is that marker.
        if (PopOperator(v) && v == kOpSubtract) Compile("negate");
        return true;
    case Action::SelectBegin:
        m_mode = kModeSelection;
        return true;
    case Action::SelectEnd: {
        if (!PopOperator(v)) return true;
        static constexpr const char* kSelect[] = {"SelMem", "SelDspScn", "SelFn", "SelChn"};
        // Only codes 6..9 are selectable; display text (10) compiles nothing.
        if (v >= kObjMemory && v <= kObjChannel) Compile(kSelect[v - kObjMemory]);
        return true;
    }
    case Action::DefineBegin:
        m_mode = kModeDefinition;
        return true;
    case Action::DefineEnd:
        FinishDefinition();
        return true;
    case Action::ClearBegin:
        m_mode = kModeClearing;
        return true;
    case Action::CalculationBegin:
        m_mode = kModeCalculation;
        return true;
    case Action::CalculationEnd:
        // Display shows the result the line left on the parameter stack.
        Compile("Display");
        return true;
    }
    return false; // no action of the calculator grammar
}

} // namespace zembra::lang
