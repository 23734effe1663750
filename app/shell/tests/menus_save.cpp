// Save and Save As on the real data-file writer: one table of the file chosen
// before, the dialog's answer, the notes' answer and how the save is asked
// for, checking Save_mode at each notes write and at the data write, the
// file's blocks and the error box.
#include <optional>
#include <string>
#include <vector>

#include "menus_fixture.h"
#include "zembra/core/acquisition.h"
#include "zembra/dialogs/notes_dialog.h"
#include "zembra/testsupport/temp_home.h"
#include "zembra/window/menus.h"

namespace menustest {
namespace {

namespace ts = zembra::testsupport;

enum class Notes { Off, Confirm, Cancel };
enum class How { SaveItem, SaveAsItem, SaveKey, Remote };

// The file as blocks: "O" the old contents, "N" a block of notes, "D" a data block.
std::string Blocks(const std::string& bytes) {
    std::string out;
    std::size_t at = 0;
    char last = 0;
    while (at < bytes.size()) {
        std::size_t end = bytes.find('\n', at);
        if (end == std::string::npos) end = bytes.size();
        const std::string line = bytes.substr(at, end - at);
        at = end + 1;
        char kind = line.rfind("* ", 0) == 0 ? 'N' : line.rfind("OLD", 0) == 0 ? 'O' : 'D';
        // A data block starts at its header line; its other lines belong to it.
        if (kind == 'D' && last == 'D' && line.rfind("Start Global", 0) != 0) continue;
        out += kind;
        last = kind;
        if (kind == 'N') {
            // One block of notes, however many lines.
            while (at < bytes.size() && bytes.compare(at, 2, "* ") == 0) {
                const std::size_t next = bytes.find('\n', at);
                at = next == std::string::npos ? bytes.size() : next + 1;
            }
        }
    }
    return out;
}

struct Row {
    const char* what;
    bool fileSet;     // Save_file names the target before the save
    bool oldContents; // the target exists with old contents
    bool dialogPicks; // the save dialog answers the target (else: cancel)
    bool unwritable;  // the target is in a folder that does not exist
    Notes notes;
    How how;
    int times;
    std::vector<int> modesAtNotes; // Save_mode as each notes write found it
    int modeAtData;                // Save_mode after the save: the one the data went with
    const char* blocks;            // the file afterwards ("" none)
    bool errorBox;
};

using Saving = MenusFixture;

TEST_F(Saving, SaveAndSaveAsProtocols) {
    const Row rows[] = {
        {"Save with a file set, twice",
         true,
         false,
         false,
         false,
         Notes::Confirm,
         How::SaveItem,
         2,
         {2, 2},
         2,
         "NDND",
         false},
        {"Save with a file set appends to it",
         true,
         true,
         false,
         false,
         Notes::Off,
         How::SaveItem,
         1,
         {},
         2,
         "OD",
         false},
        {"Save, no file: a new file over an old one, notes off",
         false,
         true,
         true,
         false,
         Notes::Off,
         How::SaveItem,
         1,
         {},
         1,
         "D",
         false},
        {"Save, no file: notes cancelled",
         false,
         true,
         true,
         false,
         Notes::Cancel,
         How::SaveItem,
         1,
         {},
         1,
         "D",
         false},
        {"Save, no file: notes confirmed",
         false,
         true,
         true,
         false,
         Notes::Confirm,
         How::SaveItem,
         1,
         {1},
         2,
         "ND",
         false},
        {"Save, no file: dialog cancelled",
         false,
         true,
         false,
         false,
         Notes::Confirm,
         How::SaveItem,
         1,
         {},
         0,
         "O",
         false},
        {"Save As with notes", true, true, true, false, Notes::Confirm, How::SaveAsItem, 1, {1}, 2, "ND", false},
        {"Save As without notes writes only the data",
         true,
         true,
         true,
         false,
         Notes::Off,
         How::SaveAsItem,
         1,
         {},
         1,
         "D",
         false},
        {"Save As, notes cancelled", true, true, true, false, Notes::Cancel, How::SaveAsItem, 1, {}, 1, "D", false},
        {"Save As twice starts anew each time",
         true,
         true,
         true,
         false,
         Notes::Confirm,
         How::SaveAsItem,
         2,
         {1, 1},
         2,
         "ND",
         false},
        {"the Save key", true, false, false, false, Notes::Off, How::SaveKey, 2, {}, 2, "DD", false},
        {"the remote save command", true, false, false, false, Notes::Confirm, How::Remote, 1, {2}, 2, "ND", false},
        {"an unwritable file", false, false, true, true, Notes::Off, How::SaveItem, 1, {}, 1, "", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        zs::Shell& shell = Started();
        Acquire(shell);
        zw::ScopePanel& w = shell.Panel();
        const zembra::platform::DispatchProxy& scope = shell.inst.ScopeControl();
        auto mode = [&] { return int{scope.Get<std::int16_t>(zc::scopeid::Save_mode)}; };

        const auto target = r.unwritable ? m_home.root() / "no-such-folder" / "run.dat" : m_home.root() / "run.dat";
        std::filesystem::remove(target);
        if (r.oldContents) {
            ASSERT_TRUE(ts::WriteFile(target, "OLD CONTENTS\r\n"));
        }
        zc::SetSaveFile(shell.inst, r.fileSet ? target.string() : "");
        zc::SetSaveMode(shell.inst, r.fileSet ? 1 : 0);
        if (r.fileSet && r.how == How::SaveItem) zc::SetSaveMode(shell.inst, 2);
        auto files = std::make_unique<zf::ScriptedFileDialog>();
        m_files = files.get();
        zf::Services::SetFiles(std::move(files));
        for (int i = 0; i < r.times; ++i) {
            if (r.dialogPicks)
                m_files->Answer(zf::FileChoice{target.string(), 1});
            else
                m_files->Answer(std::nullopt);
        }

        auto hooks = zs::DefaultMenuHooks(shell);
        std::vector<int> modesAtNotes;
        hooks->Notes = [&] {
            if (r.notes == Notes::Cancel) return false;
            modesAtNotes.push_back(mode());
            return zd::WriteNotes(shell.inst, zd::FormatNotes("note line"));
        };
        zw::InstallMenus(shell.MenuPort(), hooks);
        w.mnuAnnotateData->SetChecked(r.notes != Notes::Off);

        // Replacing the old file is confirmed (a question of its own).
        std::size_t boxes = m_messages->History().size();
        for (int i = 0; i < r.times; ++i) {
            const bool asks = r.how == How::SaveAsItem || (!r.fileSet && i == 0);
            if (asks && r.dialogPicks && (r.oldContents || i > 0)) {
                m_messages->Answer(zf::mb::kYes);
                ++boxes;
            }
        }
        for (int i = 0; i < r.times; ++i) {
            switch (r.how) {
            case How::SaveItem:
                w.SaveFileMenu->OnClick();
                break;
            case How::SaveAsItem:
                w.SaveAsMenu->OnClick();
                break;
            case How::SaveKey:
                ASSERT_EQ(w.SaveCmd.ForeColor(), zf::kBlack);
                w.SaveCmd.Press();
                break;
            case How::Remote:
                w.SubDispatcher.SetCaption("");
                w.SubDispatcher.SetCaption("2");
                break;
            }
        }
        EXPECT_EQ(modesAtNotes, r.modesAtNotes);
        EXPECT_EQ(mode(), r.modeAtData);
        if (*r.blocks) {
            EXPECT_EQ(Blocks(ts::ReadFile(target)), r.blocks) << ts::ReadFile(target);
        } else {
            EXPECT_FALSE(std::filesystem::exists(target));
        }
        if (r.errorBox) {
            ASSERT_EQ(m_messages->History().size(), boxes + 1);
            const auto& box = m_messages->History().back();
            const std::string first = "No Signal to Save\n";
            EXPECT_EQ(box.prompt.substr(0, first.size()), first);
            EXPECT_GT(box.prompt.size(), first.size()) << "the error's own words follow";
            EXPECT_EQ(box.title, "Save As");
            EXPECT_EQ(box.style & 0xF0, zf::mb::kInformation);
        } else {
            EXPECT_EQ(m_messages->History().size(), boxes)
                << (m_messages->History().empty() ? std::string() : m_messages->History().back().prompt);
        }
    }
}

TEST_F(Saving, ProtocolsReportWhetherTheDataReachedTheFile) {
    zs::Shell& shell = Started();
    Acquire(shell);
    auto hooks = zs::DefaultMenuHooks(shell);
    hooks->Notes = [] { return false; };
    shell.Panel().mnuAnnotateData->SetChecked(false);
    const auto good = m_home.root() / "ok.dat";
    const auto bad = m_home.root() / "missing" / "no.dat";
    m_files->Answer(zf::FileChoice{good.string(), 1});
    EXPECT_TRUE(zw::SaveDataAs(shell.Panels(), *hooks));
    m_files->Answer(zf::FileChoice{bad.string(), 1});
    EXPECT_FALSE(zw::SaveDataAs(shell.Panels(), *hooks));
    m_files->Answer(std::nullopt);
    EXPECT_FALSE(zw::SaveDataAs(shell.Panels(), *hooks)) << "cancelled";
    zc::SetSaveFile(shell.inst, good.string());
    EXPECT_TRUE(zw::SaveData(shell.Panels(), *hooks));
}

// A save that fails shows the system's own cause in the box, below the
// program's line.
TEST_F(Saving, TheErrorBoxNamesTheCause) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full to fill";
    zs::Shell& shell = Started();
    Acquire(shell);
    auto hooks = zs::DefaultMenuHooks(shell);
    hooks->Notes = [] { return false; };
    zw::InstallMenus(shell.MenuPort(), hooks);
    shell.Panel().mnuAnnotateData->SetChecked(false);
    const std::string missing = (m_home.root() / "missing" / "run.dat").string();
    const struct {
        std::string file;
        std::string cause;
    } cases[] = {
        {"/dev/full", "Cannot write /dev/full: No space left on device"},
        {missing, "Cannot open " + missing + ": No such file or directory"},
    };
    for (const auto& c : cases) {
        zc::SetSaveFile(shell.inst, c.file);
        const std::size_t boxes = m_messages->History().size();
        shell.Panel().SaveFileMenu->OnClick();
        ASSERT_EQ(m_messages->History().size(), boxes + 1) << c.file;
        EXPECT_EQ(m_messages->History().back().prompt, "No Signal to Save\n" + c.cause);
    }
}

} // namespace
} // namespace menustest
