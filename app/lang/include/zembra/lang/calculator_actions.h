// The semantic actions of the calculator's grammar (CalculatorGrammar,
// actions 1..29): while a keyed line is parsed they compile it into the TIL
// word "Goal" (or into a user function "Fn0".."Fn9"), carrying operators and
// object kinds on a small operator stack, and check the numbers given for
// channels, memories, functions and displays. The mode tells which kind of
// command is being parsed. Window thread only, inside the parser's events.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "zembra/lang/calculator_ports.h"
#include "zembra/lang/til.h"

namespace zembra::core {
class WaveformStore;
}

namespace zembra::lang {

class TilPrimitives;

// One entry of the keypad's attribute table: a number's value, or a
// measurement key's code.
struct CalculatorAttribute {
    std::int16_t tag = 0; // 0 integer (or key code), 1 real
    TilValue value;
};

// What the actions ask of the keypad: the value of the k-th symbol before
// them (the parser's attribute slot, then the keypad's table; false when
// none), and the key page to show (as CalculatorPorts::ShowKeyPage).
class CalculatorAttributeSource {
public:
    virtual ~CalculatorAttributeSource() = default;
    virtual bool SymbolAttribute(int k, CalculatorAttribute& out) = 0;
    virtual void ShowKeyPage(std::int16_t a, std::int16_t b) = 0;
};

// Modes.
constexpr std::int16_t kModeCalculation = 0;
constexpr std::int16_t kModeSelection = 1;
constexpr std::int16_t kModeClearing = 2;
constexpr std::int16_t kModeDefinition = 3;
constexpr std::int16_t kModeDefineMemory = 4;
constexpr std::int16_t kModeDefineFunction = 5;
constexpr std::int16_t kModeDefineDisplay = 6;

constexpr int kOperatorStackSize = 25;

class CalculatorActions {
public:
    // None is owned; all must outlive this object.
    CalculatorActions(core::WaveformStore& waveforms, CalculatorPorts& ports, Til& til, TilPrimitives& primitives);

    void BindCalculatorActions(CalculatorAttributeSource* source);
    // Operator stack emptied, mode calculation.
    void ResetCalculatorActions();
    bool IsCalculationMode() const { return m_mode < kModeDefinition; }
    std::int16_t Mode() const { return m_mode; }
    void SetMode(std::int16_t mode) { m_mode = mode; }
    // Runs action n of the calculator grammar when a parse is under way.
    // True when it ran one; false when no parse is under way or n is no
    // action of the grammar (nothing is done then).
    bool CalculatorAction(int n, bool parsing);

    // The calculator error flag: set by an action that found an error; the
    // completed line is then not run.
    void SetCalculatorError() { m_error = true; }
    void ClearCalculatorError() { m_error = false; }
    bool CalculatorError() const { return m_error; }

    // Channel n or memory n holds data, function n is defined.
    enum class Object { Channel, Memory, Function };
    bool ObjectHasValue(Object kind, const TilValue& n) const;

    void PushOperator(std::int16_t v);
    bool PopOperator(std::int16_t& v);

private:
    bool Number(CalculatorAttribute& out);
    void Compile(const TilValue& number) { m_til.CompileNumber(number); }
    void Compile(const char* word) { m_til.CompileWord(word); }
    void Refuse(const std::string& text);
    void CompileChannel(const TilValue& n);
    void CompileMemory(const TilValue& n);
    void CompileDisplay(const TilValue& d);
    void CompileDisplayText(const TilValue& d);
    void CompileFunction(const TilValue& n);
    void FinishDefinition();

    core::WaveformStore& m_waveforms;
    CalculatorPorts& m_ports;
    Til& m_til;
    TilPrimitives& m_primitives;
    CalculatorAttributeSource* m_source = nullptr;
    std::array<std::int16_t, kOperatorStackSize> m_stack{};
    int m_top = -1;
    std::int16_t m_mode = kModeCalculation;
    bool m_error = false;
};

} // namespace zembra::lang
