// The data file reader over small files: what the example header builds,
// variations of it as a table (result and what the tables then hold), the
// file object's lines and bytes, the binary skip, and the import command's
// dialog, messages and pointer.
#include <gtest/gtest.h>

#include <functional>

#include "import_fixture.h"

namespace importtest {
namespace {

using Lines = std::vector<std::string>;

// The example with one line replaced (index, new text) or removed (empty
// optional text "\x01").
Lines With(std::initializer_list<std::pair<int, std::string>> edits) {
    Lines lines = ExampleLines();
    // Edits are applied from the last one listed back to the first. When they are listed by rising
    // index, a removal then shifts only lines already handled, so every index still refers to the
    // original example.
    for (auto it = std::rbegin(edits); it != std::rend(edits); ++it) {
        // The marker "\x01" removes the line, and the lines after it move up by one.
        if (it->second == "\x01")
            lines.erase(lines.begin() + it->first);
        else
            lines[static_cast<std::size_t>(it->first)] = it->second;
    }
    return lines;
}

// An empty subclass, so these tests run under the name Reader with all of ImportFixture's setup.
class Reader : public ImportFixture {};

TEST_F(Reader, TheExampleBuildsOneSetWithTwoChannels) {
    // File writes the text and returns its path, and Parse returns 0 when the whole file was
    // accepted.
    ASSERT_EQ(Parse(File("a.dat", CrLf(ExampleLines()))), 0);
    const auto& t = reader->Tables();
    ASSERT_EQ(t.sets.size(), 1U);
    const zl::ImportDataSet& s = t.sets[0];
    EXPECT_EQ(s.FirstChannel, 1);
    EXPECT_EQ(s.SampleSetSize, 3);
    // Together with the exponent below, the interval is 1000 × 10^-8 = 1e-5 s per sample, checked
    // through DataSetSampleInterval further down.
    EXPECT_EQ(s.RateMantissa, 1000);
    EXPECT_EQ(s.RateExponent, -8);
    EXPECT_EQ(s.DataMode, 0);
    EXPECT_EQ(s.Channels, 2);
    EXPECT_EQ(s.RecordSize, 2);
    EXPECT_EQ(s.Instrument, "Bench");
    EXPECT_EQ(s.ProductType, "VRTN-SCOPE");
    EXPECT_EQ(s.Notes, " bench run");
    EXPECT_EQ(s.DateStamp, (zl::CalendarDate{2026, 12, 14}));
    EXPECT_EQ(s.TimeStamp, (zl::TimeOfDay{10, 11, 12}));
    // Index 0 of the channel table is a placeholder, so the set's two records are entries 1 and 2
    // and FirstChannel is 1.
    ASSERT_EQ(t.channels.size(), 3U) << "records 1 and 2 after the placeholder";
    for (int c = 0; c < 2; ++c) {
        const zl::ImportChannel* ch = t.Channel(0, c);
        ASSERT_NE(ch, nullptr);
        EXPECT_EQ(ch->Channel, c);
        EXPECT_EQ(ch->Polarity, 1);
        // Full scale is 1000 × 10^-2 for both channels, and 12-bit data spans analog bits 11 down
        // to 0.
        EXPECT_EQ(ch->FSMantissa, 1000);
        EXPECT_EQ(ch->FSExponent, -2);
        EXPECT_EQ(ch->DataSize, 12);
        EXPECT_EQ(ch->AnalogMSB, 11);
        EXPECT_EQ(ch->AnalogLSB, 0);
        EXPECT_EQ(ch->DigitalMSB, -1);
        EXPECT_EQ(ch->DigitalLSB, -1);
    }
    EXPECT_FLOAT_EQ(reader->DataSetSampleInterval(0), 1e-5F);
    EXPECT_EQ(reader->DataSetTitle(0), "Bench 12/14/26 10:11:12");
    EXPECT_EQ(reader->DataSetRow(0), "Bench 12/14/26 10:11:12 2 Chn 1.0 ms/div");
    EXPECT_EQ(reader->DataSetType(0), "VRTN-SCOPE");
    // A set with two channels has no record for channel 2, so its count is 0 and not an error.
    EXPECT_EQ(reader->ChannelSampleCount(0, 1), 3);
    EXPECT_EQ(reader->ChannelSampleCount(0, 2), 0);
    EXPECT_EQ(reader->ChannelDataBits(0, 0), 12);
    // ImportChannelNumber gives -1 for a channel or set index outside the tables.
    EXPECT_EQ(reader->ImportChannelNumber(0, 1), 1);
    EXPECT_EQ(reader->ImportChannelNumber(0, 2), -1);
    EXPECT_EQ(reader->ImportChannelNumber(1, 0), -1);
    // Set indices that are negative or too high give empty text rather than failing.
    EXPECT_EQ(reader->DataSetType(-1), "");
    EXPECT_EQ(reader->DataSetTitle(1), "");
    EXPECT_TRUE(reader->DataSetImportable(0));
    // A successful parse shows no message box.
    EXPECT_TRUE(m_box->History().empty());

    zf::ListBox list("ImportList");
    // One row per data set, with the same text DataSetRow gives, and the list is enabled once it
    // has rows.
    reader->FillDataSetList(list);
    ASSERT_EQ(list.ListCount(), 1);
    EXPECT_EQ(list.List(0), "Bench 12/14/26 10:11:12 2 Chn 1.0 ms/div");
    EXPECT_TRUE(list.Enabled());
}

struct Case {
    const char* name;
    std::string text;
    // Any value above 1 is compared exactly. In the cases below it equals the one-based column
    // where the rejected token starts, for example 5 for the "?" in "End ?".
    int result; // 0 success, 1 a positive result, or the exact position (> 1)
    // Runs only when the parse returned 0, and may be empty.
    std::function<void(const zl::DataFileReader&)> check;
};

// The first n lines of the example.
Lines Head(std::size_t n) {
    // Head(39) ends just before the example's "Start Data" line, so its joined size is that line's
    // byte offset.
    Lines lines = ExampleLines();
    lines.resize(n);
    return lines;
}

// Every line gets the ending, the last one too.
std::string Joined(const Lines& lines, const char* end = "\r\n") {
    std::string text;
    for (const auto& l : lines) text += l + end;
    return text;
}

TEST_F(Reader, HeaderVariations) {
    const Case cases[] = {
        {"lower-case keywords read the same", Joined(With({{1, "start global"}, {12, "end"}, {8, "datamode ascii"}})),
         0, [](const zl::DataFileReader& r) { EXPECT_EQ(r.Tables().sets.size(), 1U); }},
        {"LF line ends read the same", Joined(ExampleLines(), "\n"), 0,
         [](const zl::DataFileReader& r) {
             // LF-only line ends give the same row and notes as CR LF.
             EXPECT_EQ(r.DataSetRow(0), "Bench 12/14/26 10:11:12 2 Chn 1.0 ms/div");
             EXPECT_EQ(r.Tables().sets[0].Notes, " bench run");
         }},
        {"an instrument of several words keeps its case", Joined(With({{9, "Instrument   My Bench 2  "}})), 0,
         [](const zl::DataFileReader& r) { EXPECT_EQ(r.Tables().sets[0].Instrument, "My Bench 2"); }},
        {"an instrument that is a keyword", Joined(With({{9, "Instrument Data"}})), 1, nullptr},
        {"INSTRUMENT alone takes the whole next line", Joined(With({{9, "Instrument"}, {10, "Bench Two"}})), 0,
         [](const zl::DataFileReader& r) {
             // The next line's text is not taken as the instrument. Instead the line after
             // "Instrument" is used up and nothing is stored for either field.
             EXPECT_EQ(r.Tables().sets[0].Instrument, "");
             EXPECT_EQ(r.Tables().sets[0].ProductType, "") << "the Product line was that token";
         }},
        {"no DATE line gives 1 January 100", Joined(With({{2, "\x01"}})), 0,
         [](const zl::DataFileReader& r) {
             // No date line stores 1 January 100, which the title prints as the two-digit year 00.
             EXPECT_EQ(r.Tables().sets[0].DateStamp, (zl::CalendarDate{100, 1, 1}));
             EXPECT_EQ(r.DataSetTitle(0), "Bench 01/01/00 10:11:12");
         }},
        {"two-digit years 30 and 29", Joined(With({{2, "Date: 01/02/30"}})), 0,
         [](const zl::DataFileReader& r) {
             // Two-digit year 30 maps to 1930.
             EXPECT_EQ(r.Tables().sets[0].DateStamp, (zl::CalendarDate{1930, 1, 2}));
         }},
        {"months and days carry", Joined(With({{2, "Date: 13/32/29"}})), 0,
         [](const zl::DataFileReader& r) {
             // Year 29 becomes 2029, month 13 carries into January 2030, and day 32 of January
             // carries into 1 February.
             EXPECT_EQ(r.Tables().sets[0].DateStamp, (zl::CalendarDate{2030, 2, 1}));
         }},
        {"times carry", Joined(With({{3, "Time: 23:59:61"}})), 0,
         [](const zl::DataFileReader& r) {
             // 61 seconds carries a minute, the 60 minutes carry an hour, and 24 hours wrap to 0,
             // giving 0:00:01.
             EXPECT_EQ(r.Tables().sets[0].TimeStamp, (zl::TimeOfDay{0, 0, 1}));
         }},
        {"a year past 9999 is refused", Joined(With({{2, "Date: 12/14/10000"}})), 1, nullptr},
        {"a year before 100 after carrying is refused", Joined(With({{2, "Date: 0/1/100"}})), 1, nullptr},
        {"a rate exponent written -6", Joined(With({{6, "RateExponent -6"}})), 0,
         [](const zl::DataFileReader& r) { EXPECT_EQ(r.Tables().sets[0].RateExponent, -6); }},
        {"12-3 where a number stands fails at it", Joined(With({{6, "RateExponent 12-3"}})), 14, nullptr},
        {"a question mark for a keyword fails at it", Joined(With({{12, "End ?"}})), 5, nullptr},
        {"a header number beyond 16 bits", Joined(With({{4, "SampleSetSize 40000"}})), 1, nullptr},
        {"a header number below -32768", Joined(With({{28, "FSExponent -32769"}})), 1, nullptr},
        {"numbers at the 16-bit limits", Joined(With({{5, "RateMantissa 32767"}, {6, "RateExponent -32768"}})), 0,
         [](const zl::DataFileReader& r) {
             EXPECT_EQ(r.Tables().sets[0].RateMantissa, 32767);
             EXPECT_EQ(r.Tables().sets[0].RateExponent, -32768);
             // 32767 × 10^-32768 underflows to an interval of 0, and the set stays importable.
             EXPECT_TRUE(r.DataSetImportable(0)) << "an interval of 0 is imported as 0";
         }},
        {"an empty file", "", 1, nullptr},
        {"only Command sections", CrLf({"Start Command", "# Set Mode=A", "", "End ", "Start Command", "End "}), 0,
         [](const zl::DataFileReader& r) { EXPECT_TRUE(r.Tables().sets.empty()); }},
        {"a Command section without END", CrLf({"Start Command", "# Set Mode=A"}), 1, nullptr},
        {"a Channel section before any Global", CrLf({"Start Channel", "Channel 0", "End "}), 1, nullptr},
        {"a Data section before any Global", CrLf({"Start Data", "1", "End "}), 1, nullptr},
        {"notes after the last Data section are appended", Joined([] {
             // Notes lines after the final Data section are kept. The leading "*" is dropped and a
             // space after it is kept.
             Lines l = ExampleLines();
             l.push_back("* after one");
             l.push_back("*after two");
             return l;
         }()),
         0,
         [](const zl::DataFileReader& r) {
             // Appended notes are joined to the set's notes with CR LF.
             EXPECT_EQ(r.Tables().sets[0].Notes, " bench run\r\n after one\r\nafter two");
         }},
        {"a second Data section keeps the first position and replaces the notes", Joined([] {
             Lines l = ExampleLines();
             // A second Data section for the same set, preceded by its own note.
             for (const char* s : {"* second", "Start Data", "7", "End "}) l.push_back(s);
             return l;
         }()),
         0,
         [](const zl::DataFileReader& r) {
             const auto& s = r.Tables().sets[0];
             // The later section's note replaces the earlier notes, while DataPosition stays at
             // the first "Start Data" line.
             EXPECT_EQ(s.Notes, " second");
             EXPECT_EQ(s.DataPosition, static_cast<std::int64_t>(Joined(Head(39)).size()));
         }},
        {"two sets keep their channels apart", Joined([] {
             Lines l = ExampleLines();
             // The second set is a copy of the example. Removing the note line first moves the
             // Instrument line to index 8 and Channels to index 10.
             Lines two = ExampleLines();
             two.erase(two.begin()); // no note
             two[8] = "Instrument Second";
             two[10] = "Channels 1";
             // Removing 11 lines drops one Channel section, matching "Channels 1".
             two.erase(two.begin() + 23, two.begin() + 34); // one Channel section
             l.insert(l.end(), two.begin(), two.end());
             return l;
         }()),
         0,
         [](const zl::DataFileReader& r) {
             const auto& t = r.Tables();
             ASSERT_EQ(t.sets.size(), 2U);
             EXPECT_EQ(t.sets[0].FirstChannel, 1);
             // Set 1's channels follow set 0's records 1 and 2 in the shared table, so they start
             // at 3.
             EXPECT_EQ(t.sets[1].FirstChannel, 3);
             EXPECT_EQ(t.RecordCount(0), 2);
             EXPECT_EQ(t.RecordCount(1), 1);
             EXPECT_EQ(r.DataSetTitle(1), "Second 12/14/26 10:11:12");
             EXPECT_EQ(r.DataSetRow(1), "Second 12/14/26 10:11:12 1 Chn 1.0 ms/div");
         }},
        {"a set without a Product line", Joined(With({{10, "\x01"}})), 0,
         [](const zl::DataFileReader& r) {
             // Without a Product line the type is empty and the set cannot be imported.
             EXPECT_EQ(r.DataSetType(0), "");
             EXPECT_FALSE(r.DataSetImportable(0));
         }},
        {"a set without a RateMantissa line", Joined(With({{5, "\x01"}})), 0,
         [](const zl::DataFileReader& r) {
             EXPECT_TRUE(r.DataSetImportable(0));
             // A missing mantissa gives an interval of 0, shown as "0 s/div", and the set is still
             // importable.
             EXPECT_EQ(r.DataSetRow(0), "Bench 12/14/26 10:11:12 2 Chn 0 s/div");
         }},
        {"an interval too large for single precision", Joined(With({{6, "RateExponent 99"}})), 0,
         [](const zl::DataFileReader& r) {
             EXPECT_TRUE(r.DataSetImportable(0));
             // 1000 × 10^99 does not fit a float, so the row shows "--" for the rate.
             EXPECT_EQ(r.DataSetRow(0), "Bench 12/14/26 10:11:12 2 Chn -- s/div");
         }},
        // A known product is enough to select the set; the import reads
        // what it can.
        {"a data size of 32 bits", Joined(With({{19, "DataSize 32"}})), 0,
         [](const zl::DataFileReader& r) { EXPECT_TRUE(r.DataSetImportable(0)); }},
        {"a bipolar data size of 1 bit (divisor 0)", Joined(With({{19, "DataSize 1"}})), 0,
         [](const zl::DataFileReader& r) { EXPECT_TRUE(r.DataSetImportable(0)); }},
        {"a full scale beyond single precision", Joined(With({{28, "FSExponent 300"}})), 0,
         [](const zl::DataFileReader& r) { EXPECT_TRUE(r.DataSetImportable(0)); }},
        {"a set without a Data section", Joined(Head(39)), 0,
         [](const zl::DataFileReader& r) {
             // A set whose header has no Data section records -1 as its data position.
             EXPECT_EQ(r.Tables().sets[0].DataPosition, -1);
             EXPECT_TRUE(r.DataSetImportable(0));
         }},
        {"a line over 64 KiB",
         Joined(With({{36, "# " + std::string(70000, 'x')}, {4, std::string(70000, ' ') + "SampleSetSize 3"}})), 1,
         nullptr},
    };
    // Each case reuses the fixture's reader, so a failed case must not leave anything that changes
    // the next one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int16_t r = Parse(File("case.dat", c.text));
        if (c.result == 0) {
            ASSERT_EQ(r, 0);
        } else if (c.result == 1) {
            EXPECT_GT(r, 0);
        } else {
            EXPECT_EQ(r, c.result);
        }
        // The check runs only on success. A case that was expected to pass but failed reports
        // through the assertion above, not by reading tables that were never built.
        if (c.check && r == 0) c.check(*reader);
        // No header variation, even a rejected one, opens a message box.
        EXPECT_TRUE(m_box->History().empty());
    }
}

TEST_F(Reader, AFailedParseLeavesTheCommittedTablesAlone) {
    ASSERT_EQ(Parse(File("good.dat", CrLf(ExampleLines()))), 0);
    const std::string good = reader->ImportPath();
    // The failed parse must not replace what the good parse committed.
    EXPECT_GT(Parse(File("bad.dat", CrLf({"Start Global", "SampleSetSize ?", "End "}))), 0);
    EXPECT_EQ(reader->ImportPath(), good);
    EXPECT_EQ(reader->Tables().sets.size(), 1U);
    // The notes still come from good.dat.
    EXPECT_EQ(reader->DataSetNotes(0), " bench run");
}

TEST_F(Reader, AMissingFileShowsTheErrorBoxRetryThenAbort) {
    // The host is loaded before the parse, because the error box comes through it.
    Host();
    const std::string path = (m_home.root() / "missing.dat").string();
    // The queued answers are used in order: Retry reopens the missing file, and Abort then ends
    // the parse with -1. That makes two boxes.
    m_box->Answer(zf::mb::kRetry);
    m_box->Answer(zf::mb::kAbort);
    EXPECT_EQ(reader->ParseDataFile(path), -1);
    ASSERT_EQ(m_box->History().size(), 2U);
    EXPECT_EQ(m_box->History()[0].prompt, "No such file or directory");
    EXPECT_EQ(m_box->History()[0].style, zf::mb::kAbortRetryIgnore | zf::mb::kCritical);
    EXPECT_EQ(m_box->History()[0].title, "Zembra");
    // Ignore goes on without a file: the header is then empty.
    m_box->Answer(zf::mb::kIgnore);
    // Ignore goes on with nothing to read, and an empty header is refused with a positive result.
    EXPECT_GT(reader->ParseDataFile(path), 0);
}

TEST(FileObject, LinesBytesAndPositions) {
    ts::TempHome home;
    const auto path = (home.root() / "f.dat").string();
    // The bytes are 3+2 ("one\r\n"), 3+1 ("two\n"), 2+2 ("AB\r\n") and 5 ("three"), 18 in all.
    ts::WriteFile(path, std::string("one\r\ntwo\nAB\r\nthree"));
    zl::DataFileStream f;
    int e = 0;
    ASSERT_TRUE(f.Open(path, &e));
    EXPECT_EQ(f.Size(), 18);
    std::string line;
    ASSERT_EQ(f.ReadLine(line, &e), zl::DataFileStream::Line::Ok);
    EXPECT_EQ(line, "one");
    // Tell is just past the CR LF, at 5.
    EXPECT_EQ(f.Tell(), 5);
    ASSERT_EQ(f.ReadLine(line, &e), zl::DataFileStream::Line::Ok);
    EXPECT_EQ(line, "two");
    std::string bytes;
    // ReadBytes starts at 9, after "two\n", and leaves the position at 11.
    EXPECT_TRUE(f.ReadBytes(2, &bytes, &e));
    EXPECT_EQ(bytes, "AB");
    f.SkipLineEnd();
    // SkipLineEnd steps over the CR LF at 11 to reach 13.
    EXPECT_EQ(f.Tell(), 13);
    f.SkipLineEnd(); // no CR LF here: stays
    EXPECT_EQ(f.Tell(), 13);
    // Only 5 bytes remain from 13, so asking for 6 fails without moving, and with no error code
    // set, because reaching the end is not a file error.
    EXPECT_FALSE(f.ReadBytes(6, &bytes, &e)) << "never past the end";
    EXPECT_EQ(e, 0);
    EXPECT_EQ(f.Tell(), 13);
    ASSERT_EQ(f.ReadLine(line, &e), zl::DataFileStream::Line::Ok);
    EXPECT_EQ(line, "three");
    EXPECT_EQ(f.ReadLine(line, &e), zl::DataFileStream::Line::End);
    EXPECT_TRUE(f.Seek(5, &e));
    ASSERT_EQ(f.ReadLine(line, &e), zl::DataFileStream::Line::Ok);
    EXPECT_EQ(line, "two");
    // Positions past the 18-byte size, or below 0, are refused.
    EXPECT_FALSE(f.Seek(20, &e));
    EXPECT_FALSE(f.Seek(-1, &e));

    ts::WriteFile(path, std::string(70000, 'x') + "\nok\n");
    ASSERT_TRUE(f.Open(path, &e));
    // 70000 bytes is over the 65536-byte limit. The long line is reported and skipped, so the next
    // ReadLine returns "ok".
    EXPECT_EQ(f.ReadLine(line, &e), zl::DataFileStream::Line::TooLong);
    ASSERT_EQ(f.ReadLine(line, &e), zl::DataFileStream::Line::Ok);
    EXPECT_EQ(line, "ok");
    // The same object can be reopened on new content, but a folder is refused.
    EXPECT_FALSE(f.Open(home.root().string(), &e)) << "a folder is not a data file";
}

// A binary data set: the header of the example in binary mode, then raw
// blocks (each followed by CR LF when `crlf`), then End.
std::string BinarySet(int records, int samples, const std::string& block, bool crlf, int dataSize = 12) {
    // The indices are those of the example: 4 SampleSetSize, 7 RecordSize, 8 DataMode, and 19 and
    // 30 the DataSize lines of the two Channel sections.
    Lines header = ExampleLines();
    header.resize(39); // through the Command section
    header[4] = "SampleSetSize " + std::to_string(samples);
    header[8] = "DataMode BINARY";
    header[7] = "RecordSize " + std::to_string(records);
    header[19] = "DataSize " + std::to_string(dataSize);
    header[30] = "DataSize " + std::to_string(dataSize);
    if (records == 1) header.erase(header.begin() + 24, header.begin() + 35);
    std::string text = CrLf(header) + "Start Data\r\n";
    // There is one block per channel record, and each block is the caller's raw bytes.
    for (int r = 0; r < records; ++r) text += block + (crlf ? "\r\n" : "");
    return text + "End \r\n";
}

TEST_F(Reader, BinaryBlocksAreSkippedOnePerChannelRecord) {
    // The bytes 0D 0A inside the block would end a line if it were read by lines, so the skip must
    // count bytes.
    const std::string block("\x00\x01\x0D\x0A\xFF\xFF", 6); // 3 samples of 2 bytes, one of them a line end
    ASSERT_EQ(Parse(File("b.dat", BinarySet(2, 3, block, true))), 0);
    EXPECT_EQ(reader->Tables().sets[0].DataMode, 1);
    // Without the CR LF after each block the file reads too.
    EXPECT_EQ(Parse(File("b2.dat", BinarySet(2, 3, block, false))), 0);
    // A block that runs past the end of the file refuses it.
    std::string cut = BinarySet(2, 3, block, true);
    // 12 bytes are "End \r\n" (6), the last block's CR LF (2) and 4 bytes of that block, so the
    // second block is 2 bytes short.
    cut.resize(cut.size() - 12);
    EXPECT_GT(Parse(File("b3.dat", cut)), 0);
    // A count beyond 16 bits of bytes (20000 samples x 2 bytes x 2) is counted in 64 bits.
    std::string big(40000, '\x01');
    // Each 40000-byte block is 20000 samples × 2 bytes, and two records make 80000 bytes.
    // SampleSetSize 20000 itself still fits 16 bits.
    ASSERT_EQ(Parse(File("b4.dat", BinarySet(2, 20000, big, true))), 0);
    EXPECT_EQ(reader->Tables().sets[0].SampleSetSize, 20000);
}

TEST_F(Reader, TheImportCommandAsksParsesAndShowsTheDialog) {
    const std::string good = File("good.dat", CrLf(ExampleLines()));
    const std::string bad = File("bad.dat", "Start Nothing\r\n");
    // Cancelled: no box, no dialog.
    zl::RunImportCommand(*command);
    ASSERT_EQ(m_files->History().size(), 1U);
    const zf::FileRequest& asked = m_files->History()[0];
    EXPECT_EQ(asked.title, "Import Zembra Data File");
    EXPECT_EQ(asked.filter, "Zembra files|*.dat|All files (*.*)|*.*");
    EXPECT_EQ(asked.filterIndex, 1);
    EXPECT_TRUE(asked.fileMustExist);
    EXPECT_FALSE(asked.save);
    EXPECT_EQ(asked.helpContext, 53);
    EXPECT_TRUE(m_box->History().empty());
    EXPECT_EQ(dialogsShown, 0);

    // Not a data file: a warning titled with the path.
    m_files->Answer(zf::FileChoice{bad, 1});
    // "Start Nothing" is not a section the reader knows, so the command warns and does not record
    // the path.
    zl::RunImportCommand(*command);
    ASSERT_EQ(m_box->History().size(), 1U);
    EXPECT_EQ(m_box->History()[0].prompt, "This is not a Zembra data file.");
    EXPECT_EQ(m_box->History()[0].title, bad);
    EXPECT_EQ(m_box->History()[0].style, zf::mb::kExclamation);
    EXPECT_EQ(dialogsShown, 0);
    EXPECT_EQ(reader->ImportPath(), "");

    // A data file: the wait pointer while it parses, the dialog with its rows.
    std::vector<zf::MousePointer> pointers;
    // Called while the dialog is open. It records the mouse pointer and checks that the host is
    // present.
    onDialog = [&](zl::ImportDialogPresenter& p) {
        pointers.push_back(zf::Application::Instance().Pointer());
        EXPECT_EQ(p.Rows().size(), 1U);
        EXPECT_NE(reader->Host(), nullptr) << "the host stays loaded while the dialog is open";
    };
    m_files->Answer(zf::FileChoice{good, 1});
    zl::RunImportCommand(*command);
    EXPECT_EQ(dialogsShown, 1);
    // By the time the dialog shows, the pointer is back to Default.
    EXPECT_EQ(pointers, std::vector<zf::MousePointer>{zf::MousePointer::Default});
    EXPECT_EQ(reader->ImportPath(), good);
    EXPECT_EQ(reader->Host(), nullptr) << "the host is unloaded afterwards";
}

// The controls are made once and lent to each host; a parse that a scanning
// failure left waiting in them does not reach into the next import's.
TEST_F(Reader, EachImportsHostBorrowsTheSameControls) {
    const std::string good = File("good.dat", CrLf(ExampleLines()));
    const std::string bad = File("bad.dat", Joined(With({{6, "RateExponent 12-3"}})));
    // A weak reference, so only the hosts keep the controls alive. A later lock that compares
    // equal proves they outlived the first host and were handed out again.
    std::weak_ptr<zp::Control> first;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const std::unique_ptr<zl::ImportFileParser> h = command->MakeHost();
        ASSERT_TRUE(h->Loaded()) << h->Failure();
        if (round == 0) first = h->FileGrammar();
        EXPECT_EQ(h->FileGrammar(), first.lock()) << "the first host's controls";
        // The bad file fails at column 14, where "12-3" begins, which leaves a scanning failure in
        // the controls before the host is unloaded.
        EXPECT_EQ(reader->ParseDataFile(bad), 14);
        h->Unload();
        const std::unique_ptr<zl::ImportFileParser> next = command->MakeHost();
        ASSERT_TRUE(next->Loaded());
        // The next host's parse of the good file must not be affected by the failure left behind.
        ASSERT_EQ(reader->ParseDataFile(good), 0);
        reader->CommitLastParse();
        ASSERT_EQ(reader->Tables().sets.size(), 1U);
        EXPECT_EQ(reader->Tables().sets[0].RateExponent, -8);
        EXPECT_EQ(reader->ChannelSampleCount(0, 1), 3);
        // The same exact position after reuse shows the number check is unchanged.
        EXPECT_EQ(reader->ParseDataFile(bad), 14) << "the number check is the same after reuse";
    }
    EXPECT_TRUE(m_box->History().empty());
}

TEST_F(Reader, TheHostsHiddenFileMenuImportsAndExits) {
    // Host loads the parser and returns it. Its window exists but stays hidden.
    zl::ImportFileParser& h = Host();
    EXPECT_EQ(h.Window().Caption(), "Import File Parser");
    EXPECT_FALSE(h.Window().IsShown());
    // Menu items are looked up by name, and a missing one is null.
    zf::MenuItem* import = h.Window().Menu().Find("mnuImport");
    zf::MenuItem* exitItem = h.Window().Menu().Find("mnuExit");
    ASSERT_NE(import, nullptr);
    ASSERT_NE(exitItem, nullptr);
    EXPECT_EQ(import->Caption(), "&Import...");
    EXPECT_EQ(exitItem->Caption(), "E&xit");
    m_files->Answer(zf::FileChoice{File("m.dat", CrLf(ExampleLines())), 1});
    // Choosing Import runs the full command with the queued file, so the dialog opens once.
    EXPECT_TRUE(import->Choose());
    EXPECT_EQ(dialogsShown, 1);
    // Exit unloads the host, and the reader no longer has one.
    EXPECT_TRUE(exitItem->Choose());
    EXPECT_FALSE(h.Loaded());
    EXPECT_EQ(reader->Host(), nullptr);
}

} // namespace
} // namespace importtest
