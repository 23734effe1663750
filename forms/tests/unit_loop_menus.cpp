// Menu shortcuts that run their menus' opening rules, watchers of a label's
// caption, the file dialog's Help button, and the main loop's own wait told
// apart from a yield and a modal loop, without a display.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "zembra/forms/form.h"
#include "zembra/forms/keys.h"
#include "zembra/forms/main_loop.h"
#include "zembra/forms/services.h"
#include "zembra/platform/messages.h"

using namespace zembra::forms;
namespace platform = zembra::platform;

namespace {

// The constructor clears the Application singleton and the MainLoopWork queue so that no test sees
// another's requests, handlers or ended state. The destructor first delivers any platform messages
// a test left posted and only then resets, in the reverse order.
struct Fixture : ::testing::Test {
    Fixture() {
        Application::Instance().Reset();
        MainLoopWork::Reset();
    }
    ~Fixture() override {
        platform::PumpMessages();
        MainLoopWork::Reset();
        Application::Instance().Reset();
    }
    // Handlers append here in the order they run, and the tests compare the whole vector, so both
    // order and count are checked.
    std::vector<std::string> log;
};

// ---- Shortcuts -------------------------------------------------------------

using Shortcuts = Fixture;

// This relies on the function-key codes running in sequence from kF1, so that adding 11 gives F12.
constexpr int kF12 = keys::kF1 + 11;

// The main window's File menu: Save As (F12) starts disabled, and the menu's
// opening rule enables it once there is something to save.
struct FileMenu {
    // The File item's OnClick is the menu's opening rule: each time it runs it sets Save As
    // enabled to whatever haveData holds at that moment. The lambda captures this, so a FileMenu
    // must stay where it was built and must never be copied or moved.
    explicit FileMenu(std::vector<std::string>& log) : form("frmMain") {
        file = &form.Menu().Add("mnuFile", "&File");
        saveAs = &file->Add("SaveAsMenu", "Save &As...");
        saveAs->SetShortcut(kF12);
        saveAs->SetEnabled(false);
        file->OnClick = [this, &log] {
            log.push_back("File opens");
            saveAs->SetEnabled(haveData);
        };
        saveAs->OnClick = [&log] { log.push_back("Save As"); };
    }
    Form form;
    MenuItem* file;
    MenuItem* saveAs;
    bool haveData = false;
};

// The key goes to a child text box rather than to the form, so the test shows that a control
// passes an unhandled shortcut up to its form's menu. The log proves the opening rule ran before
// Save As was checked and then chosen.
TEST_F(Shortcuts, TheMenuOpeningRuleRunsBeforeTheItemIsTested) {
    FileMenu menu(log);
    TextBox box("txtFocus");
    box.SetParent(&menu.form);
    // Never opened by the mouse: the rule enables the item on the shortcut.
    menu.haveData = true;
    EXPECT_EQ(box.KeyDown(kF12, 0), 0) << "the shortcut is taken by the menu";
    EXPECT_EQ(log, (std::vector<std::string>{"File opens", "Save As"}));
    // Enabled from before, but the rule now disables it: not chosen.
    log.clear();
    // Save As is still enabled from the first part. The rule now runs during dispatch, turns it
    // off, and the item is then refused, so only the rule's entry is logged.
    menu.haveData = false;
    EXPECT_TRUE(menu.saveAs->Enabled());
    EXPECT_FALSE(menu.form.DispatchShortcut(kF12, 0));
    EXPECT_EQ(log, (std::vector<std::string>{"File opens"}));
    EXPECT_FALSE(menu.saveAs->Enabled());
    // A key no item has runs no rule.
    log.clear();
    // Shift+F12 is not F12 with no modifiers, so no item matches and no opening rule runs at all.
    EXPECT_FALSE(menu.form.DispatchShortcut(kF12, kShiftMask));
    EXPECT_TRUE(log.empty());
}

TEST_F(Shortcuts, NestedMenusOpenOutermostFirstAndAClosedMenuStops) {
    Form form("f");
    MenuItem& display = form.Menu().Add("mnuDisplay", "&Display");
    MenuItem& screens = display.Add("ScreensMenu", "&Screens");
    MenuItem& four = screens.Add("nScreensMenu", "&4", 4);
    four.SetShortcut('4', kCtrlMask);
    display.OnClick = [&] { log.push_back("Display opens"); };
    screens.OnClick = [&] { log.push_back("Screens opens"); };
    four.OnClick = [&] { log.push_back("4"); };
    // Ctrl+4 runs Display's rule, then Screens' rule, then the item's own click, which is
    // outermost first.
    EXPECT_TRUE(form.DispatchShortcut('4', kCtrlMask));
    EXPECT_EQ(log, (std::vector<std::string>{"Display opens", "Screens opens", "4"}));

    struct Case {
        const char* what;
        bool displayEnabled;
        bool screensVisible;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"disabled outer menu: no rule runs", false, true, {}},
        {"hidden inner menu: the outer rule ran, the inner did not", true, false, {"Display opens"}},
    };
    // Each case sets both flags, so the second case enables Display again while hiding Screens.
    // Dispatch stops at the first closed level, but a rule that has already run stays in the log.
    for (const Case& c : cases) {
        log.clear();
        display.SetEnabled(c.displayEnabled);
        screens.SetVisible(c.screensVisible);
        EXPECT_FALSE(form.DispatchShortcut('4', kCtrlMask)) << c.what;
        EXPECT_EQ(log, c.expected) << c.what;
    }
}

// ---- Caption observers -----------------------------------------------------

using CaptionObservers = Fixture;

// OnChange runs first, then the observers in the order they were added. A repeated caption and a
// tag write run nothing, while "" counts as a change from "1.5 V". AddCaptionObserver returns an
// id for RemoveCaptionObserver, an unknown id such as 999 is ignored, and an empty function gets
// 0.
TEST_F(CaptionObservers, RunAfterChangeOnlyWhenTheCaptionReallyChanges) {
    Label label("lblResults");
    label.OnChange = [&] { log.push_back("Change " + label.Caption()); };
    const int first = label.AddCaptionObserver([&](const Label& l) { log.push_back("link " + l.Caption()); });
    label.AddCaptionObserver([&](const Label& l) { log.push_back("second " + l.Caption()); });
    label.SetCaption("1.5 V");
    label.SetCaption("1.5 V");
    label.SetTag("unrelated");
    EXPECT_EQ(log, (std::vector<std::string>{"Change 1.5 V", "link 1.5 V", "second 1.5 V"}));
    log.clear();
    label.RemoveCaptionObserver(first);
    label.RemoveCaptionObserver(999);
    label.SetCaption("");
    EXPECT_EQ(log, (std::vector<std::string>{"Change ", "second "}));
    EXPECT_EQ(label.AddCaptionObserver({}), 0) << "an empty observer is refused";
}

// The empty caption write and both tag writes log nothing. OnChange fires only on the digit, and
// it reads the tag set just before, so a caller must write the tag before the caption.
TEST_F(CaptionObservers, HiddenLabelTagWritesFireNothing) {
    HiddenLabel dispatcher("SubDispatcher");
    dispatcher.OnChange = [&] { log.push_back("Change " + dispatcher.Caption() + "|" + dispatcher.Tag()); };
    dispatcher.AddCaptionObserver([&](const Label& l) { log.push_back("seen " + l.Caption()); });
    // A command: empty the caption, put the argument in the tag, set a digit.
    dispatcher.SetCaption("");
    dispatcher.SetTag("2");
    dispatcher.SetCaption("1");
    dispatcher.SetTag("3"); // the same caption stays: nothing
    EXPECT_EQ(log, (std::vector<std::string>{"Change 1|2", "seen 1"}));
}

// The first observer removes both itself and the second before the second's turn, so the second is
// skipped in that same pass. The observer it adds joins only from the next change. `first` is
// captured by reference, so it already holds its id when the call runs.
TEST_F(CaptionObservers, AnObserverMayRemoveItselfOrAnotherWhileBeingCalled) {
    Label label("lbl");
    int second = 0;
    int first = 0;
    first = label.AddCaptionObserver([&](const Label&) {
        log.push_back("first");
        label.RemoveCaptionObserver(first);
        label.RemoveCaptionObserver(second);
        label.AddCaptionObserver([&](const Label&) { log.push_back("added"); });
    });
    second = label.AddCaptionObserver([&](const Label&) { log.push_back("second"); });
    label.SetCaption("a");
    EXPECT_EQ(log, (std::vector<std::string>{"first"})) << "removed before its turn: not called; added: next time";
    label.SetCaption("b");
    EXPECT_EQ(log, (std::vector<std::string>{"first", "added"}));
    EXPECT_EQ(label.CaptionObserverCount(), 1u);
}

TEST_F(CaptionObservers, AFormLoadedAgainTellsTheWatchersOfACaptionItPutsBack) {
    Form topic("Readout");
    Label results("Results");
    results.SetParent(&topic);
    results.SetCaption("initial");
    topic.Load();
    results.SetCaption("3.2 V");
    ASSERT_TRUE(topic.Unload());
    results.OnChange = [&] { log.push_back("Change"); };
    results.AddCaptionObserver([&](const Label& l) { log.push_back("seen " + l.Caption()); });
    topic.Load();
    EXPECT_EQ(results.Caption(), "initial");
    EXPECT_EQ(log, (std::vector<std::string>{"seen initial"}));
    ASSERT_TRUE(topic.Unload());
    topic.Load();
    EXPECT_EQ(log.size(), 1u) << "the same caption: no call";
}

// ---- File dialog help ------------------------------------------------------

using FileHelp = Fixture;

TEST_F(FileHelp, HelpButtonOpensTheRequestsTopicAndTheDialogStillAnswers) {
    // These casts assume the installed default services are the scripted test versions; a cast to
    // a different service type throws std::bad_cast.
    auto& help = dynamic_cast<ScriptedHelp&>(Services::Help());
    auto& files = dynamic_cast<ScriptedFileDialog&>(Services::Files());
    auto& boxes = dynamic_cast<ScriptedMessageBox&>(Services::Messages());
    Application::Instance().SetHelpFile("Zembra.hlp");
    FileRequest request;
    request.save = true;
    request.helpContext = 80;
    // The scripted dialog is told to press Help before it gives its answer. The chosen name comes
    // back unchanged even though the directory does not exist, and the help entry takes the form
    // "file context".
    files.PressHelpNext();
    files.Answer(FileChoice{"/nonexistent/dir/trace", 1});
    const std::size_t before = help.History().size();
    const auto choice = ChooseFile(files, boxes, request);
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->fileName, "/nonexistent/dir/trace");
    ASSERT_EQ(help.History().size(), before + 1);
    EXPECT_EQ(help.History().back(), "Zembra.hlp 80");
    ASSERT_FALSE(files.HelpResults().empty());
    EXPECT_TRUE(files.HelpResults().back());
}

// The request's own help file wins over the application's, and an empty one falls back to the
// application's. A zero context shows nothing even with a file set, and so does having no file
// anywhere. Each case sets the application file again, so none carries over.
TEST_F(FileHelp, TheTopicComesFromTheRequestOrTheApplicationOrNowhere) {
    auto& help = dynamic_cast<ScriptedHelp&>(Services::Help());
    struct Case {
        int context;
        const char* requestFile;
        const char* appFile;
        bool shown;
        std::string entry;
    };
    const Case cases[] = {
        {42, "kvvbref.hlp", "Zembra.hlp", true, "kvvbref.hlp 42"},
        {51, "", "Zembra.hlp", true, "Zembra.hlp 51"},
        {0, "kvvbref.hlp", "Zembra.hlp", false, ""},
        {51, "", "", false, ""},
    };
    for (const Case& c : cases) {
        Application::Instance().SetHelpFile(c.appFile);
        FileRequest request;
        request.helpContext = c.context;
        request.helpFile = c.requestFile;
        const std::size_t before = help.History().size();
        EXPECT_EQ(ShowFileRequestHelp(request), c.shown) << c.context << " " << c.requestFile;
        if (c.shown) {
            ASSERT_EQ(help.History().size(), before + 1);
            EXPECT_EQ(help.History().back(), c.entry);
        } else {
            EXPECT_EQ(help.History().size(), before);
        }
    }
}

// With a help service whose every call fails, ShowFileRequestHelp returns false and beeps once
// through the installed event loop.
TEST_F(FileHelp, AHelpServiceThatFailsBeeps) {
    struct NoTopics : HelpService {
        bool ShowContext(const std::string&, int) override { return false; }
        bool ShowContents(const std::string&) override { return false; }
        void Close() override {}
    };
    HostEventLoop loop;
    Application::Instance().SetEventLoop(&loop);
    Services::SetHelp(std::make_unique<NoTopics>());
    Application::Instance().SetHelpFile("Zembra.hlp");
    FileRequest request;
    request.helpContext = 80;
    EXPECT_FALSE(ShowFileRequestHelp(request));
    EXPECT_EQ(loop.Beeps(), 1);
    Services::SetHelp(nullptr);
}

// ---- The main loop's wait --------------------------------------------------

using MainLoop = Fixture;

// Posts a call to run on the UI thread's pump.
struct Poster {
    // Each Post stores the function and posts WM_USER with its index in wParam. When the message
    // is pumped, the window procedure calls the stored function, and an index past the end is
    // ignored. Calls are never removed, so an index stays tied to its function.
    Poster() {
        window = platform::CreateWindow([this](const platform::Message& m) -> std::intptr_t {
            if (m.id == platform::WM_USER && calls.size() > m.wParam) calls[m.wParam]();
            return 0;
        });
    }
    ~Poster() { platform::DestroyWindow(window); }
    void Post(std::function<void()> fn) {
        calls.push_back(std::move(fn));
        platform::PostMessage(window, platform::WM_USER, calls.size() - 1);
    }
    platform::WindowHandle window;
    std::vector<std::function<void()>> calls;
};

// This gives a short name for each loop kind so the log can show it; "?" covers a value outside
// the enum.
std::string KindName(LoopKind kind) {
    switch (kind) {
    case LoopKind::None:
        return "none";
    case LoopKind::MainWait:
        return "main";
    case LoopKind::Yield:
        return "yield";
    case LoopKind::Modal:
        return "modal";
    }
    return "?";
}

// Trace of the log: the first call runs in the main wait, shown as "main+". Its DoEvents starts a
// yield, which runs the second call. That call posts a third and shows the dialog modally, and the
// modal loop runs the third call, which hides the dialog. Only the main wait itself reports
// InMainLoopWait; a yield or modal loop nested inside it does not.
TEST_F(MainLoop, EventsKnowWhichLoopRunsThem) {
    Application& app = Application::Instance();
    Poster poster;
    auto note = [&](const std::string& where) {
        log.push_back(where + ":" + KindName(CurrentLoop()) + (InMainLoopWait() ? "+" : "-"));
    };
    Form dialog("dlg");
    poster.Post([&] {
        note("wait");
        app.DoEvents(); // runs the next posted call inside the yield
    });
    poster.Post([&] {
        note("yield");
        poster.Post([&] {
            note("modal");
            dialog.Hide();
        });
        dialog.Show(true);
    });
    note("outside");
    EXPECT_TRUE(app.MainLoopYield(std::chrono::milliseconds(200)));
    note("after");
    EXPECT_EQ(log,
              (std::vector<std::string>{"outside:none-", "wait:main+", "yield:yield-", "modal:modal-", "after:none-"}));
}

// The top-level DoEvents runs the first posted call inside a yield. Requests posted there are
// refused by Run with -1 and stay queued. The following MainLoopYield serves them in order from
// the main wait, then runs the idle handler.
TEST_F(MainLoop, QueuedRequestsRunOnlyFromTheMainLoopInOrder) {
    Application& app = Application::Instance();
    Poster poster;
    poster.Post([&] {
        // A request arriving inside a yield is not served there.
        MainLoopWork::Post([&] { log.push_back(std::string("request 1 ") + (InMainLoopWait() ? "main" : "other")); });
        MainLoopWork::Post([&] { log.push_back("request 2"); });
        EXPECT_EQ(MainLoopWork::Run(), -1) << "refused inside a yield";
        log.push_back("yield done");
    });
    app.DoEvents();
    EXPECT_EQ(MainLoopWork::Pending(), 2u);
    const int idle = MainLoopWork::AddIdleHandler([&] { log.push_back("idle"); });
    // Requests are queued: the pass does not sleep for its timeout.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(app.MainLoopYield(std::chrono::milliseconds(2000)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_EQ(log, (std::vector<std::string>{"yield done", "request 1 main", "request 2", "idle"}));
    MainLoopWork::RemoveIdleHandler(idle);
    log.clear();
    app.MainLoopYield(std::chrono::milliseconds(1));
    EXPECT_TRUE(log.empty()) << "idle handler removed";
}

TEST_F(MainLoop, ARequestFromAnotherThreadWakesTheWait) {
    Application& app = Application::Instance();
    app.MainLoopYield(std::chrono::milliseconds(1)); // the loop has waited once
    std::atomic<bool> ran{false};
    // The post is made from a thread other than the UI thread after 50 ms. A wait that returns
    // well inside its 5000 ms timeout shows that such a post wakes it.
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        MainLoopWork::Post([&] { ran = true; });
    });
    const auto start = std::chrono::steady_clock::now();
    app.MainLoopYield(std::chrono::milliseconds(5000));
    const auto waited = std::chrono::steady_clock::now() - start;
    other.join();
    // Woken by the post (the request may run in this pass or, if it came
    // during the wait's own pump, in the next).
    if (!ran) app.MainLoopYield(std::chrono::milliseconds(1));
    EXPECT_TRUE(ran);
    EXPECT_LT(waited, std::chrono::milliseconds(3000));
}

// A request posted while another is running waits for the next pass. A throwing request propagates
// out of MainLoopYield, leaves the one behind it queued, and still unwinds the loop scope. After
// End, MainLoopYield returns false and leaves the queue untouched.
TEST_F(MainLoop, ARequestPostingAnotherLeavesItForTheNextPassAndEndStopsTheWork) {
    Application& app = Application::Instance();
    MainLoopWork::Post([&] {
        log.push_back("first");
        MainLoopWork::Post([&] { log.push_back("posted by first"); });
    });
    app.MainLoopYield(std::chrono::milliseconds(1));
    EXPECT_EQ(log, (std::vector<std::string>{"first"}));
    app.MainLoopYield(std::chrono::milliseconds(1));
    EXPECT_EQ(log, (std::vector<std::string>{"first", "posted by first"}));
    // A request throwing keeps the rest for the next pass.
    MainLoopWork::Post([] { throw std::runtime_error("bad request"); });
    MainLoopWork::Post([&] { log.push_back("after the throw"); });
    EXPECT_THROW(app.MainLoopYield(std::chrono::milliseconds(1)), std::runtime_error);
    EXPECT_EQ(MainLoopWork::Pending(), 1u);
    EXPECT_EQ(CurrentLoop(), LoopKind::None) << "the scopes unwound";
    // Once the program has ended the queue is left alone.
    app.End();
    EXPECT_FALSE(app.MainLoopYield(std::chrono::milliseconds(1)));
    EXPECT_EQ(MainLoopWork::Pending(), 1u);
}

// The depth callback reports native modal loops running on top of the scope. While it is nonzero
// the main wait is not the current loop, so Run refuses with -1.
TEST_F(MainLoop, AToolkitModalLoopIsNotTheMainWait) {
    int depth = 0;
    SetToolkitLoopDepth([&] { return depth; });
    {
        const LoopScope wait(LoopKind::MainWait);
        EXPECT_TRUE(InMainLoopWait());
        ++depth; // a native dialog's loop starts
        EXPECT_FALSE(InMainLoopWait());
        EXPECT_EQ(MainLoopWork::Run(), -1);
        --depth;
        EXPECT_TRUE(InMainLoopWait());
    }
    // Clearing the callback keeps later tests from calling a lambda that captures this test's
    // destroyed local `depth`.
    SetToolkitLoopDepth({});
}

} // namespace
