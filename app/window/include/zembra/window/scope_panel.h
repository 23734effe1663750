// ScopePanel: the program's main window (the front panel). It declares every
// control the panels, the readout, the keypad and the menu bar are made of,
// under the names the rest of the program knows them by, lays them out in the
// window's fixed size and binds each to its Qt widget; the chart is hosted as
// ScopeDsp. The window holds no behaviour of its own beyond what keeps the
// widgets in step: start-up, the command bar and the panels wire their
// handlers onto these members.
//
// Ownership: the panel owns its controls, its menu items (through Menu()),
// its Qt window and the chart. A QApplication must exist before one is made
// (offscreen in tests). UI thread only.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <utility>

#include "zembra/dialogs/form_widgets.h"
#include "zembra/dialogs/program_identity.h"
#include "zembra/forms/controls.h"
#include "zembra/forms/form.h"
#include "zembra/forms/hosted_control.h"
#include "zembra/forms/line.h"
#include "zembra/forms/pictures.h"

class QMenuBar;
class QWidget;

namespace zembra::chart {
class ScopeDsp;
class ChartModel;
} // namespace zembra::chart

namespace zembra::lang {
struct KeypadControls;
}

namespace zembra::window {

// A scroll bar of a control array that runs vertically (the offset bars).
class VerticalScrollBar : public forms::ScrollBar {
public:
    VerticalScrollBar(std::string name, int index) : forms::ScrollBar(std::move(name), index, true) {}
};

// The window's size as defined: 9360 x 6150 twips.
inline constexpr int kPanelWidthTwips = 9360;
inline constexpr int kPanelHeightTwips = 6150;

// Help contexts of the panels.
inline constexpr int kHelpChart = 3001;
inline constexpr int kHelpReadout = 3002;
inline constexpr int kHelpCommandBar = 3004;
inline constexpr int kHelpChannelPanels = 3005;
inline constexpr int kHelpTimebasePanel = 3006;
inline constexpr int kHelpTriggerPanel = 3007;

class ScopePanel : public forms::Form {
public:
    ScopePanel();
    ~ScopePanel() override;
    ScopePanel(const ScopePanel&) = delete;
    ScopePanel& operator=(const ScopePanel&) = delete;

    // The Qt window, its menu bar and the area below the bar that holds the
    // widgets of the window's own controls.
    QWidget* Window() const { return m_window.get(); }
    QMenuBar* MenuBarWidget() const { return m_menuBar; }
    QWidget* ClientWidget() const { return m_client; }
    // Height of the menu bar in twips (controls are placed below it).
    int MenuBarHeightTwips() const;

    // The chart and its model.
    chart::ScopeDsp& ScopeDsp() const { return *m_scopeDsp; }
    chart::ChartModel& Chart() const;

    // --- Hosted controls (invisible at run time). The scope-hardware
    // control is hosted by start-up; the parser and the logical-device
    // control come with the calculator and the input-range dialog.
    forms::HostedControl ZMBHScope{"ZMBHScope"};
    forms::HostedControl grmSigCalc{"grmSigCalc"};
    forms::HostedControl KavonetLDD1{"KavonetLDD1"};

    // --- Frame lines around the client area (start-up draws them).
    forms::ControlArray<forms::Line> Line1{"Line1"};

    // --- The chart's pointer-machine timer (200 ms, off at start).
    forms::Timer ScopeDspTimer{"ScopeDspTimer"};
    // The time-position scroll bar along the bottom of the chart.
    forms::ScrollBar DspTimeScroll{"DspTimeScroll"};

    // --- Command bar.
    forms::Panel3D CmdButtonPanel{"CmdButtonPanel"};
    forms::CommandButton RunStopCmd{"RunStopCmd"};
    forms::CommandButton SingleCmd{"SingleCmd"};
    forms::CommandButton ZeroCmd{"ZeroCmd"};
    forms::CommandButton EraseCmd{"EraseCmd"};
    forms::CommandButton SaveCmd{"SaveCmd"};

    // --- Readout area.
    forms::Panel3D AlphaDisplayPanel{"AlphaDisplayPanel"};
    forms::PictureBox Readout{"Readout"};
    forms::Label ReadoutStatus{"ReadoutStatus"};
    forms::Label KbdReadout{"KbdReadout"};
    forms::Label ChnVdivText{"ChnVdivText"};
    forms::Label DeltaXRead{"DeltaXRead"};
    forms::Label DeltaYRead{"DeltaYRead"};
    forms::ControlArray<forms::Label> MouseDispText{"MouseDispText"}; // 0..1
    forms::ControlArray<forms::Label> lblTime{"lblTime"};             // 0..3
    // Cursor values, inside Readout, hidden at start.
    forms::PictureBox ScopeDspDisp{"ScopeDspDisp"};
    forms::ControlArray<forms::Label> CsrDispText{"CsrDispText"}; // 0..5
    forms::ControlArray<forms::Label> CsrDscrText{"CsrDscrText"}; // 0..5
    // Measurement readouts, inside Readout, hidden at start.
    forms::PictureBox MeasPicture{"MeasPicture"};
    forms::ControlArray<forms::Label> MeasDispLabel{"MeasDispLabel"}; // 0..3
    forms::ControlArray<forms::Label> MeasDispText{"MeasDispText"};   // 0..3
    // Statistics, on the window, hidden at start.
    forms::PictureBox StatPicture{"StatPicture"};
    forms::ControlArray<forms::Label> MeasStatLabel{"MeasStatLabel"}; // 0..3
    forms::ControlArray<forms::Label> MeasDispMax{"MeasDispMax"};     // 0..3
    forms::ControlArray<forms::Label> MeasDispMin{"MeasDispMin"};     // 0..3
    forms::ControlArray<forms::Label> MeasDispAvg{"MeasDispAvg"};     // 0..3
    forms::ControlArray<forms::Label> MeasDispCrt{"MeasDispCrt"};     // 0..3
    // The statistics' row names: "M", "m", "A", "C" (maximum, minimum,
    // average, current); the readouts' captions head the columns.
    forms::ControlArray<forms::Label> StatRowText{"StatRowText"}; // 0..3

    // --- Channel panels, index i = display channel i + 1 (0..3); the
    // coupling ribbons are 3i + c (c 0 AC, 1 DC, 2 ground).
    forms::ControlArray<forms::Panel3D> ChanFrame{"ChanFrame"};
    forms::ControlArray<forms::Ribbon> pbtChanEnable{"pbtChanEnable"};
    forms::ControlArray<forms::ComboBox> ChanVdivCombo{"ChanVdivCombo"};
    forms::ControlArray<forms::Ribbon> ChanCouple{"ChanCouple"}; // 0..11
    std::array<forms::RibbonGroup, 4> ChanCoupleGroup{forms::RibbonGroup{false}, forms::RibbonGroup{false},
                                                      forms::RibbonGroup{false}, forms::RibbonGroup{false}};
    forms::ControlArray<forms::Ribbon> ChanOffsetCheck{"ChanOffsetCheck"};
    forms::ControlArray<VerticalScrollBar> ChanOffsetScroll{"ChanOffsetScroll"};
    forms::ControlArray<forms::TextBox> ChanOffsetDsp{"ChanOffsetDsp"};
    forms::ControlArray<forms::ComboBox> ChanColorCombo{"ChanColorCombo"};
    forms::ControlArray<forms::Ribbon> pbtChanUserGnEnable{"pbtChanUserGnEnable"}; // 0..1

    // --- Time-base panel.
    forms::Panel3D Timebaseframe{"Timebaseframe"};
    forms::ComboBox TimeDivCombo{"TimeDivCombo"};
    forms::ComboBox DualTimeDivCombo{"DualTimeDivCombo"};
    forms::ScrollBar DualPosScroll{"DualPosScroll"};
    forms::Ribbon DualTimeCheck{"DualTimeCheck"};
    forms::Ribbon UserTime{"UserTime"};
    forms::Ribbon XYModeCheck{"XYModeCheck"};

    // --- Trigger panel.
    forms::Panel3D TriggerFrame{"TriggerFrame"};
    forms::ComboBox TrigChanCombo{"TrigChanCombo"};
    forms::ControlArray<forms::Label> TrigHiLabel{"TrigHiLabel"}; // 0 level, 1 lower, 2 delay, 3 source
    forms::Panel3D TrigOptPic{"TrigOptPic"};
    forms::ControlArray<forms::Ribbon> TrigTypeBut{"TrigTypeBut"}; // 0 level, 1 limit, 2 edge, 3 two level
    forms::RibbonGroup TrigTypeGroup{true};
    forms::Ribbon TrigPolarityBut{"TrigPolarityBut"};
    forms::ControlArray<forms::Ribbon> TrigOpt{"TrigOpt"}; // 0 start on trigger only, 1 auto-start
    forms::RibbonGroup TrigOptGroup{true};
    forms::ControlArray<forms::Ribbon> TrigMethod{"TrigMethod"}; // 0 post, 1 pre
    forms::RibbonGroup TrigMethodGroup{false};
    forms::ControlArray<forms::TextBox> TrigHiDsp{"TrigHiDsp"};        // 0 level or upper, 1 lower
    forms::ControlArray<forms::SpinButton> scrTrigLevel{"scrTrigLevel"}; // 0..1
    forms::TextBox TrigDeDsp{"TrigDeDsp"};
    forms::SpinButton TrigDelaySpin{"TrigDelaySpin"};
    forms::PictureClip TrigPicClip{"TrigPicClip"};

    // --- Calculator keypad: the window places it; its captions, tips, help
    // topics and handlers come with the calculator (lang::CalculatorFrame
    // over KeypadControls()), joined by start-up.
    forms::Panel3D WaveformFrame{"WaveformFrame"};
    forms::Panel3D LeftWaveformButtons{"LeftWaveformButtons"};
    forms::CommandButton SelCmd{"SelCmd"};
    forms::CommandButton DefFnCmd{"DefFnCmd"};
    forms::CommandButton MeasureCmd{"MeasureCmd"};
    forms::CommandButton ClrCmd{"ClrCmd"};
    forms::CommandButton ChnCmd{"ChnCmd"};
    forms::CommandButton MemCmd{"MemCmd"};
    forms::CommandButton FnCmd{"FnCmd"};
    forms::CommandButton DspCmd{"DspCmd"};
    forms::Panel3D MiddleWaveformButtons{"MiddleWaveformButtons"};
    forms::ControlArray<forms::CommandButton> Digit{"Digit"}; // 0..9
    forms::CommandButton DecimalCmd{"DecimalCmd"};
    forms::CommandButton OpCmd{"OpCmd"};
    forms::Panel3D MeasKeyPanel{"MeasKeyPanel"};         // voltage page (lang::kVoltagePageKeys), hidden at start
    forms::Panel3D MeasKeyPanelMore{"MeasKeyPanelMore"}; // time page (lang::kTimePageKeys), hidden at start
    forms::ControlArray<forms::CommandButton> MeasKey{"MeasKey"};
    forms::Panel3D RightWaveformButtons{"RightWaveformButtons"};
    forms::CommandButton PlusCmd{"PlusCmd"};
    forms::CommandButton MinusCmd{"MinusCmd"};
    forms::CommandButton BinOp2{"BinOp2"};
    forms::CommandButton BinOp3{"BinOp3"};
    forms::CommandButton UnOp{"UnOp"};
    forms::CommandButton LParenCmd{"LParenCmd"};
    forms::CommandButton RParenCmd{"RParenCmd"};
    forms::CommandButton ExponentCmd{"ExponentCmd"};
    // The keypad's controls by the calculator's key codes.
    lang::KeypadControls KeypadControls();

    // --- Hidden labels: the remote command mailbox and the System topic.
    forms::HiddenLabel SubDispatcher{"SubDispatcher"};
    forms::HiddenLabel SysItems{"SysItems"};
    forms::HiddenLabel Topics{"Topics"};
    forms::HiddenLabel Formats{"Formats"};
    forms::HiddenLabel TopicItemList{"TopicItemList"};
    forms::HiddenLabel Status{"Status"};

    // --- Menu bar (items owned by Menu()). MenuBar(0..6): File, Edit,
    // Display, Setup, Configure, Measure, Help.
    std::array<forms::MenuItem*, 7> MenuBar{};
    forms::MenuItem* NewFileMenu = nullptr;
    forms::MenuItem* OpenFileMenu = nullptr;
    forms::MenuItem* CloseFileMenu = nullptr;
    forms::MenuItem* SaveFileMenu = nullptr;
    forms::MenuItem* SaveAsMenu = nullptr;
    forms::MenuItem* mnuImport = nullptr;
    forms::MenuItem* mnuPrint = nullptr;
    forms::MenuItem* mnuPrintSetup = nullptr;
    forms::MenuItem* ExitMenu = nullptr;
    forms::MenuItem* CopyMenu = nullptr;
    forms::MenuItem* LinesMenu = nullptr;
    forms::MenuItem* FrameMenu = nullptr;
    forms::MenuItem* AxesMenu = nullptr;
    forms::MenuItem* GridMenu = nullptr;
    forms::MenuItem* CursorMenu = nullptr;
    forms::MenuItem* CsrMeasMenu = nullptr;
    forms::MenuItem* CsrCoupled = nullptr;
    forms::MenuItem* ScreensMenu = nullptr;
    // nScreensMenu(1), (2), (4); the other entries stay null.
    std::array<forms::MenuItem*, 5> nScreensMenu{};
    forms::MenuItem* StorageMenu = nullptr;
    forms::MenuItem* SaveSetupMenu = nullptr;
    forms::MenuItem* RecallSetupMenu = nullptr;
    forms::MenuItem* AutoSaveMenu = nullptr;
    forms::MenuItem* ConfigMenu = nullptr;
    forms::MenuItem* SelUserTb = nullptr;
    forms::MenuItem* SelUserGn = nullptr;
    forms::MenuItem* SelectScopeMenu = nullptr;
    forms::MenuItem* InitMenu = nullptr;
    forms::MenuItem* mnuAnnotateData = nullptr;
    forms::MenuItem* mnuMeasEnabled = nullptr;
    forms::MenuItem* mnuMeasStat = nullptr;
    forms::MenuItem* mnuMeasReset = nullptr;
    forms::MenuItem* mnuMeasPara = nullptr;
    forms::MenuItem* mnuMeasOption = nullptr;
    forms::MenuItem* Contents = nullptr;
    forms::MenuItem* mnuHelpTechSup = nullptr;
    forms::MenuItem* AboutMenu = nullptr;

private:
    void BuildMenus();
    void BuildControls();
    void BuildChannelPanel(int i);
    void BuildReadout();
    void BuildTimebasePanel();
    void BuildTriggerPanel();
    void BuildKeypad();
    void BuildWidgets();

    std::unique_ptr<QWidget> m_window;
    QMenuBar* m_menuBar = nullptr;
    QWidget* m_client = nullptr;
    std::unique_ptr<chart::ScopeDsp> m_scopeDsp;
};

} // namespace zembra::window
