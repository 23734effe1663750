// The hosted control's rules without a display: a view object's extent in
// each user mode, the site it reads the mode from, focus of an invisible
// object, the design picture, tab order values, keys through the form.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "zembra/forms/form.h"
#include "zembra/forms/hosted_control.h"
#include "zembra/forms/services.h"
#include "zembra/platform/automation_error.h"
#include "zembra/testsupport/raises.h"

using namespace zembra::forms;
using zembra::platform::AutomationError;

namespace {

using zembra::testsupport::ErrorNumberOf;

// A control that is invisible at run time and draws a box at design time,
// reading the user mode from the site it was given, as a real one does.
class FakeViewObject : public zembra::platform::ViewObject {
public:
    // The site the fake reads its user mode from; the fixture points it at the hosted control's
    // site, and while it is null the fake acts as at run time.
    zembra::platform::ContainerSite* site = nullptr;
    int designWidth = 40, designHeight = 24;
    // Gives a zero extent at run time and the design size otherwise, so the host's size follows
    // the user mode through this call.
    void Extent(int& w, int& h) const override {
        const bool runTime = !site || site->AmbientUserMode();
        w = runTime ? 0 : designWidth;
        h = runTime ? 0 : designHeight;
    }
    // Draws only at design time and fills the rectangle it is handed, not its own design size, so
    // the stretch test can see the host's size passed through.
    bool DrawDesign(zembra::platform::DesignCanvas& canvas, int w, int h) const override {
        if (!site || site->AmbientUserMode()) return false;
        canvas.FillRect(0, 0, w, h, 0xFFFFFF);
        canvas.Text(2, 2, "Scope", 0x000000);
        return true;
    }
};

// Records each drawing call as a string; only fills carry their coordinates, which is what the
// tests check.
class RecordingCanvas : public zembra::platform::DesignCanvas {
public:
    std::vector<std::string> calls;
    void FillRect(int x, int y, int w, int h, std::uint32_t) override {
        calls.push_back("fill " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
                        std::to_string(h));
    }
    void FrameRect(int, int, int, int, std::uint32_t) override { calls.push_back("frame"); }
    void Line(int, int, int, int, std::uint32_t) override { calls.push_back("line"); }
    void Text(int, int, const std::string& text, std::uint32_t) override { calls.push_back("text " + text); }
};

struct HostedRules : ::testing::Test {
    // The reset runs first so no state from an earlier test is seen; the form is shown before the
    // controls join it, and the fake gets the host's site directly, before any SetViewObject call.
    HostedRules() {
        Application::Instance().Reset();
        form.Show();
        host.SetParent(&form);
        other.SetParent(&form);
        object->site = &host.Site();
    }
    ~HostedRules() override {
        form.Unload();
        Application::Instance().Reset();
    }
    Form form{"fmTest"};
    HostedControl host{"ZMBHScope"};
    Label other{"Label1"};
    std::shared_ptr<FakeViewObject> object = std::make_shared<FakeViewObject>();
};

TEST_F(HostedRules, AViewObjectTakesItsExtentInEachUserMode) {
    // Design mode is set before hosting, so the first extent read already sees design time.
    host.SetUserMode(false);
    host.SetViewObject(object);
    EXPECT_EQ(host.ExtentWidth(), 40);
    EXPECT_EQ(host.ExtentHeight(), 24);
    // 40 pixels at 15 twips per pixel gives 600 twips.
    EXPECT_EQ(host.Width(), 40 * 15) << "pixels become twips on the screen's scale";
    EXPECT_EQ(host.Height(), 24 * 15);
    EXPECT_TRUE(host.Drawn());
    EXPECT_TRUE(host.CanFocus());

    int resizes = 0;
    host.OnResize = [&] { ++resizes; };
    // The control reports a property change (its picture grew): read again.
    object->designWidth = 60;
    // A property change on the site makes the host read the extent again: the width becomes 60 *
    // 15 = 900 twips and OnResize fires once.
    host.Site().OnPropertyChanged(7);
    EXPECT_EQ(host.Width(), 60 * 15);
    EXPECT_EQ(resizes, 1);
    host.UpdateExtent();
    EXPECT_EQ(resizes, 1) << "the same extent is no resize";

    // At run time the fake reports 0 x 0, so the host is not drawn and cannot take the focus, yet
    // its own Visible flag is kept.
    host.SetUserMode(true);
    EXPECT_EQ(host.Width(), 0);
    EXPECT_EQ(host.Height(), 0);
    EXPECT_FALSE(host.Drawn());
    EXPECT_TRUE(host.Visible()) << "the own flag stays";
    EXPECT_FALSE(host.CanFocus());
    EXPECT_EQ(ErrorNumberOf([&] { host.SetFocus(); }), 5);
}

TEST_F(HostedRules, GoingToRunTimeWhileFocusedDropsTheFocus) {
    std::vector<std::string> events;
    host.OnGotFocus = [&] { events.push_back("GotFocus"); };
    host.OnLostFocus = [&] { events.push_back("LostFocus"); };
    host.SetUserMode(false);
    host.SetViewObject(object);
    host.SetFocus();
    EXPECT_EQ(form.ActiveControl(), &host);
    // Leaving design mode while focused clears the form's active control and fires LostFocus after
    // the earlier GotFocus.
    host.SetUserMode(true);
    EXPECT_EQ(form.ActiveControl(), nullptr);
    EXPECT_EQ(events, (std::vector<std::string>{"GotFocus", "LostFocus"}));
}

TEST_F(HostedRules, TheDesignPictureIsDrawnOnlyAtDesignTimeOverTheControlsSize) {
    RecordingCanvas canvas;
    // A host with nothing hosted draws nothing; a host whose mode was never set acts as at run
    // time, so the fake declines and the canvas stays empty.
    EXPECT_FALSE(host.DrawDesign(canvas)) << "nothing hosted";
    host.SetViewObject(object);
    EXPECT_FALSE(host.DrawDesign(canvas)) << "run time";
    EXPECT_TRUE(canvas.calls.empty());
    host.SetUserMode(false);
    ASSERT_TRUE(host.DrawDesign(canvas));
    EXPECT_EQ(canvas.calls, (std::vector<std::string>{"fill 0 0 40 24", "text Scope"}));
    // A container that stretches the control gets the picture over its size.
    canvas.calls.clear();
    // 100 x 30 pixels in twips; the next picture is filled over 100 x 30, the host's size, not the
    // fake's 40 x 24.
    host.Move(0, 0, 100 * 15, 30 * 15);
    ASSERT_TRUE(host.DrawDesign(canvas));
    EXPECT_EQ(canvas.calls.front(), "fill 0 0 100 30");
}

TEST_F(HostedRules, AWindowWithoutViewObjectIsSizedByCodeAndByItsWindow) {
    // Without a view object the size is what code sets: 4800 x 3600 twips, which is 320 x 240
    // pixels at 15 twips per pixel.
    host.Move(150, 300, 4800, 3600);
    EXPECT_TRUE(host.Drawn());
    EXPECT_TRUE(host.CanFocus());
    int resizes = 0;
    host.OnResize = [&] { ++resizes; };
    host.WindowResized(320, 240); // the same pixels: kept as written
    EXPECT_EQ(resizes, 0);
    EXPECT_EQ(host.Width(), 4800);
    // A different pixel size replaces the width and height with 400 * 15 and 250 * 15, keeps Left,
    // and fires OnResize once.
    host.WindowResized(400, 250);
    EXPECT_EQ(host.Width(), 400 * 15);
    EXPECT_EQ(host.Height(), 250 * 15);
    EXPECT_EQ(host.Left(), 150);
    EXPECT_EQ(resizes, 1);
    // With focus taking turned off, SetFocus raises error 5 even though the window is drawn.
    host.SetTakesFocus(false);
    EXPECT_EQ(ErrorNumberOf([&] { host.SetFocus(); }), 5);
}

TEST_F(HostedRules, TabOrderValues) {
    EXPECT_TRUE(host.TabStop());
    // A new host is a tab stop with TabIndex -1; the refused value -2 raises 380 and leaves the
    // index at 0.
    EXPECT_EQ(host.TabIndex(), -1);
    host.SetTabIndex(0);
    host.SetTabStop(false);
    EXPECT_EQ(host.TabIndex(), 0);
    EXPECT_FALSE(host.TabStop());
    EXPECT_EQ(ErrorNumberOf([&] { host.SetTabIndex(-2); }), 380);
    EXPECT_EQ(host.TabIndex(), 0);
    // Without a tab stop it still takes the focus when asked.
    host.SetFocus();
    EXPECT_TRUE(host.HasFocus());
}

TEST_F(HostedRules, KeysGoThroughTheFormsPreviewAndF1OpensTheHelpContext) {
    auto help = std::make_unique<ScriptedHelp>();
    ScriptedHelp* shown = help.get();
    Services::SetHelp(std::move(help));
    Application::Instance().SetHelpFile("zembra.hlp");
    std::vector<std::string> keys;
    form.SetKeyPreview(true);
    // With key preview on, the form's handler sees each key first; zeroing 'S' (83) stops it
    // before the control's own handler, and KeyDown returns 0.
    form.OnFormKeyDown = [&](int& key, int) {
        keys.push_back("form " + std::to_string(key));
        if (key == 'S') key = 0;
    };
    host.OnKeyDown = [&](int& key, int) { keys.push_back("own " + std::to_string(key)); };
    EXPECT_EQ(host.KeyDown('S', 0), 0);
    // 'A' (65) passes both handlers and comes back unchanged, so the log has two form entries and
    // one own entry.
    EXPECT_EQ(host.KeyDown('A', 0), 'A');
    EXPECT_EQ(keys, (std::vector<std::string>{"form 83", "form 65", "own 65"}));
    host.SetHelpContextID(3001);
    // With a help context set, this key is consumed and the scripted help records the
    // application's help file with the context number.
    EXPECT_EQ(host.KeyDown(112, 0), 0);
    EXPECT_EQ(shown->History(), (std::vector<std::string>{"zembra.hlp 3001"}));
    Services::SetHelp(nullptr);
}

// A module's control hosted whole: it gets the hosted control's site, so it
// sees the user mode, and its view picks the extent; leaving, it loses the site.
class SelfDrawingControl : public zembra::platform::Control, public zembra::platform::ViewObject {
public:
    // Reads the user mode through the Control base, which only gives the host's mode once Host has
    // handed it the host's site.
    void Extent(int& w, int& h) const override {
        w = AmbientUserMode() ? 0 : 32;
        h = AmbientUserMode() ? 0 : 32;
    }
    bool DrawDesign(zembra::platform::DesignCanvas&, int, int) const override { return !AmbientUserMode(); }
};

TEST_F(HostedRules, AHostedControlReadsTheUserModeFromItsSiteAndLosesItLeaving) {
    auto control = std::make_shared<SelfDrawingControl>();
    host.SetUserMode(false);
    // Hosting a control that is also a view object gives it the host's site and makes it the
    // host's view object, so the extent comes from its own Extent.
    host.Host(control);
    EXPECT_EQ(control->ClientSite(), &host.Site());
    EXPECT_FALSE(control->AmbientUserMode());
    EXPECT_EQ(host.ViewObject(), control.get());
    EXPECT_EQ(host.ExtentWidth(), 32);
    host.SetUserMode(true);
    EXPECT_TRUE(control->AmbientUserMode());
    EXPECT_EQ(host.ExtentWidth(), 0);
    // Hosting nothing takes the site back and clears the view object.
    host.Host(nullptr);
    EXPECT_EQ(control->ClientSite(), nullptr);
    EXPECT_EQ(host.ViewObject(), nullptr);
    {
        // A host destroyed while it still hosts the control clears the control's site.
        HostedControl shortLived("ZMBHScope2");
        shortLived.Host(control);
        EXPECT_EQ(control->ClientSite(), &shortLived.Site());
    }
    EXPECT_EQ(control->ClientSite(), nullptr) << "no site left dangling";
}

} // namespace
