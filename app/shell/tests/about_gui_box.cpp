// The splash ignores what a user does to it (space, Esc, Enter, clicks, the
// window's close) until start-up dismisses it; the about box closes on each
// of them. Offscreen, through the forms layer's input and the Qt window.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QWidget>

#include <functional>

#include "shell_fixture.h"
#include "zembra/dialogs/about_box.h"
#include "zembra/forms/keys.h"
#include "zembra/shell/shell_state.h"
#include "zembra/window/scope_panel.h"

namespace shelltest {
namespace {

namespace fk = zembra::forms::keys;

TEST(AboutBox, SplashIgnoresTheUserAboutBoxClosesOnEach) {
    App();
    zs::ShellState state;
    zd::AboutBox box(state.SplashFrame);
    zw::ScopePanel main;
    main.Load();
    struct Input {
        const char* name;
        std::function<void()> act;
    };
    const Input inputs[] = {
        {"space", [&] { box.AboutBoxOk.KeyPress(fk::kSpace); }},
        {"escape", [&] { box.ButtonKey(nullptr, fk::kEscape, 0); }},
        {"escape key press", [&] { box.AboutBoxOk.KeyPress(fk::kEscape); }},
        {"a click on the window", [&] { box.OnClick(); }},
        {"a click on the picture", [&] { box.Image2.UserClick(); }},
        {"the window's close", [&] {
             QCloseEvent close;
             QCoreApplication::sendEvent(box.Window(), &close);
         }},
    };
    for (const Input& input : inputs) {
        box.ShowSplash();
        ASSERT_TRUE(box.Loaded());
        ASSERT_TRUE(box.IsSplash());
        input.act();
        EXPECT_TRUE(box.Loaded()) << "the splash ignores " << input.name;
        box.Dismiss();
        EXPECT_FALSE(box.Loaded());
    }
    for (const Input& input : inputs) {
        box.Load();
        box.AboutBoxOk.SetVisible(true);
        box.Centre(main);
        box.Show(false);
        ASSERT_TRUE(box.Loaded());
        input.act();
        EXPECT_FALSE(box.Loaded()) << "the about box closes on " << input.name;
    }
    // Its picture moves on every tick, through three frames.
    box.ShowSplash();
    const zf::Picture first = box.Image2.Picture();
    box.Timer1.Elapsed();
    EXPECT_NE(box.Image2.Picture(), first);
    box.Timer1.Elapsed();
    box.Timer1.Elapsed();
    EXPECT_EQ(box.Image2.Picture(), first);
    EXPECT_EQ(state.SplashFrame, 0);
    box.Dismiss();
    main.Unload();
}

} // namespace
} // namespace shelltest
