// The running program's remote data path, in process on the offscreen
// platform with a manual clock and the simulated back end: the System
// topic's "ZMBHScope" item requested through the link hub (the control's
// table of channels 1 and 2, its picture), and remote saves of a run after
// Stop, after a Single and while a run goes on, each the panel's Save with
// the file named: a set appended whatever the save mode, and no dialog; and
// a remote offset in volts taken by the channel's offset box.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "link_wiring.h"
#include "menus_fixture.h"
#include "zembra/core/acquisition.h"
#include "zembra/core/instrument.h"
#include "zembra/core/run_state.h"
#include "zembra/forms/keys.h"
#include "zembra/lang/remote_commands.h"
#include "zembra/platform/link.h"
#include "zembra/platform/link_frame.h"
#include "zembra/testsupport/full_disk.h"
#include "zembra/window/scope_panel.h"

namespace shelltest {
namespace {

namespace zc = zembra::core;

// Registers the parser module (the remote commands' grammars) in the
// private home's registry.
bool RegisterParserModule(std::string* error) {
    static std::unique_ptr<zp::DynamicLibrary> module = zp::DynamicLibrary::Load("libmxparser.so", error);
    if (!module) return false;
    auto registerServer = module->Function<zp::RegisterServerFunction>(zp::kRegisterServerExport);
    return registerServer && registerServer() == zp::kS_OK;
}

// The shell's fixture with scripted file dialogs (File > Open... answered).
class RemoteData : public menustest::MenusFixture {
protected:
    zs::Shell& Started() {
        std::string error;
        EXPECT_TRUE(RegisterParserModule(&error)) << error;
        zs::Shell& shell = MakeShell();
        EXPECT_EQ(shell.Start(), 0);
        shell.Panel().AutoSaveMenu->SetChecked(false);
        // The hub's replies come here (the server's clients get none now).
        shell.Lang().Hub().SetSender([this](zp::LinkHub::ClientId, std::string bytes) {
            m_reader.Feed(bytes);
            zp::LinkFrame frame;
            while (m_reader.Next(&frame)) m_frames.push_back(std::move(frame));
        });
        return shell;
    }
    // One request through the hub: the DATA frame's format and payload, or
    // the reply's first word and its payload.
    std::pair<std::string, std::string> Request(zs::Shell& shell, const std::string& item,
                                                const std::string& format = {}) {
        zp::LinkHub& hub = shell.Lang().Hub();
        m_frames.clear();
        hub.ClientFrame(7, zp::LinkFrame{{"CONNECT", "System"}, {}});
        std::vector<std::string> words = {"REQUEST", "1", item};
        if (!format.empty()) words.push_back(format);
        hub.ClientFrame(7, zp::LinkFrame{words, {}});
        hub.ClientFrame(7, zp::LinkFrame{{"DISCONNECT", "1"}, {}});
        hub.ClientClosed(7);
        for (const zp::LinkFrame& f : m_frames) {
            if (f.words.empty() || f.words[0] == "CONV" || f.words[0] == "OK") continue;
            if (f.words[0] == "DATA" && f.words.size() >= 4) return {f.words[3], f.payload};
            return {f.words[0], f.payload};
        }
        return {"none", ""};
    }
    zp::LinkExecuteResult Execute(zs::Shell& shell, const std::string& command) {
        return shell.Lang().Commands().Execute(command);
    }
    // Runs the loop until a record of channel 1 reached the store.
    void RunUntilStored(zs::Shell& shell) {
        for (int i = 0; i < 100 && shell.inst.Waveforms.GetWaveformLength(0) <= 0; ++i) {
            Tick(20);
            shell.LoopPass();
        }
        ASSERT_GT(shell.inst.Waveforms.GetWaveformLength(0), 0) << "no record arrived";
    }
    void Pass(zs::Shell& shell, int passes) {
        for (int i = 0; i < passes; ++i) {
            Tick(20);
            shell.LoopPass();
        }
    }
    std::string File(const std::string& name) const { return (m_home.data() / name).string(); }

    zp::LinkFrameReader m_reader;
    std::vector<zp::LinkFrame> m_frames;
};

// The data sets of a data file: its "Start Global" lines.
int DataSets(const std::string& bytes) {
    int sets = 0;
    for (std::size_t at = 0; (at = bytes.find("Start Global\r\n", at)) != std::string::npos; ++at)
        if (at == 0 || bytes[at - 1] == '\n') ++sets;
    return sets;
}

// Lines of notes ("* " at a line's start).
bool HasNotes(const std::string& bytes) { return bytes.rfind("* ", 0) == 0 || bytes.find("\n* ") != std::string::npos; }

TEST_F(RemoteData, EveryItemTheSystemTopicListsIsServed) {
    zs::Shell& shell = Started();
    const std::string listed = shell.Panel().SysItems.Caption();
    EXPECT_EQ(listed,
              "SysItems\tTopics\tFormats\tTopicItemList\tStatus\tScopeDsp\tKbdReadout\tReadoutStatus\tZMBHScope");
    EXPECT_EQ(shell.Panel().TopicItemList.Caption(), listed);
    std::size_t from = 0;
    while (from <= listed.size()) {
        const std::size_t tab = std::min(listed.find('\t', from), listed.size());
        const std::string item = listed.substr(from, tab - from);
        from = tab + 1;
        SCOPED_TRACE(item);
        // Text for the labels and the control's table, the pictures as Bitmap.
        const bool served = Request(shell, item).first != "ERR" || Request(shell, item, "Bitmap").first != "ERR";
        EXPECT_TRUE(served);
    }
}

TEST_F(RemoteData, TheScopeControlsItemIsServedOnTheSystemTopic) {
    zs::Shell& shell = Started();
    const std::string listed = shell.Panel().SysItems.Caption() + "\t";
    EXPECT_NE(listed.find("\tZMBHScope\t"), std::string::npos) << listed;
    // Before a run: the control's picture, no table.
    const auto picture = Request(shell, "zmbhscope", "Bitmap");
    EXPECT_EQ(picture.first, "Bitmap");
    EXPECT_EQ(picture.second.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(Request(shell, "ZMBHScope", "DIB").second, picture.second);
    const auto empty = Request(shell, "ZMBHScope");
    EXPECT_EQ(empty.first, "Text") << "the item's own format";
    EXPECT_EQ(empty.second, "");
    EXPECT_EQ(Request(shell, "ZMBHScope", "Rich").first, "ERR") << "a format the item lacks";

    // After a stopped run: both channels' table, as the control writes it.
    shell.Panel().RunStopCmd.Press();
    RunUntilStored(shell);
    shell.Panel().RunStopCmd.Press();
    Pass(shell, 2);
    const auto table = Request(shell, "ZMBHScope");
    ASSERT_EQ(table.first, "Text");
    const std::size_t eol = table.second.find("\r\n");
    ASSERT_NE(eol, std::string::npos) << table.second.substr(0, 80);
    EXPECT_EQ(table.second.substr(eol, 11), "\r\nt\tv\tt\tv\r\n");
    EXPECT_EQ(table.second.substr(0, eol).substr(table.second.find('\t') + 1), "4");
    const auto xl = Request(shell, "ZMBHScope", "XlTable");
    EXPECT_EQ(xl.first, "XlTable");
    EXPECT_FALSE(xl.second.empty());
    shell.Panel().Unload();
}

TEST_F(RemoteData, ARunIsSavedAfterStopSingleAndWhileRunning) {
    zs::Shell& shell = Started();
    const std::string file = File("Run A.dat");
    ASSERT_TRUE(Execute(shell, "Set Format=Binary; Set SaveMode=New; Set File=" + file).accepted);
    const zp::LinkExecuteResult before = Execute(shell, "Save");
    EXPECT_FALSE(before.accepted) << "nothing acquired yet";
    struct stat st {};
    EXPECT_NE(stat(file.c_str(), &st), 0);

    // A run, stopped: the file made with one set, then a set added each time,
    // whatever the mode set before.
    ASSERT_TRUE(Execute(shell, "Run").accepted);
    RunUntilStored(shell);
    Pass(shell, 3);
    ASSERT_TRUE(Execute(shell, "Stop").accepted);
    Pass(shell, 2);
    const zp::LinkExecuteResult saved = Execute(shell, "Save");
    ASSERT_TRUE(saved.accepted) << saved.text;
    const std::string written = ts::ReadFile(file);
    EXPECT_EQ(written.rfind("Start Global\r\n", 0), 0u) << written.substr(0, 80);
    EXPECT_NE(written.find("\r\nDataMode BINARY\r\n"), std::string::npos);
    EXPECT_NE(written.find("\r\nChannels 2\r\n"), std::string::npos) << "both channels of the run";
    EXPECT_EQ(DataSets(written), 1);
    EXPECT_EQ(Execute(shell, "Get SaveMode").text, "2") << "left at Append";
    const zp::LinkExecuteResult again = Execute(shell, "Set SaveMode=New; Save");
    EXPECT_TRUE(again.accepted) << again.text;
    EXPECT_TRUE(ts::ReadFile(file).compare(0, written.size(), written) == 0) << "the first set is kept";
    EXPECT_EQ(ts::ReadFile(file).size(), 2 * written.size()) << "the same record, a second set";
    EXPECT_TRUE(Execute(shell, "Set SaveMode=Overwrite; Save").accepted);
    EXPECT_EQ(ts::ReadFile(file).size(), 3 * written.size());

    // A single sweep, and a save while a run goes on.
    const std::string single = File("single.dat");
    ASSERT_TRUE(Execute(shell, "Set SaveMode=New; Set File=" + single).accepted);
    ASSERT_TRUE(Execute(shell, "Single").accepted);
    Pass(shell, 5);
    EXPECT_EQ(shell.inst.Run.gRunState, zc::kRunStopped);
    const zp::LinkExecuteResult afterSingle = Execute(shell, "Save");
    EXPECT_TRUE(afterSingle.accepted) << afterSingle.text;
    EXPECT_EQ(ts::ReadFile(single).rfind("Start Global\r\n", 0), 0u);
    const std::string running = File("running.dat");
    ASSERT_TRUE(Execute(shell, "Run").accepted);
    Pass(shell, 4);
    ASSERT_TRUE(Execute(shell, "Set SaveMode=New; Set File=" + running).accepted);
    const zp::LinkExecuteResult whileRunning = Execute(shell, "Save");
    EXPECT_TRUE(whileRunning.accepted) << whileRunning.text;
    EXPECT_EQ(ts::ReadFile(running).rfind("Start Global\r\n", 0), 0u);
    ASSERT_TRUE(Execute(shell, "Stop").accepted);
    shell.Panel().Unload();
}

// The remote save adds a set to a file of two whatever left the save mode
// New or Overwrite: the statement, or File > Open... of the file, as the
// panel's own Save would. Notes enabled, no dialog opens for the peer and
// no notes go into the file.
TEST_F(RemoteData, ARemoteSaveAppendsToTheFileAsThePanelsSaveDoes) {
    zs::Shell& shell = Started();
    zw::ScopePanel& w = shell.Panel();
    ASSERT_TRUE(Execute(shell, "Single").accepted);
    RunUntilStored(shell);
    Pass(shell, 3);
    w.mnuAnnotateData->SetChecked(true);
    const std::string file = File("two sets.dat");
    const zp::DispatchProxy& scope = shell.inst.ScopeControl();
    struct Row {
        const char* what;
        int setsBefore; // written by the control itself (0: no file)
        std::function<void()> choose;
        int modeBefore; // Save_mode just before the remote save
    };
    const Row rows[] = {
        {"Set SaveMode=Overwrite", 2, [&] { ASSERT_TRUE(Execute(shell, "Set SaveMode=Overwrite").accepted); }, 1},
        {"Set SaveMode=New", 2, [&] { ASSERT_TRUE(Execute(shell, "Set SaveMode=New").accepted); }, 0},
        {"File > Open...", 2,
         [&] {
             m_files->Answer(zf::FileChoice{file, 1});
             w.MenuBar[0]->Open();
             ASSERT_TRUE(w.OpenFileMenu->Choose());
             ASSERT_EQ(scope.Get<std::string>(zc::scopeid::Save_file), file);
         },
         1},
        {"Set SaveMode=New, no file yet", 0, [&] { ASSERT_TRUE(Execute(shell, "Set SaveMode=New").accepted); }, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::filesystem::remove(file);
        zc::SetSaveFile(shell.inst, file);
        zc::SetSaveMode(shell.inst, 2);
        for (int i = 0; i < row.setsBefore; ++i) scope.Put(zc::scopeid::Action, zc::act_Save);
        const std::string before = row.setsBefore > 0 ? ts::ReadFile(file) : std::string();
        ASSERT_EQ(DataSets(before), row.setsBefore);
        zc::SetSaveFile(shell.inst, "");
        ASSERT_TRUE(Execute(shell, "Set File=" + file).accepted);
        row.choose();
        ASSERT_EQ(scope.Get<std::int16_t>(zc::scopeid::Save_mode), row.modeBefore);
        const std::size_t boxes = m_messages->History().size();

        const zp::LinkExecuteResult saved = Execute(shell, "Save");
        EXPECT_TRUE(saved.accepted) << saved.text;
        const std::string after = ts::ReadFile(file);
        EXPECT_EQ(DataSets(after), row.setsBefore + 1);
        EXPECT_TRUE(after.compare(0, before.size(), before) == 0) << "the sets before are kept as they were";
        EXPECT_EQ(after.substr(after.size() - 6), "End \r\n");
        EXPECT_FALSE(HasNotes(after));
        EXPECT_EQ(Execute(shell, "Get SaveMode").text, "2");
        EXPECT_EQ(m_messages->History().size(), boxes);
        EXPECT_EQ(zf::Application::Instance().ModalDepth(), 0);
    }
    w.Unload();
}

// A remote save that the disk cannot take is refused with the system's
// reason, and the file keeps the sets it held, whole.
TEST_F(RemoteData, ARemoteSaveOnAFullDiskIsRefusedWithTheSystemsReason) {
    const std::filesystem::path folder = m_home.data() / "small";
    ts::FullDisk disk(folder, 256 * 1024);
    if (!disk.Problem().empty()) GTEST_SKIP() << disk.Problem();
    zs::Shell& shell = Started();
    ASSERT_TRUE(Execute(shell, "Single").accepted);
    RunUntilStored(shell);
    Pass(shell, 3);
    const std::string file = (folder / "run.dat").string();
    ASSERT_TRUE(Execute(shell, "Set Format=ASCII; Set SaveMode=Overwrite; Set File=" + file).accepted);
    const zp::LinkExecuteResult first = Execute(shell, "Save");
    ASSERT_TRUE(first.accepted) << first.text;
    const std::string before = ts::ReadFile(file);
    ASSERT_EQ(DataSets(before), 1);
    ASSERT_TRUE(disk.Fill());
    ASSERT_TRUE(Execute(shell, "Set SaveMode=Overwrite").accepted);
    const zp::LinkExecuteResult full = Execute(shell, "Save");
    EXPECT_FALSE(full.accepted);
    EXPECT_NE(full.text.find("No space left on device"), std::string::npos) << full.text;
    EXPECT_EQ(ts::ReadFile(file), before);
    EXPECT_EQ(Execute(shell, "Get SaveMode").text, "2");
    disk.Free();
    shell.Panel().Unload();
}

// A remote offset in volts goes into the channel's offset box, which takes it
// as far as its scroll bar reaches: the statement is accepted exactly when
// the box takes the same volts typed into it, and refused (the offset kept)
// where the box would beep.
TEST_F(RemoteData, AVoltOffsetIsTakenAsFarAsTheOffsetBoxReaches) {
    zs::Shell& shell = Started();
    zw::ScopePanel& w = shell.Panel();
    ASSERT_TRUE(Execute(shell, "Set A Volts/div=500mV; Get A Volts/div").accepted);
    ASSERT_EQ(Execute(shell, "Get A Volts/div").text, "0.5");
    const std::int16_t& position = shell.inst.gSettings.Channel[1].OffsetValue;
    constexpr std::int16_t kStart = -10; // one division up, where each row starts
    struct Row {
        const char* offset; // the statement's value
        const char* typed;  // the same volts as typed into the box ("" for divisions)
        std::int16_t taken; // the position afterwards; kStart when refused
        bool accepted;
        const char* answer; // GET A OFFSET afterwards
    };
    const Row rows[] = {
        {"3V", "3", -60, true, "3"},
        {"-3000mV", "-3", 60, true, "-3"},
        {"4", "4", -80, true, "4"},
        {"-4V", "-4", 80, true, "-4"},
        {"4.025", "4.025", -80, true, "4"}, // 80.5 tenths, rounded half to even
        {"4.1V", "4.1", kStart, false, "0.5"},
        {"-4100mV", "-4.1", kStart, false, "0.5"},
        {"2div", "", -20, true, "1"},
        {"5div", "", kStart, false, "0.5"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.offset);
        w.ChanOffsetScroll(0).SetValue(kStart);
        ASSERT_EQ(position, kStart);
        const zp::LinkExecuteResult r = Execute(shell, std::string("Set A Offset=") + row.offset);
        EXPECT_EQ(r.accepted, row.accepted) << r.text;
        EXPECT_EQ(position, row.taken);
        EXPECT_EQ(Execute(shell, "Get A Offset").text, row.answer);
        if (!*row.typed) continue;
        // The same volts typed into the box and entered: the box's own rule.
        w.ChanOffsetScroll(0).SetValue(kStart);
        w.ChanOffsetDsp(0).SetText(row.typed);
        int enter = zf::keys::kReturn;
        ASSERT_TRUE(w.ChanOffsetDsp(0).OnKeyDown);
        w.ChanOffsetDsp(0).OnKeyDown(enter, 0);
        EXPECT_EQ(position, row.taken) << "typed " << row.typed;
    }
    w.Unload();
}

} // namespace
} // namespace shelltest
