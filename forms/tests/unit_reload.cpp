// A form loaded again after an unload starts from the state its first load
// found: controls, menu and position come back without firing events, its
// timers stop while it is unloaded, and the Load handler runs on the fresh
// state. Also the check box's user click from the greyed state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zembra/forms/controls.h"
#include "zembra/forms/form.h"
#include "zembra/forms/pictures.h"

using namespace zembra::forms;

namespace {

// A dialog laid out in its constructor (its design), with a Load handler
// that adds to what the design holds.
class SetupDialog : public Form {
public:
    // Every setting made here comes before the first Show, so it is the state that each later load
    // goes back to; the Load handler then adds its entry on top of that state.
    SetupDialog()
        : Form("frmSetup"), name("txtName"), setups("lstSetups"), level("scrLevel"), hold("pbtHold"), keep("chkKeep"),
          blink("tmrBlink"), clip("PicClip1"), ani("cmdAnimated") {
        // The timer and the picture clip get the form as their parent as well, so they belong to
        // the state that is kept and restored.
        for (Control* c : std::initializer_list<Control*>{&name, &setups, &level, &hold, &keep, &blink, &clip, &ani})
            c->SetParent(this);
        SetCaption("Setups");
        Move(1500, 900, 4500, 3000);
        name.SetText("untitled");
        for (const char* s : {"Default", "Audio"}) setups.AddItem(s);
        level.SetMax(100);
        level.SetValue(10);
        keep.SetValue(1);
        keep.SetToolTipText("Keep on exit");
        blink.SetInterval(250);
        clip.SetPicture(Picture(6, 2, 0x010203));
        clip.SetCols(3);
        ani.AddFramesFrom(clip, 0, 3);
        MenuItem& options = Menu().Add("mnuOptions", "&Options");
        MenuItem& grid = options.Add("mnuGrid", "&Grid");
        grid.SetChecked(true);
        // Only these six controls get a Click handler, and each one records its own name, so the
        // events list shows which control fired.
        for (Control* c : std::initializer_list<Control*>{&name, &setups, &level, &hold, &keep, &ani})
            c->OnClick = [this, c] { events.push_back(c->Name() + " click"); };
        name.OnChange = [this] { events.push_back("txtName change"); };
        level.OnChange = [this] { events.push_back("scrLevel change"); };
        blink.OnTimer = [this] { ++ticks; };
        // This handler runs on every load, so each load ends with one more entry than the two in
        // the design, not one more than the list held before.
        OnLoad = [this] {
            events.push_back("load");
            setups.AddItem("Last used");
        };
    }
    TextBox name;
    ListBox setups;
    ScrollBar level;
    Ribbon hold;
    CheckBox keep;
    Timer blink;
    PictureClip clip;
    AnimatedButton ani;
    // This holds every handler call in order; the tests clear it to look at one load at a time.
    std::vector<std::string> events;
    int ticks = 0;
};

struct Reload : ::testing::Test {
    // The Application is reset both before and after, so application-wide state from one test
    // cannot reach the next.
    Reload() { Application::Instance().Reset(); }
    ~Reload() override { Application::Instance().Reset(); }
};

TEST_F(Reload, ControlsMenuAndPlaceComeBackWithoutEvents) {
    SetupDialog d;
    d.Show();
    // The list holds two design entries plus "Last used" from the Load handler.
    ASSERT_EQ(d.setups.ListCount(), 3);
    // Everything the user or code may change while it is loaded.
    d.name.SetText("pulse");
    d.setups.SetListIndex(2);
    // Index 0 is removed after index 2 was selected, so the list and its selection both differ
    // from the design.
    d.setups.RemoveItem(0);
    d.level.SetMin(-50);
    d.level.SetValue(-40);
    d.hold.SetValue(true);
    d.keep.SetValue(0);
    d.keep.SetEnabled(false);
    d.keep.SetToolTipText("");
    d.ani.UserClick();
    d.name.SetVisible(false);
    d.Menu().Find("mnuGrid")->SetChecked(false);
    d.SetCaption("Setups - pulse");
    d.MoveForm(0, 0, 9000, 6000);
    d.clip.SetCols(6);
    ASSERT_TRUE(d.Unload());

    // Clearing here leaves only what the second Show fires.
    d.events.clear();
    d.Show();
    EXPECT_EQ(d.events, (std::vector<std::string>{"load"})) << "putting the state back fires nothing";
    EXPECT_EQ(d.name.Text(), "untitled");
    EXPECT_TRUE(d.name.Visible());
    EXPECT_EQ(d.setups.ListCount(), 3) << "the Load handler ran on the design's two entries";
    EXPECT_EQ(d.setups.List(0), "Default");
    EXPECT_EQ(d.setups.ListIndex(), -1);
    EXPECT_EQ(d.level.Min(), 0);
    EXPECT_EQ(d.level.Value(), 10);
    EXPECT_FALSE(d.hold.Value());
    EXPECT_EQ(d.keep.Value(), 1);
    EXPECT_TRUE(d.keep.Enabled());
    EXPECT_EQ(d.keep.ToolTipText(), "Keep on exit");
    EXPECT_EQ(d.ani.Value(), 1);
    EXPECT_EQ(d.clip.CellCount(), 3);
    EXPECT_TRUE(d.Menu().Find("mnuGrid")->Checked());
    EXPECT_EQ(d.Caption(), "Setups");
    EXPECT_EQ(d.Left(), 1500);
    EXPECT_EQ(d.Width(), 4500);
    EXPECT_TRUE(d.Visible());

    // The restored controls keep their rules: same index, no Click; a new one, one.
    d.setups.SetListIndex(-1);
    d.level.SetValue(10);
    d.setups.SetListIndex(0);
    EXPECT_EQ(d.events, (std::vector<std::string>{"load", "lstSetups click"}));
}

TEST_F(Reload, TimersStopWhileUnloadedAndRunAgainWhenLoaded) {
    // Timers run only when this driver is advanced, so the tick counts are exact.
    ManualTimerDriver& clock = ManualTimerDriver::Instance();
    SetupDialog d;
    d.Show();
    // 500 ms at an interval of 250 gives two ticks.
    clock.Advance(500);
    EXPECT_EQ(d.ticks, 2);
    // This interval, set while loaded, is dropped by the reload in favour of the design's 250.
    d.blink.SetInterval(100);
    ASSERT_TRUE(d.Unload());
    clock.Advance(1000);
    EXPECT_EQ(d.ticks, 2) << "an unloaded form's timer does not run its handler";
    d.Show();
    EXPECT_EQ(d.blink.Interval(), 250);
    // 250 ms at the restored interval gives exactly one tick more.
    clock.Advance(250);
    EXPECT_EQ(d.ticks, 3);
    d.blink.SetEnabled(false);
    d.Unload();
}

TEST_F(Reload, AControlAddedAfterTheFirstLoadIsLeftAsItIs) {
    SetupDialog d;
    // Load without Show also captures the state that a later load restores.
    d.Load();
    // This box joins the form only after the first load, so it is not part of the kept state and
    // its text survives the reload.
    TextBox extra("txtExtra");
    extra.SetParent(&d);
    extra.SetText("typed");
    ASSERT_TRUE(d.Unload());
    d.Load();
    EXPECT_EQ(extra.Text(), "typed");
    EXPECT_EQ(d.name.Text(), "untitled");
}

TEST_F(Reload, ADesignThatLoadedEarlyIsKeptWhereTheWindowSaysItEnds) {
    Form form("frmNotes");
    ListBox list("lst");
    list.SetParent(&form);
    // The form is loaded at this point, before the list has any entries; KeepInitialState below
    // then records the state again with "a" and "b" present, so "c" is lost on reload.
    form.MoveForm(0, 0, 5925, 1890); // loads the form in the middle of its set-up
    list.AddItem("a");
    list.AddItem("b");
    form.KeepInitialState();
    list.AddItem("c");
    ASSERT_TRUE(form.Unload());
    form.Show();
    EXPECT_EQ(list.ListCount(), 2);
    EXPECT_EQ(form.Width(), 5925);
}

TEST(CheckBoxUser, ClickTurnsCheckedAndGreyedOffAndUncheckedOn) {
    struct Case {
        int from;
        int to;
    };
    // A user click moves 0 to 1, 1 to 0 and greyed (2) to 0, and fires exactly one Click in each
    // case.
    for (const Case& c : {Case{0, 1}, Case{1, 0}, Case{2, 0}}) {
        CheckBox check("chk");
        check.SetValue(c.from);
        int clicks = 0;
        check.OnClick = [&] { ++clicks; };
        check.UserClick();
        EXPECT_EQ(check.Value(), c.to) << c.from;
        EXPECT_EQ(clicks, 1) << c.from;
    }
}

} // namespace
