// Data files whose saves were cut short (a kill or a full disk during a
// Save that appends): the whole sets before and after a cut one are read,
// the cut one is listed as incomplete and never imported, and a file with no
// whole set is still refused. Two files of the scope control's writer with
// cut sets, then every cut of a small set between two whole ones and at the
// file's end, text and binary, and damage that is not a cut.
#include <gtest/gtest.h>

#include <string_view>

#include "import_fixture.h"

namespace importtest {
namespace {

using Lines = std::vector<std::string>;

std::string Fixture(const std::string& name) { return ts::ReadFile(std::string(ZEMBRA_IMPORT_FIXTURES) + "/" + name); }

// The lines of a text without their CR LF ends.
Lines SplitLines(const std::string& text) {
    Lines lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

// The samples of channel c of the k-th Data section of a text file of
// writer's sets, in volts: n lines from the line after its Start Data.
std::vector<float> WrittenSamples(const Lines& lines, int k, int c, int n, float perCount) {
    int seen = -1;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] != "Start Data" || ++seen != k) continue;
        std::vector<float> volts;
        for (std::size_t j = i + 1 + static_cast<std::size_t>(c * n); j < i + 1 + static_cast<std::size_t>((c + 1) * n);
             ++j)
            volts.push_back(static_cast<float>(std::stoi(lines.at(j))) * perCount);
        return volts;
    }
    ADD_FAILURE() << "no Data section " << k;
    return {};
}

class CutSets : public ImportFixture {
protected:
    // Channel c of set d read into a destination of n elements that start
    // at a guard value; the guard stays where nothing was read.
    std::vector<float> Read(int d, int c, int n, std::int32_t* got = nullptr) {
        std::vector<float> dest(static_cast<std::size_t>(n), 12345.0F);
        const std::int32_t r = zl::ReadSamples(reader->Tables(), d, c, dest, reader->ImportPath());
        if (got) *got = r;
        return dest;
    }
    float PerCount(int d, int c) {
        const zl::ImportChannel* ch = reader->Tables().Channel(d, c);
        return ch ? zl::VoltsPerCount(*ch) : 0.0F;
    }
};

TEST_F(CutSets, AFileEndingInACutSetListsTheWholeOneBeforeIt) {
    const std::string text = Fixture("appended_last_set_cut.dat");
    ASSERT_EQ(Parse(File("last.dat", text)), 0) << "the whole set before the cut one is read";
    const auto& t = reader->Tables();
    ASSERT_EQ(t.sets.size(), 2U);
    EXPECT_FALSE(t.sets[0].Incomplete);
    EXPECT_TRUE(t.sets[1].Incomplete);
    EXPECT_TRUE(reader->DataSetImportable(0));
    EXPECT_FALSE(reader->DataSetImportable(1));
    const std::string row1 = reader->DataSetRow(1);
    EXPECT_EQ(reader->DataSetRow(0) + zl::kIncompleteMark, row1) << "both sets share their title and rate";
    const Lines lines = SplitLines(text);
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(Read(0, c, 4000), WrittenSamples(lines, 0, c, 4000, PerCount(0, c)));
        std::int32_t got = -1;
        EXPECT_EQ(Read(1, c, 4000, &got), std::vector<float>(4000, 12345.0F)) << "nothing of the cut set";
        EXPECT_EQ(got, 0);
    }
    EXPECT_TRUE(m_box->History().empty()) << ::testing::PrintToString(Prompts());
}

TEST_F(CutSets, ACutSetInTheMiddleHidesNoSetAfterIt) {
    const std::string text = Fixture("appended_set_cut_in_the_middle.dat");
    ASSERT_EQ(Parse(File("middle.dat", text)), 0);
    const auto& t = reader->Tables();
    ASSERT_EQ(t.sets.size(), 4U) << "whole, cut after 50 samples, whole, whole";
    const std::vector<bool> incomplete = {t.sets[0].Incomplete, t.sets[1].Incomplete, t.sets[2].Incomplete,
                                          t.sets[3].Incomplete};
    EXPECT_EQ(incomplete, (std::vector<bool>{false, true, false, false}));
    EXPECT_EQ(t.sets[0].TimeStamp, (zl::TimeOfDay{18, 38, 25}));
    EXPECT_EQ(t.sets[2].TimeStamp, (zl::TimeOfDay{18, 38, 30}));
    const Lines lines = SplitLines(text);
    // The k-th Data section of the file is set k's.
    for (int d : {0, 2, 3}) {
        SCOPED_TRACE(d);
        EXPECT_EQ(t.sets[static_cast<std::size_t>(d)].FirstChannel, 1 + 2 * d);
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ(Read(d, c, 4000), WrittenSamples(lines, d, c, 4000, PerCount(d, c))) << "channel " << c;
    }
    EXPECT_EQ(Read(1, 0, 50), std::vector<float>(50, 12345.0F));
    EXPECT_TRUE(m_box->History().empty()) << ::testing::PrintToString(Prompts());
}

// The dialog lists the cut set with its mark, refuses it at selection with
// a message of its own, and imports the whole set after it.
TEST_F(CutSets, TheDialogMarksTheCutSetAndImportsTheOthers) {
    const std::string text = Fixture("appended_set_cut_in_the_middle.dat");
    ASSERT_EQ(Parse(File("middle.dat", text)), 0);
    zl::ImportDialogPresenter& p = command->Dialog();
    p.Open();
    ASSERT_EQ(p.Rows().size(), 4U);
    for (std::size_t r = 0; r < 4; ++r) {
        const bool marked = std::string_view(p.Rows()[r]).ends_with(zl::kIncompleteMark);
        EXPECT_EQ(marked, r == 1) << p.Rows()[r];
    }
    p.SelectRow(1);
    ASSERT_EQ(m_box->History().size(), 1U);
    EXPECT_EQ(m_box->History()[0].prompt,
              "This data set is incomplete (the file holds only part of it) and cannot be imported.");
    EXPECT_EQ(m_box->History()[0].title, "Import Data");
    EXPECT_EQ(p.SelectedRow(), -1);
    EXPECT_FALSE(p.SourceEnabled(0));
    EXPECT_FALSE(p.Ok()) << "nothing selected";

    p.SelectRow(2);
    EXPECT_EQ(p.SelectedRow(), 2);
    ASSERT_TRUE(p.SourceEnabled(1));
    p.SetChecked(1, true);
    p.SetDestination(1, 3);
    ASSERT_TRUE(p.Ok());
    const std::vector<float> mem = Memory(3);
    EXPECT_EQ(mem, WrittenSamples(SplitLines(text), 2, 1, 4000, PerCount(2, 1)));
    EXPECT_EQ(labels[3], "Chn 2 " + reader->DataSetTitle(2));
}

// A small appended file of whole sets: A, then B (cut), then C.
struct SmallSets {
    static std::string Set(const std::string& note, const std::string& instrument, const std::string& time,
                           const std::vector<int>& samples, bool binary) {
        Lines l = ExampleLines();
        l[0] = "* " + note;
        l[3] = "Time: " + time;
        l[9] = "Instrument " + instrument;
        l.resize(40); // through Start Data
        std::string text;
        if (binary) {
            l[8] = "DataMode BINARY";
            text = CrLf(l);
            for (int c = 0; c < 2; ++c) {
                for (int i = 0; i < 3; ++i) {
                    const int v = samples[static_cast<std::size_t>(3 * c + i)];
                    text += static_cast<char>((v >> 8) & 0xFF);
                    text += static_cast<char>(v & 0xFF);
                }
                text += "\r\n";
            }
        } else {
            text = CrLf(l);
            for (int v : samples) text += std::to_string(v) + "\r\n";
        }
        return text + "End \r\n";
    }
    const std::string a = Set("set A", "Bench", "10:11:12", {2047, -5, 0, 1, 2, 3}, false);
    const std::string bText = Set("set B", "Second", "10:11:13", {10, 11, 12, 13, 14, 15}, false);
    // 0x0D0A puts a CR LF into the binary block.
    const std::string bBinary = Set("set B", "Second", "10:11:13", {0x0D0A, 11, -12, 13, 14, 15}, true);
    const std::string c = Set("set C", "Third", "10:11:14", {20, 21, 22, 23, 24, 25}, false);
};

TEST_F(CutSets, EveryCutOfASetKeepsTheWholeSetsAroundIt) {
    const SmallSets s;
    const float k = 10.0F / 2047;
    auto volts = [k](std::vector<int> counts) {
        std::vector<float> v;
        for (int n : counts) v.push_back(static_cast<float>(n) * k);
        return v;
    };
    int incomplete = 0, withoutData = 0, passedOver = 0;
    for (const bool binary : {false, true}) {
        const std::string& b = binary ? s.bBinary : s.bText;
        // Cuts in every line of B: after its first byte, before its CR LF and
        // after it; in the binary block after every byte.
        std::vector<std::size_t> cuts;
        const std::size_t blockStart = b.find("Start Data\r\n") + 12;
        for (std::size_t at = 0; at < b.size();) {
            const std::size_t end = at >= blockStart && at < blockStart + 16 ? at + 1 : b.find('\n', at) + 1;
            for (const std::size_t cut : {at + 1, end - 2, end})
                if (cut > 0 && cut < b.size() && (cuts.empty() || cut > cuts.back())) cuts.push_back(cut);
            at = end;
        }
        for (const bool last : {false, true}) {
            for (const std::size_t cut : cuts) {
                SCOPED_TRACE((binary ? "binary B cut at " : "text B cut at ") + std::to_string(cut) +
                             (last ? " at the end" : " before C"));
                const std::string text = s.a + b.substr(0, cut) + (last ? "" : s.c);
                ASSERT_EQ(Parse(File("cut.dat", text)), 0);
                const auto& t = reader->Tables();
                ASSERT_GE(t.sets.size(), last ? 1U : 2U);
                ASSERT_LE(t.sets.size(), last ? 2U : 3U);
                const std::size_t cIndex = t.sets.size() - 1;
                EXPECT_EQ(t.sets[0].Instrument, "Bench");
                EXPECT_FALSE(t.sets[0].Incomplete);
                EXPECT_EQ(Read(0, 0, 3), volts({2047, -5, 0}));
                EXPECT_EQ(Read(0, 1, 3), volts({1, 2, 3}));
                if (!last) {
                    EXPECT_EQ(t.sets[cIndex].Instrument, "Third");
                    EXPECT_FALSE(t.sets[cIndex].Incomplete);
                    EXPECT_EQ(t.sets[cIndex].TimeStamp, (zl::TimeOfDay{10, 11, 14}));
                    EXPECT_EQ(Read(static_cast<int>(cIndex), 0, 3), volts({20, 21, 22}));
                    EXPECT_EQ(Read(static_cast<int>(cIndex), 1, 3), volts({23, 24, 25}));
                    // The notes written before C stay C's when the cut ended a
                    // line (after those of a B cut before its first line).
                    if (b[cut - 1] == '\n') {
                        EXPECT_TRUE(std::string_view(t.sets[cIndex].Notes).ends_with(" set C")) << t.sets[cIndex].Notes;
                    }
                }
                const std::size_t sets = t.sets.size() - (last ? 0 : 1);
                if (sets == 1) {
                    ++passedOver; // too little of B for a set
                    continue;
                }
                // What is left of B: an incomplete set, or one cut between its
                // sections (no Data section), of which nothing is read; or, cut
                // only in the line end after its last END (and, for binary
                // samples, not skipped through up to a line ending in END), the
                // whole set.
                const zl::ImportDataSet& cutSet = t.sets[1];
                EXPECT_FALSE(cutSet.Incomplete && reader->DataSetImportable(1));
                // A cut is never taken for damage, and nothing after the
                // last set is.
                EXPECT_FALSE(cutSet.Damaged);
                EXPECT_FALSE(reader->DamagedAfterLastSet());
                if (!cutSet.Incomplete && cutSet.DataPosition >= 0) {
                    EXPECT_GE(cut + 2, b.size());
                    EXPECT_EQ(Read(1, 0, 3), binary ? volts({0x0D0A, 11, -12}) : volts({10, 11, 12}));
                    EXPECT_EQ(Read(1, 1, 3), volts({13, 14, 15}));
                    continue;
                }
                EXPECT_TRUE(cutSet.Incomplete || cutSet.DataPosition == -1);
                cutSet.Incomplete ? ++incomplete : ++withoutData;
                for (int ch = 0; ch < 2; ++ch) {
                    std::int32_t got = -1;
                    EXPECT_EQ(Read(1, ch, 3, &got), std::vector<float>(3, 12345.0F));
                    EXPECT_EQ(got, 0);
                }
            }
        }
    }
    EXPECT_TRUE(m_box->History().empty()) << ::testing::PrintToString(Prompts());
    // Every kind of cut was met: in a line, at line ends, between sections.
    EXPECT_GT(incomplete, 200);
    EXPECT_GT(withoutData, 4);
    EXPECT_GT(passedOver, 4);
}

// Other damage around whole sets, and a binary count that a cut set runs on
// into the next set's lines: the sets read (instrument, incomplete or not),
// or a refusal when no set is whole.
TEST_F(CutSets, DamageAndRunOnCountsBetweenWholeSets) {
    const SmallSets s;
    // A binary set of 50 samples a channel whose second block was cut short
    // by the size of the next set's lines up to the line end before their
    // End: its count takes them in, and the binary set would seem to end at
    // that End, whole, with the next set hidden in its block.
    const std::string shortSet = "Start Global\r\nInstrument Short\r\nEnd \r\n";
    const std::size_t swallowed = shortSet.size() - std::string("\r\nEnd \r\n").size();
    std::string runOn = s.bBinary.substr(0, s.bBinary.find("Start Data\r\n") + 12);
    runOn.replace(runOn.find("SampleSetSize 3"), 15, "SampleSetSize 50");
    runOn += std::string(100, '\x01') + "\r\n" + std::string(100 - swallowed, '\x01') + shortSet;
    const std::string cWithoutNote = s.c.substr(s.c.find("Start Global"));
    auto restartNote = [](std::string set) { return set.replace(0, set.find("\r\n"), "* had to restart global"); };
    std::string damaged = s.bText;
    damaged.replace(damaged.find("RateExponent -8"), 15, "RateExponent 12-3");
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::pair<std::string, bool>> sets; // instrument, incomplete; none: refused
    };
    const Case cases[] = {
        {"a header number that is no number", s.a + damaged + s.c, {{"Bench", false}, {"", true}, {"Third", false}}},
        {"a line that starts no section", s.a + "Stop\r\n" + s.c, {{"Bench", false}, {"Third", false}}},
        {"a binary count run on to an End line", s.a + runOn + s.c,
         {{"Bench", false}, {"Second", true}, {"Short", false}, {"Third", false}}},
        {"the first set cut", s.bText.substr(0, 300) + s.c, {{"Second", true}, {"Third", false}}},
        // Cut lines that run on into the next set's first line.
        {"a set cut in its time line", s.a + s.bText.substr(0, s.bText.find("10:11:13") + 7) + cWithoutNote,
         {{"Bench", false}, {"", true}, {"Third", false}}},
        {"a set cut in its instrument line", s.a + s.bText.substr(0, s.bText.find("Second") + 3) + cWithoutNote,
         {{"Bench", false}, {"", true}, {"Third", false}}},
        {"a set cut in its samples", s.a + s.bText.substr(0, s.bText.find("\r\n13\r\n") + 3) + cWithoutNote,
         {{"Bench", false}, {"Second", true}, {"Third", false}}},
        // A note is the user's text, whatever words it ends in.
        {"a note ending in the words that open a set", restartNote(s.a) + s.c, {{"Bench", false}, {"Third", false}}},
        {"such a note after a cut set", s.a + s.bText.substr(0, s.bText.find("\r\n13\r\n") + 2) + restartNote(s.c),
         {{"Bench", false}, {"Second", true}, {"Third", false}}},
        {"only a cut set", s.bText.substr(0, 300), {}},
        {"only cut sets", s.bText.substr(0, 300) + s.bBinary.substr(0, s.bBinary.size() - 10), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int16_t r = Parse(File("damage.dat", c.text));
        if (c.sets.empty()) {
            EXPECT_GT(r, 0) << "no whole set: not a data file to import";
            continue;
        }
        ASSERT_EQ(r, 0);
        std::vector<std::pair<std::string, bool>> got;
        for (const zl::ImportDataSet& set : reader->Tables().sets) got.emplace_back(set.Instrument, set.Incomplete);
        EXPECT_EQ(got, c.sets);
        const int third = static_cast<int>(reader->Tables().sets.size()) - 1;
        const float k = 10.0F / 2047;
        EXPECT_EQ(Read(third, 1, 3), (std::vector<float>{23 * k, 24 * k, 25 * k}));
    }
    EXPECT_TRUE(m_box->History().empty()) << ::testing::PrintToString(Prompts());
}

// A set's text with its Command section's lines replaced.
std::string WithCommandLines(std::string set, const Lines& lines) {
    const std::string written = "# Set Mode=A\r\n# Set Timebase=1ms\r\n";
    const std::size_t at = set.find(written);
    EXPECT_NE(at, std::string::npos);
    return set.replace(at, written.size(), CrLf(lines));
}

// The instrument and the incomplete flag of each set read.
std::vector<std::pair<std::string, bool>> SetsRead(const zl::DataFileReader& reader) {
    std::vector<std::pair<std::string, bool>> got;
    for (const zl::ImportDataSet& set : reader.Tables().sets) got.emplace_back(set.Instrument, set.Incomplete);
    return got;
}

// A Command section is free text up to its END: a line there that opens a
// data set is one of its lines, and the set holding it is whole, also when
// the recovery after a later failure in it looks for the next set.
TEST_F(CutSets, ACommandSectionIsReadToItsEnd) {
    const SmallSets s;
    const float k = 10.0F / 2047;
    const Lines bodies[] = {
        {"# Set Mode=A", "Start Global", "# Set Timebase=1ms"},
        {"Start Global"},
        {"  start   GLOBAL  ", ""},
        {"# Set Mode=AStart Global"},
        {"* a note", "Start Global", "Date: 12/14/26", "# Set Timebase=1ms"},
        {"Start Global", "Instrument Other", "", "Start Global", "# Set Timebase=1ms"},
    };
    for (const Lines& body : bodies) {
        SCOPED_TRACE(::testing::PrintToString(body));
        ASSERT_EQ(Parse(File("command.dat", WithCommandLines(s.a, body) + s.c)), 0);
        EXPECT_EQ(SetsRead(*reader), (std::vector<std::pair<std::string, bool>>{{"Bench", false}, {"Third", false}}));
        EXPECT_TRUE(reader->DataSetImportable(0));
        EXPECT_EQ(Read(0, 1, 3), (std::vector<float>{1 * k, 2 * k, 3 * k}));
        EXPECT_EQ(Read(1, 0, 3), (std::vector<float>{20 * k, 21 * k, 22 * k}));
    }
    // The same set cut short in its samples: the set after it is found
    // after the Command section, not at its line.
    const std::string cut = WithCommandLines(s.bText, bodies[0]);
    const std::string text = s.a + cut.substr(0, cut.find("\r\n13\r\n") + 2) + s.c;
    ASSERT_EQ(Parse(File("command-cut.dat", text)), 0);
    EXPECT_EQ(SetsRead(*reader),
              (std::vector<std::pair<std::string, bool>>{{"Bench", false}, {"Second", true}, {"Third", false}}));
    EXPECT_TRUE(m_box->History().empty()) << ::testing::PrintToString(Prompts());
}

// A set cut short is listed as incomplete, one whose own text is wrong as
// damaged; neither imports.
TEST_F(CutSets, CutAndDamagedSetsAreMarkedApart) {
    const SmallSets s;
    auto replaced = [](std::string set, const std::string& line, const std::string& by) {
        const std::size_t at = set.find(line);
        EXPECT_NE(at, std::string::npos) << line;
        return set.replace(at, line.size(), by);
    };
    const std::string inSamples = s.bText.substr(0, s.bText.find("\r\n13\r\n") + 2);
    const std::string binaryCut = s.bBinary.substr(0, s.bBinary.size() - 10);
    const std::string negativeCount =
        replaced(s.bBinary, "SampleSetSize 3", "SampleSetSize -3"); // the binary skip refuses it
    struct Case {
        const char* name;
        std::string second; // between the whole sets A and C, or after A alone
        bool last;          // nothing after it
        const char* mark;
    };
    const Case cases[] = {
        {"a header number that is no number", replaced(s.bText, "RateExponent -8", "RateExponent 12-3"), false,
         zl::kDamagedMark},
        {"a line that is no header line", replaced(s.bText, "RecordSize 2", "Stop"), false, zl::kDamagedMark},
        {"a header number beyond 16 bits", replaced(s.bText, "SampleSetSize 3", "SampleSetSize 40000"), false,
         zl::kDamagedMark},
        {"an impossible date", replaced(s.bText, "Date: 12/14/26", "Date: 12/14/10000"), false, zl::kDamagedMark},
        {"a negative binary count", negativeCount, false, zl::kDamagedMark},
        {"a damaged set last", replaced(s.bText, "RateExponent -8", "RateExponent 12-3"), true, zl::kDamagedMark},
        {"cut in its samples", inSamples, false, zl::kIncompleteMark},
        {"cut in its samples, last", inSamples, true, zl::kIncompleteMark},
        {"cut in a number at the file's end", s.bText.substr(0, s.bText.find("RateExponent -8") + 14), true,
         zl::kIncompleteMark},
        {"cut in a word at the file's end", s.bText.substr(0, s.bText.find("RateExponent -8") + 5), true,
         zl::kIncompleteMark},
        {"a binary block cut at the file's end", binaryCut, true, zl::kIncompleteMark},
        {"a binary block cut before the next set", binaryCut, false, zl::kIncompleteMark},
        {"cut in its time line, run on into the next", s.bText.substr(0, s.bText.find("10:11:13") + 7), false,
         zl::kIncompleteMark},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Parse(File("marks.dat", s.a + c.second + (c.last ? "" : s.c))), 0);
        const auto& t = reader->Tables();
        ASSERT_EQ(t.sets.size(), c.last ? 2U : 3U);
        for (std::size_t d = 0; d < t.sets.size(); ++d) {
            const std::string row = reader->DataSetRow(static_cast<int>(d));
            const bool second = d == 1;
            EXPECT_EQ(std::string_view(row).ends_with(c.mark), second) << row;
            EXPECT_EQ(reader->DataSetDamaged(static_cast<int>(d)), second && c.mark == zl::kDamagedMark) << row;
            EXPECT_EQ(reader->DataSetImportable(static_cast<int>(d)), !second) << row;
        }
        EXPECT_FALSE(reader->DamagedAfterLastSet());
    }
    EXPECT_TRUE(m_box->History().empty()) << ::testing::PrintToString(Prompts());
}

// Words or damage after the last set: the parse answers the failure's
// position, and the sets before it can still be listed and imported; a
// save cut short before its set began, notes and blank lines are passed
// over as before; a file with no whole set is refused.
TEST_F(CutSets, DamageAfterTheLastSetIsTheResultAndTheSetsBeforeItStay) {
    const SmallSets s;
    const std::string cutB = s.bText.substr(0, s.bText.find("\r\n13\r\n") + 2);
    using Sets = std::vector<std::pair<std::string, bool>>;
    struct Case {
        const char* name;
        std::string text;
        bool damaged; // a positive result, and damagedAfterLastSet
        Sets sets;    // empty: refused
    };
    const Case cases[] = {
        {"a word", s.a + "Stop\r\n", true, {{"Bench", false}}},
        {"words without a line end", s.a + "more words", true, {{"Bench", false}}},
        {"a number", s.a + "\r\n1234\r\n", true, {{"Bench", false}}},
        {"bytes", s.a + std::string("\x01\x02\xff\r\n", 5), true, {{"Bench", false}}},
        {"a second End", s.a + "End \r\n", true, {{"Bench", false}}},
        {"after a cut set and a whole one",
         s.a + cutB + s.c + "Stop\r\n",
         true,
         {{"Bench", false}, {"Second", true}, {"Third", false}}},
        {"nothing", s.a, false, {{"Bench", false}}},
        {"blank lines", s.a + "\r\n  \r\n\r\n", false, {{"Bench", false}}},
        {"a note", s.a + "* later\r\n", false, {{"Bench", false}}},
        {"a whole Command section", s.a + "Start Command\r\n# Set Mode=A\r\nEnd \r\n", false, {{"Bench", false}}},
        {"a save cut in its first line", s.a + "* set B\r\nStart Glo", false, {{"Bench", false}}},
        {"words after Command sections alone", "Start Command\r\nEnd \r\nStop\r\n", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host();
        const std::int16_t r = reader->ParseDataFile(File("after.dat", c.text));
        if (c.sets.empty()) {
            EXPECT_GT(r, 0);
            EXPECT_FALSE(reader->LastParseListable());
            continue;
        }
        EXPECT_EQ(r > 0, c.damaged) << r;
        EXPECT_GE(r, 0);
        ASSERT_TRUE(reader->LastParseListable());
        reader->CommitLastParse();
        EXPECT_EQ(reader->DamagedAfterLastSet(), c.damaged);
        EXPECT_EQ(SetsRead(*reader), c.sets);
        const float k = 10.0F / 2047;
        EXPECT_EQ(Read(0, 0, 3), (std::vector<float>{2047 * k, -5 * k, 0}));
        const int lastSet = static_cast<int>(c.sets.size()) - 1;
        if (lastSet > 0) {
            EXPECT_EQ(Read(lastSet, 1, 3), (std::vector<float>{23 * k, 24 * k, 25 * k}));
        }
    }
    EXPECT_TRUE(m_box->History().empty()) << ::testing::PrintToString(Prompts());
}

} // namespace
} // namespace importtest
