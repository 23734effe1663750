// The import dialog through its presenter: row selection and the sets that
// cannot be imported, the OK checks and messages, the import into memories
// with its limits and labels, New... after a failed and a good parse, Help,
// the state kept between openings, the caption rule; and the form's controls
// following the presenter.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string_view>

#include "import_fixture.h"

namespace importtest {
namespace {

using Lines = std::vector<std::string>;

// Each test reaches the dialog through Open. Open writes the lines as a CRLF file and expects the
// fixture's Parse to return 0. It then opens the command's presenter. A later Open returns the
// same presenter object, so state left by the last Close carries into the new opening. m_path
// keeps the last file's path so tests can compare it with the reader's import path.
class Dialog : public ImportFixture {
protected:
    zl::ImportDialogPresenter& Open(const Lines& lines, const std::string& name = "d.dat") {
        m_path = File(name, CrLf(lines));
        EXPECT_EQ(Parse(m_path), 0);
        zl::ImportDialogPresenter& p = command->Dialog();
        p.Open();
        return p;
    }
    // Elements 11 and 7 are replaced before anything is erased, so those indices refer to the
    // unedited list. The first erase removes 11 elements, 24 through 34. After that, every later
    // element sits 11 places lower. So the second erase's positions 32 to 34 are the elements that
    // stood at 43 to 45.
    static Lines OneChannel() {
        Lines l = ExampleLines();
        l[11] = "Channels 1";
        l[7] = "RecordSize 1";
        l.erase(l.begin() + 24, l.begin() + 35);
        l.erase(l.begin() + 32, l.begin() + 35); // the second channel's samples
        return l;
    }
    // The ten items every destination list is expected to hold. They are built once in a
    // function-local static and returned by reference.
    static const std::vector<std::string>& Mems() {
        static const std::vector<std::string> items = {"Mem 0", "Mem 1", "Mem 2", "Mem 3", "Mem 4",
                                                       "Mem 5", "Mem 6", "Mem 7", "Mem 8", "Mem 9"};
        return items;
    }
    std::string m_path;
};

// Erasing element 10 leaves a set that names no known product. Selecting it shows exactly one box
// and leaves no row selected. Both source channels therefore stay disabled.
TEST_F(Dialog, ASetOfNoKnownProductIsRefusedAtSelection) {
    Lines noProduct = ExampleLines();
    noProduct.erase(noProduct.begin() + 10);
    zl::ImportDialogPresenter& p = Open(noProduct);
    p.SelectRow(0);
    ASSERT_EQ(m_box->History().size(), 1U);
    EXPECT_EQ(m_box->History().back().prompt, "Can't import this file");
    EXPECT_EQ(m_box->History().back().title, "Import Data");
    EXPECT_EQ(p.SelectedRow(), -1);
    EXPECT_FALSE(p.SourceEnabled(0));
    EXPECT_FALSE(p.SourceEnabled(1));
    // A channel is checked here so that OK's refusal can only come from the missing selection, not
    // from a missing channel.
    p.SetChecked(0, true);
    EXPECT_FALSE(p.Ok());
    EXPECT_EQ(m_box->History().back().prompt, "No data set selected");
    EXPECT_TRUE(Memory(0).empty());
}

// A set cut short or damaged is refused when it is chosen, and OK says
// again why, where it said that no set was selected; a set of another
// product still leaves OK with nothing selected.
TEST_F(Dialog, ARefusedSetSaysWhyAtSelectionAndAtOk) {
    Lines damaged = ExampleLines();
    damaged[6] = "RateExponent 12-3";
    Lines noProduct = ExampleLines();
    noProduct.erase(noProduct.begin() + 10);
    Lines cut = ExampleLines();
    cut.resize(42); // the file ends in the samples
    Lines file = ExampleLines();
    // The file holds a good set followed by the damaged, product-less and cut sets, giving rows 0
    // to 3 in that order. The product-less set still gets a row, which makes four rows.
    for (const Lines* part : {&damaged, &noProduct, &cut}) file.insert(file.end(), part->begin(), part->end());
    zl::ImportDialogPresenter& p = Open(file);
    ASSERT_EQ(p.Rows().size(), 4U);
    EXPECT_TRUE(std::string_view(p.Rows()[1]).ends_with(" (damaged)")) << p.Rows()[1];
    EXPECT_TRUE(std::string_view(p.Rows()[3]).ends_with(" (incomplete)")) << p.Rows()[3];
    const std::string incomplete =
        "This data set is incomplete (the file holds only part of it) and cannot be imported.";
    const std::string damagedText = "This data set is damaged (its header cannot be read) and cannot be imported.";
    // The message at OK follows the last row chosen. A damaged or incomplete row leaves its own
    // reason. A product-less row leaves only "No data set selected", even right after an
    // incomplete row, as {3, 2} shows. A good row followed by a refused one, as in {0, 3}, still
    // refuses.
    const struct {
        std::vector<int> rows; // chosen in turn, then OK
        std::string atOk;
    } cases[] = {
        {{3}, incomplete},
        {{1}, damagedText},
        {{0, 3}, incomplete},
        {{3, 1}, damagedText},
        {{3, 2}, "No data set selected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.rows));
        // The channel is checked again on every pass, so OK cannot be refused for lack of a
        // channel.
        p.SetChecked(0, true);
        for (int row : c.rows) p.SelectRow(row);
        const std::size_t before = m_box->History().size();
        EXPECT_FALSE(p.Ok());
        ASSERT_EQ(m_box->History().size(), before + 1);
        EXPECT_EQ(m_box->History().back().prompt, c.atOk);
        EXPECT_EQ(m_box->History().back().title, "Import Data");
        // Each refusal at OK clears the selection but keeps the dialog open, so the next case
        // starts from no selected row.
        EXPECT_EQ(p.SelectedRow(), -1);
        EXPECT_FALSE(p.Closed());
    }
    EXPECT_TRUE(Memory(0).empty());
    // The boxes at selection say the same.
    const std::vector<std::string> prompts = Prompts();
    // Worked counts. Row 1 is selected in two cases, and OK repeats the damaged reason in those
    // two, making 4. Row 3 is selected in four cases, and OK repeats the incomplete reason in two,
    // making 6.
    EXPECT_EQ(std::count(prompts.begin(), prompts.end(), damagedText), 4);
    EXPECT_EQ(std::count(prompts.begin(), prompts.end(), incomplete), 6);
}

// A file with words or damage after its last set opens the dialog with the
// sets before it, and says so once the window is on the screen; New... with
// such a file replaces the list and says so at once.
TEST_F(Dialog, DamageAfterTheLastSetIsToldWhenTheWindowShows) {
    const std::string notice =
        "This file is damaged after its last data set. The data sets before the damage are listed.";
    // A good set followed by a stray "Stop" line, so the file is damaged after its last set.
    const std::string damagedAfter = File("after.dat", CrLf(ExampleLines()) + "Stop\r\n");
    // boxesBeforeShown starts at 99, so a value of 0 proves the callback ran and that parsing
    // showed no box before the window appeared.
    std::size_t boxesBeforeShown = 99, boxesAfterShown = 0;
    std::vector<std::string> rows;
    // The callback counts boxes before and after the form's window is shown. The notice must come
    // with the Show call, and the later Shown() call must not add a second box.
    onDialog = [&](zl::ImportDialogPresenter& p) {
        rows = p.Rows();
        boxesBeforeShown = m_box->History().size();
        zl::ImportDialog form(p);
        form.Window().Show(false);
        boxesAfterShown = m_box->History().size();
        p.Shown(); // once
        EXPECT_EQ(m_box->History().size(), boxesAfterShown);
    };
    m_files->Answer(zf::FileChoice{damagedAfter, 1});
    zl::RunImportCommand(*command);
    ASSERT_EQ(dialogsShown, 1) << ::testing::PrintToString(Prompts());
    EXPECT_EQ(rows, std::vector<std::string>{"Bench 12/14/26 10:11:12 2 Chn 1.0 ms/div"});
    EXPECT_EQ(boxesBeforeShown, 0U);
    ASSERT_EQ(boxesAfterShown, 1U);
    EXPECT_EQ(m_box->History()[0].prompt, notice);
    EXPECT_EQ(m_box->History()[0].title, "Import Data");
    EXPECT_EQ(m_box->History()[0].style, zf::mb::kExclamation);
    // Even though the file is damaged after its set, the reader still takes it as the import path.
    EXPECT_EQ(reader->ImportPath(), damagedAfter);

    // New...: a whole file says nothing; one damaged after its sets says so;
    // one without a whole set is still refused.
    zl::ImportDialogPresenter& p = Open(ExampleLines(), "whole.dat");
    Host();
    Lines two = ExampleLines();
    two[9] = "Instrument Other";
    // Two whole sets, the second naming another instrument, followed by a stray "1 2 3" line.
    // New... should list two rows and show the damage notice.
    const std::string second = File("second.dat", CrLf(ExampleLines()) + CrLf(two) + "1 2 3\r\n");
    const std::size_t from = m_box->History().size();
    // Only the prompts since `from` are compared, so the notice from the first part of the test is
    // not counted again.
    auto promptsSince = [&] {
        const std::vector<std::string> all = Prompts();
        return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
    };
    m_files->Answer(zf::FileChoice{second, 1});
    p.New();
    EXPECT_EQ(promptsSince(), std::vector<std::string>{notice});
    EXPECT_EQ(p.Rows().size(), 2U);
    EXPECT_EQ(reader->ImportPath(), second);
    p.SelectRow(1);
    p.SetChecked(0, true);
    ASSERT_TRUE(p.Ok());
    // Row 1 is the "Other" set. Its channel 1 lands in memory 0, the destination channel 0 holds
    // here, and the label takes the chosen set's instrument name.
    EXPECT_EQ(labels[0], "Chn 1 Other 12/14/26 10:11:12");
    m_files->Answer(zf::FileChoice{File("bad.dat", "Start Command\r\nEnd \r\nStop\r\n"), 1});
    // The successful OK closed the dialog, so it is opened again before trying New... with a file
    // that holds no whole set.
    p.Open();
    p.New();
    EXPECT_EQ(promptsSince(), (std::vector<std::string>{notice, "Invalid import file format"}));
    // The refused file does not replace the reader's path: it still points at second.dat.
    EXPECT_EQ(reader->ImportPath(), second);
}

TEST_F(Dialog, ASetWithGapsIsSelectableAndImportsWhatItHolds) {
    // Expected volts are counts times 10/2047. For example, 2047 counts gives 10.0 and -5 counts
    // gives about -0.0244.
    const float k = 10.0F / 2047;
    const std::vector<float> first = {2047 * k, -5 * k, 0.0F}, second = {1 * k, 2 * k, 3 * k}, zeros(3, 0.0F);
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::string>> edits; // line, new text ("\x01" removes it)
        float interval;
        std::vector<float> mem2, mem9; // what memories 2 and 9 then hold
    };
    // A missing or out-of-range rate only zeroes the interval; the samples still import. A channel
    // whose scaling is unusable stores three zeros, so the sample count is kept.
    const Case cases[] = {
        {"no RateMantissa line: interval 0", {{5, "\x01"}}, 0.0F, first, second},
        {"an interval beyond single precision: 0", {{6, "RateExponent 99"}}, 0.0F, first, second},
        {"channel 2 without a volts per count reads nothing", {{28, "FSExponent 300"}}, 1e-5F, first, zeros},
        {"channel 1 of 32 bits reads nothing", {{18, "DataSize 32"}}, 1e-5F, zeros, second},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lines lines = ExampleLines();
        // The edits are applied from the last to the first, so erasing an element cannot shift the
        // index of an edit still to come.
        for (auto it = c.edits.rbegin(); it != c.edits.rend(); ++it) {
            if (it->second == "\x01")
                lines.erase(lines.begin() + it->first);
            else
                lines[static_cast<std::size_t>(it->first)] = it->second;
        }
        zl::ImportDialogPresenter& p = Open(lines);
        p.SelectRow(0);
        ASSERT_EQ(p.SelectedRow(), 0);
        ASSERT_TRUE(p.SourceEnabled(0));
        ASSERT_TRUE(p.SourceEnabled(1));
        p.SetChecked(0, true);
        p.SetChecked(1, true);
        p.SetDestination(0, 2);
        p.SetDestination(1, 9);
        ASSERT_TRUE(p.Ok());
        // A set with these gaps imports without any box at all.
        EXPECT_TRUE(m_box->History().empty()) << m_box->History().front().prompt;
        EXPECT_EQ(Memory(2), c.mem2);
        EXPECT_EQ(Memory(9), c.mem9);
        for (int m : {2, 9}) {
            // Both values are seeded with -1, so the check proves GetWaveformScaling wrote the
            // interval.
            float start = -1, interval = -1;
            std::int16_t stride = 0, bits = 0;
            inst.Waveforms.GetWaveformScaling(zc::MemorySlot(static_cast<std::int16_t>(m)), start, interval, stride,
                                              bits);
            EXPECT_EQ(interval, c.interval) << m;
        }
        EXPECT_EQ(labels[2], "Chn 1 Bench 12/14/26 10:11:12");
        // The instrument's memories and labels persist across loop passes, so they are cleared
        // before the next case.
        inst.Waveforms.ClearWaveform(zc::MemorySlot(2));
        inst.Waveforms.ClearWaveform(zc::MemorySlot(9));
        labels.clear();
    }
}

// Memory 2 is filled first. The set is cut at 39 lines, before its Data section. The row still
// selects without a box. OK returns true but reports that nothing was imported, leaves memory 2's
// two values and writes no label.
TEST_F(Dialog, ASetWithoutADataSectionSaysSoAndLeavesTheMemories) {
    const std::vector<float> kept = {1.0F, 2.0F};
    inst.Waveforms.StoreImportedData(2, kept, 2, 0.0F, 1e-3F, 1, 12);
    Lines noData = ExampleLines();
    noData.resize(39);
    zl::ImportDialogPresenter& p = Open(noData);
    p.SelectRow(0);
    ASSERT_EQ(p.SelectedRow(), 0) << "the row is selectable";
    EXPECT_TRUE(m_box->History().empty());
    p.SetChecked(0, true);
    p.SetDestination(0, 2);
    EXPECT_TRUE(p.Ok());
    EXPECT_EQ(Prompts(), std::vector<std::string>{"This data set has no Data section: nothing was imported"});
    EXPECT_EQ(Memory(2), kept);
    EXPECT_TRUE(labels.empty());
}

// On a first opening nothing is selected, so the channels are disabled and the destination lists
// use the disabled colour. Selecting row 0 fills the notes and enables both channels.
TEST_F(Dialog, SelectingARowShowsItsNotesAndEnablesItsChannels) {
    zl::ImportDialogPresenter& p = Open(ExampleLines());
    EXPECT_EQ(p.Rows(), std::vector<std::string>{"Bench 12/14/26 10:11:12 2 Chn 1.0 ms/div"});
    EXPECT_EQ(p.SelectedRow(), -1) << "the first opening selects nothing";
    EXPECT_FALSE(p.SourceEnabled(0));
    EXPECT_EQ(p.DestinationColour(0), zl::kDisabledListColour);
    p.SelectRow(0);
    EXPECT_EQ(p.SelectedRow(), 0);
    EXPECT_EQ(p.Notes(), " bench run");
    EXPECT_TRUE(p.SourceEnabled(0));
    EXPECT_TRUE(p.SourceEnabled(1));
    EXPECT_EQ(p.DestinationColour(1), zl::kEnabledListColour);
    for (int i : {0, 1}) EXPECT_EQ(p.DestinationItems(i), Mems());
    EXPECT_TRUE(m_box->History().empty());

    // OK without a channel: the message, the dialog stays.
    EXPECT_FALSE(p.Ok());
    EXPECT_EQ(Prompts(), std::vector<std::string>{"No channels selected"});
    EXPECT_FALSE(p.Closed());
}

// With one channel, row 1 stays disabled. A check left on it still lets OK proceed, but memory 5
// stays empty and no label or box appears.
TEST_F(Dialog, AOneChannelSetLeavesTheSecondRowOffEvenWhenItWasChecked) {
    zl::ImportDialogPresenter& p = Open(OneChannel());
    p.SelectRow(0);
    EXPECT_TRUE(p.SourceEnabled(0));
    EXPECT_FALSE(p.SourceEnabled(1));
    EXPECT_EQ(p.DestinationColour(1), zl::kDisabledListColour);
    p.SetChecked(1, true); // remembered from an earlier import
    p.SetDestination(1, 5);
    EXPECT_TRUE(p.Ok()) << "a check is set, so OK goes on";
    EXPECT_TRUE(Memory(5).empty());
    EXPECT_TRUE(labels.empty());
    EXPECT_TRUE(m_box->History().empty());
}

TEST_F(Dialog, ImportingStoresVoltsWithTheIntervalAndLabels) {
    zl::ImportDialogPresenter& p = Open(ExampleLines());
    p.SelectRow(0);
    p.SetChecked(0, true);
    p.SetChecked(1, true);
    p.SetDestination(0, 2);
    p.SetDestination(1, 9);
    std::vector<zf::MousePointer> pointers;
    ASSERT_TRUE(p.Ok());
    EXPECT_TRUE(p.Closed());
    const float k = 10.0F / 2047;
    EXPECT_EQ(Memory(2), (std::vector<float>{2047 * k, -5 * k, 0.0F}));
    EXPECT_EQ(Memory(9), (std::vector<float>{1 * k, 2 * k, 3 * k}));
    EXPECT_EQ(labels[2], "Chn 1 Bench 12/14/26 10:11:12");
    EXPECT_EQ(labels[9], "Chn 2 Bench 12/14/26 10:11:12");
    // After the import, the mouse pointer is back to the default.
    EXPECT_EQ(zf::Application::Instance().Pointer(), zf::MousePointer::Default);
}

// How many of the program's descriptors refer to the file at path (or to
// the file that had that name before it was replaced or removed).
int DescriptorsOf(const std::filesystem::path& path) {
    int count = 0;
    // Each entry in /proc/self/fd is a link to what that descriptor refers to. The kernel appends
    // " (deleted)" once the file under that name has been unlinked or replaced. Entries whose link
    // cannot be read are skipped through ec.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
        if (!ec && (target == path.string() || target == path.string() + " (deleted)")) ++count;
    }
    return count;
}

// File/Import as a whole: the file replaced under its name while the dialog
// is open imports the file as it is at OK, and once the command is over the
// program holds no descriptor of either file.
TEST_F(Dialog, TheImportReadsTheFileAsItIsAtOkAndLeavesItClosed) {
    // The path is made canonical so that it matches the absolute targets that read_symlink
    // returns.
    const auto path = std::filesystem::canonical(File("c.dat", CrLf(ExampleLines())));
    Lines replaced = ExampleLines();
    replaced[40] = "-1000";
    replaced[44] = "-7";
    onDialog = [&](zl::ImportDialogPresenter& p) {
        // The new content is written beside the file and renamed over it, so the name points at a
        // new file. The expected -1000 and -7 below show that OK read the replacement, not the
        // file parsed before the dialog opened.
        ts::WriteFile(path.string() + ".new", CrLf(replaced));
        std::filesystem::rename(path.string() + ".new", path);
        p.SelectRow(0);
        p.SetChecked(0, true);
        p.SetChecked(1, true);
        p.SetDestination(0, 3);
        p.SetDestination(1, 4);
        EXPECT_TRUE(p.Ok());
    };
    m_files->Answer(zf::FileChoice{path.string(), 1});
    zl::RunImportCommand(*command);
    ASSERT_EQ(dialogsShown, 1);
    const float k = 10.0F / 2047;
    EXPECT_EQ(Memory(3), (std::vector<float>{-1000 * k, -5 * k, 0.0F}));
    EXPECT_EQ(Memory(4), (std::vector<float>{1 * k, -7 * k, 3 * k}));
    EXPECT_TRUE(m_box->History().empty());
    // A count of 0 covers both the current file and the replaced one, which would appear with "
    // (deleted)".
    EXPECT_EQ(DescriptorsOf(path), 0);
}

// Both channels go to memory 4, so OK asks first. "No" refuses and leaves memory 4 empty. "Yes"
// imports both, and channel 2, written last, is what memory 4 and its label keep.
TEST_F(Dialog, BothChannelsIntoOneMemoryAskFirst) {
    zl::ImportDialogPresenter& p = Open(ExampleLines());
    p.SelectRow(0);
    p.SetChecked(0, true);
    p.SetChecked(1, true);
    p.SetDestination(0, 4);
    p.SetDestination(1, 4);
    m_box->Answer(zf::mb::kNo);
    EXPECT_FALSE(p.Ok());
    ASSERT_EQ(m_box->History().size(), 1U);
    EXPECT_EQ(m_box->History()[0].prompt, "Destination memories are the same.  Proceed?");
    EXPECT_EQ(m_box->History()[0].style, zf::mb::kYesNo | zf::mb::kExclamation);
    EXPECT_TRUE(Memory(4).empty());
    m_box->Answer(zf::mb::kYes);
    EXPECT_TRUE(p.Ok());
    const float k = 10.0F / 2047;
    EXPECT_EQ(Memory(4), (std::vector<float>{1 * k, 2 * k, 3 * k})) << "the second channel is the one left";
    EXPECT_EQ(labels[4], "Chn 2 Bench 12/14/26 10:11:12");
}

TEST_F(Dialog, SampleCountsAtTheLimits) {
    // 20,000 samples a channel store 16,383; one sample makes a single value.
    Lines big = OneChannel();
    // Only the first 29 header elements are kept. Then 20000 samples cycling through 0 to 1999 are
    // appended. Just 16383 are stored, so the last stored value is sample 16382: 16382 % 2000 =
    // 382, times 10/2047.
    big[4] = "SampleSetSize 20000";
    Lines samples(big.begin(), big.begin() + 29);
    for (int i = 0; i < 20000; ++i) samples.push_back(std::to_string(i % 2000));
    samples.push_back("End ");
    zl::ImportDialogPresenter& p = Open(samples, "big.dat");
    p.SelectRow(0);
    p.SetChecked(0, true);
    p.SetDestination(0, 1);
    ASSERT_TRUE(p.Ok());
    const auto stored = Memory(1);
    ASSERT_EQ(stored.size(), 16383U);
    EXPECT_EQ(stored[16382], static_cast<float>(16382 % 2000) * (10.0F / 2047));
    EXPECT_TRUE(m_box->History().empty());

    Lines one = OneChannel();
    // Declaring a size of 1 makes the stored result a single value, so memory 6 reads as scalar.
    one[4] = "SampleSetSize 1";
    zl::ImportDialogPresenter& q = Open(one, "one.dat");
    q.SelectRow(0);
    q.SetChecked(0, true);
    q.SetDestination(0, 6);
    ASSERT_TRUE(q.Ok());
    EXPECT_TRUE(inst.Waveforms.IsMemoryScalar(6));
}

// A failed New... keeps the earlier rows, path and single-set tables. OK then still imports the
// earlier file's three samples into memory 7.
TEST_F(Dialog, AFailedNewKeepsTheEarlierFileAndAGoodOneReplacesIt) {
    zl::ImportDialogPresenter& p = Open(ExampleLines(), "first.dat");
    Host(); // the host stays loaded while the dialog is open
    p.SelectRow(0);
    p.SetChecked(0, true);
    p.SetDestination(0, 7);
    const auto rows = p.Rows();
    m_files->Answer(zf::FileChoice{File("bad.dat", CrLf({"Start Global", "SampleSetSize x1", "End "})), 1});
    p.New();
    EXPECT_EQ(Prompts(), std::vector<std::string>{"Invalid import file format"});
    EXPECT_EQ(p.Rows(), rows);
    EXPECT_EQ(reader->ImportPath(), m_path);
    EXPECT_EQ(reader->Tables().sets.size(), 1U);
    ASSERT_TRUE(p.Ok()) << "the earlier file imports through its own tables";
    EXPECT_EQ(Memory(7).size(), 3U);
    p.Close(0, 0); // the window closes after the import

    // A cancelled New... changes nothing; a good one refills.
    p.Open();
    p.New();
    EXPECT_EQ(p.Rows(), rows);
    Lines two = ExampleLines();
    two[9] = "Instrument Other";
    const std::string second = File("second.dat", CrLf(two));
    m_files->Answer(zf::FileChoice{second, 1});
    // This destination change is not kept. The good New... below restores the destination of 7
    // that was remembered at the last Close.
    p.SetDestination(0, 3);
    p.New();
    EXPECT_EQ(reader->ImportPath(), second);
    EXPECT_EQ(p.Rows(), std::vector<std::string>{"Other 12/14/26 10:11:12 2 Chn 1.0 ms/div"});
    EXPECT_EQ(p.SelectedRow(), -1);
    EXPECT_FALSE(p.SourceChecked(0));
    for (int i : {0, 1}) EXPECT_EQ(p.DestinationItems(i), Mems());
    EXPECT_EQ(p.Destination(0), 7) << "back to the destination remembered when the dialog last closed";
    // The path is too long to show whole, so the caption keeps "..." followed by the part from its
    // last slash.
    EXPECT_EQ(p.Caption(), "Import File: .../second.dat");
}

// Cancel imports nothing. Close records the window position. The next Open restores that position,
// the row (running its selection, so the notes reappear), the checks and the destinations.
TEST_F(Dialog, ASecondOpeningRestoresWhatTheFirstLeft) {
    zl::ImportDialogPresenter& p = Open(ExampleLines());
    p.SelectRow(0);
    p.SetChecked(1, true);
    p.SetDestination(0, 8);
    p.SetDestination(1, 2);
    p.Cancel();
    p.Close(1500, 2400);
    EXPECT_TRUE(Memory(8).empty()) << "Cancel imports nothing";

    zl::ImportDialogPresenter& q = Open(ExampleLines(), "again.dat");
    EXPECT_EQ(&q, &p);
    EXPECT_TRUE(q.Memory().positioned);
    EXPECT_EQ(q.Memory().left, 1500);
    EXPECT_EQ(q.Memory().top, 2400);
    EXPECT_EQ(q.SelectedRow(), 0);
    EXPECT_EQ(q.Notes(), " bench run") << "the restored row runs the selection";
    EXPECT_FALSE(q.SourceChecked(0));
    EXPECT_TRUE(q.SourceChecked(1));
    EXPECT_EQ(q.Destination(0), 8);
    EXPECT_EQ(q.Destination(1), 2);

    // A file with fewer sets than the remembered row selects none.
    q.Close(0, 0);
    // The remembered row is set past the file's single row, so reopening selects nothing.
    q.Memory().row = 3;
    q.Open();
    EXPECT_EQ(q.SelectedRow(), -1);
}

TEST_F(Dialog, HelpOpensContext53) {
    zf::Application::Instance().SetHelpFile("zembra.hlp");
    zl::ImportDialogPresenter& p = Open(ExampleLines());
    p.Help();
    // Help records the help file name and the context number, separated by a space.
    EXPECT_EQ(m_help->History(), std::vector<std::string>{"zembra.hlp 53"});
}

// Paths of up to 12 characters are shown whole: "/123456789.d" is whole, while "/123456789.da" is
// cut. Longer paths are shown as "..." followed by the part from their last slash. When there is
// no slash, or the only slash is the first character, the caption keeps the last 12 characters
// instead, as in "ijklmnop.dat". An empty path leaves only the prefix.
TEST(ImportCaption, ShortPathsWholeLongOnesFromTheirLastSlash) {
    const std::pair<const char*, const char*> cases[] = {
        {"/a.dat", "Import File: /a.dat"},
        {"/data/run1.dat", "Import File: .../run1.dat"},
        {"/123456789.d", "Import File: /123456789.d"},
        {"/123456789.da", "Import File: ...123456789.da"}, // its only slash is its first character
        {"abcdefghijklmnop.dat", "Import File: ...ijklmnop.dat"},
        {"/abcdefghijklmnop.dat", "Import File: ...ijklmnop.dat"},
        {"", "Import File: "},
    };
    for (const auto& [path, caption] : cases) EXPECT_EQ(zl::ImportDialogPresenter::CaptionFor(path), caption) << path;
}

// Refresh copies the presenter's state into the controls. User actions on the controls feed back
// into the presenter. Pressing OK on the form imports, closes the dialog and stores the chosen
// destination in the presenter's memory for the next opening.
TEST_F(Dialog, TheFormFollowsThePresenter) {
    zl::ImportDialogPresenter& p = Open(ExampleLines());
    zl::ImportDialog form(p);
    form.Refresh();
    EXPECT_EQ(form.Window().Caption(), zl::ImportDialogPresenter::CaptionFor(m_path));
    EXPECT_EQ(form.ImportList.ListCount(), 1);
    EXPECT_EQ(form.ImportList.ToolTipText(), "Data sets in import file");
    EXPECT_EQ(form.Notes.ToolTipText(), "Notes for selected data set");
    EXPECT_TRUE(form.Notes.Locked());
    EXPECT_EQ(form.SrcChn0.Caption(), "Chn &1 to");
    EXPECT_EQ(form.SrcChn1.Caption(), "Chn &2 to");
    EXPECT_EQ(form.cmdNew.Caption(), "&New...");
    EXPECT_TRUE(form.cmdOK.Default());
    EXPECT_TRUE(form.cmdCancel.Cancel());
    EXPECT_EQ(form.DstMem0.ListCount(), 10);
    EXPECT_EQ(form.DstMem1.List(9), "Mem 9");
    EXPECT_FALSE(form.SrcChn0.Enabled());
    EXPECT_EQ(form.DstMem0.ForeColor(), zl::kDisabledListColour);

    form.ImportList.UserSelect(0);
    EXPECT_EQ(p.SelectedRow(), 0);
    EXPECT_EQ(form.Notes.Text(), " bench run");
    EXPECT_TRUE(form.SrcChn0.Enabled());
    EXPECT_EQ(form.DstMem0.ForeColor(), zl::kEnabledListColour);
    form.SrcChn1.UserClick();
    EXPECT_TRUE(p.SourceChecked(1));
    form.DstMem1.UserSelect(6);
    EXPECT_EQ(p.Destination(1), 6);
    form.cmdOK.Press();
    EXPECT_TRUE(p.Closed());
    EXPECT_EQ(Memory(6).size(), 3U);
    // The destination chosen on the form is what Close saved in the presenter's memory.
    EXPECT_EQ(p.Memory().destination[1], 6);
}

} // namespace
} // namespace importtest
