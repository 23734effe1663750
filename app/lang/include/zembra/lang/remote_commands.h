// The remote command language of the link topic "Control": the DDEParser
// window (caption "DDE Command Controller") with its items Results, Formats
// and TopicItemList, the scanner, the parameter stack and the actions of the
// command grammar, whose handlers act through the main window's controls and
// its SubDispatcher mailbox. Two parser controls do the parsing: grmScope
// (the command grammar) and grmNumber (the number grammar).
//
// A command runs statement by statement as it parses; the first refusal (a
// character no token starts with, a syntax error, a value a handler does not
// know, a control that is disabled) stops it at that scan position. Earlier
// statements have taken effect. Nothing here opens a window.
//
// Ownership: the parser owns its form, its labels and its parser controls;
// the controls and ports it is given must outlive it. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "zembra/forms/controls.h"
#include "zembra/forms/form.h"
#include "zembra/platform/link.h"

namespace zembra::platform {
class BasicSite;
} // namespace zembra::platform

namespace zembra::lang {

struct RemoteGrammars;

// The parameter stack of the command actions: index 0 is never written, so
// a command starts with one empty value beneath its pushes. A pop of an
// empty stack gives 0 and counts an underflow.
class DDEParameterStack {
public:
    void Start() {
        m_values.assign(1, 0.0);
        m_underflows = 0;
    }
    void Push(double value) { m_values.push_back(value); }
    double Pop();
    // Values pushed and not popped in this command.
    std::size_t Depth() const { return m_values.empty() ? 0 : m_values.size() - 1; }
    int Underflows() const { return m_underflows; }

private:
    std::vector<double> m_values{0.0};
    int m_underflows = 0;
};

// The main window's controls the commands use (none owned; a null pointer
// makes the commands that need it refuse with a reason). Channel rows: 0 is
// channel A, 1 channel B.
struct RemoteControls {
    forms::ControlArray<forms::Ribbon>* chanEnable = nullptr;    // pbtChanEnable(0..1)
    forms::ControlArray<forms::Ribbon>* chanCouple = nullptr;    // ChanCouple(3 row + 0 AC, 1 DC, 2 ground)
    forms::ControlArray<forms::ComboBox>* chanVdiv = nullptr;    // ChanVdivCombo(0..1)
    forms::ControlArray<forms::TextBox>* chanOffset = nullptr;   // ChanOffsetDsp(0..1)
    forms::ComboBox* timeDiv = nullptr;                          // TimeDivCombo
    forms::ComboBox* trigChan = nullptr;                         // TrigChanCombo: 0 A, 1 B, 2 Ext
    forms::ControlArray<forms::TextBox>* trigLevel = nullptr;    // TrigHiDsp(0)
    forms::ControlArray<forms::Ribbon>* trigOpt = nullptr;       // TrigOpt(0 normal, 1 auto)
    forms::Ribbon* trigPolarity = nullptr;                       // TrigPolarityBut (pressed: positive)
    forms::MenuItem* gridMenu = nullptr;                         // Display > Grid
    forms::HiddenLabel* subDispatcher = nullptr;                 // commands "1".."4"
    forms::CommandButton* runStop = nullptr;                     // shows "Stop" while a run is in progress
};

// What the commands need beyond the controls (each may be empty: then the
// command that needs it is refused with a reason).
struct RemotePorts {
    // Seconds per division of a TimeDivCombo entry; volts per division of a
    // ChanVdivCombo entry (0 when unknown).
    std::function<double(int index)> timeDivSeconds;
    std::function<double(int index)> voltsDivVolts;
    // The stored offset of channel 1 or 2 in volts, as the panel shows it.
    std::function<double(int channel)> channelOffsetVolts;
    // The stored volts/division index (ChannelSettings.VdivIndex) of
    // channel 1 or 2; negative for a user gain code.
    std::function<int(int channel)> storedVdivIndex;
    // The stored trigger type (4 rising edge, 5 falling edge, others none).
    std::function<int()> triggerType;
    // Stores a trigger channel (0 channel 1, 1 channel 2, 2 external) into
    // the settings (Trigger.Channel) without pushing them.
    std::function<void(int channel)> storeTriggerChannel;
    // Submits the text of the first trigger level box (volts); false when
    // the level is refused, with *shown the text the box shows again. An
    // accepted level may have been clamped to the instrument's range.
    std::function<bool(const std::string& text, std::string* shown)> enterTriggerLevel;
    // The first (upper) trigger level in force, in volts.
    std::function<double()> triggerLevel;
    // The grid: shown or not, and show it (menu check, setting and chart).
    std::function<void(bool on)> setGrid;
    // The scope-hardware control's Save_file, Save_format, Save_mode.
    std::function<std::string()> saveFile;
    std::function<void(const std::string& path)> setSaveFile;
    std::function<int()> saveFormat;
    std::function<void(int format)> setSaveFormat;
    std::function<int()> saveMode;
    std::function<void(int mode)> setSaveMode;
    // True when there are acquired signals to save.
    std::function<bool()> hasData;
    // Writes the signals to Save_file by Save_mode with no dialog and no
    // notes; empty when written, else the reason.
    std::function<std::string()> writeData;
    // Show or hide the main window (a hidden window keeps the program up).
    std::function<void()> showPanel;
    std::function<void()> hidePanel;
};

class DDEParser {
public:
    static constexpr std::size_t kMaxCommandBytes = 8192;

    DDEParser(RemoteControls controls, RemotePorts ports);
    ~DDEParser();
    DDEParser(const DDEParser&) = delete;
    DDEParser& operator=(const DDEParser&) = delete;

    forms::Form& Window() { return m_form; }
    // The topic's items (hidden labels on the window).
    forms::HiddenLabel Results{"Results"};
    forms::HiddenLabel Formats{"Formats"};
    forms::HiddenLabel TopicItemList{"TopicItemList"};

    // Loads the window, makes the two parser controls and gives them their
    // images; false with Failure() when a control could not be made (the
    // window is loaded all the same and refuses every command).
    bool Load();
    void Unload();
    bool Loaded() const { return m_form.Loaded(); }
    const std::string& Failure() const { return m_failure; }

    // Runs one command (any bytes; UTF-8 in names is kept byte for byte).
    // Accepted: the text is what the command's last query wrote into
    // Results (empty when it had no query). Refused: the 1-based scan
    // position and the reason.
    platform::LinkExecuteResult Execute(const std::string& text);

    // Values the last command left on the parameter stack (0 after every
    // accepted command: each handler pops what its statement pushed).
    std::size_t LastStackDepth() const { return m_lastDepth; }

private:
    RemoteControls m_controls;
    RemotePorts m_ports;
    forms::Form m_form{"DDEParser"};
    std::unique_ptr<platform::BasicSite> m_site;
    std::unique_ptr<RemoteGrammars> m_grammars; // grmScope and grmNumber, while loaded
    std::string m_failure;
    bool m_running = false;
    std::size_t m_lastDepth = 0;
};

// The grammar images carried by the parser (built from grammars/).
std::span<const std::uint8_t> CommandGrammarImage();
std::span<const std::uint8_t> RemoteNumberGrammarImage();

} // namespace zembra::lang
