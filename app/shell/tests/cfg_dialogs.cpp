// The configuration and setups dialogs reached from the running program's
// Setup and Configure menus: the real shell on the simulated instrument, the
// manual clock, scripted message boxes, and the dialogs answered in their
// modal loops through their own controls.
#include <optional>
#include <string>
#include <vector>

#include "menus_fixture.h"
#include "zembra/core/settings_file.h"
#include "zembra/window/menus.h"
#include "zembra/window/panel_sync.h"

namespace menustest {
namespace {

// Reads one key of a section through ReadRaw with a 255 limit; the hardware test snapshots five
// keys with it before and after the dialog.
std::optional<std::string> Raw(zc::SettingsFile& file, const std::string& section, const std::string& key) {
    return file.ReadRaw(section, key, 255);
}

using ConfigMenus = MenusFixture;

TEST_F(ConfigMenus, SaveWritesANamedSetupAndRecallLoadsItBack) {
    zs::Shell& shell = Started();
    zw::ScopePanel& w = shell.Panel();
    const int scope = shell.inst.gScopeNumber;
    // A full copy of the settings and of the trigger box's text, compared after the recall to
    // prove both came back.
    const zc::ScopeSettings saved = shell.inst.gSettings;
    const std::string level = w.TrigHiDsp(0).Text();

    bool saveShown = false;
    // Answer runs this handler when the SetupForm opens; it starts a new setup, names it and
    // commits it, all through the dialog's own controls.
    Answer("SetupForm", [&](zf::Form& dialog) {
        saveShown = true;
        EXPECT_EQ(dialog.Caption(), "Save Instrument Settings") << "the dialog opened in save mode";
        Get<zf::CommandButton>(dialog, "NewSetupButton").Press();
        Get<zf::TextBox>(dialog, "SetupText").SetText("Bench");
        Get<zf::CommandButton>(dialog, "SaveButton").Press();
    });
    ASSERT_TRUE(w.SaveSetupMenu->Choose());
    ASSERT_TRUE(saveShown) << "Save... showed the setups dialog";
    // The save wrote setup 1 for this instrument, and its section now carries the typed name.
    EXPECT_EQ(zc::ReadSetupName(shell.inst.IniFile, scope, 1), "Bench") << "the setup's section is named";

    // Something else on the panel, then the named setup recalled.
    shell.inst.gSettings.Trigger.Upper = saved.Trigger.Upper + 0.5F;
    // Settings and the panel's trigger text are both changed, and ASSERT_NE confirms the change
    // took, so an unchanged recall could not pass.
    shell.inst.gSettings.Timebase = zc::TimebaseSettings{};
    ASSERT_NE(shell.inst.gSettings, saved);
    w.TrigHiDsp(0).SetText("junk");
    bool recallShown = false;
    Answer("SetupForm", [&](zf::Form& dialog) {
        recallShown = true;
        EXPECT_EQ(dialog.Caption(), "Recall Previously Saved Setup") << "the dialog opened in recall mode";
        auto& list = Get<zf::ListBox>(dialog, "SetupList");
        // row stays -1 when the name is missing; an ASSERT inside the lambda only returns from the
        // lambda, but still fails the test.
        int row = -1;
        for (int i = 0; i < list.ListCount(); ++i)
            if (list.List(i) == "Bench") row = i;
        ASSERT_GT(row, 0) << "the saved setup is listed";
        list.UserSelect(row);
        // In recall mode the same SaveButton commits the chosen setup.
        Get<zf::CommandButton>(dialog, "SaveButton").Press();
    });
    ASSERT_TRUE(w.RecallSetupMenu->Choose());
    ASSERT_TRUE(recallShown);
    // The recalled setup number matches the slot the save used above.
    EXPECT_EQ(shell.inst.gSetupNumber, 1);
    EXPECT_EQ(shell.inst.gSettings.Trigger.Upper, saved.Trigger.Upper) << "the recalled setup is back";
    EXPECT_EQ(shell.inst.gSettings.Timebase, saved.Timebase);
    EXPECT_EQ(w.TrigHiDsp(0).Text(), level) << "the panel shows the recalled setup";
}

TEST_F(ConfigMenus, InstrumentNameRenamesTheInstrumentInTheSettingsFile) {
    zs::Shell& shell = Started();
    const int scope = shell.inst.gScopeNumber;
    bool shown = false;
    Answer("fmSelectScope", [&](zf::Form& dialog) {
        shown = true;
        Get<zf::TextBox>(dialog, "ScopeName").SetText("Bench Scope");
        Get<zf::CommandButton>(dialog, "ScopeOk").Press();
    });
    // The item is hidden until the menu shows it; its action is the dialog.
    shell.Panel().SelectScopeMenu->SetVisible(true);
    // The item is forced visible and enabled so that Choose reaches its action, the dialog.
    shell.Panel().SelectScopeMenu->SetEnabled(true);
    ASSERT_TRUE(shell.Panel().SelectScopeMenu->Choose());
    ASSERT_TRUE(shown);
    EXPECT_EQ(zc::ReadScopeName(shell.inst.IniFile, scope), "Bench Scope");
}

TEST_F(ConfigMenus, HardwareOnTheSimulatedInstrumentOpensAndCancelChangesNothing) {
    zs::Shell& shell = Started();
    zw::ScopePanel& w = shell.Panel();
    const int scope = shell.inst.gScopeNumber;
    const std::string n = std::to_string(scope);
    // Snapshots the hardware keys of this instrument's system section, each key name suffixed with
    // the instrument number, so Cancel can be shown to have written none of them.
    auto keys = [&] {
        std::vector<std::optional<std::string>> out;
        for (const std::string& key : {"DriverType" + n, "ConfigFile" + n, "Name_of_Scope" + n, "Chn0" + n, "Chn1" + n})
            out.push_back(Raw(shell.inst.IniFile, zc::kSystemSetupSection, key));
        return out;
    };
    const auto before = keys();
    const std::int16_t driverType = shell.inst.gHwConfig.DriverType;
    bool shown = false;
    zf::MousePointer during = zf::MousePointer::Default;
    Answer("fmConfigZembra", [&](zf::Form& dialog) {
        shown = true;
        during = zf::Application::Instance().Pointer();
        EXPECT_TRUE(dialog.IsModal());
        Get<zf::CommandButton>(dialog, "cmdCancel").Press();
    });
    // Box count before the menu, so only boxes raised by the dialog and the Initialize that
    // follows it would count.
    const std::size_t boxes = m_messages->History().size();
    ASSERT_TRUE(w.ConfigMenu->Choose());
    ASSERT_TRUE(shown) << "Hardware... showed the configuration dialog";
    // The cancel button cannot be found from the main window, so the dialog is a separate form.
    EXPECT_FALSE(FindControl(w, "cmdCancel")) << "the dialog is not part of the main window";
    EXPECT_EQ(keys(), before) << "Cancel writes nothing";
    EXPECT_EQ(shell.inst.gHwConfig.DriverType, driverType);
    // Even after Cancel, the menu runs Initialize, which leaves the hardware ready and the mouse
    // pointer back at its default.
    EXPECT_EQ(shell.state.gHardwareReady, zc::kTrue) << "the menu's Initialize ran after the dialog";
    EXPECT_EQ(zf::Application::Instance().Pointer(), zf::MousePointer::Default);
    EXPECT_EQ(m_messages->History().size(), boxes) << "no box";
    EXPECT_FALSE(w.SelUserGn->Enabled()) << "the simulated instrument has no user ranges";
}

// The instrument list of the hardware dialog holds the focus flag the main
// window's keyboard map reads, as the panels' own boxes do.
TEST_F(ConfigMenus, HardwareInstrumentListSetsTheWindowsEntryFocus) {
    zs::Shell& shell = Started();
    // Cleared first so that the true seen in the dialog comes from the list getting the focus.
    shell.Panels().EntryHasFocus = false;
    std::vector<bool> seen;
    Answer("fmConfigZembra", [&](zf::Form& dialog) {
        auto& list = Get<zf::ComboEdit>(dialog, "combInstrumentName");
        list.OnGotFocus();
        seen.push_back(shell.Panels().EntryHasFocus);
        list.OnLostFocus();
        seen.push_back(shell.Panels().EntryHasFocus);
        Get<zf::CommandButton>(dialog, "cmdCancel").Press();
    });
    ASSERT_TRUE(shell.Panel().ConfigMenu->Choose());
    // Focus in sets the flag and focus out clears it, in that order.
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

TEST_F(ConfigMenus, UserGainShowsTheModelessWindowAndTheButtonsReleaseUnloadsIt) {
    zs::Shell& shell = Started();
    zw::ScopePanel& w = shell.Panel();
    // The default hooks are installed again here so the test holds the hooks object and can drive
    // ShowUserGain directly, as an input-range button would.
    auto hooks = zs::DefaultMenuHooks(shell);
    zw::InstallMenus(shell.MenuPort(), hooks);
    // Looks the gain window up among the loaded forms by name, returning null when it is not
    // loaded.
    auto gainWindow = [] {
        for (zf::Form* form : zf::Application::Instance().LoadedForms())
            if (form->Name() == "frmGain") return form;
        return static_cast<zf::Form*>(nullptr);
    };
    ASSERT_EQ(gainWindow(), nullptr);
    // Enabled first, since the simulated instrument leaves the item disabled, as the hardware test
    // checks.
    w.SelUserGn->SetEnabled(true);
    ASSERT_TRUE(w.SelUserGn->Choose());
    zf::Form* shown = gainWindow();
    ASSERT_NE(shown, nullptr) << "User Gain... loads the window";
    EXPECT_TRUE(shown->Visible());
    EXPECT_FALSE(shown->IsModal()) << "the main window stays usable";
    hooks->ShowUserGain(false);
    EXPECT_EQ(gainWindow(), nullptr) << "a released input-range button unloads it";
    hooks->ShowUserGain(true);
    EXPECT_NE(gainWindow(), nullptr) << "and a pressed one shows it again";
    // Released once more so the gain window is not left loaded after the test.
    hooks->ShowUserGain(false);
}

// The panels' input-range buttons and the User Time Base item reach their
// windows through the program's own joins (no hooks of the test's).
TEST_F(ConfigMenus, InputRangeButtonsAndUserTimeBaseItemOpenTheirWindows) {
    zs::Shell& shell = Started();
    auto loaded = [](const char* name) {
        for (zf::Form* form : zf::Application::Instance().LoadedForms())
            if (form->Name() == name) return form;
        return static_cast<zf::Form*>(nullptr);
    };
    ASSERT_EQ(loaded("frmGain"), nullptr);
    // The program's own service, not the test's hooks, loads and unloads the gain window.
    shell.Panels().services.ShowUserGainDialog(true);
    ASSERT_NE(loaded("frmGain"), nullptr) << "a pressed input-range button shows the window";
    shell.Panels().services.ShowUserGainDialog(false);
    EXPECT_EQ(loaded("frmGain"), nullptr) << "a released one unloads it";

    ASSERT_EQ(loaded("fmUserTb"), nullptr);
    shell.Panel().SelUserTb->SetEnabled(true);
    ASSERT_TRUE(shell.Panel().SelUserTb->Choose());
    zf::Form* userTb = loaded("fmUserTb");
    ASSERT_NE(userTb, nullptr) << "User Time Base... shows the user time-base dialog";
    EXPECT_TRUE(userTb->Visible());
    // Unloaded so the user time-base window does not stay loaded past the test.
    shell.Panels().UnloadUserTimebase();
}

} // namespace
} // namespace menustest
