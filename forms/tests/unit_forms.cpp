// Forms, menus, guards, yields and services without a display, and the
// example window driven end to end through its controls.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "example_window.h"
#include "zembra/forms/form.h"
#include "zembra/forms/guards.h"
#include "zembra/forms/services.h"
#include "zembra/platform/automation_error.h"
#include "zembra/platform/messages.h"
#include "zembra/testsupport/raises.h"
#include "zembra/testsupport/temp_home.h"

using namespace zembra::forms;
namespace platform = zembra::platform;

namespace {

using zembra::testsupport::ErrorNumberOf;

// Like Fixture, but the destructor pumps platform messages before the reset, so posts made during
// a test are handled before the next test starts.
struct AppFixture : ::testing::Test {
    AppFixture() { Application::Instance().Reset(); }
    ~AppFixture() override {
        platform::PumpMessages();
        Application::Instance().Reset();
    }
    // Shared event log that tests compare in order.
    std::vector<std::string> log;
};

// Posts a call to run on the UI thread's pump (from this or another thread).
struct Poster {
    // The window procedure runs calls[wParam] for a WM_USER message and ignores an index past the
    // end, so a posted call runs on the thread that pumps messages.
    Poster() {
        window = platform::CreateWindow([this](const platform::Message& m) -> std::intptr_t {
            if (m.id == platform::WM_USER && calls.size() > m.wParam) calls[m.wParam]();
            return 0;
        });
    }
    ~Poster() { platform::DestroyWindow(window); }
    void Post(std::function<void()> fn) {
        calls.push_back(std::move(fn));
        // The index of the new call is posted, for example 0 for the first Post.
        platform::PostMessage(window, platform::WM_USER, calls.size() - 1);
    }
    platform::WindowHandle window;
    std::vector<std::function<void()>> calls;
};

using FormRules = AppFixture;

TEST_F(FormRules, LoadsOnFirstUseOnceAndUnloadsOnRequest) {
    Form form("frmA");
    int loads = 0;
    form.OnLoad = [&] { ++loads; };
    EXPECT_FALSE(form.Loaded());
    // Setting the caption alone does not load the form; the first Show does, and a second Show
    // does not load it again.
    form.SetCaption("A"); // a caption alone does not load
    EXPECT_FALSE(form.Loaded());
    form.MoveForm(150, 300, 3000, 2000);
    form.Show();
    form.Show();
    EXPECT_EQ(loads, 1);
    EXPECT_TRUE(form.Visible());
    int cancel = 1;
    // A nonzero cancel from OnUnload makes Unload return false and keeps the form loaded.
    form.OnUnload = [&](int& c) { c = cancel; };
    EXPECT_FALSE(form.Unload());
    EXPECT_TRUE(form.Loaded());
    cancel = 0;
    EXPECT_TRUE(form.Unload());
    EXPECT_FALSE(form.Loaded());
    EXPECT_FALSE(form.Visible());
    form.Show();
    EXPECT_EQ(loads, 2) << "used again after unloading: loaded again";
    // A forced unload still asks the handler, and goes whatever it answers.
    cancel = 1;
    int asked = 0;
    int observed = 0;
    form.AddUnloadObserver([&observed] { ++observed; });
    form.OnUnload = [&](int& c) {
        ++asked;
        c = cancel;
    };
    // ForceUnload calls OnUnload once and unloads even though it set cancel to 1.
    form.ForceUnload();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(form.Loaded());
    EXPECT_FALSE(form.Visible());
    EXPECT_EQ(observed, 1) << "its observers hear of it as of any unload";
    form.ForceUnload();
    EXPECT_EQ(asked, 1) << "an unloaded form is not asked again";
}

TEST_F(FormRules, UnloadAllRunsInReverseLoadOrderAndStopsAtACancel) {
    Form a("a"), b("b"), c("c");
    for (Form* f : {&a, &b, &c}) {
        // Each handler logs its form's name; only a, while its tag is "keep", cancels.
        f->OnUnload = [this, f, &a](int& cancel) {
            log.push_back(f->Name());
            if (f == &a && f->Tag() == "keep") cancel = 1;
        };
    }
    // The load order is b, a, c (Show loads a), so UnloadAll tries c, then a, then b.
    b.Load();
    a.Show();
    c.Load();
    a.SetTag("keep");
    // a cancels after c has gone, so UnloadAll stops there, returns false and leaves b loaded.
    EXPECT_FALSE(Application::Instance().UnloadAll());
    EXPECT_EQ(log, (std::vector<std::string>{"c", "a"}));
    EXPECT_TRUE(b.Loaded());
    a.SetTag("");
    EXPECT_TRUE(Application::Instance().UnloadAll());
    // The second pass starts from a, since c is already unloaded, and then unloads b.
    EXPECT_EQ(log, (std::vector<std::string>{"c", "a", "a", "b"}));
    EXPECT_TRUE(Application::Instance().LoadedForms().empty());
}

TEST_F(FormRules, ModalShowBlocksTheCallerUntilUnloaded) {
    Form main("main"), dialog("dlg");
    Poster poster;
    main.Show();
    // The posted call runs inside the modal loop of dialog.Show(true), where the modal depth is 1.
    poster.Post([&] {
        log.push_back("inside depth " + std::to_string(Application::Instance().ModalDepth()));
        // Showing the dialog modally while it is already modal raises error 400.
        EXPECT_EQ(ErrorNumberOf([&] { dialog.Show(true); }), 400);
        // Unloading the dialog ends its modal loop, so Show returns with the depth back at 0.
        dialog.Unload();
    });
    dialog.Show(true);
    log.push_back("returned depth " + std::to_string(Application::Instance().ModalDepth()));
    EXPECT_EQ(log, (std::vector<std::string>{"inside depth 1", "returned depth 0"}));
    EXPECT_FALSE(dialog.Loaded());
}

TEST_F(FormRules, ModalShowEndsOnHideAndOnAMessageFromAnotherThread) {
    Form dialog("dlg");
    Poster poster;
    std::function<void()> hide = [&] { dialog.Hide(); };
    // The call is stored at index 0 before the thread starts, so the other thread only posts the
    // index and never touches the vector.
    poster.calls.push_back(hide);
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        platform::PostMessage(poster.window, platform::WM_USER, 0);
    });
    const auto start = std::chrono::steady_clock::now();
    dialog.Show(true);
    other.join();
    // The thread waits 20 ms before posting; the 15 ms bound leaves room for timer granularity.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(15));
    EXPECT_TRUE(dialog.Loaded());
    // Hide ends the modal Show but leaves the dialog loaded.
    EXPECT_FALSE(dialog.Visible());
}

TEST_F(FormRules, TwipsPlacementCentresOnTheScreen) {
    Form form("f");
    Application::Instance().Screen() = ScreenMetrics{15, 15, 1024 * 15, 768 * 15};
    form.MoveForm(0, 0, 6000, 4500);
    form.Centre();
    // The screen is 1024*15 = 15360 by 768*15 = 11520, so the 6000 by 4500 form centres at Left
    // (15360 - 6000) / 2 = 4680 and Top (11520 - 4500) / 2 = 3510.
    EXPECT_EQ(form.Left(), (1024 * 15 - 6000) / 2);
    EXPECT_EQ(form.Top(), (768 * 15 - 4500) / 2);
    form.Unload();
}

TEST_F(FormRules, EndUnloadsEveryFormWithoutHandlersAndStopsTheMainLoop) {
    Form a("a");
    a.OnUnload = [&](int&) { log.push_back("unload"); };
    a.Show();
    // End unloads every form without calling OnUnload, so the log stays empty, and the main loop
    // then reports it should stop.
    Application::Instance().End();
    EXPECT_FALSE(a.Loaded());
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(Application::Instance().MainLoopYield(std::chrono::milliseconds(1)));
}

using Menus = AppFixture;

TEST_F(Menus, MnemonicsCaptionsAndAvailability) {
    struct Case {
        const char* caption;
        char mnemonic;
        const char* shown;
    };
    // '&' marks the next character as the mnemonic and is removed from the shown caption; "&&"
    // shows a single '&' and is no mnemonic; without '&' the mnemonic is 0.
    const Case cases[] = {{"&File", 'F', "File"},
                          {"Save &As...", 'A', "Save As..."},
                          {"Fish && &Chips", 'C', "Fish & Chips"},
                          {"None", 0, "None"}};
    for (const Case& c : cases) {
        MenuItem item("m", c.caption);
        EXPECT_EQ(item.Mnemonic(), c.mnemonic) << c.caption;
        EXPECT_EQ(item.DisplayCaption(), c.shown) << c.caption;
    }
    MenuItem bar("bar");
    MenuItem& file = bar.Add("mnuFile", "&File");
    MenuItem& save = file.Add("mnuSave", "&Save");
    int saves = 0;
    save.OnClick = [&] { ++saves; };
    // Choose returns true only when the item is available and its Click ran.
    EXPECT_TRUE(save.Choose());
    file.SetEnabled(false);
    EXPECT_FALSE(save.Choose()) << "a disabled parent makes the item unavailable";
    file.SetEnabled(true);
    save.SetVisible(false);
    EXPECT_FALSE(save.Choose());
    EXPECT_EQ(saves, 1);
    // Find searches nested items, so the bar finds the Save item under File.
    EXPECT_EQ(bar.Find("mnuSave"), &save);
    // A "-" caption is a separator and cannot be chosen.
    EXPECT_FALSE(file.Add("sep", "-").Choose());
}

TEST_F(Menus, OpeningFiresFirstSoChecksAreRightAndShortcutsChoose) {
    Form form("f");
    MenuItem& view = form.Menu().Add("mnuView", "&View");
    MenuItem& grid = view.Add("mnuGrid", "&Grid");
    bool gridOn = true;
    // Opening View raises its Click first, which sets Grid's check from gridOn before the menu is
    // shown.
    view.OnClick = [&] { grid.SetChecked(gridOn); };
    grid.OnClick = [&] { gridOn = !gridOn; };
    grid.SetShortcut('G', kCtrlMask);
    view.Open();
    EXPECT_TRUE(grid.Checked());
    // Ctrl+G chooses Grid and flips gridOn to false, so the next Open clears the check.
    EXPECT_TRUE(form.DispatchShortcut('G', kCtrlMask));
    EXPECT_FALSE(form.DispatchShortcut('G', 0)) << "the shift state is part of the shortcut";
    view.Open();
    EXPECT_FALSE(grid.Checked());
    grid.SetEnabled(false);
    // A disabled item's shortcut does nothing, and DispatchShortcut returns false.
    EXPECT_FALSE(form.DispatchShortcut('G', kCtrlMask));
}

TEST_F(Menus, F1OpensTheNearestHelpContextUnlessSwallowed) {
    // The reference dynamic_cast throws std::bad_cast unless the help service is a ScriptedHelp,
    // whose History records each request.
    auto& help = dynamic_cast<ScriptedHelp&>(Services::Help());
    // Only entries added after this size are checked, so earlier requests have no effect.
    const std::size_t before = help.History().size();
    Form form("f");
    Panel3D panel("p");
    TextBox box("t");
    panel.SetParent(&form);
    box.SetParent(&panel);
    form.SetHelpContextID(3000);
    box.KeyDown(kF1Key, 0);
    EXPECT_EQ(help.History().size(), before) << "no help file: nothing";
    Application::Instance().SetHelpFile("Zembra.hlp");
    // With a help file set, F1 uses the nearest context up the parents (the form's 3000) and
    // KeyDown returns 0.
    EXPECT_EQ(box.KeyDown(kF1Key, 0), 0);
    panel.SetHelpContextID(3005);
    // The panel's 3005 is now nearer, and the Shift state does not stop F1.
    box.KeyDown(kF1Key, kShiftMask);
    box.SetHelpContextID(3002);
    box.KeyDown(kF1Key, 0);
    box.OnKeyDown = [](int& key, int) {
        if (key == kF1Key) key = 0;
    };
    // A handler that sets F1 to 0 swallows it, so no fourth entry is added.
    box.KeyDown(kF1Key, 0);
    // The offset is cast because iterator arithmetic takes a signed difference.
    const std::vector<std::string> got(help.History().begin() + static_cast<long>(before), help.History().end());
    EXPECT_EQ(got, (std::vector<std::string>{"Zembra.hlp 3000", "Zembra.hlp 3005", "Zembra.hlp 3002"}));
}

// A form that previews the keys may choose F1's topic by setting its own help
// context while it sees the key; the control's own context is the topic
// otherwise.
TEST_F(Menus, F1OpensTheContextTheFormsPreviewChose) {
    auto& help = dynamic_cast<ScriptedHelp&>(Services::Help());
    Application::Instance().SetHelpFile("Zembra.hlp");
    struct Case {
        int formBefore;   // the form's context before the key
        int setByPreview; // -1: the preview leaves it alone
        int want;
    };
    const Case cases[] = {
        {0, 3041, 3041},    // chosen over the control's own 3004
        {3041, 3041, 3041}, // the same value chosen again still counts
        {0, 0, 3004},       // chose none: the nearest context
        {3041, -1, 3004},   // a context left from before is no choice
    };
    for (const Case& c : cases) {
        Form form("f");
        CommandButton key("k");
        key.SetParent(&form);
        key.SetHelpContextID(3004);
        form.SetHelpContextID(c.formBefore);
        form.SetKeyPreview(true);
        // The preview runs before the help lookup, so a context it sets is used; the act of
        // setting counts, not whether the value changed.
        form.OnFormKeyDown = [&form, &c](int& code, int) {
            if (code == kF1Key && c.setByPreview >= 0) form.SetHelpContextID(c.setByPreview);
        };
        const std::size_t before = help.History().size();
        EXPECT_EQ(key.KeyDown(kF1Key, 0), 0);
        ASSERT_EQ(help.History().size(), before + 1) << c.want;
        EXPECT_EQ(help.History().back(), "Zembra.hlp " + std::to_string(c.want))
            << c.formBefore << " " << c.setByPreview;
    }
}

using Guards = AppFixture;

TEST_F(Guards, RedrawBatchOpensOnceAndOnlyItsOpenerCloses) {
    bool suspended = false;
    // The command logs "5" when it suspends and "6" when it resumes.
    auto command = [this](bool suspend) { log.push_back(suspend ? "5" : "6"); };
    {
        // The first guard finds the flag clear, so it owns the batch: it sets the flag and sends
        // the suspend command.
        RedrawBatch outer(suspended, command);
        EXPECT_TRUE(outer.Owns());
        {
            RedrawBatch inner(suspended, command);
            // The inner guard finds the flag already set, so it owns nothing and neither sends a
            // command nor clears the flag.
            EXPECT_FALSE(inner.Owns());
        }
        EXPECT_TRUE(suspended) << "the inner guard leaves the batch to its owner";
    }
    EXPECT_FALSE(suspended);
    EXPECT_EQ(log, (std::vector<std::string>{"5", "6"}));
    // An error leaving the handler still closes the batch it opened.
    try {
        RedrawBatch b(suspended, command);
        // RaiseError throws AutomationError, and unwinding runs the guard's destructor, which
        // resumes and clears the flag.
        platform::RaiseError(380);
    } catch (const platform::AutomationError&) {}
    EXPECT_FALSE(suspended);
    EXPECT_EQ(log.back(), "6");
}

TEST_F(Guards, PanelRefreshGuardNestsAndKeepsHandlersOut) {
    bool refreshing = false;
    {
        PanelRefreshGuard outer(refreshing);
        { PanelRefreshGuard inner(refreshing); }
        // The inner guard's exit leaves the flag set, since the outer guard still holds it.
        EXPECT_TRUE(refreshing);
    }
    EXPECT_FALSE(refreshing);
    // An error leaving an inner refresh neither clears the outer one's flag
    // nor leaves the flag set once the outer one ends.
    {
        PanelRefreshGuard outer(refreshing);
        try {
            PanelRefreshGuard inner(refreshing);
            platform::RaiseError(380);
        } catch (const platform::AutomationError&) {}
        EXPECT_TRUE(refreshing);
    }
    EXPECT_FALSE(refreshing);
}

using Yields = AppFixture;

TEST_F(Yields, DoEventsReturnsAtOnceAndRunsWhatIsPending) {
    Poster poster;
    int ran = 0;
    poster.Post([&] { ++ran; });
    const auto start = std::chrono::steady_clock::now();
    // DoEvents runs the call already posted and returns; the second call finds nothing and must
    // not wait, so both stay under 50 ms.
    Application::Instance().DoEvents();
    Application::Instance().DoEvents(); // nothing pending: no wait
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    EXPECT_EQ(ran, 1);
}

TEST_F(Yields, MainLoopYieldWaitsForTheNextEventAndWakesOnAPost) {
    Poster poster;
    std::atomic<bool> ran{false};
    poster.calls.push_back([&] { ran = true; });
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        platform::PostMessage(poster.window, platform::WM_USER, 0);
    });
    const auto start = std::chrono::steady_clock::now();
    while (!ran && std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
        Application::Instance().MainLoopYield(std::chrono::seconds(5));
    const auto waited = std::chrono::steady_clock::now() - start;
    other.join();
    EXPECT_TRUE(ran);
    // The thread posts after 30 ms, so the wait is at least 25 ms; finishing well under the 5 s
    // timeout shows the post woke it.
    EXPECT_GE(waited, std::chrono::milliseconds(25));
    EXPECT_LT(waited, std::chrono::seconds(2)) << "woken by the post, not by the timeout";
}

TEST_F(Yields, BeepAndPointerReachTheLoop) {
    HostEventLoop loop;
    // With a HostEventLoop installed, Beep is counted by the loop and the pointer setting is kept
    // by the Application.
    Application::Instance().SetEventLoop(&loop);
    Application::Instance().Beep();
    Application::Instance().SetPointer(MousePointer::Hourglass);
    EXPECT_EQ(loop.Beeps(), 1);
    EXPECT_EQ(Application::Instance().Pointer(), MousePointer::Hourglass);
}

using ServiceRules = AppFixture;

TEST_F(ServiceRules, MessageBoxStylesGiveButtonsDefaultsAndEscape) {
    struct Case {
        int style;
        std::vector<int> buttons;
        int def;
        int esc;
    };
    // Each row gives the buttons in order, the default answer and the Escape answer; a default
    // button past the last one falls back to the first (RetryCancel picks Retry), and the Escape
    // answer is 0 where no row button answers Escape.
    const Case cases[] = {
        {mb::kOKOnly, {mb::kOK}, mb::kOK, mb::kOK},
        {mb::kOKCancel | mb::kQuestion, {mb::kOK, mb::kCancel}, mb::kOK, mb::kCancel},
        {mb::kYesNo | mb::kDefaultButton2, {mb::kYes, mb::kNo}, mb::kNo, 0},
        {mb::kYesNoCancel | mb::kDefaultButton3, {mb::kYes, mb::kNo, mb::kCancel}, mb::kCancel, mb::kCancel},
        {mb::kRetryCancel | mb::kDefaultButton3, {mb::kRetry, mb::kCancel}, mb::kRetry, mb::kCancel},
        {mb::kAbortRetryIgnore, {mb::kAbort, mb::kRetry, mb::kIgnore}, mb::kAbort, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mb::Buttons(c.style), c.buttons) << c.style;
        EXPECT_EQ(mb::DefaultAnswer(c.style), c.def) << c.style;
        EXPECT_EQ(mb::EscapeAnswer(c.style), c.esc) << c.style;
    }
    ScriptedMessageBox box;
    box.Answer(mb::kNo);
    // The scripted box answers No as queued and records each prompt in History in order.
    EXPECT_EQ(box.Show("Save?", mb::kYesNo, "Zembra"), mb::kNo);
    EXPECT_EQ(box.Show("Again?", mb::kYesNo | mb::kDefaultButton2, "Zembra"), mb::kNo);
    ASSERT_EQ(box.History().size(), 2u);
    EXPECT_EQ(box.History()[0].prompt, "Save?");
}

TEST_F(ServiceRules, SaveOverAnExistingFileAsksAndNoAsksForAnotherName) {
    zembra::testsupport::TempHome home;
    const std::string existing = (home.root() / "trace.dat").string();
    std::ofstream(existing) << "x";
    ScriptedFileDialog dialog;
    ScriptedMessageBox box;
    FileRequest request;
    request.save = true;
    request.defaultExt = "dat";
    request.filter = "Data files (*.dat)|*.dat|All files (*.*)|*.*";

    // The name "trace" gets the default extension "dat", which makes the existing trace.dat, so
    // the box is asked before overwriting.
    dialog.Answer(FileChoice{(home.root() / "trace").string(), 1}); // gets ".dat", exists
    dialog.Answer(FileChoice{(home.root() / "new.dat").string(), 1});
    box.Answer(mb::kNo);
    // The box answers No, so ChooseFile asks the dialog again starting from the refused name, and
    // the new name is accepted without asking.
    auto choice = ChooseFile(dialog, box, request);
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->fileName, (home.root() / "new.dat").string());
    ASSERT_EQ(box.History().size(), 1u);
    EXPECT_NE(box.History()[0].prompt.find("trace.dat already exists"), std::string::npos);
    EXPECT_EQ(dialog.History().size(), 2u);
    EXPECT_EQ(dialog.History()[1].fileName, existing) << "asked again from the refused name";

    dialog.Answer(FileChoice{existing, 2});
    box.Answer(mb::kYes);
    // Yes accepts the existing file, and the chosen filter index is returned with it.
    choice = ChooseFile(dialog, box, request);
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->filterIndex, 2);

    dialog.Answer(std::nullopt); // cancelled
    // A cancelled dialog gives an empty result.
    EXPECT_FALSE(ChooseFile(dialog, box, request));
    request.save = false; // opening never asks about overwriting
    dialog.Answer(FileChoice{existing, 1});
    EXPECT_TRUE(ChooseFile(dialog, box, request));
    // Opening asked nothing, so the box still has only the two earlier prompts.
    EXPECT_EQ(box.History().size(), 2u);

    // ParseFilter splits the '|'-separated text into pairs of description and pattern.
    EXPECT_EQ(ParseFilter(request.filter), (std::vector<std::pair<std::string, std::string>>{
                                               {"Data files (*.dat)", "*.dat"}, {"All files (*.*)", "*.*"}}));
}

TEST_F(ServiceRules, HelpTopicsComeFromTheContextMapInsideTheHelpFolder) {
    zembra::testsupport::TempHome home;
    const auto folder = home.root() / "Zembra";
    std::filesystem::create_directories(folder);
    // The map file sits in a folder named like the help file without its extension, next to it;
    // each line maps a context number to a page.
    std::ofstream(folder / "contexts.txt") << "3001 chart.html\n3005 channels.html\n3099 ../../etc/passwd\n";
    std::ofstream(folder / "chart.html") << "<h1>Chart</h1>";
    std::ofstream(folder / "index.html") << "<h1>Contents</h1>";
    const std::string file = (home.root() / "Zembra.hlp").string();
    // A mapped page that exists gives its path, and context 0 gives index.html.
    EXPECT_EQ(HelpTopicPath(file, 3001), folder / "chart.html");
    EXPECT_EQ(HelpTopicPath(file, 0), folder / "index.html");
    EXPECT_FALSE(HelpTopicPath(file, 3005)) << "mapped page missing";
    EXPECT_FALSE(HelpTopicPath(file, 4000)) << "no map line";
    // A mapped path that leads outside the folder is refused, like a missing page or an unmapped
    // number.
    EXPECT_FALSE(HelpTopicPath(file, 3099)) << "a page outside the folder is refused";
    // Another help file name points to a folder that does not exist, so nothing is found.
    EXPECT_FALSE(HelpTopicPath((home.root() / "Other.hlp").string(), 3001));
}

TEST_F(ServiceRules, ScriptedPrinterRecordsTheJob) {
    ScriptedPrinter printer;
    PrintSettings settings;
    printer.AnswerSetup(std::nullopt);
    // A cancelled setup returns false; each Setup call is logged as "setup" whatever the answer.
    EXPECT_FALSE(printer.Setup(settings));
    PrintSettings pdf;
    pdf.pdfFile = "out.pdf";
    printer.AnswerSetup(pdf);
    ASSERT_TRUE(printer.Setup(settings));
    // The accepted setup filled settings with the PDF file, so Begin logs it.
    auto job = printer.Begin(settings);
    ASSERT_TRUE(job);
    job->DrawText(1440, 720, "Zembra");
    job->NewPage();
    EXPECT_TRUE(job->End());
    EXPECT_EQ(printer.Log(),
              (std::vector<std::string>{"setup", "setup", "begin pdf out.pdf", "text 1440 720 Zembra", "page", "end"}));
    // FailNextBegin makes the next Begin return an empty job.
    printer.FailNextBegin();
    EXPECT_FALSE(printer.Begin(settings));
}

// ---- The example window, end to end without a display ----------------------

using ExampleWindow = AppFixture;

TEST_F(ExampleWindow, PanelRulesEndToEnd) {
    example::ChannelWindow w;
    w.Show();
    // Filling the lists and making the first selection under the guard run no settings handler.
    EXPECT_TRUE(w.settings.log.empty()) << "filling and the guarded first selection ran no handler";
    EXPECT_EQ(w.vdiv.ListIndex(), 6);

    w.enable.UserClick();
    EXPECT_TRUE(w.settings.enabled);
    EXPECT_EQ(w.vdiv.ForeColor(), kGreen);

    w.couple(2).UserClick();
    // The user's click on index 2 and the code's SetValue on index 0 both reach the settings, the
    // last one leaving coupling 0.
    w.couple(0).SetValue(true);
    EXPECT_EQ(w.settings.coupling, 0);

    // Typing an offset and pressing Enter: KeyDown and KeyPress both apply.
    w.offsetText.SetFocus();
    // Giving the focus selects the whole 5-character text, so the typed "-2" replaces it.
    EXPECT_EQ(w.offsetText.SelLength(), 5) << "focus selects the whole text";
    w.offsetText.TypeText("-2");
    w.settings.applyCount = 0;
    w.offsetText.Type(keys::kReturn, 0, 13);
    // KeyDown and KeyPress each apply the offset once, which gives a count of 2.
    EXPECT_EQ(w.settings.applyCount, 2);
    EXPECT_EQ(w.settings.offset, 20); // -2 V at 1 V/div: two divisions up
    EXPECT_EQ(w.offsetText.Text(), "-2 V");

    // Out of range: the scroll bar refuses (KeyDown), the text becomes "0 V"
    // with a beep, and the KeyPress application then applies that text.
    HostEventLoop loop;
    Application::Instance().SetEventLoop(&loop);
    w.offsetText.SetText("100");
    std::vector<int> seen;
    w.offsetScroll.OnChange = [&] {
        seen.push_back(w.offsetScroll.Value());
        w.ApplyOffset();
    };
    // The value 100 is refused in KeyDown, so the text is set to "0 V" with one beep, and only
    // that 0 reaches the scroll bar's Change.
    w.offsetText.Type(keys::kReturn, 0, 13);
    EXPECT_EQ(loop.Beeps(), 1);
    EXPECT_EQ(seen, (std::vector<int>{0})) << "the refused value never reached the scroll bar";
    EXPECT_EQ(w.offsetText.Text(), "0 V");

    // A V/div change re-applies the text; Ctrl+F12 resets through the menu.
    w.offsetText.SetText("0.5");
    // Changing V/div applies the "0.5" text again at index 5, which gives offset -10.
    w.vdiv.SetListIndex(5);
    EXPECT_EQ(w.settings.vdivIndex, 5);
    EXPECT_EQ(w.settings.offset, -10);
    // Ctrl+F12 is taken as a menu shortcut: KeyDown returns 0, the offset resets to 0 and redraw
    // is left resumed.
    EXPECT_EQ(w.offsetText.KeyDown(keys::kF1 + 11, kCtrlMask), 0);
    EXPECT_EQ(w.settings.offset, 0);
    EXPECT_FALSE(w.redrawSuspended);
    w.Unload();
}

TEST_F(ExampleWindow, MenuOpensTheModalDialogAndWaitsForIt) {
    example::ChannelWindow w;
    w.Show();
    Poster poster;
    // The posted call runs inside the About dialog's modal loop; pressing OK closes it and lets
    // Choose return.
    poster.Post([&] {
        EXPECT_TRUE(w.dialog.IsModal());
        w.dialog.ok.Press();
    });
    w.Menu().Find("mnuAbout")->Choose();
    // The log shows the dialog opened and then closed with 1.
    EXPECT_EQ(w.settings.log, (std::vector<std::string>{"about open", "about closed 1"}));
    EXPECT_FALSE(w.dialog.Loaded());
    // Opening View updates the AC check; after choosing AC the next Open shows it checked.
    w.Menu().Find("mnuView")->Open();
    EXPECT_FALSE(w.Menu().Find("mnuAC")->Checked());
    w.Menu().Find("mnuAC")->Choose();
    w.Menu().Find("mnuView")->Open();
    EXPECT_TRUE(w.Menu().Find("mnuAC")->Checked());
    EXPECT_TRUE(Application::Instance().UnloadAll());
}

} // namespace
