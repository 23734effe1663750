// The main window's controls, menu bar, layout and widgets.
#include "zembra/window/scope_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QToolButton>
#include <QWidget>

#include "zembra/chart/scope_dsp.h"
#include "zembra/lang/calculator_frame.h"
#include "zembra/forms/keys.h"
#include "zembra/forms/qt/qt_forms.h"
#include "zembra/forms/qt/qt_pictures.h"

namespace zembra::window {

namespace fq = zembra::forms::qt;
namespace fk = zembra::forms::keys;
using forms::Color;

namespace {

// The panel's three colours are taken from the forms layer, so a change to the layer's face, green
// or light grey reaches every control built here.
constexpr Color kButtonFace = forms::kButtonFace;
constexpr Color kPanelGreen = forms::kGreen;
constexpr Color kPanelGrey = forms::kLightGrey;
// What's This topics of the five command keys.
constexpr int kWhatsThisRun = 3041;
constexpr int kWhatsThisSingle = 3042;
constexpr int kWhatsThisZero = 3043;
constexpr int kWhatsThisErase = 3044;
constexpr int kWhatsThisSave = 3045;

// Layout below is written in pixels, but controls move in twips: a pixel count is multiplied by
// the screen's twips per pixel, read anew on each call. At 15 twips per pixel, x = 4 becomes 60.
// Tx serves widths and x, Ty heights and y, because the two factors can differ.
int Tx(int px) { return px * forms::Application::Instance().Screen().twipsPerPixelX; }
int Ty(int px) { return px * forms::Application::Instance().Screen().twipsPerPixelY; }

// Places a control in a container at a position in pixels.
template <class C>
C& Place(C& control, forms::Container& parent, int x, int y, int w, int h) {
    // The parent is set before the move, so the twips are taken in the new container's
    // coordinates. The control comes back so that a caller can go on to set it up in the same
    // expression.
    control.SetParent(&parent);
    control.Move(Tx(x), Ty(y), Tx(w), Ty(h));
    return control;
}

// Fore and back colours are set as a pair in this order. Each "Look" helper and LabelAt goes
// through here.
void Ink(forms::Control& control, Color fore, Color back) {
    control.SetForeColor(fore);
    control.SetBackColor(back);
}

// Panels, frames, ribbons and keys share black text on the button face. Value fields use FieldLook
// instead.
void PanelLook(forms::Control& panel) { Ink(panel, forms::kBlack, kButtonFace); }

// A black value field: green text while active.
void FieldLook(forms::Control& field) { Ink(field, kPanelGreen, forms::kBlack); }

// A ribbon always gets a tooltip, even an empty one, as with the trigger polarity ribbon. This
// differs from KeyAt.
forms::Ribbon& RibbonAt(forms::Ribbon& ribbon, forms::Container& parent, int x, int y, int w, int h,
                        const char* caption, const char* tip) {
    Place(ribbon, parent, x, y, w, h);
    ribbon.SetCaption(caption);
    ribbon.SetToolTipText(tip);
    PanelLook(ribbon);
    return ribbon;
}

// The tip defaults to empty, and an empty tip is never written, so a key placed without one keeps
// whatever tooltip the control already had.
forms::CommandButton& KeyAt(forms::CommandButton& key, forms::Container& parent, int x, int y, int w, int h,
                            const char* caption, const char* tip = "") {
    Place(key, parent, x, y, w, h);
    key.SetCaption(caption);
    if (*tip) key.SetToolTipText(tip);
    PanelLook(key);
    return key;
}

// Without the last three arguments a label is empty green text on black, as the readout's fields
// are. The trigger panel passes black on the button face for its captions.
forms::Label& LabelAt(forms::Label& label, forms::Container& parent, int x, int y, int w, int h,
                      const std::string& caption = {}, Color fore = kPanelGreen, Color back = forms::kBlack) {
    Place(label, parent, x, y, w, h);
    label.SetCaption(caption);
    Ink(label, fore, back);
    return label;
}

} // namespace

// The form's size is set in twips before any widget exists. The pixel sizes worked out below come
// from the same two constants, so the window and the form agree.
ScopePanel::ScopePanel() : forms::Form("ScopePanel") {
    SetCaption(dialogs::kPanelCaption);
    SetBorder(forms::BorderStyle::FixedDialog);
    // A fixed dialog border alone would give no minimise button, so it is turned back on here.
    SetMinButton(true); // the program's window, not a dialog
    SetKeyPreview(true);
    Ink(*this, forms::kWhite, forms::kBlack);
    Move(0, 0, kPanelWidthTwips, kPanelHeightTwips);

    // The window is owned by the panel. The menu bar and the client area below are its Qt
    // children, so they go with it.
    m_window = std::make_unique<QWidget>();
    m_window->setObjectName("ScopePanel");
    // The layer's style before the first widget: the menu bar's icons come
    // from it once, and the ribbons are drawn by it.
    fq::InstallFormsStyle();
    m_menuBar = new QMenuBar(m_window.get());
    m_menuBar->setObjectName("MenuBar");
    BuildMenus();
    // Binding comes after BuildMenus, so the menu tree built by then is what the bar is bound to.
    fq::Bind(*this, m_window.get(), m_menuBar);
    // The bar's height is read only after the menus are in it, and it splits the window. With a
    // bar 20 pixels high, the client starts at y = 20 and is the window's height less 20.
    const int barHeight = m_menuBar->sizeHint().height();
    const int widthPx = fq::TwipsToPixels(kPanelWidthTwips);
    // Heights are converted with the false flag, as MenuBarHeightTwips does in the other
    // direction.
    const int heightPx = fq::TwipsToPixels(kPanelHeightTwips, false);
    m_menuBar->setGeometry(0, 0, widthPx, barHeight);
    // The window's font goes on before its controls' widgets are made, so
    // they are made in it; set after them, it would travel down the whole
    // tree again (every list box rebuilds its drop-down for a new font).
    SetFontSize(8);
    // Every control's widget is made inside this client area, so the pixel layout of BuildControls
    // counts from just below the menu bar.
    m_client = new QWidget(m_window.get());
    m_client->setObjectName("ScopePanelClient");
    m_client->setGeometry(0, barHeight, widthPx, heightPx - barHeight);

    // Controls are made first, their widgets next, and the initial state is kept last.
    // BuildWidgets looks widgets up by the controls' names, so it needs all controls in place.
    BuildControls();
    BuildWidgets();
    KeepInitialState();
}

// Members are destroyed in reverse order of declaration after this body. Resetting the chart here
// takes it out ahead of all of them.
ScopePanel::~ScopePanel() {
    // The chart's widget and control go before the window and the controls.
    m_scopeDsp.reset();
}

int ScopePanel::MenuBarHeightTwips() const {
    // The result is 0 when no menu bar exists. Otherwise the bar's current pixel height is turned
    // into twips.
    return m_menuBar ? fq::PixelsToTwips(m_menuBar->height(), false) : 0;
}

// The result is only valid while m_scopeDsp exists: from BuildControls until the destructor resets
// it.
chart::ChartModel& ScopePanel::Chart() const { return m_scopeDsp->Model(); }

void ScopePanel::BuildMenus() {
    forms::MenuItem& bar = Menu();
    // Each top menu is added at its own index and kept in MenuBar under that same index, so
    // MenuBar[2] is Display.
    auto top = [&](int index, const char* caption) -> forms::MenuItem& {
        MenuBar[static_cast<std::size_t>(index)] = &bar.Add("MenuBar", caption, index);
        return *MenuBar[static_cast<std::size_t>(index)];
    };
    int separators = 0;
    // One counter is shared by all menus, so each separator gets its own index across the whole
    // bar. File's four take 0 to 3, Display's 4 to 7, Configure's 8, Measure's 9 and 10, and
    // Help's 11.
    auto separator = [&](forms::MenuItem& menu) { menu.Add("mnuSep", "-", separators++); };

    forms::MenuItem& file = top(0, "&File");
    NewFileMenu = &file.Add("NewFileMenu", "&New");
    OpenFileMenu = &file.Add("OpenFileMenu", "&Open...");
    // Open, Save and Save As share the key eleven past kF1, told apart by Ctrl, Shift or no
    // modifier.
    OpenFileMenu->SetShortcut(fk::kF1 + 11, forms::kCtrlMask);
    CloseFileMenu = &file.Add("CloseFileMenu", "&Close");
    // Close, Save, Save As, Copy, Auto Measure and Reset Statistics all start disabled.
    CloseFileMenu->SetEnabled(false);
    separator(file);
    SaveFileMenu = &file.Add("SaveFileMenu", "Sa&ve");
    SaveFileMenu->SetShortcut(fk::kF1 + 11, forms::kShiftMask);
    SaveFileMenu->SetEnabled(false);
    SaveAsMenu = &file.Add("SaveAsMenu", "Save &As...");
    SaveAsMenu->SetShortcut(fk::kF1 + 11, 0);
    SaveAsMenu->SetEnabled(false);
    separator(file);
    mnuImport = &file.Add("mnuImport", "&Import...");
    separator(file);
    mnuPrint = &file.Add("mnuPrint", "&Print...");
    // The letter key is reached as an offset from kA by the distance from A to P, with Ctrl.
    mnuPrint->SetShortcut(fk::kA + ('P' - 'A'), forms::kCtrlMask);
    mnuPrintSetup = &file.Add("mnuPrintSetup", "Print &Setup...");
    separator(file);
    ExitMenu = &file.Add("ExitMenu", "E&xit");

    forms::MenuItem& edit = top(1, "&Edit");
    CopyMenu = &edit.Add("CopyMenu", "&Copy");
    CopyMenu->SetEnabled(false);

    forms::MenuItem& display = top(2, "&Display");
    LinesMenu = &display.Add("LinesMenu", "&Lines");
    LinesMenu->SetChecked(true);
    separator(display);
    FrameMenu = &display.Add("FrameMenu", "&Frame");
    FrameMenu->SetChecked(true);
    AxesMenu = &display.Add("AxesMenu", "&Axes");
    AxesMenu->SetChecked(true);
    GridMenu = &display.Add("GridMenu", "&Grid");
    GridMenu->SetChecked(true);
    separator(display);
    CursorMenu = &display.Add("CursorMenu", "&Cursors ");
    CsrMeasMenu = &display.Add("CsrMeasMenu", "A&uto Measure");
    CsrMeasMenu->SetEnabled(false);
    CsrCoupled = &display.Add("CsrCoupled", "Co&upled");
    separator(display);
    ScreensMenu = &display.Add("ScreensMenu", "&Screens");
    // The screen items are indexed by their screen count, 1, 2 and 4, so nScreensMenu[3] is never
    // set here. One screen starts checked.
    nScreensMenu[1] = &ScreensMenu->Add("nScreensMenu", "&1", 1);
    nScreensMenu[2] = &ScreensMenu->Add("nScreensMenu", "&2", 2);
    nScreensMenu[4] = &ScreensMenu->Add("nScreensMenu", "&4", 4);
    nScreensMenu[1]->SetChecked(true);
    separator(display);
    StorageMenu = &display.Add("StorageMenu", "S&torage");

    forms::MenuItem& setup = top(3, "&Setup");
    SaveSetupMenu = &setup.Add("SaveSetupMenu", "&Save...");
    RecallSetupMenu = &setup.Add("RecallSetupMenu", "&Recall...");
    AutoSaveMenu = &setup.Add("AutoSaveMenu", "Save Settings On E&xit");
    AutoSaveMenu->SetChecked(true);

    forms::MenuItem& configure = top(4, "&Configure");
    ConfigMenu = &configure.Add("ConfigMenu", "&Hardware...");
    SelUserTb = &configure.Add("SelUserTb", "&User Timebase...");
    SelUserGn = &configure.Add("SelUserGn", "User &Gain...");
    SelectScopeMenu = &configure.Add("SelectScopeMenu", "Instrument &Name...");
    // The instrument name item is built but hidden.
    SelectScopeMenu->SetVisible(false);
    InitMenu = &configure.Add("InitMenu", "&Initialize");
    separator(configure);
    mnuAnnotateData = &configure.Add("mnuAnnotateData", "&Enable Notes");
    mnuAnnotateData->SetChecked(true);

    forms::MenuItem& measure = top(5, "&Measure");
    mnuMeasEnabled = &measure.Add("mnuMeasEnabled", "&Measurements");
    separator(measure);
    mnuMeasStat = &measure.Add("mnuMeasStat", "St&atistics");
    mnuMeasReset = &measure.Add("mnuMeasReset", "&Reset Statistics");
    mnuMeasReset->SetEnabled(false);
    separator(measure);
    mnuMeasPara = &measure.Add("mnuMeasPara", "&Parameters...");
    mnuMeasOption = &measure.Add("mnuMeasOption", "&Display...");

    forms::MenuItem& help = top(6, "&Help");
    Contents = &help.Add("Contents", "Help &Topics");
    separator(help);
    mnuHelpTechSup = &help.Add("mnuHelpTechSup", "&Obtaining Technical Support...");
    AboutMenu = &help.Add("AboutMenu", "&About Zembra...");
}

void ScopePanel::BuildControls() {
    // The client area in pixels: 624 wide, the window's height less the menu
    // bar. Left column: chart, time scroll bar, command bar, readout. Right
    // column: channel, time-base and trigger panels and the keypad.
    for (int i = 0; i < 4; ++i) {
        // Four lines are loaded as indices 0 to 3 of Line1 and drawn three wide in the button face
        // colour on the form.
        forms::Line& line = Line1.Load(i);
        line.SetParent(this);
        line.SetBorderWidth(3);
        line.SetBorderColor(kButtonFace);
    }

    // The chart is made with the form and the client area as its parent widget, then placed at the
    // top left: 384 by 232 pixels from (4, 4).
    m_scopeDsp = std::make_unique<chart::ScopeDsp>(*this, m_client);
    ScopeDsp().Control().Move(Tx(4), Ty(4), Tx(384), Ty(232));
    ScopeDsp().Control().SetTag("Signal trace display panel");
    ScopeDsp().Control().SetHelpContextID(kHelpChart);

    ScopeDspTimer.SetParent(this);
    // The timer is set to 200 ms but starts disabled.
    ScopeDspTimer.SetInterval(200);
    ScopeDspTimer.SetEnabled(false);

    // The time bar sits just under the chart, at y 238, just past the chart's bottom at 236. It
    // runs from -50 to 50 with 0 in the middle, and a page step is a tenth of that range.
    Place(DspTimeScroll, *this, 4, 238, 384, 14);
    DspTimeScroll.SetMin(-50);
    DspTimeScroll.SetMax(50);
    DspTimeScroll.SetLargeChange(10);
    DspTimeScroll.SetValue(0);
    DspTimeScroll.SetTag("Adjust time position");

    // Command bar.
    Place(CmdButtonPanel, *this, 4, 254, 384, 28);
    PanelLook(CmdButtonPanel);
    CmdButtonPanel.SetHelpContextID(kHelpCommandBar);
    struct KeyDef {
        forms::CommandButton* key;
        const char* caption;
        const char* tip;
        int whatsThis;
    };
    // No key takes a menu title's letter: Alt with that letter opens the menu.
    const KeyDef keys[] = {
        {&RunStopCmd, "&Run", "Start/stop acquisition", kWhatsThisRun},
        {&SingleCmd, "S&ingle", "Single-sweep acquisition", kWhatsThisSingle},
        {&ZeroCmd, "&Zero", "Zero trace offsets", kWhatsThisZero},
        {&EraseCmd, "Er&ase", "Erase all/selected traces", kWhatsThisErase},
        {&SaveCmd, "Sa&ve", "Save Chn 1/2 data to file", kWhatsThisSave},
    };
    // The keys are 72 wide on a 76 pitch. Key 4 starts at 308 and ends at 380, inside the bar's
    // 384.
    for (int k = 0; k < 5; ++k) {
        const KeyDef& d = keys[k];
        KeyAt(*d.key, CmdButtonPanel, 4 + k * 76, 3, 72, 22, d.caption, d.tip);
        d.key->SetWhatsThisHelpID(d.whatsThis);
        d.key->SetHelpContextID(kHelpCommandBar);
    }
    SaveCmd.SetForeColor(kPanelGrey); // no data yet

    // Right-column panels start at x 394. Their width of 226 brings them to 620 of the 624-pixel
    // client.
    BuildReadout();
    for (int i = 0; i < 4; ++i) BuildChannelPanel(i);
    BuildTimebasePanel();
    BuildTriggerPanel();
    BuildKeypad();

    // These labels only take a parent and are hidden, so they never show.
    for (forms::HiddenLabel* hidden : {&SubDispatcher, &SysItems, &Topics, &Formats, &TopicItemList, &Status}) {
        hidden->SetParent(this);
        hidden->SetVisible(false);
    }
    // The hosted controls get zero size and no tab stop as well as being hidden, so they neither
    // take room nor take keyboard focus.
    for (forms::HostedControl* hosted : {&ZMBHScope, &grmSigCalc, &KavonetLDD1}) {
        hosted->SetParent(this);
        hosted->SetVisible(false);
        hosted->SetTabStop(false);
        hosted->Move(0, 0, 0, 0);
    }
}

void ScopePanel::BuildReadout() {
    // The readout fills the rest of the left column, from y 284 to 384, just below the command
    // bar's end at 282.
    Place(AlphaDisplayPanel, *this, 4, 284, 384, 100);
    PanelLook(AlphaDisplayPanel);
    AlphaDisplayPanel.SetToolTipText("Digital parameter display panel");
    // The inner readout leaves a 3-pixel border of the panel showing on each side: 378 by 94
    // inside 384 by 100.
    Place(Readout, AlphaDisplayPanel, 3, 3, 378, 94);
    Ink(Readout, kPanelGreen, forms::kBlack);
    Readout.SetToolTipText("Digital parameter display panel");
    Readout.SetHelpContextID(kHelpReadout);

    const char* timeTips[] = {"Start time", "End time", "Start time of dual timebase", "End time of dual timebase"};
    for (int i = 0; i < 4; ++i) {
        forms::Label& t = lblTime.Load(i);
        // Even indices go to the left edge and odd ones to x 290; indices 0 and 1 take the top row
        // and 2 and 3 the row under it. The start and end times pair up across the width, with the
        // dual timebase's pair below.
        LabelAt(t, Readout, i % 2 == 0 ? 4 : 290, i < 2 ? 2 : 16, 84, 14, "0s");
        t.SetToolTipText(timeTips[i]);
    }
    LabelAt(ChnVdivText, Readout, 92, 2, 194, 14);
    LabelAt(ReadoutStatus, Readout, 92, 16, 194, 14, "Stopped");
    ReadoutStatus.SetToolTipText("Scope status");
    // The middle row stays free for the banner of an empty readout.
    for (int i = 0; i < 2; ++i) LabelAt(MouseDispText.Load(i), Readout, 4 + i * 120, 62, 116, 14);
    LabelAt(DeltaXRead, Readout, 244, 62, 64, 14);
    LabelAt(DeltaYRead, Readout, 310, 62, 64, 14);
    LabelAt(KbdReadout, Readout, 4, 78, 370, 14);

    // Cursor values over the readout, hidden at start.
    Place(ScopeDspDisp, Readout, 0, 0, 378, 94);
    Ink(ScopeDspDisp, kPanelGreen, forms::kBlack);
    ScopeDspDisp.SetToolTipText("Digital parameter display panel");
    ScopeDspDisp.SetVisible(false);
    // Index 0, 1 the time cursors, 2, 3 the volt cursors, 4 and 5 their
    // differences (as the display writes them): times on the left, volts on
    // the right, each difference under its pair.
    const char* cursorNames[] = {"T1", "T2", "V1", "V2", "dT", "dV"};
    // Each column and row entry gives a place. dT, for example (index 4), is column 0 and row 2,
    // so it lands at x 4 and y 40. Its value label follows 30 pixels to the right.
    constexpr int kColumn[] = {0, 0, 1, 1, 0, 1};
    constexpr int kRow[] = {0, 1, 0, 1, 2, 2};
    for (int i = 0; i < 6; ++i) {
        const int x = kColumn[i] == 0 ? 4 : 190;
        const int y = 4 + kRow[i] * 18;
        LabelAt(CsrDscrText.Load(i), ScopeDspDisp, x, y, 28, 14, cursorNames[i]);
        LabelAt(CsrDispText.Load(i), ScopeDspDisp, x + 30, y, 150, 14);
    }

    // Measurement readouts over the readout, hidden at start.
    Place(MeasPicture, Readout, 0, 0, 378, 94);
    Ink(MeasPicture, kPanelGreen, forms::kBlack);
    MeasPicture.SetVisible(false);
    for (int i = 0; i < 4; ++i) {
        LabelAt(MeasDispLabel.Load(i), MeasPicture, 4, 4 + i * 18, 150, 14);
        LabelAt(MeasDispText.Load(i), MeasPicture, 160, 4 + i * 18, 214, 14);
    }

    // Statistics of the four readouts, hidden at start: a column a readout
    // under its caption, rows M, m, A, C (maximum, minimum, average, current).
    Place(StatPicture, *this, 4, 284, 384, 100);
    Ink(StatPicture, kPanelGreen, forms::kBlack);
    StatPicture.SetVisible(false);
    const char* rowNames[] = {"M", "m", "A", "C"};
    // The row letters share y with the value rows below (22, 40, 58, 76). Each readout's caption
    // stays on the top row at y 4.
    for (int r = 0; r < 4; ++r) LabelAt(StatRowText.Load(r), StatPicture, 4, 22 + r * 18, 14, 14, rowNames[r]);
    for (int i = 0; i < 4; ++i) {
        // The columns start at 22, 112, 202 and 292, and the last one ends at 378.
        const int x = 22 + i * 90;
        LabelAt(MeasStatLabel.Load(i), StatPicture, x, 4, 86, 14);
        LabelAt(MeasDispMax.Load(i), StatPicture, x, 22, 86, 14);
        LabelAt(MeasDispMin.Load(i), StatPicture, x, 40, 86, 14);
        LabelAt(MeasDispAvg.Load(i), StatPicture, x, 58, 86, 14);
        LabelAt(MeasDispCrt.Load(i), StatPicture, x, 76, 86, 14);
    }
}

void ScopePanel::BuildChannelPanel(int i) {
    forms::Panel3D& frame = ChanFrame.Load(i);
    // All four channel frames take the same place, so they stack and only channel 1 shows at
    // start.
    Place(frame, *this, 394, 4, 226, 86);
    PanelLook(frame);
    frame.SetCaption(" Channel " + std::to_string(i + 1));
    // The tip names the next channel and wraps around: (i + 1) % 4 + 1 gives 2 for the first frame
    // and 1 for the fourth.
    frame.SetToolTipText("Double-click for Chn " + std::to_string((i + 1) % 4 + 1));
    frame.SetHelpContextID(kHelpChannelPanels);
    frame.SetVisible(i == 0);

    RibbonAt(pbtChanEnable.Load(i), frame, 4, 18, 32, 20, "On", "Enable/disable channel");
    forms::ComboBox& vdiv = Place(ChanVdivCombo.Load(i), frame, 40, 18, 160, 20);
    vdiv.SetToolTipText("Select volts/div");
    FieldLook(vdiv);
    forms::ComboBox& colour = Place(ChanColorCombo.Load(i), frame, 72, 63, 128, 20);
    colour.SetToolTipText("Select channel color");
    FieldLook(colour);

    // Left to right the coupling ribbons carry AC (0), ground (2), DC (1).
    const int order[] = {0, 2, 1};
    const char* captions[] = {"AC", "DC", "GND"};
    for (int position = 0; position < 3; ++position) {
        const int c = order[position];
        forms::Ribbon& r = ChanCouple.Load(3 * i + c);
        RibbonAt(r, frame, 4 + position * 31, 42, 30, 20, captions[c], "Input coupling");
        ChanCoupleGroup[static_cast<std::size_t>(i)].Add(r);
    }
    RibbonAt(ChanOffsetCheck.Load(i), frame, 97, 42, 29, 20, "Ofs", "Enable/disable DC offset");
    // Wide enough for an offset with two decimals and a prefixed unit.
    forms::TextBox& offset = Place(ChanOffsetDsp.Load(i), frame, 127, 42, 77, 20);
    // The first channel's offset text differs from the other three's.
    offset.SetText(i == 0 ? "0.00v" : "0.0 v");
    offset.SetToolTipText("Edit DC offset");
    offset.SetAlignment(2);
    Ink(offset, kPanelGrey, forms::kBlack);
    forms::ScrollBar& scroll = Place(ChanOffsetScroll.Load(i), frame, 206, 42, 16, 40);
    // The offset bar runs from -80 to 80 in steps of 1, with pages of 10.
    scroll.SetMin(-80);
    scroll.SetMax(80);
    scroll.SetLargeChange(10);
    scroll.SetSmallChange(1);
    scroll.SetValue(0);
    scroll.SetTag("Adjust DC offset");
    // Only channels 1 and 2 get a user range ribbon, and it starts hidden and disabled.
    if (i < 2) {
        forms::Ribbon& user = pbtChanUserGnEnable.Load(i);
        RibbonAt(user, frame, 4, 64, 64, 18, "User", "Enable/disable user-defined input range");
        user.SetVisible(false);
        user.SetEnabled(false);
    }
}

void ScopePanel::BuildTimebasePanel() {
    Place(Timebaseframe, *this, 394, 92, 226, 66);
    PanelLook(Timebaseframe);
    Timebaseframe.SetCaption(" Timebase");
    Timebaseframe.SetToolTipText("Timebase parameter panel");
    Timebaseframe.SetHelpContextID(kHelpTimebasePanel);
    Place(TimeDivCombo, Timebaseframe, 4, 18, 108, 20);
    TimeDivCombo.SetToolTipText("Select secs/div");
    FieldLook(TimeDivCombo);
    Place(DualTimeDivCombo, Timebaseframe, 114, 18, 108, 20);
    DualTimeDivCombo.SetToolTipText("Select secs/div for dual timebase");
    // The dual timebase's field starts in grey rather than the active green.
    Ink(DualTimeDivCombo, kPanelGrey, forms::kBlack);
    RibbonAt(DualTimeCheck, Timebaseframe, 4, 42, 40, 20, "Dual", "Enable/disable dual timebase");
    RibbonAt(UserTime, Timebaseframe, 46, 42, 40, 20, "User", "Enable/disable user timebase");
    RibbonAt(XYModeCheck, Timebaseframe, 88, 42, 36, 20, "X-Y", "Enable/disable X-Y mode");
    Place(DualPosScroll, Timebaseframe, 128, 44, 94, 16);
    DualPosScroll.SetMin(0);
    // The dual window's bar runs from 0 to 1024 with pages of 64.
    DualPosScroll.SetMax(1024);
    DualPosScroll.SetLargeChange(64);
    DualPosScroll.SetTag("Adjust dual timebase window");
}

void ScopePanel::BuildTriggerPanel() {
    Place(TriggerFrame, *this, 394, 160, 226, 116);
    PanelLook(TriggerFrame);
    TriggerFrame.SetCaption(" Trigger");
    TriggerFrame.SetToolTipText("Trigger Parameter Panel");
    TriggerFrame.SetHelpContextID(kHelpTriggerPanel);

    const char* labels[] = {"&Level", "Lo&wer", "Dela&y", "So&urce"};
    // Left, top and width; the level and delay boxes take what the labels
    // leave, so that a value with two decimals and a prefixed unit fits.
    const int labelAt[][3] = {{4, 70, 32}, {126, 70, 34}, {4, 94, 32}, {4, 20, 42}};
    for (int k = 0; k < 4; ++k) {
        LabelAt(TrigHiLabel.Load(k), TriggerFrame, labelAt[k][0], labelAt[k][1], labelAt[k][2], 18, labels[k],
                forms::kBlack, kButtonFace);
    }
    Place(TrigChanCombo, TriggerFrame, 48, 18, 72, 20);
    TrigChanCombo.SetToolTipText("Select trigger source");
    FieldLook(TrigChanCombo);
    const char* optCaptions[] = {"Norm", "Auto"};
    const char* optTips[] = {"Start on trigger only", "Auto-start if no trigger"};
    // Norm and Auto are two ribbons of one group, 50 apart. Post and Pre below are built the same
    // way.
    for (int k = 0; k < 2; ++k) {
        forms::Ribbon& r = TrigOpt.Load(k);
        RibbonAt(r, TriggerFrame, 124 + k * 50, 18, 48, 20, optCaptions[k], optTips[k]);
        TrigOptGroup.Add(r);
    }

    Place(TrigOptPic, TriggerFrame, 4, 42, 154, 24);
    PanelLook(TrigOptPic);
    RibbonAt(TrigPolarityBut, TrigOptPic, 2, 1, 28, 22, "", "Edge polarity");
    // Left to right: edge, level, limit, two level.
    const int typeAt[] = {1, 2, 0, 3};
    const char* typeTips[] = {"Level trigger", "Limit trigger", "Edge trigger", "Two level trigger"};
    for (int k = 0; k < 4; ++k) {
        forms::Ribbon& r = TrigTypeBut.Load(k);
        RibbonAt(r, TrigOptPic, 32 + typeAt[k] * 30, 1, 28, 22, "", typeTips[k]);
        TrigTypeGroup.Add(r);
    }
    const char* methodCaptions[] = {"Post", "Pre"};
    const char* methodTips[] = {"Post trigger", "Pre trigger"};
    for (int k = 0; k < 2; ++k) {
        forms::Ribbon& r = TrigMethod.Load(k);
        RibbonAt(r, TriggerFrame, 124 + k * 50, 92, 48, 20, methodCaptions[k], methodTips[k]);
        TrigMethodGroup.Add(r);
    }

    // Each row is a box's left edge and width. The box's scroll bar follows right after it, at
    // left plus width: the first box ends at 110, and the second's bar spans 208 to 222.
    const int levelAt[][2] = {{36, 74}, {160, 48}};
    for (int k = 0; k < 2; ++k) {
        forms::TextBox& box = Place(TrigHiDsp.Load(k), TriggerFrame, levelAt[k][0], 68, levelAt[k][1], 20);
        box.SetToolTipText("Edit trigger level");
        box.SetText("0.0 v");
        box.SetAlignment(2);
        FieldLook(box);
        Place(scrTrigLevel.Load(k), TriggerFrame, levelAt[k][0] + levelAt[k][1], 68, 14, 20);
    }
    Place(TrigDeDsp, TriggerFrame, 36, 92, 74, 20);
    TrigDeDsp.SetToolTipText("Edit trigger delay");
    TrigDeDsp.SetText("0s");
    TrigDeDsp.SetAlignment(2);
    Ink(TrigDeDsp, kPanelGrey, forms::kBlack);
    Place(TrigDelaySpin, TriggerFrame, 110, 92, 14, 20);

    // The clip picture takes only a parent and stays hidden.
    TrigPicClip.SetParent(this);
    TrigPicClip.SetVisible(false);
}

// The keypad's places; what its keys say and do comes with the calculator
// (lang::CalculatorFrame), which start-up joins to these controls.
void ScopePanel::BuildKeypad() {
    Place(WaveformFrame, *this, 394, 278, 226, 106);
    PanelLook(WaveformFrame);
    WaveformFrame.SetFontSize(7);
    // Every keypad key is 24 pixels high on a 25-pixel pitch, so four rows end at 101 inside the
    // 102-pixel columns.
    auto key = [](forms::CommandButton& k, forms::Container& parent, int x, int y, int w) {
        Place(k, parent, x, y, w, 24);
        PanelLook(k);
    };

    Place(LeftWaveformButtons, WaveformFrame, 2, 2, 72, 102);
    PanelLook(LeftWaveformButtons);
    forms::CommandButton* left[] = {&SelCmd, &DefFnCmd, &MeasureCmd, &ClrCmd, &ChnCmd, &MemCmd, &FnCmd, &DspCmd};
    // Two columns a row: k % 2 picks the column and k / 2 the row, so SelCmd and DefFnCmd form the
    // top row.
    for (int k = 0; k < 8; ++k) key(*left[k], LeftWaveformButtons, 2 + (k % 2) * 34, 2 + (k / 2) * 25, 33);

    Place(MiddleWaveformButtons, WaveformFrame, 76, 2, 74, 102);
    PanelLook(MiddleWaveformButtons);
    // 7 8 9 / 4 5 6 / 1 2 3 / 0 . =
    for (int d = 0; d <= 9; ++d) {
        // Digit 0 goes to row 3, column 0; the others count up from the bottom, three a row. Digit
        // 7 gets row 0, column 0, and digit 1 gets row 2, column 0. The decimal key and OpCmd fill
        // columns 1 and 2 of row 3.
        const int row = d == 0 ? 3 : 2 - (d - 1) / 3;
        const int col = d == 0 ? 0 : (d - 1) % 3;
        key(Digit.Load(d), MiddleWaveformButtons, 2 + col * 24, 2 + row * 25, 23);
    }
    key(DecimalCmd, MiddleWaveformButtons, 26, 77, 23);
    key(OpCmd, MiddleWaveformButtons, 50, 77, 23);

    // Both measurement pages sit exactly over the digit column and start hidden, so a page shown
    // in its place covers the digits.
    for (forms::Panel3D* page : {&MeasKeyPanel, &MeasKeyPanelMore}) {
        Place(*page, WaveformFrame, 76, 2, 74, 102);
        PanelLook(*page);
        page->SetVisible(false);
    }
    // The measurement pages' captions are words ("dCycle", "+Width",
    // "Volts..."), too wide for a digit's key at any font one can read: two
    // keys a row, six rows, in the page's place, a point smaller than the
    // keypad's font so that the widest fits.
    for (int k = 0; k < 24; ++k) MeasKey.Load(k);
    for (int slot = 0; slot < 12; ++slot) {
        const int x = 2 + (slot % 2) * 36;
        const int y = 3 + (slot / 2) * 16;
        for (auto [page, keys] : {std::pair{&MeasKeyPanel, &lang::kVoltagePageKeys},
                                  std::pair{&MeasKeyPanelMore, &lang::kTimePageKeys}}) {
            // The slot gives the place, and the page's table gives which of the 24 keys sits in
            // that slot. Six rows 16 apart start at y 3, so the last row ends at 98.
            forms::CommandButton& k = MeasKey((*keys)[static_cast<std::size_t>(slot)]);
            Place(k, *page, x, y, 35, 15);
            PanelLook(k);
            k.SetFontSize(6);
        }
    }

    Place(RightWaveformButtons, WaveformFrame, 152, 2, 72, 102);
    PanelLook(RightWaveformButtons);
    forms::CommandButton* right[] = {&PlusCmd, &MinusCmd, &BinOp2, &BinOp3, &UnOp, &LParenCmd, &RParenCmd,
                                     &ExponentCmd};
    for (int k = 0; k < 8; ++k) key(*right[k], RightWaveformButtons, 2 + (k % 2) * 34, 2 + (k / 2) * 25, 33);
}

// Nothing is made here: the result only points at the keypad's existing controls, so it is valid
// only while the panel lives.
lang::KeypadControls ScopePanel::KeypadControls() {
    lang::KeypadControls c;
    c.frame = &WaveformFrame;
    c.left = &LeftWaveformButtons;
    c.digits = &MiddleWaveformButtons;
    c.voltage = &MeasKeyPanel;
    c.time = &MeasKeyPanelMore;
    c.right = &RightWaveformButtons;
    // Digits take keys[0] to keys[9] by their value. Every other key goes in at its lang code.
    for (int d = 0; d <= 9; ++d) c.keys[static_cast<std::size_t>(d)] = &Digit(d);
    const std::pair<int, forms::CommandButton*> keys[] = {
        {lang::kKeyPlus, &PlusCmd},     {lang::kKeyMinus, &MinusCmd},     {lang::kKeyMultiply, &BinOp2},
        {lang::kKeyXY, &BinOp3},        {lang::kKeyDivide, &UnOp},        {lang::kKeyLParen, &LParenCmd},
        {lang::kKeyRParen, &RParenCmd}, {lang::kKeyExponent, &ExponentCmd}, {lang::kKeyDecimal, &DecimalCmd},
        {lang::kKeyChn, &ChnCmd},       {lang::kKeyMem, &MemCmd},         {lang::kKeyFn, &FnCmd},
        {lang::kKeySel, &SelCmd},       {lang::kKeyDsp, &DspCmd},         {lang::kKeyMeasure, &MeasureCmd},
        {lang::kKeyDef, &DefFnCmd},     {lang::kKeyClr, &ClrCmd},         {lang::kKeyEquals, &OpCmd}};
    // Which control holds each code is fixed by this table. BinOp2, for example, is the multiply
    // key and UnOp the divide key, whatever their names suggest.
    for (auto [code, k] : keys) c.keys[static_cast<std::size_t>(code)] = k;
    for (int i = 0; i < 24; ++i) c.measKeys[static_cast<std::size_t>(i)] = &MeasKey(i);
    return c;
}

void ScopePanel::BuildWidgets() {
    // Widgets for all controls are made inside the client area. The buddy lookups below depend on
    // the names they are given there.
    dialogs::BuildFormWidgets(*this, m_client);
    // The trigger panel's labels name their boxes: Alt with the underlined
    // letter moves there, and the "&" shows as that underline.
    const char* buddies[] = {"TrigHiDsp_0", "TrigHiDsp_1", "TrigDeDsp", "TrigChanCombo"};
    for (int k = 0; k < 4; ++k) {
        // A label's widget is found by its load index appended to the control's name. When either
        // widget is missing, that label simply gets no buddy.
        auto* label = m_client->findChild<QLabel*>(QString("TrigHiLabel_%1").arg(k));
        auto* box = m_client->findChild<QWidget*>(buddies[k]);
        if (label && box) label->setBuddy(box);
    }
}

} // namespace zembra::window
