// The rules the program's windows need beyond the basic controls, without a
// display: the multi-line text box, fonts, the line control, What's This
// help, the stacking order, Enter and Esc on the Default and Cancel buttons,
// the picture box as a container and centring over another form.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "zembra/forms/controls.h"
#include "zembra/forms/form.h"
#include "zembra/forms/keys.h"
#include "zembra/forms/line.h"
#include "zembra/forms/services.h"
#include "zembra/forms/text_box_multi.h"
#include "zembra/platform/automation_error.h"
#include "zembra/testsupport/raises.h"

using namespace zembra::forms;
using zembra::platform::AutomationError;

namespace {

using zembra::testsupport::ErrorNumberOf;

// The destructor clears the help service as well, so a service installed by one test is never used
// by the next; events is shared by the tests that record button presses.
struct Fixture : ::testing::Test {
    Fixture() { Application::Instance().Reset(); }
    ~Fixture() override {
        Services::SetHelp(nullptr);
        Application::Instance().Reset();
    }
    std::vector<std::string> events;
};

// A dialog like the notes window: a multi-line box and OK (Default) and
// Cancel (Cancel) buttons in a frame.
struct NotesForm : Form {
    // The three buttons sit in the frame, not on the form, so Default and Cancel must still work
    // through a container.
    NotesForm()
        : Form("NotesDialog"), frame("Frame3D1"), notes("NewNotes"), ok("cmdOK"), cancel("cmdCancel"), help("cmdHelp") {
        frame.SetParent(this);
        notes.SetParent(this);
        for (Control* c : std::initializer_list<Control*>{&ok, &cancel, &help}) c->SetParent(&frame);
        ok.SetDefault(true);
        cancel.SetCancel(true);
    }
    Frame frame;
    MultiLineTextBox notes;
    CommandButton ok;
    CommandButton cancel;
    CommandButton help;
};

using MultiLine = Fixture;

// With "ab" and the caret at 1, a line break inserts CR LF there, giving "a\r\nb" with the caret
// at 3 (1 + 2 bytes). Under the DefaultButton rule only an unmodified Enter goes to an enabled
// Default button; Shift or Ctrl still breaks the line.
TEST_F(MultiLine, EnterBreaksTheLineOrPressesTheDefaultButtonAsTheWindowChose) {
    struct Case {
        EnterKey rule;
        int shift;
        bool hasDefault;
        bool defaultEnabled;
        bool breaks; // else the Default button took the key
    };
    const Case cases[] = {
        {EnterKey::NewLine, 0, true, true, true},
        {EnterKey::NewLine, kShiftMask, true, true, true},
        {EnterKey::DefaultButton, 0, true, true, false},
        {EnterKey::DefaultButton, kShiftMask, true, true, true},
        {EnterKey::DefaultButton, kCtrlMask, true, true, true},
        {EnterKey::DefaultButton, 0, false, true, true}, // no Default button: a line break
        {EnterKey::DefaultButton, 0, true, false, true}, // a disabled one takes nothing
    };
    for (const Case& c : cases) {
        NotesForm form;
        form.Show();
        form.ok.SetDefault(c.hasDefault);
        form.ok.SetEnabled(c.defaultEnabled);
        form.notes.SetEnterRule(c.rule);
        int oks = 0, keyDowns = 0, keyPresses = 0, changes = 0;
        form.ok.OnClick = [&] { ++oks; };
        form.notes.OnKeyDown = [&](int& key, int) { keyDowns += key == keys::kReturn; };
        form.notes.OnKeyPress = [&](int& key) { keyPresses += key == 13; };
        form.notes.OnChange = [&] { ++changes; };
        form.notes.SetText("ab");
        form.notes.SetSelStart(1);
        form.notes.SetFocus();
        // SetText fires its own Change, so the count is reset to measure only the Enter.
        changes = 0;
        form.notes.Type(keys::kReturn, c.shift, 13);
        // This label names the case in failure messages.
        const std::string what = std::to_string(static_cast<int>(c.rule)) + " shift " + std::to_string(c.shift);
        if (c.breaks) {
            EXPECT_EQ(form.notes.Text(), "a\r\nb") << what;
            EXPECT_EQ(form.notes.SelStart(), 3) << what;
            EXPECT_EQ(form.notes.LineCount(), 2) << what;
            EXPECT_EQ(form.notes.Line(1), "b") << what;
            EXPECT_EQ(changes, 1) << what;
            EXPECT_EQ(oks, 0) << what;
            EXPECT_EQ(keyDowns, 1) << what;
            EXPECT_EQ(keyPresses, 1) << what;
        } else {
            EXPECT_EQ(form.notes.Text(), "ab") << what;
            EXPECT_EQ(oks, 1) << what;
            EXPECT_EQ(keyDowns + keyPresses, 0) << "the button took the key before the box's handlers: " << what;
        }
        // Each case builds its own form and unloads it, so no Default button or focus carries over
        // between cases.
        form.Unload();
    }
}

// A locked box still fires KeyPress for each of the three keys, but Type returns false and neither
// typing nor a user edit changes the text or fires Change; code can still set the text.
TEST_F(MultiLine, LockedBoxFiresKeysButKeepsItsText) {
    MultiLineTextBox box("Notes");
    box.SetText("set by code");
    box.SetLocked(true);
    int keyPresses = 0, changes = 0;
    box.OnKeyPress = [&](int&) { ++keyPresses; };
    box.OnChange = [&] { ++changes; };
    box.SetSelStart(3);
    EXPECT_FALSE(box.Type('X', kShiftMask, 'X'));
    EXPECT_FALSE(box.Type(keys::kBack, 0, 8));
    EXPECT_FALSE(box.Type(keys::kReturn, 0, 13));
    box.UserEdited("pasted over", 4);
    EXPECT_EQ(box.Text(), "set by code");
    EXPECT_EQ(keyPresses, 3);
    EXPECT_EQ(changes, 0);
    box.SetText("code still writes");
    EXPECT_EQ(box.Text(), "code still writes");
    box.SetLocked(false);
    box.UserEdited("typed", 5);
    EXPECT_EQ(box.Text(), "typed");

    // The one-line box ignores typed text while locked. Alignment accepts 0 to 2; -1 and 3 raise
    // error 380 and leave the value at 1.
    TextBox oneLine("ConfigName1"); // a one-line box used as a label
    oneLine.SetText("Edit:");
    oneLine.SetLocked(true);
    oneLine.TypeText("xy");
    EXPECT_EQ(oneLine.Text(), "Edit:");
    oneLine.SetAlignment(1);
    for (int bad : {-1, 3}) EXPECT_EQ(ErrorNumberOf([&] { oneLine.SetAlignment(bad); }), 380) << bad;
    EXPECT_EQ(oneLine.Alignment(), 1);
}

// With MaxLength 4, "ab" plus the two-byte break fills the box exactly, so "c" would make five
// bytes and is dropped.
TEST_F(MultiLine, LineBreaksCountTowardsMaxLengthAndTypeAsCrLf) {
    MultiLineTextBox box("NewNotes");
    box.SetMaxLength(4);
    box.TypeText("ab");
    box.TypeText("\n");
    EXPECT_EQ(box.Text(), "ab\r\n");
    box.TypeText("c"); // five bytes would be too many
    EXPECT_EQ(box.Text(), "ab\r\n");
    box.SetText("");
    box.SetMaxLength(3);
    // With MaxLength 3, "ab" fits in two bytes, but the break would bring the total to four, so
    // the whole break is refused rather than half of it.
    box.TypeText("ab\r\n");
    EXPECT_EQ(box.Text(), "ab") << "a break (two bytes) that does not fit is refused whole";

    MultiLineTextBox free("Notes");
    free.TypeText("x\r\ny\nz");
    EXPECT_EQ(free.Text(), "x\r\ny\r\nz") << "CR LF is one Enter, a lone LF another";

    struct Lines {
        std::string text;
        int count;
        std::vector<std::string> lines;
    };
    // A line ends at CR LF, at a lone LF or at a lone CR. A trailing break adds an empty last
    // line, empty text counts as one empty line, and asking for the line one past the end gives
    // "".
    const Lines table[] = {
        {"", 1, {""}},
        {"one", 1, {"one"}},
        {"a\r\nb", 2, {"a", "b"}},
        {"a\nb\rc", 3, {"a", "b", "c"}},
        {"end\r\n", 2, {"end", ""}},
        {"\r\n\r\n", 3, {"", "", ""}},
    };
    for (const Lines& t : table) {
        free.SetText(t.text);
        EXPECT_EQ(free.LineCount(), t.count) << t.text;
        for (int i = 0; i < t.count; ++i) EXPECT_EQ(free.Line(i), t.lines[static_cast<std::size_t>(i)]) << t.text;
        EXPECT_EQ(free.Line(t.count), "") << t.text;
    }
    // LF followed by CR counts as two breaks, unlike CR followed by LF, so "d\n\r" turns into
    // "d\r\n\r\n".
    EXPECT_EQ(MultiLineTextBox::WithCrLf("a\nb\rc\r\nd\n\r"), "a\r\nb\r\nc\r\nd\r\n\r\n");
}

// Settings 0 and 2 wrap and settings 1 and 3 do not. The out-of-range values raise 380 and leave
// the box at Both, which is the 3 set last in the loop.
TEST_F(MultiLine, ScrollBarsDecideTheWrapping) {
    MultiLineTextBox box("Notes");
    EXPECT_EQ(box.Bars(), ScrollBars::None);
    struct Case {
        int bars;
        bool wraps;
    };
    for (const Case c : {Case{0, true}, Case{1, false}, Case{2, true}, Case{3, false}}) {
        box.SetScrollBars(c.bars);
        EXPECT_EQ(static_cast<int>(box.Bars()), c.bars);
        EXPECT_EQ(box.WordWrap(), c.wraps) << c.bars;
    }
    for (int bad : {-1, 4}) {
        EXPECT_EQ(ErrorNumberOf([&] { box.SetScrollBars(bad); }), 380) << bad;
        EXPECT_EQ(box.Bars(), ScrollBars::Both);
    }
}

using Fonts = Fixture;

// A new control starts with an empty font name, size 0 and no bold. Sizes of -1, 2160.5 and NaN
// raise 380 without changing the size, while 2160 and 0 are accepted.
TEST_F(Fonts, NameSizeAndBoldAreKeptAndBadSizesRefused) {
    Form form("frmImport");
    TextBox value("UserTbRate");
    value.SetParent(&form);
    EXPECT_EQ(value.FontName(), "");
    EXPECT_EQ(value.FontSize(), 0);
    EXPECT_FALSE(value.FontBold());
    value.SetFontName("Sans");
    value.SetFontSize(8.25);
    value.SetFontBold(true);
    for (double bad : {-1.0, 2160.5, std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_EQ(ErrorNumberOf([&] { value.SetFontSize(bad); }), 380) << bad;
    }
    EXPECT_EQ(value.FontSize(), 8.25);
    value.SetFontSize(2160);
    value.SetFontSize(8.25);
    // This load captures the font of the design, so the changes made after it are undone by the
    // reload.
    form.Load(); // the design: bold 8.25 points
    value.SetFontBold(false);
    value.SetFontSize(0); // back to the desktop's size
    EXPECT_EQ(value.FontSize(), 0);
    form.Unload();
    form.Load();
    EXPECT_EQ(value.FontName(), "Sans");
    EXPECT_EQ(value.FontSize(), 8.25);
    EXPECT_TRUE(value.FontBold()) << "a form loaded again starts from its design";
    form.Unload();
}

using Lines = Fixture;

// The rectangle spans both end points in whatever order they were given: Left = min(3000, 600) =
// 600 and Width = 2400. After SetY2(100), Top = 100 and Height = 900 - 100 = 800.
TEST_F(Lines, EndPointsSpanTheControlsRectangleAndThePenIsChecked) {
    Form form("ScopePanel");
    Line line("Line1", 2);
    line.SetParent(&form);
    EXPECT_EQ(line.Index(), 2);
    line.SetPoints(3000, 900, 600, 900); // drawn right to left
    EXPECT_EQ(line.X1(), 3000);
    EXPECT_EQ(line.X2(), 600);
    EXPECT_EQ(line.Left(), 600);
    EXPECT_EQ(line.Top(), 900);
    EXPECT_EQ(line.Width(), 2400);
    EXPECT_EQ(line.Height(), 0);
    line.SetY2(100);
    EXPECT_EQ(line.Top(), 100);
    EXPECT_EQ(line.Height(), 800);
    line.SetBorderWidth(3);
    // 0, -3 and 8193 raise 380 and keep the width at 3.
    for (int bad : {0, -3, 8193}) EXPECT_EQ(ErrorNumberOf([&] { line.SetBorderWidth(bad); }), 380) << bad;
    EXPECT_EQ(line.BorderWidth(), 3);
    // The top byte of the colour is dropped: 0xFF00FF00 reads back as 0x0000FF00.
    line.SetBorderColor(0xFF00FF00u);
    EXPECT_EQ(line.BorderColor(), 0x0000FF00u);
    form.Show();
    // A line cannot take the focus, and asking it to raises error 5.
    EXPECT_FALSE(line.CanFocus());
    EXPECT_EQ(ErrorNumberOf([&] { line.SetFocus(); }), 5);
    form.Unload();
}

// A help service whose pop-ups fail (the topic is missing).
struct NoPopups : ScriptedHelp {
    // The call is still recorded through the base class, but failure is reported, which drives the
    // beep case below.
    bool ShowPopup(const std::string& file, int id) override {
        ScriptedHelp::ShowPopup(file, id);
        return false;
    }
};

// A service with no pop-up of its own.
struct WindowOnlyHelp : HelpService {
    // ShowPopup is not overridden, so the What's This request ends up here; the case below expects
    // the frame's topic 3008 in the help window and no beep.
    bool ShowContext(const std::string& file, int id) override {
        asked.push_back(file + " " + std::to_string(id));
        return true;
    }
    bool ShowContents(const std::string&) override { return true; }
    void Close() override {}
    std::vector<std::string> asked;
};

struct WhatsThisForm : Form {
    // Only the frame has a What's This topic (3008). The digit inside it has just a context ID
    // (3009), and plain has no topic at all.
    WhatsThisForm() : Form("ScopePanel"), keypad("WaveformFrame"), digit("Digit", 7), plain("lblPlain") {
        keypad.SetParent(this);
        digit.SetParent(&keypad);
        plain.SetParent(this);
        keypad.SetWhatsThisHelpID(3008);
        digit.SetHelpContextID(3009);
        Show();
    }
    Frame keypad;
    CommandButton digit;
    CommandButton plain;
};

using WhatsThis = Fixture;

// With the mode off, Shift+F1 opens the digit's topic 3009 in the help window. With it on, a right
// press or Shift+F1 shows the frame's popup 3008 and the press never reaches MouseDown, while
// plain F1 and left presses behave as before. On plain, with no topic, a right press is delivered
// and Shift+F1 opens the form's topic 0.
TEST_F(WhatsThis, RightPressAndShiftF1ShowThePopupOnlyWhileTheFormAsks) {
    auto owned = std::make_unique<ScriptedHelp>();
    ScriptedHelp& help = *owned;
    Services::SetHelp(std::move(owned));
    Application::Instance().SetHelpFile("Zembra.hlp");
    WhatsThisForm form;
    int downs = 0;
    form.digit.OnMouseDown = [&](int, int, int, int) { ++downs; };
    form.plain.OnMouseDown = [&](int, int, int, int) { ++downs; };

    // Off: presses and F1 as ever.
    form.digit.MouseDown(kRightButton, 0, 0, 0);
    EXPECT_EQ(downs, 1);
    form.digit.KeyDown(keys::kF1, kShiftMask);
    EXPECT_EQ(help.History(), (std::vector<std::string>{"Zembra.hlp 3009"}));

    form.SetWhatsThisHelp(true);
    form.digit.MouseDown(kRightButton, 0, 0, 0); // the frame's topic, the press goes no further
    form.digit.KeyDown(keys::kF1, kShiftMask);
    form.digit.KeyDown(keys::kF1, 0);           // plain F1 stays the help window's
    form.digit.MouseDown(kLeftButton, 0, 0, 0); // only the right button asks
    EXPECT_EQ(downs, 2);
    form.plain.MouseDown(kRightButton, 0, 0, 0); // no topic anywhere: an ordinary press
    EXPECT_EQ(downs, 3);
    form.plain.KeyDown(keys::kF1, kShiftMask); // no topic: the F1 help of the form
    EXPECT_EQ(help.History(), (std::vector<std::string>{"Zembra.hlp 3009", "Zembra.hlp popup 3008",
                                                        "Zembra.hlp popup 3008", "Zembra.hlp 3009", "Zembra.hlp 0"}));

    // A topic of its own takes precedence over the container's 3008.
    form.digit.SetWhatsThisHelpID(3010); // its own topic wins over the frame's
    EXPECT_TRUE(form.digit.ShowWhatsThis());
    EXPECT_EQ(help.History().back(), "Zembra.hlp popup 3010");
    EXPECT_FALSE(form.plain.ShowWhatsThis());
    Application::Instance().SetHelpFile("");
    // With the help file cleared, ShowWhatsThis returns false.
    EXPECT_FALSE(form.digit.ShowWhatsThis()) << "no help file, nothing to show";
    form.Unload();
}

// ShowWhatsThis returns true even when the popup fails; the failure shows only as one beep on the
// event loop.
TEST_F(WhatsThis, AFailedPopupBeepsAndAServiceWithoutPopupsShowsTheTopic) {
    HostEventLoop loop;
    Application::Instance().SetEventLoop(&loop);
    Application::Instance().SetHelpFile("Zembra.hlp");
    Services::SetHelp(std::make_unique<NoPopups>());
    WhatsThisForm form;
    EXPECT_TRUE(form.digit.ShowWhatsThis());
    EXPECT_EQ(loop.Beeps(), 1);

    auto owned = std::make_unique<WindowOnlyHelp>();
    WindowOnlyHelp& windowOnly = *owned;
    Services::SetHelp(std::move(owned));
    EXPECT_TRUE(form.digit.ShowWhatsThis());
    EXPECT_EQ(windowOnly.asked, (std::vector<std::string>{"Zembra.hlp 3008"}));
    // The beep count is still 1, so the window-only service added no beep.
    EXPECT_EQ(loop.Beeps(), 1);
    form.Unload();
}

// Records what the window is told about the What's This pointer.
struct PointerView : FormView {
    void Refresh() override {}
    void Detach() override {}
    void ShowWindow(bool) override {}
    void HideWindow() override {}
    void Unloaded() override {}
    void WhatsThisPointer(bool on) override { calls.push_back(on ? "pointer on" : "pointer off"); }
    std::vector<std::string> calls;
};

// The mode handles exactly one press and then ends. Entering it four times and ending it by a
// press, by Esc, by a press with no topic and by Unload gives four on/off pairs of the pointer.
TEST_F(WhatsThis, TheModeTakesTheNextPressOnlyAndEscOrUnloadEndsIt) {
    auto owned = std::make_unique<ScriptedHelp>();
    ScriptedHelp& help = *owned;
    Services::SetHelp(std::move(owned));
    Application::Instance().SetHelpFile("Zembra.hlp");
    WhatsThisForm form;
    PointerView view;
    form.SetFormView(&view);
    form.plain.SetCancel(true);
    int downs = 0, cancels = 0;
    form.digit.OnMouseDown = [&](int, int, int, int) { ++downs; };
    form.plain.OnClick = [&] { ++cancels; };

    form.WhatsThisMode();
    EXPECT_TRUE(form.InWhatsThisMode());
    form.digit.MouseDown(kLeftButton, 0, 0, 0); // the frame's topic, no MouseDown
    EXPECT_FALSE(form.InWhatsThisMode());
    form.digit.MouseDown(kLeftButton, 0, 0, 0); // an ordinary press again
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(help.History(), (std::vector<std::string>{"Zembra.hlp popup 3008"}));

    form.WhatsThisMode();
    // Esc returns 0 and ends the mode instead of clicking plain, which is the Cancel button.
    EXPECT_EQ(form.digit.KeyDown(keys::kEscape, 0), 0);
    EXPECT_FALSE(form.InWhatsThisMode());
    EXPECT_EQ(cancels, 0) << "Esc ended the mode and pressed no Cancel button";
    form.WhatsThisMode();
    form.plain.MouseDown(kLeftButton, 0, 0, 0); // no topic: the mode ends, nothing shows
    EXPECT_FALSE(form.InWhatsThisMode());
    EXPECT_EQ(help.History().size(), 1u);
    form.WhatsThisMode();
    form.Unload();
    EXPECT_FALSE(form.InWhatsThisMode());
    EXPECT_EQ(view.calls, (std::vector<std::string>{"pointer on", "pointer off", "pointer on", "pointer off",
                                                    "pointer on", "pointer off", "pointer on", "pointer off"}));
    form.SetFormView(nullptr);
}

// Records what a bound widget is told about the stacking order.
struct StackView : ControlView {
    void Refresh() override {}
    void Detach() override {}
    void Restack(bool toFront) override { calls.push_back(toFront ? "front" : "back"); }
    std::vector<std::string> calls;
};

using Stacking = Fixture;

// The stacking order runs from back to front, and each new child goes at the end. ZOrder() or
// ZOrder(0) moves a control to the front, ZOrder(1) to the back, and 2 raises error 5 with no
// change. A bound view is told each move, and removing the parent removes the control from the
// stacking order.
TEST_F(Stacking, ZOrderMovesAControlToTheFrontOrBack) {
    Form form("ScopePanel");
    Label a("Readout"), b("KbdReadout"), c("ReadoutStatus");
    for (Control* x : {static_cast<Control*>(&a), static_cast<Control*>(&b), static_cast<Control*>(&c)})
        x->SetParent(&form);
    auto names = [&] {
        std::string out;
        for (Control* x : form.StackingOrder()) out += x->Name() + " ";
        return out;
    };
    EXPECT_EQ(names(), "Readout KbdReadout ReadoutStatus ") << "each new control goes in front";
    StackView view;
    b.SetView(&view);
    b.ZOrder();
    EXPECT_EQ(names(), "Readout ReadoutStatus KbdReadout ");
    b.ZOrder(1);
    EXPECT_EQ(names(), "KbdReadout Readout ReadoutStatus ");
    EXPECT_EQ(ErrorNumberOf([&] { b.ZOrder(2); }), 5);
    EXPECT_EQ(names(), "KbdReadout Readout ReadoutStatus ");
    EXPECT_EQ(view.calls, (std::vector<std::string>{"front", "back"}));
    b.SetView(nullptr);
    EXPECT_EQ(form.Children().size(), 3u) << "the children's own order is not the stacking order";
    EXPECT_EQ(form.Children()[1], &b);
    b.SetParent(nullptr);
    EXPECT_EQ(names(), "Readout ReadoutStatus ");
    Label loose("loose");
    loose.ZOrder(); // no container: nothing to reorder, no error

    // A form's window goes in front of the others or behind them.
    form.SetView(&view);
    form.ZOrder(0);
    form.ZOrder(1);
    form.SetView(nullptr);
    EXPECT_EQ(view.calls, (std::vector<std::string>{"front", "back", "front", "back"}));
}

using DialogKeys = Fixture;

// Enter and Esc reach the Default and Cancel buttons before the form's preview and the box's
// handlers, so those three keys leave no preview entry. Enter on the focused help button is
// previewed first.
TEST_F(DialogKeys, EnterAndEscReachTheDefaultAndCancelButtonsOfAnyForm) {
    NotesForm form;
    TextBox name("txtName");
    name.SetParent(&form);
    form.SetKeyPreview(true);
    form.Show();
    form.ok.OnClick = [&] { events.push_back("ok"); };
    form.cancel.OnClick = [&] { events.push_back("cancel"); };
    form.help.OnClick = [&] { events.push_back("help"); };
    form.OnFormKeyDown = [&](int& key, int) { events.push_back("preview " + std::to_string(key)); };
    name.OnKeyDown = [&](int& key, int) { events.push_back("key " + std::to_string(key)); };

    name.SetFocus();
    EXPECT_EQ(name.KeyDown(keys::kReturn, 0), 0);
    EXPECT_EQ(name.KeyDown(keys::kEscape, 0), 0);
    EXPECT_EQ(name.KeyDown(keys::kReturn, kShiftMask), 0) << "a one-line box never takes Enter";
    EXPECT_EQ(form.help.KeyDown(keys::kReturn, 0), 0) << "a focused button presses itself";
    EXPECT_TRUE(form.ButtonKey(nullptr, keys::kEscape, 0)) << "from the window itself";
    EXPECT_EQ(events, (std::vector<std::string>{"ok", "cancel", "ok", "preview 13", "help", "cancel"}));

    // One Default button per form: a new one takes over.
    events.clear();
    // Making help the Default clears OK. Once help gives the role up, no button is Default, so
    // Enter goes through preview and the box; with Cancel hidden, so does Esc.
    form.help.SetDefault(true);
    EXPECT_FALSE(form.ok.Default());
    name.KeyDown(keys::kReturn, 0);
    form.help.SetDefault(false);
    form.cancel.SetVisible(false); // a hidden Cancel button takes nothing
    name.KeyDown(keys::kReturn, 0);
    name.KeyDown(keys::kEscape, 0);
    EXPECT_EQ(events, (std::vector<std::string>{"help", "preview 13", "key 13", "preview 27", "key 27"}));
    form.cancel.SetVisible(true);
    // Taking the Cancel role moves it from the cancel button to OK.
    form.ok.SetCancel(true);
    EXPECT_FALSE(form.cancel.Cancel());
    form.Unload();
}

// With help focused, Enter is previewed and then presses help unless the preview set the key to 0.
// Esc goes to Cancel with no preview at all. Space is previewed and handed back as 32 for the
// widget itself.
TEST_F(DialogKeys, AFocusedButtonPressesItselfOnEnterOnlyAfterThePreviewLeftTheKey) {
    struct Case {
        int key;
        int shift;
        bool previewSwallows;
        std::vector<std::string> want; // the events, in order
        int left;                      // what KeyDown hands back to the widget
    };
    const Case cases[] = {
        {keys::kReturn, 0, false, {"preview 13", "help"}, 0},
        {keys::kReturn, kShiftMask, false, {"preview 13", "help"}, 0},
        {keys::kReturn, 0, true, {"preview 13"}, 0}, // swallowed: the button stays unpressed
        // Esc still belongs to the Cancel button before any handler.
        {keys::kEscape, 0, false, {"cancel"}, 0},
        // Space is previewed and then left to the widget, whose own press it is.
        {keys::kSpace, 0, false, {"preview 32", "key 32"}, keys::kSpace},
    };
    for (const Case& c : cases) {
        NotesForm form;
        form.SetKeyPreview(true);
        form.Show();
        std::vector<std::string> seen;
        form.ok.OnClick = [&] { seen.push_back("ok"); };
        form.cancel.OnClick = [&] { seen.push_back("cancel"); };
        form.help.OnClick = [&] { seen.push_back("help"); };
        form.OnFormKeyDown = [&](int& key, int) {
            seen.push_back("preview " + std::to_string(key));
            if (c.previewSwallows) key = 0;
        };
        form.help.OnKeyDown = [&](int& key, int) { seen.push_back("key " + std::to_string(key)); };
        form.help.SetFocus();
        EXPECT_EQ(form.help.KeyDown(c.key, c.shift), c.left) << c.key << " swallowed " << c.previewSwallows;
        EXPECT_EQ(seen, c.want) << c.key << " swallowed " << c.previewSwallows;
        form.Unload();
    }
}

using Pictures = Fixture;

// The label sits two picture boxes deep but still finds its form. Hiding stat hides it without
// changing its own Visible, and disabling readout disables it. A picture box takes focus, and help
// asked for on stat, which has no ID of its own, uses readout's 3020.
TEST_F(Pictures, APictureBoxHoldsLabelsThatFollowItsVisibilityAndHelp) {
    Form form("ScopePanel");
    PictureBox readout("Readout");
    PictureBox stat("StatPicture");
    Label max("MeasDispMax", 0);
    readout.SetParent(&form);
    stat.SetParent(&readout);
    max.SetParent(&stat);
    readout.SetHelpContextID(3020);
    form.Show();
    max.SetCaption("1.00 V");
    // The state is recorded after the caption is set to "1.00 V", so the reload puts that caption
    // back rather than an empty one.
    form.KeepInitialState();
    EXPECT_EQ(max.OwnerForm(), &form);
    EXPECT_TRUE(max.IsShown());
    stat.SetVisible(false);
    EXPECT_FALSE(max.IsShown());
    EXPECT_TRUE(max.Visible());
    stat.SetVisible(true);
    readout.SetEnabled(false);
    EXPECT_FALSE(max.IsEffectivelyEnabled());
    readout.SetEnabled(true);
    EXPECT_TRUE(readout.CanFocus());
    readout.SetFocus();
    EXPECT_EQ(form.ActiveControl(), &readout);

    auto owned = std::make_unique<ScriptedHelp>();
    ScriptedHelp& help = *owned;
    Services::SetHelp(std::move(owned));
    Application::Instance().SetHelpFile("Zembra.hlp");
    stat.ShowHelpTopic();
    EXPECT_EQ(help.History(), (std::vector<std::string>{"Zembra.hlp 3020"}));

    max.SetCaption("2.00 V");
    form.Unload();
    form.Load();
    EXPECT_EQ(max.Caption(), "1.00 V") << "the labels inside start from the design again";
    form.Unload();
}

using Placement = Fixture;

// The screen is 1024*15 = 15360 wide and 768*15 = 11520 high. Case 2 centres at 13000 + (6000 -
// 4000) / 2 = 14000, whose right edge 18000 is off the screen, so the left becomes 15360 - 4000.
// The top goes from 9500 to 11520 - 3000 the same way. Case 3 clamps -2500 and -1500 to 0.
TEST_F(Placement, CentreOverAParentFormStaysOnTheScreen) {
    Application::Instance().Screen() = ScreenMetrics{15, 15, 1024 * 15, 768 * 15};
    struct Case {
        int parentLeft, parentTop, parentWidth, parentHeight;
        int width, height;
        int left, top;
    };
    const Case cases[] = {
        {1500, 1500, 9000, 6000, 3000, 2000, 1500 + 3000, 1500 + 2000},           // in the middle of the parent
        {13000, 9000, 6000, 4000, 4000, 3000, 1024 * 15 - 4000, 768 * 15 - 3000}, // pushed back on the screen
        {-3000, -2000, 4000, 3000, 3000, 2000, 0, 0},                             // parent off the top left
        {0, 0, 9000, 6000, 20000, 12000, 0, 0},                                   // larger than the screen
    };
    for (const Case& c : cases) {
        Form parent("ScopePanel");
        Form dialog("fmConfigZembra");
        parent.MoveForm(c.parentLeft, c.parentTop, c.parentWidth, c.parentHeight);
        dialog.Move(0, 0, c.width, c.height);
        dialog.Centre(parent);
        // Centring loads the dialog.
        EXPECT_TRUE(dialog.Loaded());
        EXPECT_EQ(dialog.Left(), c.left) << c.parentLeft;
        EXPECT_EQ(dialog.Top(), c.top) << c.parentLeft;
        dialog.Unload();
        parent.Unload();
    }
    Form absent("ScopePanel");
    Form dialog("AboutBox");
    dialog.Move(0, 0, 6000, 4500);
    // An unloaded parent is not used: the dialog is centred on the screen instead, at (15360 -
    // 6000) / 2 = 4680 and (11520 - 4500) / 2 = 3510.
    dialog.Centre(absent);
    EXPECT_FALSE(absent.Loaded()) << "centring over a form does not load it";
    EXPECT_EQ(dialog.Left(), (1024 * 15 - 6000) / 2);
    EXPECT_EQ(dialog.Top(), (768 * 15 - 4500) / 2);
    dialog.Unload();
}

} // namespace
