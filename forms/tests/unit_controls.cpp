// The controls' event rules without a display: lists, ribbons, scroll bars,
// text boxes, own Visible, focus, options, check boxes, spin buttons, timers,
// control arrays and labels.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "zembra/forms/controls.h"
#include "zembra/forms/form.h"
#include "zembra/forms/keys.h"
#include "zembra/platform/automation_error.h"
#include "zembra/testsupport/raises.h"

using namespace zembra::forms;
using zembra::platform::AutomationError;

namespace {

using zembra::testsupport::ErrorNumberOf;

// A form shown modeless with a few controls on it, each recording its events.
struct Fixture : ::testing::Test {
    // The shared Application instance is reset both before the test body runs and after it ends,
    // including when a check fails partway, so no state crosses between tests.
    Fixture() { Application::Instance().Reset(); }
    ~Fixture() override { Application::Instance().Reset(); }
    // Event labels in arrival order; tests compare the whole vector so that order is checked as
    // well as count.
    std::vector<std::string> events;
    // The label is captured by value so the handler keeps it after the argument is gone; this ties
    // the handler to the fixture, so it must not run after the test ends.
    std::function<void()> Rec(std::string what) {
        return [this, what] { events.push_back(what); };
    }
};

using ListRules = Fixture;

// The loop runs the same checks through the ListControl base for a ComboBox first, then a ListBox;
// events is cleared at the top of each pass.
TEST_F(ListRules, FillingSelectsNothingAndSettingFromCodeClicksOnlyOnChange) {
    for (bool listBox : {false, true}) {
        events.clear();
        std::unique_ptr<ListControl> list;
        if (listBox)
            list = std::make_unique<ListBox>("lst");
        else
            list = std::make_unique<ComboBox>("cbo");
        // The handler reads ListIndex inside the Click, so each label shows the index after the
        // change, for example "click 1".
        list->OnClick = [&] { events.push_back("click " + std::to_string(list->ListIndex())); };
        list->AddItem("1 mV");
        list->AddItem("2 mV");
        list->AddItem("5 mV");
        // AddItem leaves no selection: the index stays -1, the text stays empty and no Click is
        // raised.
        EXPECT_EQ(list->ListIndex(), -1);
        EXPECT_EQ(list->Text(), "");
        EXPECT_TRUE(events.empty());

        list->SetListIndex(1);
        list->SetListIndex(1); // same index again: no Click
        // Two calls with index 1 give only one Click.
        EXPECT_EQ(events, (std::vector<std::string>{"click 1"}));
        EXPECT_EQ(list->Text(), "2 mV");

        list->SetListIndex(-1); // none is allowed and is a change
        EXPECT_EQ(events.back(), "click -1");
        // Selecting index 2 adds the third Click.
        list->SetListIndex(2);
        list->Clear(); // clearing empties without a Click
        EXPECT_EQ(list->ListIndex(), -1);
        // The three Clicks are for indexes 1, -1 and 2; Clear added none even though it moved the
        // index from 2 to -1.
        EXPECT_EQ(events.size(), 3u);
    }
}

TEST_F(ListRules, OutOfRangeIndexIsRefusedAndChangesNothing) {
    ComboBox list("cbo");
    int clicks = 0;
    list.OnClick = [&] { ++clicks; };
    for (const char* item : {"a", "b", "c"}) list.AddItem(item);
    list.SetListIndex(0);
    // The counter is zeroed after the valid selection, so only Clicks caused by the refused
    // indexes would count.
    clicks = 0;
    // -2 is below the -1 that means none, 3 is one past the last of three items, and 100 is far
    // past it; each raises error 380 and leaves index 0.
    for (int bad : {-2, 3, 100}) {
        EXPECT_EQ(ErrorNumberOf([&] { list.SetListIndex(bad); }), 380) << bad;
        EXPECT_EQ(list.ListIndex(), 0);
    }
    EXPECT_EQ(clicks, 0);
    // Three items allow insert positions 0 to 3 and removals 0 to 2, so position 5 and removal 3
    // both raise error 5.
    EXPECT_EQ(ErrorNumberOf([&] { list.AddItem("x", 5); }), 5);
    EXPECT_EQ(ErrorNumberOf([&] { list.RemoveItem(3); }), 5);
}

TEST_F(ListRules, InsertAndRemoveKeepTheCurrentEntry) {
    ListBox list("lst");
    for (const char* item : {"a", "b", "c"}) list.AddItem(item);
    list.SetListIndex(1);
    // Inserting ahead of the current entry shifts it with the list: "b" moves from index 1 to 2
    // and stays selected.
    list.AddItem("first", 0);
    EXPECT_EQ(list.ListIndex(), 2);
    EXPECT_EQ(list.Text(), "b");
    // Removing index 0 shifts "b" back to index 1.
    list.RemoveItem(0);
    EXPECT_EQ(list.Text(), "b");
    // Removing the current entry itself leaves no selection rather than selecting a neighbour.
    list.RemoveItem(1);
    EXPECT_EQ(list.ListIndex(), -1);
    // The list is now "a", "c"; the upper-case "C" still finds "c" at index 1, and a prefix with
    // no match gives -1.
    EXPECT_EQ(list.FindPrefix("C"), 1);
    EXPECT_EQ(list.FindPrefix("z"), -1);
}

// A typed prefix finds its entry case-blind in ASCII, whatever the locale:
// under a Turkish one the C library leaves 'I' unfolded.
TEST_F(ListRules, PrefixSearchFoldsCaseTheSameUnderATurkishLocale) {
    ListBox list("lst");
    for (const char* item : {"Ext", "Init", "Idle", "\xC4rger"}) list.AddItem(item);
    // The locale name is copied into a string, since the pointer setlocale returns may be
    // overwritten by the next setlocale call.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "tr_TR.UTF-8") == nullptr) GTEST_SKIP() << "the tr_TR.UTF-8 locale is not installed";
    // "in" must match "Init", which needs the lower-case i to fold to the ASCII capital I; the
    // searches run while the Turkish locale is active.
    const int init = list.FindPrefix("in");
    const int idle = list.FindPrefix("IDL");
    const int other = list.FindPrefix("\xE4"); // bytes beyond ASCII compare as they are
    // The previous locale is restored before any check, so later checks and tests run under it.
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(init, 1);
    EXPECT_EQ(idle, 2);
    EXPECT_EQ(other, -1);
    // With the previous locale back in place, a prefix with the same non-ASCII byte matches the
    // entry byte for byte.
    EXPECT_EQ(list.FindPrefix("\xC4r"), 3);
}

using RibbonRules = Fixture;

TEST_F(RibbonRules, GroupDeliversReleaseBeforePress) {
    RibbonGroup group;
    // The second constructor argument is the Index shown in the log; the ribbons are declared out
    // of index order, so the log shows indexes rather than the order they were added.
    Ribbon ac("ChanCouple", 0), gnd("ChanCouple", 2), dc("ChanCouple", 1);
    for (Ribbon* r : {&ac, &gnd, &dc}) {
        group.Add(*r);
        // The value passed is -1 when the ribbon goes down and 0 when it comes up, as the expected
        // logs show.
        r->OnClickValue = [this, r](int value) {
            events.push_back(std::to_string(r->Index()) + "=" + std::to_string(value));
        };
    }
    ac.SetValue(true);
    // Pressing dc first releases ac ("0=0") and then presses dc ("1=-1").
    dc.SetValue(true);
    EXPECT_EQ(events, (std::vector<std::string>{"0=-1", "0=0", "1=-1"}));
    EXPECT_EQ(group.Pressed(), &dc);

    events.clear();
    gnd.UserClick();
    // The user pressing gnd gives the same order: dc (index 1) is released, then gnd (index 2) is
    // pressed.
    EXPECT_EQ(events, (std::vector<std::string>{"1=0", "2=-1"}));
}

TEST_F(RibbonRules, AllUpOnlyWhenTheGroupAllowsIt) {
    // The false argument makes a group in which one ribbon must stay down; SetAllowAllUp changes
    // that later.
    RibbonGroup group(false);
    Ribbon a("a"), b("b");
    group.Add(a);
    group.Add(b);
    int clicks = 0;
    a.OnClick = [&] { ++clicks; };
    a.UserClick();
    a.UserClick(); // the user cannot release the only one down
    EXPECT_TRUE(a.Value());
    // Only the first click counted; the refused release raised no Click.
    EXPECT_EQ(clicks, 1);
    group.SetAllowAllUp(true);
    // Once all-up is allowed, the same click releases the ribbon, leaves the group with nothing
    // pressed and counts as a second Click.
    a.UserClick();
    EXPECT_FALSE(a.Value());
    EXPECT_EQ(group.Pressed(), nullptr);
    EXPECT_EQ(clicks, 2);
    a.SetValue(false); // no change, no Click
    EXPECT_EQ(clicks, 2);
}

TEST_F(RibbonRules, DisabledRibbonIgnoresTheUserButNotCode) {
    Ribbon r("r");
    r.SetEnabled(false);
    // A disabled ribbon ignores a click from the user, but SetValue from code still presses it.
    r.UserClick();
    EXPECT_FALSE(r.Value());
    r.SetValue(true);
    EXPECT_TRUE(r.Value());
}

using ScrollRules = Fixture;

TEST_F(ScrollRules, RefusedValueRaises380AndChangesNothing) {
    ScrollBar bar("ChanOffsetScroll", 0, true);
    bar.SetMin(-80);
    bar.SetMax(80);
    bar.SetLargeChange(10);
    int changes = 0;
    bar.OnChange = [&] { ++changes; };
    bar.SetValue(12);
    EXPECT_EQ(changes, 1);
    // -81 and 81 are one step beyond the -80..80 range, and the other two are the ends of a 16-bit
    // range; each raises 380 and leaves the value at 12.
    for (int bad : {-81, 81, 32767, -32768}) {
        EXPECT_EQ(ErrorNumberOf([&] { bar.SetValue(bad); }), 380) << bad;
        EXPECT_EQ(bar.Value(), 12);
    }
    EXPECT_EQ(changes, 1);
    bar.SetValue(12);
    EXPECT_EQ(changes, 1) << "same value: no Change";
    // Each setter in this table must raise 380: a SmallChange of 0, a negative LargeChange, a Min
    // of 40000 and a Max of -40000.
    struct {
        std::function<void()> set;
    } bad[] = {{[&] { bar.SetSmallChange(0); }}, {[&] { bar.SetLargeChange(-1); }}, {[&] { bar.SetMin(40000); }}, {[&] {
                   bar.SetMax(-40000);
               }}};
    for (auto& b : bad) EXPECT_EQ(ErrorNumberOf(b.set), 380);
}

TEST_F(ScrollRules, UserStepsClipAndDragScrollsThenChangesOnce) {
    ScrollBar bar("s");
    bar.SetMin(-80);
    bar.SetMax(80);
    bar.SetLargeChange(10);
    std::vector<std::string> log;
    bar.OnChange = [&] { log.push_back("change " + std::to_string(bar.Value())); };
    bar.OnScroll = [&] { log.push_back("scroll " + std::to_string(bar.Value())); };
    bar.SetValue(75);
    // A page step of LargeChange 10 from 75 would reach 85; it is clipped to Max 80 and raises one
    // Change.
    bar.UserStep(0, 1); // page step clipped at Max
    bar.UserStep(0, 1); // already at Max: nothing
    // The step back goes from 80 to 77.
    bar.UserStep(-3);
    // Dragging the thumb raises only Scroll with the live value; the single Change comes on
    // release at 50.
    bar.UserTrack(60);
    bar.UserTrack(50);
    bar.UserRelease(50);
    EXPECT_EQ(log,
              (std::vector<std::string>{"change 75", "change 80", "change 77", "scroll 60", "scroll 50", "change 50"}));
}

TEST_F(ScrollRules, NarrowingTheRangeMovesTheValueWithAChange) {
    ScrollBar bar("s");
    bar.SetMax(100);
    bar.SetValue(90);
    int changes = 0;
    bar.OnChange = [&] { ++changes; };
    // Lowering Max to 50 pulls the value 90 down to 50 and raises exactly one Change.
    bar.SetMax(50);
    EXPECT_EQ(bar.Value(), 50);
    EXPECT_EQ(changes, 1);
    // Min above Max: the range is between them and the arrows run backwards.
    bar.SetMin(60);
    // With Min 60 and Max 50, the value 50 is still inside the range, so it does not move.
    EXPECT_EQ(bar.Value(), 50);
    bar.SetValue(55);
    // One forward step from 55 lands on 54, because the arrows run backwards when Min is above
    // Max.
    bar.UserStep(1);
    EXPECT_EQ(bar.Value(), 54);
}

using TextRules = Fixture;

TEST_F(TextRules, ChangeOnEveryRealChangeFromCodeOrUser) {
    TextBox box("ChanOffsetDsp", 0);
    int changes = 0;
    box.OnChange = [&] { ++changes; };
    box.SetText("0.0 v");
    box.SetText("0.0 v");
    // Setting the same text twice raises a single Change.
    EXPECT_EQ(changes, 1);
    box.SetSelStart(0);
    box.SetSelLength(100); // clipped to the text
    EXPECT_EQ(box.SelLength(), 5);
    // The two typed characters replace the selected "0.0 v" and raise one Change each, which
    // brings the count from 1 to 3.
    box.TypeText("12");
    EXPECT_EQ(box.Text(), "12");
    EXPECT_EQ(changes, 3);
    // Backspace removes the last character: "12" becomes "1", the fourth Change.
    box.Type(keys::kBack, 0, 8);
    EXPECT_EQ(box.Text(), "1");
    // An edit from the user that changes the text raises the fifth Change.
    box.UserEdited("1.5", 3);
    EXPECT_EQ(changes, 5);
    EXPECT_EQ(ErrorNumberOf([&] { box.SetSelStart(-1); }), 380);
}

TEST_F(TextRules, EnterArrivesAsKeyDownThenKeyPressAndEitherCanSwallow) {
    struct Case {
        bool swallowDown;
        bool swallowPress;
        std::vector<std::string> expected;
    };
    // Setting the key to 0 in KeyDown suppresses KeyPress; setting it to 0 in KeyPress still
    // leaves KeyDown logged first.
    const Case cases[] = {
        {false, false, {"down 13", "press 13"}},
        {true, false, {"down 13"}},
        {false, true, {"down 13", "press 13"}},
    };
    for (const Case& c : cases) {
        TextBox box("t");
        box.SetText("5");
        std::vector<std::string> log;
        box.OnKeyDown = [&](int& key, int) {
            log.push_back("down " + std::to_string(key));
            if (c.swallowDown) key = 0;
        };
        box.OnKeyPress = [&](int& key) {
            log.push_back("press " + std::to_string(key));
            if (c.swallowPress) key = 0;
        };
        // Type takes the key code given to KeyDown, a shift state and the character given to
        // KeyPress; here both are 13.
        box.Type(keys::kReturn, 0, 13);
        EXPECT_EQ(log, c.expected);
        EXPECT_EQ(box.Text(), "5") << "Enter types nothing into a one-line box";
    }
    // A swallowed character never reaches the text; a changed one is typed.
    TextBox box("t");
    // A KeyPress handler can drop a character by setting it to 0 or replace it with another
    // character.
    box.OnKeyPress = [](int& key) {
        if (key == 'x')
            key = 0;
        else if (key == 'a')
            key = 'A';
    };
    // 'x' is dropped and 'a' becomes 'A', so only "A" reaches the text.
    box.TypeText("xa");
    EXPECT_EQ(box.Text(), "A");
}

TEST_F(TextRules, FormKeyPreviewSeesKeysFirstAndMenuShortcutsWin) {
    Form form("frm");
    TextBox box("t");
    box.SetParent(&form);
    int chosen = 0;
    MenuItem& run = form.Menu().Add("mnuRun", "&Run");
    // The shortcut is given as an offset from keys::kF1 with no shift state.
    run.SetShortcut(keys::kF1 + 4);
    run.OnClick = [&] { ++chosen; };
    std::vector<std::string> log;
    // With KeyPreview on, OnFormKeyDown runs before the box's own OnKeyDown and can swallow the
    // key.
    form.SetKeyPreview(true);
    form.OnFormKeyDown = [&](int& key, int) {
        log.push_back("form " + std::to_string(key));
        if (key == 'Q') key = 0;
    };
    box.OnKeyDown = [&](int& key, int) { log.push_back("box " + std::to_string(key)); };
    // The form swallows 'Q' (81), so the box never sees it and 'q' is not typed; 'W' (87) reaches
    // both and 'w' is typed.
    box.Type('Q', 0, 'q');
    box.Type('W', 0, 'w');
    // The menu shortcut is taken before the preview: KeyDown returns 0, the item is chosen, and
    // the form's log gets no entry for it.
    EXPECT_EQ(box.KeyDown(keys::kF1 + 4, 0), 0);
    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(log, (std::vector<std::string>{"form 81", "form 87", "box 87"}));
    EXPECT_EQ(box.Text(), "w");
}

using VisibleAndFocus = Fixture;

TEST_F(VisibleAndFocus, HiddenParentKeepsTheControlsOwnVisible) {
    Form form("frm");
    Panel3D frame("ChanFrame", 0);
    TextBox box("t");
    frame.SetParent(&form);
    box.SetParent(&frame);
    form.Show();
    // Hiding the frame leaves the box's own Visible true while IsShown becomes false; the
    // effective state comes from the parents.
    frame.SetVisible(false);
    EXPECT_TRUE(box.Visible());
    EXPECT_FALSE(box.IsShown());
    // A control that is not shown cannot take the focus: SetFocus raises error 5.
    EXPECT_EQ(ErrorNumberOf([&] { box.SetFocus(); }), 5);
    frame.SetVisible(true);
    EXPECT_TRUE(box.IsShown());
    box.SetVisible(false);
    EXPECT_FALSE(box.Visible());
    // Enabled behaves the same way: the box keeps its own Enabled, while IsEffectivelyEnabled
    // follows the disabled frame.
    frame.SetEnabled(false);
    EXPECT_TRUE(box.Enabled());
    EXPECT_FALSE(box.IsEffectivelyEnabled());
    form.Unload();
}

TEST_F(VisibleAndFocus, FocusMovesWithLostBeforeGotAndSkipsNonFocusable) {
    Form form("frm");
    TextBox a("a"), b("b");
    SpinButton spin("spin");
    Label label("lbl");
    for (Control* c : std::initializer_list<Control*>{&a, &b, &spin, &label}) c->SetParent(&form);
    a.OnGotFocus = Rec("a got");
    a.OnLostFocus = Rec("a lost");
    b.OnGotFocus = Rec("b got");
    form.Show();
    a.SetFocus();
    b.SetFocus();
    // Moving focus from a to b raises a's LostFocus before b's GotFocus.
    EXPECT_EQ(events, (std::vector<std::string>{"a got", "a lost", "b got"}));
    // A SpinButton and a Label cannot take the focus; SetFocus on either raises error 5.
    EXPECT_EQ(ErrorNumberOf([&] { spin.SetFocus(); }), 5);
    EXPECT_EQ(ErrorNumberOf([&] { label.SetFocus(); }), 5);
    b.SetEnabled(false); // a disabled control loses the focus
    // Disabling the control that has the focus leaves the form with no ActiveControl.
    EXPECT_EQ(form.ActiveControl(), nullptr);
    form.Unload();
}

using OtherControls = Fixture;

TEST_F(OtherControls, CheckAndOptionButtons) {
    Form form("frm");
    CheckBox check("chk");
    int checkClicks = 0;
    check.OnClick = [&] { ++checkClicks; };
    check.SetValue(1);
    // The repeated value 1 adds no Click, and 3 is outside the values a check box accepts, so it
    // raises 380.
    check.SetValue(1);
    EXPECT_EQ(ErrorNumberOf([&] { check.SetValue(3); }), 380);
    check.UserClick();
    // A user click on a checked box clears it, which is the second Click.
    EXPECT_EQ(check.Value(), 0);
    EXPECT_EQ(checkClicks, 2);

    Frame f1("f1"), f2("f2");
    OptionButton o1("o1"), o2("o2"), o3("o3");
    // Option buttons are grouped by container: o1 and o2 share f1, and o3 is alone in f2.
    o1.SetParent(&f1);
    o2.SetParent(&f1);
    o3.SetParent(&f2);
    o1.OnClick = Rec("o1");
    o2.OnClick = Rec("o2");
    o3.OnClick = Rec("o3");
    o1.SetValue(true);
    o3.SetValue(true);
    o2.UserClick();
    EXPECT_FALSE(o1.Value());
    EXPECT_TRUE(o3.Value()) << "another container is another group";
    // Only the button that becomes set raises a Click; o1 being cleared by o2 raises none.
    EXPECT_EQ(events, (std::vector<std::string>{"o1", "o3", "o2"}));
}

TEST_F(OtherControls, SpinButtonRepeatsWhileHeld) {
    SpinButton spin("spn");
    int ups = 0, downs = 0;
    spin.OnSpinUp = [&] { ++ups; };
    spin.OnSpinDown = [&] { ++downs; };
    // Pressing raises one SpinUp at once, and each RepeatTick while held raises one more, three in
    // all.
    spin.BeginPress(1);
    spin.RepeatTick();
    spin.RepeatTick();
    spin.EndPress();
    spin.RepeatTick(); // a late tick after release does nothing
    spin.BeginPress(-1);
    // A press and release with no tick in between still raises one SpinDown.
    spin.EndPress();
    EXPECT_EQ(ups, 3);
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(ErrorNumberOf([&] { spin.SetInterval(0); }), 380);
}

// ManualTimerDriver is a clock the test advances by hand; timers fire only inside Advance.
TEST_F(OtherControls, TimerFiresByIntervalAndNeverReenters) {
    ManualTimerDriver& clock = ManualTimerDriver::Instance();
    Timer timer("tmr");
    int ticks = 0;
    timer.OnTimer = [&] {
        ++ticks;
        if (ticks == 2) clock.Advance(1000); // a yield inside the handler
    };
    timer.SetInterval(100);
    // With an interval of 100, 99 ms gives no tick and the 100th ms gives the first.
    clock.Advance(99);
    EXPECT_EQ(ticks, 0);
    clock.Advance(1);
    EXPECT_EQ(ticks, 1);
    clock.Advance(100);
    // The handler advances the clock by 1000 ms during the second tick; no tick is raised before
    // the outer Advance returns.
    EXPECT_EQ(ticks, 2) << "ticks while the handler ran are not delivered inside it";
    timer.SetEnabled(false);
    clock.Advance(1000);
    EXPECT_EQ(ticks, 2);
    timer.SetEnabled(true);
    // An interval of 0 stops the timer even while it is enabled.
    timer.SetInterval(0);
    clock.Advance(1000);
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(ErrorNumberOf([&] { timer.SetInterval(-1); }), 380);
}

TEST_F(OtherControls, ControlArraysFindByIndexAndShareHandlers) {
    ControlArray<Ribbon> enable("pbtChanEnable");
    std::vector<int> clicked;
    // OnLoadElement runs for each loaded element, so every element gets the shared handler, which
    // captures that element and logs its Index.
    enable.OnLoadElement = [&](Ribbon& r) { r.OnClick = [&clicked, &r] { clicked.push_back(r.Index()); }; };
    for (int i = 0; i < 4; ++i) enable.Load(i);
    // SetValue from code raises the Click just as the user's click does, so indexes 2 and 0 are
    // logged in that order.
    enable(2).SetValue(true);
    enable(0).UserClick();
    EXPECT_EQ(clicked, (std::vector<int>{2, 0}));
    EXPECT_EQ(enable.UBound(), 3);
    // Loading an index that is already loaded raises 360, and indexing an element that was never
    // loaded raises 340.
    EXPECT_EQ(ErrorNumberOf([&] { enable.Load(1); }), 360);
    EXPECT_EQ(ErrorNumberOf([&] { enable(7); }), 340);
    enable.Unload(3);
    // After unloading index 3, three elements remain.
    EXPECT_EQ(enable.Count(), 3);
}

TEST_F(OtherControls, HiddenLabelRunsItsHandlerOnCaptionChangesOnly) {
    HiddenLabel cmd("lblCommand");
    std::vector<std::string> seen;
    cmd.OnChange = [&] { seen.push_back(cmd.Caption() + "|" + cmd.Tag()); };
    // A Tag change raises no OnChange; the first Caption change does, and the repeated "1" does
    // not.
    cmd.SetTag("OFFSET");
    cmd.SetCaption("1");
    cmd.SetCaption("1");
    EXPECT_EQ(seen, (std::vector<std::string>{"1|OFFSET"}));
    // A command mailbox: the argument goes in the tag while the caption still
    // names the last command; that write must not run the command again.
    seen.clear();
    cmd.SetCaption("3");
    cmd.SetTag("1");
    // Emptying the caption is itself a change and runs the handler with the argument "1" already
    // in the tag, which gives "|1".
    cmd.SetCaption("");
    cmd.SetTag("0");
    cmd.SetCaption("1");
    EXPECT_EQ(seen, (std::vector<std::string>{"3|OFFSET", "|1", "1|0"}));
}

TEST_F(OtherControls, PictureBoxKeepsPrintedTextUntilCls) {
    PictureBox pic("pic");
    int paints = 0;
    pic.OnPaint = [&] { ++paints; };
    pic.PrintCentred("No signal");
    // PrintCentred records the text with centred set; Paint raises OnPaint once and keeps the
    // printed list.
    pic.Paint();
    ASSERT_EQ(pic.Printed().size(), 1u);
    EXPECT_TRUE(pic.Printed()[0].centred);
    // Cls empties the printed list without raising another Paint.
    pic.Cls();
    EXPECT_TRUE(pic.Printed().empty());
    EXPECT_EQ(paints, 1);
    // Unlike a Label, a PictureBox can take the focus.
    EXPECT_TRUE(pic.CanFocus());
}

} // namespace
