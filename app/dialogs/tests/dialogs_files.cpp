// The open and save dialogs of data files: what they ask the desktop's file
// dialog, what reaches the control's Save_file, Cancel, the overwrite
// question and the Help buttons.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "dialogs_fixture.h"
#include "zembra/dialogs/file_dialogs.h"
#include "zembra/testsupport/temp_home.h"

namespace paneltest {
namespace {

namespace zd = zembra::dialogs;
namespace ts = zembra::testsupport;

using FileDialogs = RealControl;

// Each case sets Save_file to "Zembra.dat", scripts one file-dialog answer and checks three
// things: the return value, Save_file afterwards, and the one request made. A chosen file returns
// -1 and becomes Save_file; Cancel returns 0 and leaves "Zembra.dat".
TEST_F(FileDialogs, AChosenFileBecomesSaveFileAndCancelChangesNothing) {
    const std::string existing = (home.root() / "run.dat").string();
    // The existing file is written so that an open with fileMustExist has a real file to pick.
    ts::WriteFile(existing, "Start Global\r\n");
    // The fresh file is never created, so saving under it needs no overwrite question.
    const std::string fresh = (home.root() / "new.dat").string();
    zf::Form owner("ScopePanel");
    struct Case {
        const char* what;
        bool save;
        std::optional<std::string> answer; // nullopt: Cancel
        int result;
        std::string saveFileAfter;
    };
    const Case cases[] = {
        {"open a file", false, existing, -1, existing},
        {"open, cancelled", false, std::nullopt, 0, "Zembra.dat"},
        {"save under a new name", true, fresh, -1, fresh},
        {"save, cancelled", true, std::nullopt, 0, "Zembra.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // This is reset on every pass so that each case starts from "Zembra.dat" rather than from
        // the previous case's choice.
        zc::SetSaveFile(inst, "Zembra.dat");
        if (c.answer)
            services.files->Answer(zf::FileChoice{*c.answer, 1});
        else
            services.files->Answer(std::nullopt);
        // The history is counted first, so the check below demands exactly one request per call.
        const std::size_t asked = services.files->History().size();
        EXPECT_EQ(c.save ? zd::ShowSaveDialog(owner, inst) : zd::ShowOpenDialog(owner, inst), c.result);
        EXPECT_EQ(SaveFile(), c.saveFileAfter);
        ASSERT_EQ(services.files->History().size(), asked + 1);
        const zf::FileRequest& r = services.files->History().back();
        EXPECT_EQ(r.save, c.save);
        EXPECT_EQ(r.filter, "Zembra files|*.dat;*.DAT|All files|*");
        // Index 1 is the first pair of the filter, the data files.
        EXPECT_EQ(r.filterIndex, 1);
        // Open requires an existing file and save asks before overwriting, so these two flags are
        // opposites.
        EXPECT_EQ(r.fileMustExist, !c.save);
        EXPECT_EQ(r.overwritePrompt, c.save);
        // Open uses help context 49 and save uses 52, the same topics the Help test finds at the
        // help service.
        EXPECT_EQ(r.helpContext, c.save ? 52 : 49);
        EXPECT_EQ(r.fileName, "Zembra.dat") << "the dialog starts at the file in use";
    }
    // No case raised a message box, because the one save target did not exist yet.
    EXPECT_TRUE(services.messages->History().empty());
}

TEST_F(FileDialogs, TheFilterOffersDataFilesInBothSpellingsThenEveryFile) {
    // The filter is split into its "name|pattern" pairs, so the patterns are in each pair's second
    // member.
    const auto parts = zf::ParseFilter(zd::kDataFileFilter);
    ASSERT_EQ(parts.size(), 2U);
    EXPECT_EQ(parts[0].second, "*.dat;*.DAT");
    EXPECT_EQ(parts[1].second, "*");
}

TEST_F(FileDialogs, SavingOverAnExistingFileIsConfirmedFirst) {
    const std::string existing = (home.root() / "run.dat").string();
    ts::WriteFile(existing, "Start Global\r\n");
    zf::Form owner("ScopePanel");
    zc::SetSaveFile(inst, "");

    // "No": the dialog again, then Cancel there: nothing set.
    services.files->Answer(zf::FileChoice{existing, 1});
    services.messages->Answer(zf::mb::kNo);
    services.files->Answer(std::nullopt);
    // The result is 0 because the reopened dialog was cancelled, after two file requests and one
    // question.
    EXPECT_EQ(zd::ShowSaveDialog(owner, inst), 0);
    EXPECT_EQ(SaveFile(), "");
    EXPECT_EQ(services.files->History().size(), 2U);
    ASSERT_EQ(services.messages->History().size(), 1U);

    // "Yes": the file is the one to write.
    services.files->Answer(zf::FileChoice{existing, 1});
    services.messages->Answer(zf::mb::kYes);
    EXPECT_EQ(zd::ShowSaveDialog(owner, inst), -1);
    EXPECT_EQ(SaveFile(), existing);
    EXPECT_EQ(ts::ReadFile(existing), "Start Global\r\n") << "choosing a name writes nothing";
}

// PressHelpNext makes the next dialog press Help, which returns 0 and logs the help file, a space
// and the topic.
TEST_F(FileDialogs, TheHelpButtonsAskTheirTopicsOfTheHelpService) {
    const std::string helpFile = (home.root() / "Zembra.hlp").string();
    zf::Application::Instance().SetHelpFile(helpFile);
    zf::Form owner("ScopePanel");
    services.files->PressHelpNext();
    EXPECT_EQ(zd::ShowOpenDialog(owner, inst), 0);
    services.files->PressHelpNext();
    EXPECT_EQ(zd::ShowSaveDialog(owner, inst), 0);
    ASSERT_EQ(services.help->History().size(), 2U);
    EXPECT_EQ(services.help->History()[0], helpFile + " 49");
    EXPECT_EQ(services.help->History()[1], helpFile + " 52");
}

// With no scope control set on the instrument, both dialogs return 0 even though a file was
// scripted, and nothing is thrown.
TEST(FileDialogsWithoutControl, AMissingControlGivesNoFileAndRaisesNothing) {
    ScriptedServices services;
    zc::Instrument inst;
    zf::Form owner("ScopePanel");
    services.files->Answer(zf::FileChoice{"/tmp/x.dat", 1});
    EXPECT_EQ(zd::ShowOpenDialog(owner, inst), 0);
    EXPECT_EQ(zd::ShowSaveDialog(owner, inst), 0);
}

} // namespace
} // namespace paneltest
