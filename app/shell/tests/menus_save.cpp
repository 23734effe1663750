// Save and Save As on the real data-file writer: one table of the file chosen
// before, the dialog's answer, the notes' answer and how the save is asked
// for, checking Save_mode at each notes dialog and after the save, the
// file's blocks and the error box; saves with notes on a full disk and
// killed amid.
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "menus_fixture.h"
#include "zembra/core/acquisition.h"
#include "zembra/dialogs/notes_dialog.h"
#include "zembra/testsupport/full_disk.h"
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
    std::vector<int> modesAtNotes; // Save_mode as each notes dialog found it: the one the save goes with
    int modeAtData;                // Save_mode after the save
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
        hooks->Notes = [&]() -> std::optional<std::string> {
            if (r.notes == Notes::Cancel) return std::nullopt;
            modesAtNotes.push_back(mode());
            return zd::FormatNotes("note line");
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
    hooks->Notes = [] { return std::optional<std::string>(); };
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
    hooks->Notes = [] { return std::optional<std::string>(); };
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

// Whether `bytes` is `notes` followed by one whole data set of text samples:
// its Data section holds RecordSize x SampleSetSize sample lines and ends
// with the set's last line.
bool NotesAndWholeSet(const std::string& bytes, const std::string& notes) {
    const std::string head = notes + "Start Global\r\n";
    if (bytes.rfind(head, 0) != 0 || bytes.find("Start Global\r\n", head.size()) != std::string::npos) return false;
    const auto number = [&](const std::string& key) {
        const std::size_t at = bytes.find("\r\n" + key + " ");
        return at == std::string::npos ? -1L : std::strtol(bytes.c_str() + at + key.size() + 3, nullptr, 10);
    };
    const std::size_t data = bytes.find("\r\nStart Data\r\n");
    const std::string end = "\r\nEnd \r\n";
    if (data == std::string::npos || bytes.size() < end.size() ||
        bytes.compare(bytes.size() - end.size(), end.size(), end) != 0)
        return false;
    long lines = 0;
    for (std::size_t at = data + 14; at < bytes.size() - end.size() + 2; at = bytes.find("\r\n", at) + 2) ++lines;
    return number("SampleSetSize") > 0 && lines == number("SampleSetSize") * number("RecordSize");
}

// The names in a folder but the ones given.
std::vector<std::string> NamesBut(const std::filesystem::path& folder, std::vector<std::string> keep) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (std::find(keep.begin(), keep.end(), name) == keep.end()) names.push_back(name);
    }
    return names;
}

// On a full disk neither Save As nor Save with notes leaves a part: the file
// stays as it was byte for byte, try after try (no notes line of a failed
// save stays behind for the next set to take as its own), the cause is told,
// and with room again one save gives the notes and its set once.
TEST_F(Saving, SavesWithNotesOnAFullDiskLeaveTheFileByteForByte) {
    const auto folder = m_home.root() / "small-disk";
    ts::FullDisk disk(folder, 256 * 1024);
    if (!disk.Problem().empty()) GTEST_SKIP() << disk.Problem();
    zs::Shell& shell = Started();
    Acquire(shell);
    zw::ScopePanel& w = shell.Panel();
    const std::string notes = zd::FormatNotes("replace note");
    auto hooks = zs::DefaultMenuHooks(shell);
    hooks->Notes = [&] { return std::optional<std::string>(notes); };
    zw::InstallMenus(shell.MenuPort(), hooks);
    w.mnuAnnotateData->SetChecked(true);

    const auto target = folder / "run.dat";
    const std::string old = "OLD CONTENTS\r\n";
    ASSERT_TRUE(ts::WriteFile(target, old));
    zc::SetSaveFile(shell.inst, target.string());
    ASSERT_TRUE(disk.Fill());
    const struct {
        const char* what;
        bool saveAs; // else Save, which appends to the file set
        int answer;  // to the box that asks about the file
    } cases[] = {
        {"Save As", true, zf::mb::kAbort},
        {"Save As again", true, zf::mb::kIgnore},
        {"Save", false, zf::mb::kAbort},
        {"Save again", false, zf::mb::kIgnore},
    };
    const std::string cause = "Cannot write " + target.string() + ": No space left on device";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case judged on its own, whatever one before it left.
        if (ts::ReadFile(target) != old) {
            ASSERT_TRUE(ts::WriteFile(target, old));
        }
        const std::size_t shown = m_messages->History().size();
        if (c.saveAs) {
            m_files->Answer(zf::FileChoice{target.string(), 1});
            m_messages->Answer(zf::mb::kYes); // replace the file
        }
        m_messages->Answer(c.answer);
        if (c.saveAs)
            w.SaveAsMenu->OnClick();
        else
            w.SaveFileMenu->OnClick();
        EXPECT_EQ(ts::ReadFile(target), old);
        EXPECT_EQ(NamesBut(folder, {".filler", "run.dat"}), std::vector<std::string>{});
        // The file's box, then the data alone refused the same way.
        const auto& history = m_messages->History();
        EXPECT_EQ(history.size(), shown + (c.saveAs ? 3U : 2U));
        if (history.size() >= shown + 2) {
            EXPECT_EQ(history[history.size() - 2].prompt, cause);
            EXPECT_EQ(history[history.size() - 2].style, zf::mb::kAbortRetryIgnore | zf::mb::kCritical);
            EXPECT_EQ(history.back().prompt, std::string("No Signal to Save\n") + cause);
        }
    }
    disk.Free();
    const std::size_t shown = m_messages->History().size();
    w.SaveFileMenu->OnClick();
    EXPECT_EQ(m_messages->History().size(), shown);
    const std::string now = ts::ReadFile(target);
    ASSERT_EQ(now.rfind(old, 0), 0U);
    EXPECT_TRUE(NotesAndWholeSet(now.substr(old.size()), notes)) << now.substr(0, 120);
}

// A Save As with notes over a file, killed at any step the file's folder
// sees, leaves the old file or the new one whole: never the notes alone or
// an empty file. One round for each event of the save, until a save runs to
// its end. Each saver is this same case started afresh as a program of its
// own (the back end keeps one device a process, and a forked copy of this
// one has no clock thread), told the file by kSaverTarget.
constexpr const char* kSaverTarget = "ZEMBRA_TEST_SAVE_AS_TARGET";
constexpr const char* kKilledNote = "kept note";

TEST_F(Saving, ASaveAsWithNotesKilledAtAnyStepLeavesTheOldFileOrTheNewWhole) {
    if (const char* given = std::getenv(kSaverTarget)) {
        // The saver: one record, then Save As over the file with notes.
        zs::Shell& shell = Started();
        Acquire(shell);
        auto hooks = zs::DefaultMenuHooks(shell);
        hooks->Notes = [] { return std::optional<std::string>(zd::FormatNotes(kKilledNote)); };
        zw::InstallMenus(shell.MenuPort(), hooks);
        shell.Panel().mnuAnnotateData->SetChecked(true);
        m_files->Answer(zf::FileChoice{given, 1});
        m_messages->Answer(zf::mb::kYes); // replace the file
        shell.Panel().SaveAsMenu->OnClick();
        return;
    }
    const std::string notes = zd::FormatNotes(kKilledNote);
    const auto folder = m_home.root() / "killed";
    std::filesystem::create_directories(folder);
    const auto target = folder / "run.dat";
    const std::string old = "OLD CONTENTS\r\n";
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string filter = std::string("--gtest_filter=") +
                               testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "." +
                               testing::UnitTest::GetInstance()->current_test_info()->name();

    bool ranToItsEnd = false;
    int rounds = 0;
    for (int killAt = 1; !ranToItsEnd && killAt <= 60; ++killAt, ++rounds) {
        SCOPED_TRACE("killed at event " + std::to_string(killAt));
        ASSERT_TRUE(ts::WriteFile(target, old));
        const int watch = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, folder.c_str(),
                                    IN_OPEN | IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO |
                                        IN_DELETE),
                  0);
        const pid_t saver = fork();
        ASSERT_GE(saver, 0);
        if (saver == 0) {
            setenv(kSaverTarget, target.c_str(), 1);
            // Its report is its status.
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
            execl(self.c_str(), self.c_str(), filter.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // Events in the order they come; the saver is killed as the one
        // counted reaches us.
        int seen = 0;
        alignas(inotify_event) char buffer[4096];
        pollfd ready{watch, POLLIN, 0};
        bool exited = false;
        int status = 0;
        while (seen < killAt && !exited) {
            if (poll(&ready, 1, 20) > 0) {
                const ssize_t got = read(watch, buffer, sizeof buffer);
                for (ssize_t at = 0; at < got && seen < killAt;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                    ++seen;
                }
                if (seen >= killAt) kill(saver, SIGKILL);
            } else {
                exited = waitpid(saver, &status, WNOHANG) == saver;
            }
        }
        if (!exited) {
            ASSERT_EQ(waitpid(saver, &status, 0), saver);
        }
        close(watch);
        ranToItsEnd = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        ASSERT_TRUE(ranToItsEnd || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) << "the saver failed";
        const std::string now = ts::ReadFile(target);
        EXPECT_TRUE(now == old || NotesAndWholeSet(now, notes)) << now.size() << " bytes: " << now.substr(0, 60);
        if (ranToItsEnd) {
            EXPECT_TRUE(NotesAndWholeSet(now, notes)) << "a save run to its end";
        }
    }
    EXPECT_TRUE(ranToItsEnd) << "no save ran to its end in " << rounds << " rounds";
    EXPECT_GT(rounds, 3) << "a save makes a few steps in the folder";
    // The last save took away what the killed ones left beside the file.
    EXPECT_EQ(NamesBut(folder, {"run.dat"}), std::vector<std::string>{});
}

} // namespace
} // namespace menustest
