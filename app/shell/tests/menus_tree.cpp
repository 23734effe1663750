// The main window's menu tree as the program defines it, the File and Edit
// opening rules (also through a shortcut before its item is tested), and the
// items' actions on the display, the statistics, the help and the hardware.
#include <optional>
#include <string>
#include <vector>

#include "menus_fixture.h"
#include "window_hooks.h"
#include "zembra/chart/chart_model.h"
#include "zembra/chart/scope_dsp.h"
#include "zembra/core/acquisition.h"
#include "zembra/forms/keys.h"
#include "zembra/platform/automation_error.h"
#include "zembra/platform/clipboard.h"
#include "zembra/window/menus.h"

namespace menustest {
namespace {

namespace fk = zembra::forms::keys;

struct Item {
    const char* caption;
    int key = 0, shift = 0;
    bool enabled = true, checked = false, visible = true;
};

// Caption, shortcut and state of every item, menu by menu; "-" separators.
const std::vector<std::pair<const char*, std::vector<Item>>> kTree = {
    {"&File",
     {{"&New"},
      {"&Open...", fk::kF1 + 11, zf::kCtrlMask},
      {"&Close", 0, 0, false},
      {"-"},
      {"Sa&ve", fk::kF1 + 11, zf::kShiftMask, false},
      {"Save &As...", fk::kF1 + 11, 0, false},
      {"-"},
      {"&Import..."},
      {"-"},
      {"&Print...", 'P', zf::kCtrlMask},
      {"Print &Setup..."},
      {"-"},
      {"E&xit"}}},
    {"&Edit", {{"&Copy", 0, 0, false}}},
    {"&Display",
     {{"&Lines", 0, 0, true, true},
      {"-"},
      {"&Frame", 0, 0, true, true},
      {"&Axes", 0, 0, true, true},
      {"&Grid", 0, 0, true, true},
      {"-"},
      {"&Cursors "},
      {"A&uto Measure", 0, 0, false},
      {"Co&upled"},
      {"-"},
      {"&Screens"},
      {"-"},
      {"S&torage"}}},
    {"&Setup", {{"&Save..."}, {"&Recall..."}, {"Save Settings On E&xit", 0, 0, true, true}}},
    {"&Configure",
     {{"&Hardware..."},
      {"&User Timebase..."},
      {"User &Gain..."},
      {"Instrument &Name...", 0, 0, true, false, false},
      {"&Initialize"},
      {"-"},
      {"&Enable Notes", 0, 0, true, true}}},
    {"&Measure",
     {{"&Measurements"},
      {"-"},
      {"St&atistics"},
      {"&Reset Statistics", 0, 0, false},
      {"-"},
      {"&Parameters..."},
      {"&Display..."}}},
    {"&Help", {{"Help &Topics"}, {"-"}, {"&Obtaining Technical Support..."}, {"&About Zembra..."}}},
};

using MenuTree = MenusFixture;

// Checks the bar against kTree menu by menu. Size ASSERTs come before indexing, so a short list
// stops the test instead of reading past it. The Screens submenu's items are not in kTree and are
// checked on their own after the loop.
TEST_F(MenuTree, CaptionsShortcutsAndFirstStatesAreTheWindowsOwn) {
    zs::Shell& shell = MakeShell();
    zf::MenuItem& bar = shell.Panel().Menu();
    // Both the bar and MenuBar are indexed by the same m below, so the counts must agree first.
    ASSERT_EQ(bar.Items().size(), kTree.size());
    for (std::size_t m = 0; m < kTree.size(); ++m) {
        const zf::MenuItem& menu = *bar.Items()[m];
        SCOPED_TRACE(kTree[m].first);
        EXPECT_EQ(menu.Caption(), kTree[m].first);
        // MenuBar[m] must be the very object the bar holds at m, not a copy.
        EXPECT_EQ(shell.Panel().MenuBar[m], &menu);
        ASSERT_EQ(menu.Items().size(), kTree[m].second.size());
        for (std::size_t i = 0; i < menu.Items().size(); ++i) {
            const zf::MenuItem& item = *menu.Items()[i];
            const Item& want = kTree[m].second[i];
            SCOPED_TRACE(want.caption);
            EXPECT_EQ(item.Caption(), want.caption);
            // Separators are compared by caption only, so a "-" entry's other fields are never
            // read.
            if (item.IsSeparator()) continue;
            EXPECT_EQ(item.ShortcutKey(), want.key);
            EXPECT_EQ(item.ShortcutShift(), want.shift);
            EXPECT_EQ(item.Enabled(), want.enabled);
            EXPECT_EQ(item.Checked(), want.checked);
            EXPECT_EQ(item.Visible(), want.visible);
        }
    }
    // Three screen layouts, "&1", "&2" and "&4", with only the first checked at start.
    const zf::MenuItem& screens = *shell.Panel().ScreensMenu;
    ASSERT_EQ(screens.Items().size(), 3U);
    const char* captions[] = {"&1", "&2", "&4"};
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(screens.Items()[k]->Caption(), captions[k]);
        EXPECT_EQ(screens.Items()[k]->Checked(), k == 0);
    }
    // nScreensMenu is indexed by pane count, not position: index 4 is the third item, captioned
    // "&4".
    EXPECT_EQ(shell.Panel().nScreensMenu[4], screens.Items()[2].get());
}

// The File menu's rule, before and after a record, with and without a file.
TEST_F(MenuTree, FileMenuOpensByDataAndFileName) {
    zs::Shell& shell = Started();
    zw::ScopePanel& w = shell.Panel();
    // One row of the File rule: whether a record exists, the save file name ("" for none), the
    // expected enabled state of each item, and the Save button's text colour.
    struct Case {
        const char* what;
        bool data;
        std::string file;
        bool neu, open, close, save, saveAs;
        zf::Color saveKey;
    };
    // The table reads as: New needs a file, Open and Save As need data, Close and Save need both,
    // and the Save button is black only with data. For example, "no data, a file" gives New on and
    // everything else off.
    const Case cases[] = {
        {"no data, no file", false, "", false, false, false, false, false, zf::kLightGrey},
        {"no data, a file", false, "x.dat", true, false, false, false, false, zf::kLightGrey},
        {"data, no file", true, "", false, true, false, false, true, zf::kBlack},
        {"data and a file", true, "x.dat", true, true, true, true, true, zf::kBlack},
    };
    // A record cannot be undone, so the rows without data must come first and Acquire runs only
    // once, at the first row with data.
    bool acquired = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.data && !acquired) {
            Acquire(shell);
            acquired = true;
        }
        // The opposite states first, so each one is set by the rule.
        for (zf::MenuItem* item : {w.NewFileMenu, w.OpenFileMenu, w.CloseFileMenu, w.SaveFileMenu, w.SaveAsMenu})
            item->SetEnabled(!c.data);
        // The preset is !c.data for every item and the colour. Rows where the rule agrees with
        // that preset therefore only show that the value was kept.
        w.SaveCmd.SetForeColor(c.data ? zf::kLightGrey : zf::kBlack);
        // An empty name stands for no save file.
        zc::SetSaveFile(shell.inst, c.file);
        // Opening File (bar index 0) is what applies the rule; nothing changes until then.
        ASSERT_TRUE(w.MenuBar[0]->Open());
        EXPECT_EQ(w.NewFileMenu->Enabled(), c.neu);
        EXPECT_EQ(w.OpenFileMenu->Enabled(), c.open);
        EXPECT_EQ(w.CloseFileMenu->Enabled(), c.close);
        EXPECT_EQ(w.SaveFileMenu->Enabled(), c.save);
        EXPECT_EQ(w.SaveAsMenu->Enabled(), c.saveAs);
        EXPECT_EQ(w.SaveCmd.ForeColor(), c.saveKey);
    }
}

// The shortcut must apply the File rule itself, because the item's state is stale until the menu
// opens.
TEST_F(MenuTree, F12AfterARecordAsksForAFileWithoutFileBeingOpened) {
    zs::Shell& shell = Started();
    zw::ScopePanel& w = shell.Panel();
    // Before any record, the shortcut is refused and no file dialog is asked for.
    EXPECT_FALSE(w.DispatchShortcut(fk::kF1 + 11, 0)) << "nothing to save yet";
    EXPECT_TRUE(m_files->History().empty());
    Acquire(shell);
    ASSERT_FALSE(w.SaveAsMenu->Enabled()) << "the menu was not opened since";
    // The queued answer is a cancelled dialog. The test checks only that exactly one save dialog
    // was asked for, not what followed.
    m_files->Answer(std::nullopt);
    EXPECT_TRUE(w.DispatchShortcut(fk::kF1 + 11, 0));
    ASSERT_EQ(m_files->History().size(), 1U);
    EXPECT_TRUE(m_files->History().back().save);
}

// Edit's Copy is enabled by which control is active when the menu opens. The cases cover the
// chart, the readout and the two pictures, and exclude an untagged pane, a combo box and no focus.
TEST_F(MenuTree, CopyIsOfferedForTheChartAndTheCopyBoxesOnly) {
    zs::Shell& shell = Started();
    zw::ScopePanel& w = shell.Panel();
    // The three panes are shown first, so visibility does not decide any case below.
    w.ScopeDspDisp.SetVisible(true);
    w.MeasPicture.SetVisible(true);
    w.StatPicture.SetVisible(true);
    struct Case {
        const char* what;
        zf::Control* active;
        bool copy;
    };
    const Case cases[] = {
        {"nothing focused", nullptr, false},
        {"the chart", &w.ScopeDsp().Control(), true},
        {"the readout", &w.Readout, true},
        {"the measurements", &w.MeasPicture, true},
        {"the statistics", &w.StatPicture, true},
        {"the cursor pane (no copy tag)", &w.ScopeDspDisp, false},
        {"a list of the panels", &w.TimeDivCombo, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        w.SetActiveControl(c.active);
        // Preset to the opposite, so each expected state must come from the rule.
        w.CopyMenu->SetEnabled(!c.copy);
        ASSERT_TRUE(w.MenuBar[1]->Open());
        EXPECT_EQ(w.CopyMenu->Enabled(), c.copy);
        EXPECT_EQ(w.ActiveControl(), c.active) << "opening the menu leaves the focus";
    }
}

// The chart copy goes through a counting host that forwards to the real view. The readout copy
// must not touch that host and leaves text on the system clipboard.
TEST_F(MenuTree, CopyTakesTheChartsPictureAndTheReadoutsText) {
    zs::Shell& shell = Started();
    zw::ScopePanel& w = shell.Panel();
    w.SetActiveControl(&w.ScopeDsp().Control());
    w.MenuBar[1]->Open();
    // The number of boxes before the chart copy; only a failed copy may add one.
    const std::size_t boxes = m_messages->History().size();
    // Copies counted on the way to the view, which still makes them.
    struct CopyCount : zembra::chart::ChartHost {
        // The view the chart had before; every call is forwarded to it.
        zembra::chart::ChartHost* view = nullptr;
        int copies = 0;
        // Printing passes straight through; without a view it returns 1.
        std::int32_t PrintDisplay(std::uint32_t window, std::int16_t a, std::int16_t b, std::int16_t c, std::int16_t d,
                                  const std::string& title) override {
            return view ? view->PrintDisplay(window, a, b, c, d, title) : 1;
        }
        // Counts every copy request; the result is the view's, or false when there is none.
        bool CopyImage() override {
            ++copies;
            return view && view->CopyImage();
        }
    } host;
    // The original host is kept so it can be put back before the readout's clipboard check.
    host.view = w.Chart().Host();
    w.Chart().SetHost(&host);
    ASSERT_TRUE(w.CopyMenu->Choose());
    EXPECT_EQ(host.copies, 1);
    // One extra box exactly when the chart reports its last copy failed.
    EXPECT_EQ(m_messages->History().size(), boxes + (w.Chart().LastCopySucceeded() ? 0 : 1)) << "a failed copy says so";
    w.SetActiveControl(&w.Readout);
    w.MenuBar[1]->Open();
    const std::size_t before = m_messages->History().size();
    ASSERT_TRUE(w.CopyMenu->Choose());
    EXPECT_EQ(host.copies, 1) << "the chart is not copied for the readout";
    w.Chart().SetHost(host.view);
    EXPECT_EQ(m_messages->History().size(), before);
    // The readout's text must be on the clipboard. rfind(..., 0) == 0 is a starts-with test on the
    // header line.
    const std::optional<std::string> text = zp::SystemClipboard().GetData(zp::CF_TEXT);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->rfind("Zembra Readout\r\n", 0), 0U) << *text;
}

// Each Display item starts checked (see kTree) and is chosen twice: off, then on. After each
// choice the check mark and one chart value are compared.
TEST_F(MenuTree, DisplayItemsDriveTheChart) {
    zs::Shell& shell = Started();
    zw::ScopePanel& w = shell.Panel();
    zembra::chart::ChartModel& chart = w.Chart();
    // A choice to make, the check it must leave, a reader for the chart value it drives, and the
    // wanted value.
    struct Step {
        zf::MenuItem* item;
        bool checkedAfter;
        std::function<int()> chartValue;
        int want;
    };
    // Axes off sets style 3 and on sets 0. Frame, grid and lines "on" are compared as nonzero, so
    // any true value passes. The two Lines steps read traces 1 and 2.
    const Step steps[] = {
        {w.AxesMenu, false, [&] { return int{chart.AxesStyle()}; }, 3},
        {w.AxesMenu, true, [&] { return int{chart.AxesStyle()}; }, 0},
        {w.FrameMenu, false, [&] { return int{chart.FrameVisible()}; }, 0},
        {w.FrameMenu, true, [&] { return chart.FrameVisible() != 0 ? 1 : 0; }, 1},
        {w.GridMenu, false, [&] { return int{chart.GridVisible()}; }, 0},
        {w.GridMenu, true, [&] { return chart.GridVisible() != 0 ? 1 : 0; }, 1},
        {w.LinesMenu, false, [&] { return int{chart.TraceAt(1)->Lines}; }, 0},
        {w.LinesMenu, true, [&] { return chart.TraceAt(2)->Lines != 0 ? 1 : 0; }, 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.item->Caption() + (s.checkedAfter ? " on" : " off"));
        ASSERT_TRUE(s.item->Choose());
        EXPECT_EQ(s.item->Checked(), s.checkedAfter);
        EXPECT_EQ(s.chartValue(), s.want);
    }
    // The steps end with Axes on, so the saved setting is true. One more choice turns it off in
    // the settings too.
    EXPECT_EQ(shell.inst.gSettings.Display.Axes, zc::kTrue);
    w.AxesMenu->Choose();
    EXPECT_EQ(shell.inst.gSettings.Display.Axes, zc::kFalse);
}

// A screen choice opens and closes its own redraw batch, but inside a batch opened elsewhere it
// leaves that batch open.
TEST_F(MenuTree, ScreensOpenABatchOnlyWhenNoneIsOpen) {
    zs::Shell& shell = Started();
    zw::ScopePanel& w = shell.Panel();
    zembra::chart::ChartModel& chart = w.Chart();
    // Choosing 2 sets two panes and moves the check from "&1" to "&2".
    ASSERT_TRUE(w.nScreensMenu[2]->Choose());
    EXPECT_EQ(chart.PaneCount(), 2);
    EXPECT_TRUE(w.nScreensMenu[2]->Checked());
    EXPECT_FALSE(w.nScreensMenu[1]->Checked());
    EXPECT_FALSE(chart.RedrawSuspended()) << "the batch it opened is closed";
    EXPECT_FALSE(shell.inst.RedrawSuspended);
    // Inside a batch another owner opened (a remote command): left open.
    shell.SetupHost().OpenRedrawBatch();
    ASSERT_TRUE(shell.inst.RedrawSuspended);
    ASSERT_TRUE(w.nScreensMenu[4]->Choose());
    EXPECT_EQ(chart.PaneCount(), 4);
    // Still suspended after choosing 4: only the outer owner's close resumes drawing.
    EXPECT_TRUE(chart.RedrawSuspended());
    EXPECT_TRUE(shell.inst.RedrawSuspended);
    shell.SetupHost().CloseRedrawBatch();
    EXPECT_FALSE(chart.RedrawSuspended());
}

TEST_F(MenuTree, ResetStatisticsClearsTheCountsEvenWhileHidden) {
    zs::Shell& shell = Started();
    zw::ScopePanel& w = shell.Panel();
    // Every item gets a count of 7, so reset and untouched items can be told apart.
    auto& items = shell.SetupHost().Measurements().MeasureItems;
    for (auto& item : items) item.Count = 7;
    ASSERT_FALSE(w.StatPicture.Visible());
    // Reset starts disabled (see kTree), so it is enabled by hand before the choice.
    w.mnuMeasReset->SetEnabled(true);
    ASSERT_TRUE(w.mnuMeasReset->Choose());
    // Items 0 to 4, five in all, are cleared; every later item keeps its 7.
    for (std::size_t i = 0; i <= 4; ++i) EXPECT_EQ(items[i].Count, 0) << i;
    for (std::size_t i = 5; i < items.size(); ++i) EXPECT_EQ(items[i].Count, 7) << i;
}

TEST_F(MenuTree, HelpItemsOpenTheContentsAndTheSupportTopic) {
    zs::Shell& shell = Started();
    zw::ScopePanel& w = shell.Panel();
    const std::string file = zf::Application::Instance().HelpFile();
    ASSERT_TRUE(w.Contents->Choose());
    ASSERT_TRUE(w.mnuHelpTechSup->Choose());
    // The two requests must be the last two, in order: contents first, then topic 2000.
    ASSERT_GE(m_help->History().size(), 2U);
    const auto& h = m_help->History();
    EXPECT_EQ(h[h.size() - 2], file + " contents");
    EXPECT_EQ(h.back(), file + " 2000");
    EXPECT_EQ(shell.state.gHelpContext, 2000);
}

// Initialize marks the hardware ready. The Hardware dialog runs under the hourglass, turns an
// error into one message box with the arrow restored, and initialises only after a dialog that
// returned.
TEST_F(MenuTree, InitializeAndTheHardwareDialog) {
    zs::Shell& shell = Started();
    zw::ScopePanel& w = shell.Panel();
    shell.state.gHardwareReady = zc::kFalse;
    ASSERT_TRUE(w.InitMenu->Choose());
    EXPECT_EQ(shell.state.gHardwareReady, zc::kTrue) << "the simulated instrument initialises";

    auto hooks = zs::DefaultMenuHooks(shell);
    int dialogs = 0;
    zf::MousePointer during = zf::MousePointer::Default;
    // Records the pointer while the dialog runs, then raises error 7 instead of returning.
    hooks->HardwareDialog = [&]() -> bool {
        ++dialogs;
        during = zf::Application::Instance().Pointer();
        zembra::platform::RaiseError(7, "Out of memory");
    };
    zw::InstallMenus(shell.MenuPort(), hooks);
    shell.state.gHardwareReady = zc::kFalse;
    const std::size_t shown = m_messages->History().size();
    // The item still reports handled after the error.
    ASSERT_TRUE(w.ConfigMenu->Choose());
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(during, zf::MousePointer::Hourglass);
    EXPECT_EQ(zf::Application::Instance().Pointer(), zf::MousePointer::Default) << "the arrow is back";
    ASSERT_EQ(m_messages->History().size(), shown + 1);
    EXPECT_NE(m_messages->History().back().prompt.find("Out of memory"), std::string::npos);
    EXPECT_EQ(shell.state.gHardwareReady, zc::kFalse) << "no initialisation after a dialog that never ran";

    // A dialog that returns true lets the hardware initialise afterwards.
    hooks->HardwareDialog = [&] {
        ++dialogs;
        return true;
    };
    ASSERT_TRUE(w.ConfigMenu->Choose());
    EXPECT_EQ(zf::Application::Instance().Pointer(), zf::MousePointer::Default);
    EXPECT_EQ(shell.state.gHardwareReady, zc::kTrue) << "the dialog's end initialises the hardware";
}

TEST_F(MenuTree, SetupItemsSetTheDialogModeFirst) {
    zs::Shell& shell = Started();
    auto hooks = zs::DefaultMenuHooks(shell);
    std::vector<int> seen; // the mode each call asks for
    // Records the mode each Setup item passes to the dialog, in call order.
    hooks->SetupDialog = [&](std::int16_t mode) { seen.push_back(mode); };
    zw::InstallMenus(shell.MenuPort(), hooks);
    shell.Panel().SaveSetupMenu->Choose();
    shell.Panel().RecallSetupMenu->Choose();
    // Save asks for mode -1 and Recall for 0.
    const std::vector<int> want = {-1, 0};
    EXPECT_EQ(seen, want);
}

// Open takes the chosen file and mode into the control. Close and New clear both, and Close also
// sets the File items and the Save button back to their no-file states.
TEST_F(MenuTree, NewAndCloseEndTheFileOpenStartsOne) {
    zs::Shell& shell = Started();
    zw::ScopePanel& w = shell.Panel();
    const std::string existing = (m_home.root() / "old.dat").string();
    zembra::testsupport::WriteFile(existing, "x\r\n");
    auto control = [&] { return shell.inst.ScopeControl(); };
    // The queued answer is the existing file with mode 1.
    m_files->Answer(zf::FileChoice{existing, 1});
    // A record is needed so the File rule enables Open.
    Acquire(shell);
    // Each Choose is preceded by opening File, so the rule has enabled the item first.
    w.MenuBar[0]->Open();
    ASSERT_TRUE(w.OpenFileMenu->Choose());
    EXPECT_EQ(control().Get<std::string>(zc::scopeid::Save_file), existing);
    EXPECT_EQ(control().Get<std::int16_t>(zc::scopeid::Save_mode), 1);
    w.MenuBar[0]->Open();
    ASSERT_TRUE(w.CloseFileMenu->Choose());
    EXPECT_EQ(control().Get<std::string>(zc::scopeid::Save_file), "");
    EXPECT_EQ(control().Get<std::int16_t>(zc::scopeid::Save_mode), 0);
    EXPECT_FALSE(w.CloseFileMenu->Enabled());
    EXPECT_FALSE(w.SaveFileMenu->Enabled());
    EXPECT_FALSE(w.SaveAsMenu->Enabled());
    EXPECT_EQ(w.SaveCmd.ForeColor(), zf::kLightGrey);
    // File and mode are set directly. New is then chosen without opening the menu and still clears
    // both.
    zc::SetSaveFile(shell.inst, existing);
    zc::SetSaveMode(shell.inst, 2);
    ASSERT_TRUE(w.NewFileMenu->Choose());
    EXPECT_EQ(control().Get<std::string>(zc::scopeid::Save_file), "");
    EXPECT_EQ(control().Get<std::int16_t>(zc::scopeid::Save_mode), 0);
}

} // namespace
} // namespace menustest
