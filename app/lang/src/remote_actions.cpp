// The command grammar's actions: the parameters they push and the handlers
// that pop them and act on the main window's controls or answer a query.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "remote_run.h"
#include "zembra/grammars/command_grammar_actions.h"
#include "zembra/platform/ascii.h"
#include "zembra/platform/runtime.h"

namespace zembra::lang {
namespace {

// Equal within 1e-4 of the larger; never for a value that is not finite.
bool Near(double a, double b) {
    if (!std::isfinite(a) || !std::isfinite(b)) return false;
    return std::fabs(a - b) <= 1e-4 * std::max(std::fabs(a), std::fabs(b));
}

// The most divisions an offset given in divisions may move a trace.
constexpr double kMaxOffsetDivisions = 4;
// The reach of a channel's offset box: its scroll bar's positions, in tenths
// of a division either way.
constexpr float kOffsetBoxTenths = 80;

// A number as the answers write it: single precision, point decimal.
std::string Number(double v) { return platform::runtime::CStrSingle(static_cast<float>(v)); }

constexpr const char* kNoControl = "the panel control is not available";

// A channel code of the grammar (A 1, B 0) as a panel row (A 0, B 1); -1
// for anything else.
int RowOf(double code) {
    if (code == 1) return 0;
    if (code == 0) return 1;
    return -1;
}

} // namespace

bool RemoteCommandRun::Action(int action) {
    using A = grammars::CommandAction;
    // The handlers pop what the grammar pushed even when the command is
    // being refused, so the stack balances; they act only while it is not.
    const bool act = !Refusing();
    switch (static_cast<A>(action)) {
    // The parameters.
    case A::RunOff:
    case A::ModeA:
    case A::ChannelB:
    case A::AttitudeNormal:
    case A::CouplingAC:
    case A::UnitBase:
    case A::TriggerNormal:
    case A::SlopeNegative:
    case A::OffOrNew:
    case A::FormatAscii:
    case A::ShowNoNumber:
        m_stack.Push(0);
        return true;
    case A::RunOn:
    case A::ModeB:
    case A::ChannelA:
    case A::AttitudeInverted:
    case A::CouplingDC:
    case A::TriggerAuto:
    case A::SlopePositive:
    case A::SaveOverwrite:
    case A::FormatBinary:
        m_stack.Push(1);
        return true;
    case A::ModeAB:
    case A::CouplingGround:
    case A::SourceExternal:
    case A::TriggerSingle:
    case A::SaveAppend:
        m_stack.Push(2);
        return true;
    case A::SourceInternal:
        m_stack.Push(3);
        return true;
    case A::On:
        m_stack.Push(-1);
        return true;
    case A::UnitMilli:
    case A::UnitMillivolts:
        m_stack.Push(-3);
        return true;
    case A::UnitMicro:
        m_stack.Push(-6);
        return true;
    case A::UnitNano:
        m_stack.Push(-9);
        return true;
    case A::UnitDivisions:
        m_stack.Push(99);
        return true;
    case A::TimeNumber:
    case A::VoltsNumber:
    case A::OffsetInteger:
    case A::OffsetReal:
    case A::LevelInteger:
    case A::LevelReal:
    case A::ShowNumber:
        m_stack.Push(SlotValue());
        return true;
    case A::RestOfText:
        m_scanner.TakeRestOfText();
        return true;
    case A::CommandEnd:
        return true;
    case A::ChannelEnd:
        m_stack.Pop();
        return true;

    // The settings.
    case A::SetRunState: {
        const double v = m_stack.Pop();
        if (act) SetRunState(v);
        return true;
    }
    case A::SetChannelMode: {
        const double v = m_stack.Pop();
        if (act) SetChannels(v);
        return true;
    }
    case A::SetTimeBase: {
        const double a = m_stack.Pop(), b = m_stack.Pop();
        if (Acting({a, b})) SetTimeDiv(a, b);
        return true;
    }
    case A::SetGrid: {
        const double v = m_stack.Pop();
        if (act) SetGrid(v);
        return true;
    }
    case A::SetCoupling: {
        const double a = m_stack.Pop();
        m_stack.Pop(); // the attitude
        const double c = m_stack.Pop();
        m_stack.Push(c);
        if (act) SetCoupling(a, c);
        return true;
    }
    case A::SetVoltsDiv: {
        const double a = m_stack.Pop(), b = m_stack.Pop(), c = m_stack.Pop();
        m_stack.Push(c);
        if (Acting({a, b, c})) SetVoltsDiv(a, b, c);
        return true;
    }
    case A::SetOffset: {
        const double a = m_stack.Pop(), b = m_stack.Pop(), c = m_stack.Pop();
        m_stack.Push(c);
        if (Acting({a, b, c})) SetOffset(a, b, c);
        return true;
    }
    case A::SetTriggerSource: {
        const double v = m_stack.Pop();
        if (act) SetTriggerSource(v);
        return true;
    }
    case A::SetTriggerLevel: {
        const double a = m_stack.Pop(), b = m_stack.Pop();
        if (Acting({a, b})) SetTriggerLevel(a, b);
        return true;
    }
    case A::SetTriggerMode: {
        const double v = m_stack.Pop();
        if (act) SetTriggerMode(v);
        return true;
    }
    case A::SetTriggerSlope: {
        const double v = m_stack.Pop();
        if (act) SetTriggerSlope(v);
        return true;
    }
    case A::SetSaveFile:
        if (act) SetSaveFile();
        return true;
    case A::SetSaveMode: {
        const double v = m_stack.Pop();
        if (act) SetSaveMode(v);
        return true;
    }
    case A::SetSaveFormat: {
        const double v = m_stack.Pop();
        if (act) SetSaveFormat(v);
        return true;
    }
    case A::SaveData:
        if (act) SaveSignal();
        return true;
    case A::Hide:
        if (act) {
            if (m_ports.hidePanel)
                m_ports.hidePanel();
            else
                Refuse("the main window cannot be hidden");
        }
        return true;
    case A::Show:
        m_stack.Pop();
        if (act) {
            if (m_ports.showPanel)
                m_ports.showPanel();
            else
                Refuse("the main window cannot be shown");
        }
        return true;

    // The queries.
    case A::QueryCoupling: {
        const double c = m_stack.Pop();
        if (act) QueryCoupling(c);
        return true;
    }
    case A::QueryVoltsDiv: {
        const double c = m_stack.Pop();
        if (act) QueryVoltsDiv(c);
        return true;
    }
    case A::QueryOffset: {
        const double c = m_stack.Pop();
        if (act) QueryOffset(c);
        return true;
    }
    case A::QueryChannelMode:
        if (act) QueryChannels();
        return true;
    case A::QueryTimeBase:
        if (act) QueryTimeDiv();
        return true;
    case A::QueryTriggerSource:
        if (act) QueryTriggerSource();
        return true;
    case A::QueryTriggerLevel:
        if (act) QueryTriggerLevel();
        return true;
    case A::QueryTriggerMode:
        if (act) QueryTriggerMode();
        return true;
    case A::QueryTriggerSlope:
        if (act) QueryTriggerSlope();
        return true;
    case A::QueryGrid:
        if (act) Answer(m_controls.gridMenu && m_controls.gridMenu->Checked() ? "1" : "0");
        return true;
    case A::QueryFile:
        if (act) Answer(m_ports.saveFile ? m_ports.saveFile() : "");
        return true;
    case A::QuerySaveMode:
        if (act) Answer(m_ports.saveMode ? std::to_string(m_ports.saveMode()) : "");
        return true;
    case A::QueryFormat:
        if (act) {
            const int f = m_ports.saveFormat ? m_ports.saveFormat() : -1;
            Answer(f == 0 ? "ASCII" : f == 1 ? "Binary" : "Unknown");
        }
        return true;
    case A::Ping:
        if (act) Answer("0");
        return true;
    }
    return false; // no action of the command grammar
}

void RemoteCommandRun::SubCommand(const char* digit, const std::string& tag) {
    forms::HiddenLabel* sub = m_controls.subDispatcher;
    if (!sub) return Refuse(kNoControl);
    if (!tag.empty()) sub->SetTag(tag);
    sub->SetCaption("");
    sub->SetCaption(digit);
}

void RemoteCommandRun::SetRunState(double v) {
    forms::CommandButton* key = m_controls.runStop;
    if (!key) return Refuse(kNoControl);
    // A run is in progress while the key offers to stop it (waiting for a
    // trigger included).
    std::string caption;
    for (char c : key->Caption())
        if (c != '&') caption += c; // the access-key mark
    const bool running = platform::ascii::ToUpper(caption).find("STOP") != std::string::npos;
    if ((v != 0) != running) SubCommand("3");
}

void RemoteCommandRun::SetChannels(double v) {
    auto* enable = m_controls.chanEnable;
    if (!enable || enable->Count() < 2) return Refuse(kNoControl);
    bool a = false, b = false;
    if (v == 0) a = true;
    else if (v == 1) b = true;
    else if (v == 2) a = b = true;
    else return Refuse("unknown channel mode");
    for (int i = 0; i < 2; ++i)
        if (!(*enable)(i).IsEffectivelyEnabled()) return Refuse("the channel switch is disabled");
    (*enable)(0).SetValue(a);
    (*enable)(1).SetValue(b);
}

void RemoteCommandRun::SetCoupling(double a, double c) {
    auto* couple = m_controls.chanCouple;
    const int row = RowOf(c);
    if (!couple) return Refuse(kNoControl);
    if (row < 0 || a < 0 || a > 2) return Refuse("unknown channel or coupling");
    const int index = 3 * row + static_cast<int>(a);
    if (index >= couple->Count()) return Refuse(kNoControl);
    forms::Ribbon& key = (*couple)(index);
    if (!key.IsEffectivelyEnabled()) return Refuse("the coupling is not available");
    key.SetValue(true);
}

void RemoteCommandRun::SetVoltsDiv(double unit, double b, double c) {
    auto* combo = m_controls.chanVdiv;
    const int row = RowOf(c);
    if (!combo || row < 0 || row >= combo->Count()) return Refuse(kNoControl);
    double volts = 0;
    if (unit == -3) volts = b * 1e-3;
    else if (unit == 0 || unit == 99) volts = b;
    else return Refuse("unknown unit");
    forms::ComboBox& list = (*combo)(row);
    if (!list.IsEffectivelyEnabled()) return Refuse("the volts per division are not available");
    for (int i = 0; i < list.ListCount(); ++i) {
        const double entry = m_ports.voltsDivVolts ? m_ports.voltsDivVolts(i) : 0;
        if (entry > 0 && Near(entry, volts)) {
            list.SetListIndex(i);
            return;
        }
    }
    Refuse("no such volts per division");
}

void RemoteCommandRun::SetOffset(double unit, double b, double c) {
    auto* boxes = m_controls.chanOffset;
    const int row = c == 1 ? 0 : c == 0 ? 1 : -1;
    if (!boxes || row < 0 || row >= boxes->Count()) return Refuse(row < 0 ? "unknown channel" : kNoControl);
    if (unit != -3 && unit != 99 && unit != 0) return Refuse("unknown unit");
    if (unit == 99 && std::fabs(b) > kMaxOffsetDivisions) return Refuse("an offset of more than 4 divisions");
    auto* combo = m_controls.chanVdiv;
    const int index = combo && row < combo->Count() ? (*combo)(row).ListIndex() : -1;
    const double perDiv = index >= 0 && m_ports.voltsDivVolts ? m_ports.voltsDivVolts(index) : 0;
    if (!(perDiv > 0)) return Refuse("the volts per division are not known");
    const double volts = unit == 99 ? b * perDiv : unit == -3 ? b * 1e-3 : b;
    // Volts go to the offset box, which takes what its scroll bar reaches:
    // the position it rounds them to (in single precision, half to even, as
    // the box does) must lie within 8 divisions. Beyond, the box would beep
    // and keep the offset it has; the statement is refused instead.
    const float tenths = std::nearbyint(-10.0F * static_cast<float>(volts) / static_cast<float>(perDiv));
    if (!(std::fabs(tenths) <= kOffsetBoxTenths)) return Refuse("an offset of more than 8 divisions");
    forms::TextBox& box = (*boxes)(row);
    if (!box.IsEffectivelyEnabled()) return Refuse("the offset is not available");
    box.SetText(Number(volts));
    SubCommand("1", std::to_string(row));
}

void RemoteCommandRun::SetTimeDiv(double unit, double b) {
    forms::ComboBox* list = m_controls.timeDiv;
    if (!list) return Refuse(kNoControl);
    if (unit != -9 && unit != -6 && unit != -3 && unit != 0) return Refuse("unknown unit");
    const double seconds = b * std::pow(10.0, unit);
    if (!list->IsEffectivelyEnabled()) return Refuse("the time base is not available");
    for (int i = 0; i < list->ListCount(); ++i) {
        const double entry = m_ports.timeDivSeconds ? m_ports.timeDivSeconds(i) : 0;
        if (entry > 0 && Near(entry, seconds)) {
            list->SetListIndex(i);
            return;
        }
    }
    Refuse("no such time per division");
}

void RemoteCommandRun::SetTriggerSource(double v) {
    forms::ComboBox* list = m_controls.trigChan;
    if (!list) return Refuse(kNoControl);
    int index = -1;
    if (v == 0) index = 1;
    else if (v == 1) index = 0;
    else if (v == 2) index = 2;
    else if (v == 3) return Refuse("an internal trigger source cannot be chosen");
    else return Refuse("unknown trigger source");
    if (index >= list->ListCount()) return Refuse("no external trigger on this instrument");
    // Taken whatever the start mode: the panel greys the list in Auto on
    // instruments that trigger only in Normal, yet a script sets the source
    // before it switches to Normal. The list's handler stores and pushes it,
    // and the list shows it once the mode enables it again.
    list->SetListIndex(index);
}

void RemoteCommandRun::SetTriggerLevel(double unit, double b) {
    auto* boxes = m_controls.trigLevel;
    if (!boxes || boxes->Count() < 1) return Refuse(kNoControl);
    const double volts = unit == -3 ? b * 1e-3 : b;
    forms::TextBox& box = (*boxes)(0);
    if (!box.IsEffectivelyEnabled()) return Refuse("the trigger level is not available");
    const std::string text = Number(volts);
    box.SetText(text);
    // The level is submitted as the panel submits a typed one; one it
    // refuses puts the stored level back in the box.
    if (m_ports.enterTriggerLevel) {
        std::string shown;
        if (!m_ports.enterTriggerLevel(text, &shown)) {
            box.SetText(shown);
            return Refuse("trigger level out of range");
        }
        // The level in force may be clamped to the instrument's range: the
        // box (and so the query) shows that one, as after a typed entry.
        if (m_ports.triggerLevel) box.SetText(Number(m_ports.triggerLevel()));
    }
}

void RemoteCommandRun::SetTriggerMode(double v) {
    if (v == 2) return SubCommand("4");
    auto* opt = m_controls.trigOpt;
    if (!opt || opt->Count() < 2) return Refuse(kNoControl);
    if (v != 0 && v != 1) return Refuse("unknown trigger mode");
    forms::Ribbon& key = (*opt)(static_cast<int>(v));
    if (!key.IsEffectivelyEnabled()) return Refuse("the trigger mode is not available");
    key.SetValue(true);
}

void RemoteCommandRun::SetTriggerSlope(double v) {
    forms::Ribbon* key = m_controls.trigPolarity;
    if (!key) return Refuse(kNoControl);
    // Taken in Auto too, where the panel greys the ribbon (as the source).
    key->SetValue(v == 0);
}

void RemoteCommandRun::SetGrid(double v) {
    if (!m_ports.setGrid) return Refuse(kNoControl);
    m_ports.setGrid(v != 0);
}

void RemoteCommandRun::SetSaveFile() {
    const std::string path = SlotText();
    if (!m_ports.setSaveFile) return Refuse(kNoControl);
    if (path.empty() || path[0] != '/') return Refuse("the data file must be named by an absolute path");
    if (path.find('\0') != std::string::npos) return Refuse("the data file name holds a NUL byte");
    m_ports.setSaveFile(path);
}

void RemoteCommandRun::SetSaveFormat(double v) {
    if (!m_ports.setSaveFormat) return Refuse(kNoControl);
    if (v != 0 && v != 1) return Refuse("unknown data format");
    m_ports.setSaveFormat(static_cast<int>(v));
}

void RemoteCommandRun::SetSaveMode(double v) {
    if (!m_ports.setSaveMode) return Refuse(kNoControl);
    if (v != 0 && v != 1 && v != 2) return Refuse("unknown save mode");
    m_ports.setSaveMode(static_cast<int>(v));
}

// The main window's Save with a file named: whatever mode was set before
// (New, Overwrite), the signals are appended to Save_file, which is created
// when missing, and Save_mode is Append afterwards. No dialog opens for a
// peer: a save without a file is refused, not asked for, and the notes are
// left to the panel.
void RemoteCommandRun::SaveSignal() {
    const RemotePorts& ports = m_ports;
    if (!ports.saveFile || !ports.writeData || !ports.setSaveMode) return Refuse(kNoControl);
    const std::string path = ports.saveFile();
    if (path.empty() || path[0] != '/') return Refuse("no data file named (Set File=/absolute/path)");
    if (ports.hasData && !ports.hasData()) return Refuse("nothing acquired to save");
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) return Refuse("the data file is a symbolic link");
        if (!S_ISREG(st.st_mode)) return Refuse("the data file is not a regular file");
    } else if (errno != ENOENT && errno != ENOTDIR) {
        return Refuse(std::string("the data file cannot be reached: ") + std::strerror(errno));
    } else {
        // A new file: its folder must be there.
        const std::string folder = path.substr(0, std::max<std::size_t>(path.rfind('/'), 1));
        struct stat dir {};
        if (stat(folder.c_str(), &dir) != 0) return Refuse("the folder of the data file does not exist: " + folder);
        if (!S_ISDIR(dir.st_mode)) return Refuse("the folder of the data file is not a folder: " + folder);
    }
    ports.setSaveMode(2);
    const std::string failure = ports.writeData();
    if (!failure.empty()) Refuse(failure);
}

void RemoteCommandRun::QueryCoupling(double c) {
    auto* couple = m_controls.chanCouple;
    const int row = RowOf(c);
    if (row < 0 || !couple || couple->Count() < 3 * row + 3) return NoAnswer();
    if ((*couple)(3 * row).Value()) return Answer("0");
    if ((*couple)(3 * row + 1).Value()) return Answer("2");
    Answer("1");
}

void RemoteCommandRun::QueryVoltsDiv(double c) {
    // The stored setting, not the list: they differ while a user gain is set.
    const int channel = c == 1 ? 1 : 2;
    if (!m_ports.storedVdivIndex || !m_ports.voltsDivVolts) return NoAnswer();
    const int index = m_ports.storedVdivIndex(channel);
    // A user gain code (negative) has no volts per division of the list.
    Answer(Number(index >= 0 ? m_ports.voltsDivVolts(index) : 0.0));
}

void RemoteCommandRun::QueryOffset(double c) {
    const int channel = c == 1 ? 1 : c == 0 ? 2 : 0;
    if (channel == 0 || !m_ports.channelOffsetVolts) return NoAnswer();
    const double v = -m_ports.channelOffsetVolts(channel);
    Answer(Number(v == 0 ? 0 : v));
}

void RemoteCommandRun::QueryChannels() {
    auto* enable = m_controls.chanEnable;
    if (!enable || enable->Count() < 2) return NoAnswer();
    const bool a = (*enable)(0).Value(), b = (*enable)(1).Value();
    Answer(a && b ? "2" : a ? "0" : b ? "1" : "4");
}

void RemoteCommandRun::QueryTimeDiv() {
    forms::ComboBox* list = m_controls.timeDiv;
    if (!list || !m_ports.timeDivSeconds || list->ListIndex() < 0) return NoAnswer();
    Answer(Number(m_ports.timeDivSeconds(list->ListIndex())));
}

void RemoteCommandRun::QueryTriggerSource() {
    forms::ComboBox* list = m_controls.trigChan;
    if (!list) return NoAnswer();
    const int index = list->ListIndex();
    // The list's choice becomes the stored trigger channel (no list entry
    // stores nothing: the settings keep a valid channel).
    if (index < 0 || index > 2) return NoAnswer();
    if (m_ports.storeTriggerChannel) m_ports.storeTriggerChannel(index);
    Answer(std::to_string(index));
}

void RemoteCommandRun::QueryTriggerLevel() {
    if (m_controls.trigLevel && m_controls.trigLevel->Count() > 0)
        Answer((*m_controls.trigLevel)(0).Text());
    else
        NoAnswer();
}

void RemoteCommandRun::QueryTriggerMode() {
    auto* opt = m_controls.trigOpt;
    if (!opt || opt->Count() < 2) return NoAnswer();
    if ((*opt)(0).Value()) return Answer("1");
    if ((*opt)(1).Value()) return Answer("0");
    NoAnswer();
}

void RemoteCommandRun::QueryTriggerSlope() {
    const int type = m_ports.triggerType ? m_ports.triggerType() : 0;
    if (type == 4 || type == 5)
        Answer(type == 4 ? "0" : "1");
    else
        NoAnswer();
}

} // namespace zembra::lang
