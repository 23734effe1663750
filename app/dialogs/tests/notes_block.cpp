// The notes of a data-file save: the block a text gives, its save with the
// data set by the control's Save_file and Save_mode (on a temporary file, the
// real control), the Abort/Retry/Ignore box on a file that cannot be
// written, and the dialog's keys, help and place.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "dialogs_fixture.h"
#include "zembra/dialogs/notes_dialog.h"
#include "zembra/testsupport/temp_home.h"

namespace paneltest {
namespace {

namespace zd = zembra::dialogs;
namespace ts = zembra::testsupport;

TEST(NotesBlock, EveryLineIsMarkedWhateverItsBreak) {
    struct Case {
        const char* text;
        const char* block;
    };
    const Case cases[] = {
        {"        ", "*         \r\n"}, // what an empty box becomes
        {"one", "* one\r\n"},
        {"a\r\nb\r\nc\r\n", "* a\r\n* b\r\n* c\r\n"},
        {"a\r\nb\r\nc", "* a\r\n* b\r\n* c\r\n"},
        {"a\nb\rc", "* a\r\n* b\r\n* c\r\n"}, // Qt's box gives LF; a lone CR is a break too
        {"a\n\nb\n", "* a\r\n* \r\n* b\r\n"},
        {"\r", "* \r\n"},
        {"", "* \r\n"},
        {"* already marked\n", "* * already marked\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(zd::FormatNotes(c.text), c.block) << '"' << c.text << '"';
}

// The notes with a record to save: the simulated instrument, one record in,
// stopped.
class NotesFile : public RealControl {
protected:
    void SetUp() override {
        RealControl::SetUp();
        ASSERT_NO_FATAL_FAILURE(LoadSimulated());
        ASSERT_NO_FATAL_FAILURE(RunContinuous());
        inst.Run.gRunMode = zc::kModeIdle;
        inst.Run.gRunState = zc::kRunStopped;
        zc::DsoStop(inst);
    }
    // How many data sets `bytes` holds.
    static std::size_t Sets(const std::string& bytes) {
        std::size_t sets = 0;
        for (std::size_t at = bytes.find("Start Global\r\n"); at != std::string::npos;
             at = bytes.find("Start Global\r\n", at + 1))
            ++sets;
        return sets;
    }
};

TEST_F(NotesFile, TheBlockAndTheSetGoToSaveFileBySaveMode) {
    const std::string file = (home.root() / "notes.dat").string();
    const std::string block = "* hello\r\n";
    struct Case {
        const char* what;
        const char* before; // nullptr: no file
        std::int16_t mode;
        const char* kept; // what stays of the file ahead of the notes; nullptr: the file is not written
    };
    const Case cases[] = {
        {"new over old data", "old data\r\n", 0, ""}, {"new, no file yet", nullptr, 0, ""},
        {"overwrite", "old data\r\n", 1, ""},         {"append", "old data\r\n", 2, "old data\r\n"},
        {"append to a missing file", nullptr, 2, ""}, {"a mode the control does not know", "old data\r\n", 3, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(file);
        if (c.before) ts::WriteFile(file, c.before);
        zc::SetSaveFile(inst, file);
        zc::SetSaveMode(inst, c.mode);
        EXPECT_EQ(zd::WriteNotes(inst, block), c.kept != nullptr);
        if (!c.kept) {
            if (c.before)
                EXPECT_EQ(ts::ReadFile(file), c.before);
            else
                EXPECT_FALSE(std::filesystem::exists(file));
            continue;
        }
        // The notes, then at once the one data set they belong to.
        const std::string content = ts::ReadFile(file);
        const std::string head = std::string(c.kept) + block + "Start Global\r\n";
        EXPECT_EQ(content.rfind(head, 0), 0U) << content.substr(0, 80);
        EXPECT_EQ(Sets(content), 1U);
        EXPECT_EQ(content.substr(content.size() - 6), "End \r\n");
    }
    // No data file chosen: nothing written, nothing asked.
    zc::SetSaveFile(inst, "");
    zc::SetSaveMode(inst, 0);
    EXPECT_FALSE(zd::WriteNotes(inst, block));
    EXPECT_TRUE(services.messages->History().empty());
}

// The notes go with one save only: the next save without notes (as a remote
// one) writes its set alone.
TEST_F(NotesFile, TheNotesGoWithOneSaveOnly) {
    const std::string file = (home.root() / "run.dat").string();
    zc::SetSaveFile(inst, file);
    zc::SetSaveMode(inst, 1);
    ASSERT_TRUE(zd::WriteNotes(inst, "* first\r\n"));
    zc::SetSaveMode(inst, 2);
    inst.ScopeControl().Put(zc::scopeid::Action, zc::act_Save);
    const std::string content = ts::ReadFile(file);
    EXPECT_EQ(content.rfind("* first\r\nStart Global\r\n", 0), 0U);
    EXPECT_EQ(Sets(content), 2U);
    EXPECT_EQ(content.find("* ", 1), std::string::npos) << "the notes were written twice";
    // Notes handed over and a save that fails: they are not kept for the next.
    zc::SetSaveFile(inst, (home.root() / "missing" / "run.dat").string());
    inst.ScopeControl().Put(zc::scopeid::Save_notes, std::string("* stale\r\n"));
    EXPECT_THROW(inst.ScopeControl().Put(zc::scopeid::Action, zc::act_Save), zp::AutomationError);
    EXPECT_EQ(inst.ScopeControl().Get<std::string>(zc::scopeid::Save_notes), "");
}

TEST_F(NotesFile, ConfirmedNotesStartTheFileAndTheControlsDataFollowThem) {
    const std::string file = (home.root() / "run.dat").string();
    ts::WriteFile(file, "OLD CONTENTS\r\n");
    zc::SetSaveFile(inst, file);
    zc::SetSaveMode(inst, 1);
    zd::DialogState state;
    zd::NotesDialog dialog(state);
    dialog.Show(false);
    dialog.NewNotes().SetText("first\nsecond");
    dialog.OkButton().Press();
    EXPECT_FALSE(dialog.Loaded());
    ASSERT_TRUE(dialog.Notes().has_value());
    EXPECT_EQ(ts::ReadFile(file), "OLD CONTENTS\r\n") << "the dialog itself writes nothing";
    // The save protocol then saves them with the data.
    EXPECT_TRUE(zd::WriteNotes(inst, *dialog.Notes()));
    const std::string content = ts::ReadFile(file);
    EXPECT_EQ(content.rfind("* first\r\n* second\r\nStart Global\r\n", 0), 0U) << content.substr(0, 80);
}

TEST_F(NotesFile, AFileThatCannotBeWrittenAsksAbortRetryIgnore) {
    const std::string missingDir = (home.root() / "later").string();
    const std::string file = missingDir + "/notes.dat";
    const std::string block = "* a\r\n* b\r\n";

    // Abort and Ignore on a file that cannot be opened: the notes are given up.
    for (int answer : {zf::mb::kAbort, zf::mb::kIgnore}) {
        zc::SetSaveFile(inst, file);
        zc::SetSaveMode(inst, 0);
        services.messages->Answer(answer);
        const std::size_t shown = services.messages->History().size();
        EXPECT_FALSE(zd::WriteNotes(inst, block)) << answer;
        ASSERT_EQ(services.messages->History().size(), shown + 1);
        const auto& box = services.messages->History().back();
        EXPECT_EQ(box.style, zf::mb::kAbortRetryIgnore | zf::mb::kCritical);
        EXPECT_EQ(box.prompt, "Cannot open " + file + ": No such file or directory");
        EXPECT_FALSE(std::filesystem::exists(file));
    }

    // Retry once the folder is there: the notes and the set reach the file.
    class FixThenRetry final : public zf::MessageBoxService {
    public:
        explicit FixThenRetry(std::string dir) : m_dir(std::move(dir)) {}
        int Show(const std::string&, int, const std::string&) override {
            ++shown;
            std::filesystem::create_directories(m_dir);
            return zf::mb::kRetry;
        }
        int shown = 0;

    private:
        std::string m_dir;
    };
    auto fix = std::make_unique<FixThenRetry>(missingDir);
    FixThenRetry* boxes = fix.get();
    zf::Services::SetMessages(std::move(fix));
    EXPECT_TRUE(zd::WriteNotes(inst, block));
    EXPECT_EQ(boxes->shown, 1);
    const std::string content = ts::ReadFile(file);
    EXPECT_EQ(content.rfind(block + "Start Global\r\n", 0), 0U) << content.substr(0, 80);
    EXPECT_EQ(Sets(content), 1U);
}

TEST_F(NotesFile, AFailedWriteIsRetriedWithoutDoublingAndAbortClosesTheFile) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    zc::SetSaveFile(inst, "/dev/full");
    zc::SetSaveMode(inst, 2);
    services.messages->Answer(zf::mb::kRetry);
    services.messages->Answer(zf::mb::kAbort);
    EXPECT_FALSE(zd::WriteNotes(inst, "* a\r\n"));
    ASSERT_EQ(services.messages->History().size(), 2U) << "one box for the write, one for its retry";
    EXPECT_EQ(services.messages->History()[0].prompt, "Cannot write /dev/full: No space left on device");
}

// A save that fails for want of data is not the file's to ask about: no box
// here (the protocol's save of the data alone tells it), and the file is
// untouched.
using NotesNoData = RealControl;

TEST_F(NotesNoData, NotesWithoutDataWriteNothingAndAskNothing) {
    ASSERT_NO_FATAL_FAILURE(LoadSimulated());
    const std::string file = (home.root() / "run.dat").string();
    ts::WriteFile(file, "OLD CONTENTS\r\n");
    zc::SetSaveFile(inst, file);
    for (std::int16_t mode : {1, 2}) {
        zc::SetSaveMode(inst, mode);
        EXPECT_FALSE(zd::WriteNotes(inst, "* note\r\n")) << mode;
        EXPECT_EQ(ts::ReadFile(file), "OLD CONTENTS\r\n") << mode;
    }
    EXPECT_TRUE(services.messages->History().empty());
}

// The dialog without a window.
class NotesDialogForm : public RealControl {
protected:
    void SetUp() override {
        RealControl::SetUp();
        file = (home.root() / "notes.dat").string();
        zc::SetSaveFile(inst, file);
        zc::SetSaveMode(inst, 1);
        zf::Application::Instance().Screen() = zf::ScreenMetrics{15, 15, 1024 * 15, 768 * 15};
    }
    std::string file;
    zd::DialogState state;
};

TEST_F(NotesDialogForm, ItsControlsAreAsTheUserKnowsThem) {
    zd::NotesDialog dialog(state);
    EXPECT_EQ(dialog.Caption(), "Save Channel Data");
    EXPECT_EQ(dialog.Border(), zf::BorderStyle::FixedDialog);
    EXPECT_EQ(dialog.Width(), 5925);
    EXPECT_EQ(dialog.Height(), 1890);
    EXPECT_EQ(dialog.NewNotes().ToolTipText(), "Enter notes for data");
    EXPECT_EQ(dialog.NewNotes().Bars(), zf::ScrollBars::Both);
    EXPECT_EQ(dialog.OkButton().Caption(), "OK");
    EXPECT_TRUE(dialog.OkButton().Default());
    EXPECT_EQ(dialog.OkButton().ToolTipText(), "Save notes with data");
    EXPECT_EQ(dialog.CancelButton().Caption(), "Cancel");
    EXPECT_TRUE(dialog.CancelButton().Cancel());
    EXPECT_EQ(dialog.CancelButton().ToolTipText(), "Do not save notes");
    EXPECT_EQ(dialog.HelpButton().Caption(), "&Help");
    EXPECT_EQ(dialog.HelpButton().ToolTipText(), "More help");
    EXPECT_EQ(dialog.Hint().Caption(), "Use <Shift><Enter> for new line");
    EXPECT_EQ(dialog.NewNotes().Parent(), &dialog.NotesFrame());
}

TEST_F(NotesDialogForm, EnterConfirmsShiftEnterBreaksTheLineEscCancels) {
    struct Case {
        const char* what;
        int key;
        int shift;
        bool closes;
        const char* notes; // nullptr: none confirmed
    };
    const Case cases[] = {
        {"Enter", 13, 0, true, "* typed\r\n"},
        {"Shift+Enter", 13, 1, false, nullptr},
        {"Esc", 27, 0, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(file);
        zd::NotesDialog dialog(state);
        dialog.Show(false);
        dialog.NewNotes().SetText("typed");
        dialog.NewNotes().SetFocus();
        const bool took = dialog.ButtonKey(&dialog.NewNotes(), c.key, c.shift);
        EXPECT_EQ(took, c.closes);
        EXPECT_EQ(dialog.Loaded(), !c.closes);
        if (c.notes)
            EXPECT_EQ(dialog.Notes(), std::optional<std::string>(c.notes));
        else
            EXPECT_FALSE(dialog.Notes().has_value());
        EXPECT_FALSE(std::filesystem::exists(file)) << "the dialog writes no file";
    }
}

TEST_F(NotesDialogForm, OkOnAnEmptyBoxGivesOneLineOfBlanks) {
    zd::NotesDialog dialog(state);
    dialog.Show(false);
    EXPECT_EQ(dialog.NewNotes().Text(), "");
    dialog.OkButton().Press();
    EXPECT_EQ(dialog.Notes(), std::optional<std::string>("* " + std::string(8, ' ') + "\r\n"));
    // Loaded again, the box starts empty and nothing is confirmed yet.
    dialog.Show(false);
    EXPECT_EQ(dialog.NewNotes().Text(), "");
    EXPECT_FALSE(dialog.Notes().has_value());
    dialog.CancelButton().Press();
    EXPECT_FALSE(dialog.Notes().has_value());
}

TEST_F(NotesDialogForm, HelpTellsTheShellItsContextAndOpensTopic83) {
    const std::string helpFile = (home.root() / "Zembra.hlp").string();
    zf::Application::Instance().SetHelpFile(helpFile);
    zd::NotesDialog dialog(state);
    std::vector<int> contexts;
    dialog.OnHelpContext = [&](int context) { contexts.push_back(context); };
    dialog.Show(false);
    dialog.HelpButton().Press();
    EXPECT_EQ(contexts, std::vector<int>{83});
    ASSERT_EQ(services.help->History().size(), 1U);
    EXPECT_EQ(services.help->History()[0], helpFile + " 83");
    EXPECT_TRUE(dialog.Loaded()) << "help leaves the dialog open";
    dialog.CancelButton().Press();
}

TEST_F(NotesDialogForm, ItComesBackWhereItWasLeftClampedAndOnAScreen) {
    const std::vector<zd::ScreenArea> twoScreens = {{0, 0, 1920 * 15, 1080 * 15}, {1920 * 15, 0, 1280 * 15, 1024 * 15}};
    {
        // The first load centres it on the screen.
        zd::NotesDialog dialog(state);
        dialog.Screens = twoScreens;
        dialog.Show(false);
        EXPECT_TRUE(state.NotesPlaced);
        EXPECT_EQ(dialog.Left(), (1024 * 15 - 5925) / 2);
        EXPECT_EQ(dialog.Top(), (768 * 15 - 1890) / 2);
        dialog.MoveForm(3000, 2000);
        dialog.CancelButton().Press();
        EXPECT_EQ(state.NotesLeft, 3000);
        EXPECT_EQ(state.NotesTop, 2000);
    }
    struct Case {
        const char* what;
        int leftAtUnload, topAtUnload;
        std::int16_t storedLeft, storedTop;
        int leftAtLoad, topAtLoad;
    };
    const Case cases[] = {
        {"on the first screen", 3000, 2000, 3000, 2000, 3000, 2000},
        {"on the second screen, within 16 bits", 30000, 1500, 30000, 1500, 30000, 1500},
        // Beyond 2184 px at 15 twips a pixel: kept at the 16-bit limit.
        {"far right", 2600 * 15, 1500, 32767, 1500, 32767, 1500},
        {"far left, off every screen", -40000, 1500, -32768, 1500, 0, 1500},
        {"below every screen", 3000, 40000, 3000, 32767, 3000, 1080 * 15 - 1890},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zd::NotesDialog dialog(state);
        dialog.Screens = twoScreens;
        dialog.Show(false);
        dialog.MoveForm(c.leftAtUnload, c.topAtUnload);
        dialog.CancelButton().Press();
        EXPECT_EQ(state.NotesLeft, c.storedLeft);
        EXPECT_EQ(state.NotesTop, c.storedTop);
        zd::NotesDialog again(state);
        again.Screens = twoScreens;
        again.Show(false);
        EXPECT_EQ(again.Left(), c.leftAtLoad);
        EXPECT_EQ(again.Top(), c.topAtLoad);
        again.CancelButton().Press();
    }
}

// The one placing rule of the program's windows (the main window on the
// desktop's screens, the notes dialog on its own): a table over one screen
// of 1024 x 768 pixels at 15 twips and two screens side by side.
TEST(WindowPlace, AWindowOnNoScreenGoesOntoTheNearest) {
    const std::vector<zd::ScreenArea> one = {{0, 0, 15360, 11520}};
    const std::vector<zd::ScreenArea> two = {{0, 0, 15000, 10000}, {15000, 0, 15000, 10000}};
    const std::vector<zd::ScreenArea> none;
    constexpr int kMainWidth = 9360, kMainHeight = 6150;
    struct Case {
        const std::vector<zd::ScreenArea>* screens;
        int left, top, width, height;
        int expectLeft, expectTop;
    };
    const Case cases[] = {
        {&one, 1000, 2000, kMainWidth, kMainHeight, 1000, 2000},                     // on the screen: kept
        {&one, -2000, 100, kMainWidth, kMainHeight, -2000, 100},                     // partly off to the left: kept
        {&one, 32767, 500, kMainWidth, kMainHeight, 15360 - kMainWidth, 500},        // a 16-bit place far right
        {&one, 500, 20000, kMainWidth, kMainHeight, 500, 11520 - kMainHeight},       // below the screen
        {&one, -32768, -32768, kMainWidth, kMainHeight, 0, 0},                       // wholly off above and left
        {&one, 15360, 0, kMainWidth, kMainHeight, 15360 - kMainWidth, 0},            // touching the right edge only
        {&two, 100, 100, 5000, 2000, 100, 100},                                      // on the first
        {&two, 14000, 100, 5000, 2000, 14000, 100},                                  // across both: kept
        {&two, 32000, 100, 5000, 2000, 25000, 100},                                  // right of the second
        {&two, -9000, -9000, 5000, 2000, 0, 0},                                      // above and left of the first
        {&two, 20000, 12000, 5000, 2000, 20000, 8000},                               // below the second
        {&two, -100, 100, 20000, 2000, -100, 100},                                   // overlapping: kept
        {&two, -30000, 100, 20000, 12000, 0, 0},                                     // larger than the screen
        {&none, 40000, -40000, 5000, 2000, 40000, -40000},                           // no screens: unchanged
    };
    for (const Case& c : cases) {
        int left = c.left, top = c.top;
        zd::PlaceOnNearestScreen(left, top, c.width, c.height, *c.screens);
        EXPECT_EQ(left, c.expectLeft) << c.screens->size() << " screens, " << c.left << "," << c.top;
        EXPECT_EQ(top, c.expectTop) << c.screens->size() << " screens, " << c.left << "," << c.top;
    }
}

} // namespace
} // namespace paneltest
