// The data file reader: parses the text header of a data file written by the
// scope-hardware control (Save) into a table of data sets and their channels,
// through the parser control `grmFile` (DataFileGrammar) fed by the reader's
// own scanner, whose numbers `grmNumber2` (NumberGrammar) measures. The
// hidden host window ImportFileParser carries both controls. The reader knows
// nothing of the import dialog: the File/Import command (import_command.h)
// joins the two.
//
// Thread: the window thread only. The parser controls fire their events on
// that thread while Action = 0 runs; nothing here locks. File errors are shown
// in the reader's error box (Abort, Retry, Ignore) through
// forms::Services::Messages().
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zembra/forms/form.h"

struct stat;

namespace zembra::platform {
class Control;
class BasicSite;
} // namespace zembra::platform

namespace zembra::forms {
class ListControl;
}

namespace zembra::core {
class WaveformStore;
}

namespace zembra::lang {

// The title of the reader's error box and of the program's messages.
inline constexpr const char* kProgramTitle = "Zembra";
// Longest header line the reader takes (bytes, without its line end).
inline constexpr std::size_t kMaxLineBytes = 64 * 1024;
// What the list row of a data set cut short ends in, and of a damaged one.
inline constexpr const char* kIncompleteMark = " (incomplete)";
inline constexpr const char* kDamagedMark = " (damaged)";
// The help topic of the import dialogs.
inline constexpr int kImportHelpContext = 53;

// A calendar date (year 100..9999 once set) and a time of day.
struct CalendarDate {
    int year = 100;
    int month = 1;
    int day = 1;
    bool operator==(const CalendarDate&) const = default;
};
struct TimeOfDay {
    int hour = 0;
    int minute = 0;
    int second = 0;
    bool operator==(const TimeOfDay&) const = default;
};

// One data set: a Global section and the sections after it up to the next.
struct ImportDataSet {
    CalendarDate DateStamp;
    TimeOfDay TimeStamp;
    std::int16_t SampleSetSize = 0;
    std::int16_t RateMantissa = 0;
    std::int16_t RateExponent = 0;
    std::int16_t DataMode = 0; // 0 text samples, 1 binary
    std::string Instrument;
    std::string ProductType;
    std::int16_t Channels = 0;
    std::int16_t RecordSize = 0;
    std::string Notes; // lines joined by CR LF
    std::int16_t FirstChannel = -1;
    std::int64_t DataPosition = -1; // file offset of the line holding DATA
    // The set could not be read to its end: the file ends, or the next data
    // set begins, inside it (a save cut short), or the rest of it cannot be
    // read, or it is damaged (below). Listed, never imported.
    bool Incomplete = false;
    // With Incomplete: the parse failed on the set's own text (a header line
    // that is not one, a number out of range) and not where the file ends or
    // the next set begins.
    bool Damaged = false;
};

// One Channel section.
struct ImportChannel {
    std::int16_t Channel = -1;
    std::int16_t Polarity = -1; // 0 unipolar, 1 bipolar
    std::int16_t FSMantissa = 0;
    std::int16_t FSExponent = 0;
    std::int16_t DataSize = -1; // bits per sample
    std::int16_t AnalogMSB = -1;
    std::int16_t AnalogLSB = -1;
    std::int16_t DigitalMSB = -1;
    std::int16_t DigitalLSB = -1;
};

class DataFileStream;

// What a line means to a skip over the lines of a section: END alone
// (blanks trimmed, any letter case) closes the section; a line where a data
// set begins (SetStartIn) opens the next set, so the one skipped through was
// cut short.
enum class LineMark { None, End, SetStart };
LineMark MarkOfLine(std::string_view line);
// Where a data set begins in a line: the index of START when the line,
// blanks trimmed at its end, ends in the words START GLOBAL (any letter
// case, blanks between) and START stands first on the line or right after a
// character that is not a blank, as where a save that was cut short runs on
// into the next one ("1234Start Global"); npos otherwise (so also for a note
// "* Start Global" or an "Instrument My Start Global", where START follows
// another word).
std::size_t SetStartIn(std::string_view line);

// The tables one parse builds. Channel records are numbered from 1:
// channels[0] is an unused placeholder, so channel c of set d is
// channels[sets[d].FirstChannel + c].
struct DataFileTables {
    std::vector<ImportDataSet> sets;
    std::vector<ImportChannel> channels = std::vector<ImportChannel>(1);
    // The file a successful parse read to its end, left open for the sample
    // reads of the same import (ReadSamples reopens it with
    // DataFileStream::Reopen, which keeps the descriptor only while the path
    // still names that file, and always reads its bytes afresh). Shared by
    // the copies of the tables; closed when the last copy goes or when the
    // reader's host unloads. Null when the parse did not end at the file's
    // end. Window thread only, like the reads through it.
    std::shared_ptr<DataFileStream> file;
    // The parse failed after the Data section of the last set, and no set
    // begins after the failure: words or damage follow the file's last set.
    bool damagedAfterLastSet = false;

    bool HasSet(int d) const { return d >= 0 && static_cast<std::size_t>(d) < sets.size(); }
    // The record of channel c of set d, or null when c is not below the
    // set's Channels or the record does not exist.
    const ImportChannel* Channel(int d, int c) const;
    // The channel records that belong to set d (those from its first one to
    // the next set's first one, or to the end).
    int RecordCount(int d) const;
};

// Volts per count of a channel: F / (2^B - 1) in single precision, B the
// data size less one for bipolar data. NaN when it is not defined (data
// size outside 1..16, a zero divisor, a full scale that is not finite).
float VoltsPerCount(const ImportChannel& channel);
// The sample interval RateMantissa x 10^RateExponent seconds, in single
// precision (may be 0 or infinite).
float SampleInterval(const ImportDataSet& set);

// One open data file with 64-bit positions, read as lines (ending CR LF or
// LF; longer than kMaxLineBytes is an error of its own) and as bytes, and
// repositioned in place. Failures return false with errno's value in *error.
class DataFileStream {
public:
    enum class Line { Ok, End, TooLong, Error };

    DataFileStream() = default;
    ~DataFileStream();
    DataFileStream(const DataFileStream&) = delete;
    DataFileStream& operator=(const DataFileStream&) = delete;
    // Takes over the other's open file, position and buffer; the other is
    // left closed.
    DataFileStream(DataFileStream&& other) noexcept;

    bool Open(const std::string& path, int* error);
    // Open, without a new descriptor when this stream already holds open the
    // very file that path names now: the same device and inode, with the
    // mode, owner, group and change time it had when it was opened (so an
    // open would find it as readable, and nothing shows that it was written
    // or replaced since). Even then nothing buffered is kept and the size is
    // taken afresh: what the stream reads next is what the file holds now,
    // as after Open. Any other case (another file, a changed one, none, a
    // closed stream) is Open's, with its errors.
    bool Reopen(const std::string& path, int* error);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    std::int64_t Size() const { return m_size; }
    std::int64_t Tell() const { return m_pos; }
    // Moves to an offset within 0..Size().
    bool Seek(std::int64_t position, int* error);
    // The next line without its line end.
    Line ReadLine(std::string& line, int* error);
    // The same line as ReadLine gives, without a copy where it can: a view
    // into the stream's own memory, valid until the next read, Seek, Open or
    // Close. At the end of the file the view of the last line stays valid.
    Line NextLine(std::string_view& line, int* error);
    // Steps over the lines that follow the position and that the buffer
    // holds whole, as NextLine would read them, up to the first one whose
    // MarkOfLine is not None: that line is left unread and its mark given.
    // Stops with None before a line that runs past the buffer. *last: the
    // start of the last line stepped over (unchanged when none). Looks only
    // at the lines that hold a byte of 0x40 or above (every letter is one),
    // so a block of numbers is passed at memory speed.
    LineMark SkipToMarkedLine(std::int64_t* last);
    // Steps over up to n lines the buffer holds whole (each one NextLine
    // would read); gives how many.
    std::int64_t SkipLines(std::int64_t n);
    // The bytes the buffer holds from the position on, for a reader that
    // takes many short lines at once (empty when the position lies outside
    // the buffer); valid until the next read, Seek, Open or Close. StepOver
    // moves the position over n of them (n at most Held().size()).
    std::string_view Held() const;
    void StepOver(std::size_t n);
    // Exactly n bytes into out (null: skipped); false when fewer are left
    // (error 0) or reading fails. Nothing is read beyond the file.
    bool ReadBytes(std::int64_t n, std::string* out, int* error);
    // Steps over a CR LF when the next two bytes are one.
    void SkipLineEnd();

private:
    // What Reopen compares: the file's identity and the state an open checks.
    struct Identity {
        std::uint64_t device = 0, inode = 0;
        std::uint32_t mode = 0, owner = 0, group = 0;
        std::int64_t changeSeconds = 0, changeNanoseconds = 0;
        bool operator==(const Identity&) const = default;
    };
    static Identity IdentityOf(const struct ::stat& st);
    // Starts reading an open descriptor of a file of `size` bytes from its
    // start (the buffer's room fitted to the size).
    void Start(int fd, std::int64_t size);
    bool Fill(int* error);
    int m_fd = -1;
    Identity m_identity; // of the open file
    std::int64_t m_size = 0;
    std::int64_t m_pos = 0;      // logical position
    std::int64_t m_bufStart = 0; // file offset of m_buf[0]
    // Bytes of the file from m_bufStart: m_bufLen of them read, room for
    // m_bufCap (kept from one Open to the next; never read beyond m_bufLen,
    // so never cleared).
    std::unique_ptr<char[]> m_buf;
    std::size_t m_bufCap = 0;
    std::size_t m_bufLen = 0;
    std::string m_spill; // a line that NextLine could not show in m_buf
};

// The reader's error box: the system's text of the error, Abort, Retry and
// Ignore, critical; returns forms::mb::kAbort, kRetry or kIgnore.
int FileErrorBox(int error);

// Sets a memory's label: the signal calculator's SetMemoryText (memory
// 0..10, text; other numbers are ignored).
using MemoryTextPort = std::function<void(std::int16_t memory, const std::string& text)>;

class DataFileReader;

// The hidden host window: "Import File Parser" with its File menu
// (&Import... runs OnImport with this host, E&xit unloads it) and the two
// parser controls with their grammar images. Constructing it loads it and
// runs InitFileParser; it never shows.
class ImportFileParser {
public:
    explicit ImportFileParser(DataFileReader& reader);
    ~ImportFileParser();
    ImportFileParser(const ImportFileParser&) = delete;
    ImportFileParser& operator=(const ImportFileParser&) = delete;

    forms::Form& Window() { return m_form; }
    bool Loaded() const { return m_form.Loaded() && m_grmFile != nullptr; }
    // Ends the host: the controls go, the window unloads.
    void Unload();
    const std::shared_ptr<platform::Control>& FileGrammar() const { return m_grmFile; }
    const std::shared_ptr<platform::Control>& NumberGrammar() const { return m_grmNumber2; }
    // Why the controls could not be made (empty when they were).
    const std::string& Failure() const { return m_failure; }

    // What File/Import runs (the import command sets it; empty: nothing).
    std::function<void(ImportFileParser& host)> OnImport;

private:
    DataFileReader& m_reader;
    forms::Form m_form{"ImportFileParser"};
    std::shared_ptr<platform::Control> m_grmFile;
    std::shared_ptr<platform::Control> m_grmNumber2;
    std::string m_failure;
};

// The reader's module state: the tables, the import path and the state of a
// parse. One per program, beside the Instrument; it stores the sets it
// imports in the waveform store it is given.
class DataFileReader {
public:
    DataFileReader(core::WaveformStore& store, MemoryTextPort setMemoryText);
    ~DataFileReader();
    DataFileReader(const DataFileReader&) = delete;
    DataFileReader& operator=(const DataFileReader&) = delete;

    // Binds the host's controls and looks up the token codes; empties the
    // data-set table.
    void InitFileParser(ImportFileParser& host);
    // The host's Open dialog; the chosen path, or "" when cancelled.
    std::string SelectImportFile(ImportFileParser& host);
    // The reader's part of an import: the host's Open dialog, the parse under
    // the wait pointer, a warning for a file that is not a data file. True
    // when the parse became the committed tables; false when cancelled,
    // aborted or refused.
    bool ChooseAndParse(ImportFileParser& host);
    // Parses the header into fresh tables: 0 success, a positive scan
    // position on failure, -1 when the user aborted opening the file. A set
    // in which the parse fails (the file ends inside it, a data set begins
    // inside it, it cannot be read on, or its own text is damaged) is kept as
    // an incomplete one, and the parse goes on where the next set begins
    // (SetStartIn) after the failure, with any note lines right before it.
    // A file with at least one whole set counts as read (0), unless the
    // parse failed after its last set with no set after it: the result is
    // then that failure's position, and the tables, marked
    // damagedAfterLastSet, can still be listed (LastParseListable). A file
    // with no whole set gives the first failure's position. The tables of
    // the last parse are kept in LastParse(); the committed tables
    // (Tables(), ImportPath()) change only through Commit.
    std::int16_t ParseDataFile(const std::string& path);
    // The last parse built tables the import lists: it succeeded, or it
    // failed only after the last of its sets, one of them whole.
    bool LastParseListable() const { return m_parseGood; }
    // Makes the last listable parse the tables the accessors read and its
    // path the import path.
    void CommitLastParse();

    const DataFileTables& Tables() const { return m_tables; }
    const DataFileTables& LastParse() const { return m_parse; }
    const std::string& ImportPath() const { return m_importPath; }

    // Accessors of the committed tables (empty values past the last set).
    std::string DataSetTitle(int d) const;
    std::string DataSetType(int d) const;
    std::string DataSetNotes(int d) const;
    std::int16_t DataSetChannelCount(int d) const;
    float DataSetSampleInterval(int d) const;
    std::int16_t ChannelSampleCount(int d, int c) const;
    std::int16_t ChannelDataBits(int d, int c) const;
    std::int16_t ImportChannelNumber(int d, int c) const;
    // A set the import dialog lets the user select: one of the two known
    // products, read to its end. Gaps in it (no rate, no Data section, a
    // channel without a defined volts per count) are dealt with by the import
    // itself.
    bool DataSetImportable(int d) const;
    // The set could not be read to its end (ImportDataSet::Incomplete), and
    // whether its own text is damaged (ImportDataSet::Damaged).
    bool DataSetIncomplete(int d) const;
    bool DataSetDamaged(int d) const;
    // Words or damage follow the last set of the file.
    bool DamagedAfterLastSet() const { return m_tables.damagedAfterLastSet; }
    // The list row of set d: title, channels, " Chn ", time per division,
    // and after an incomplete set's kDamagedMark when it is damaged, else
    // kIncompleteMark.
    std::string DataSetRow(int d) const;
    void FillDataSetList(forms::ListControl& list) const;

    core::WaveformStore& Store() { return m_store; }
    const MemoryTextPort& SetMemoryText() const { return m_setMemoryText; }

    // The host bound by InitFileParser (null outside an import).
    ImportFileParser* Host() const { return m_host; }
    void HostGone(ImportFileParser& host);
    // The two parser controls a host carries, grmFile and grmNumber2 with
    // their grammar images: made at the first load of a host and kept while
    // the reader lives, so a later load neither makes controls nor loads the
    // grammars again. False, with "<name>: why" in failure, when they cannot
    // be made (the next load tries again).
    bool ParserControls(std::shared_ptr<platform::Control>& file, std::shared_ptr<platform::Control>& number,
                        std::string& failure);

private:
    class Parse;
    core::WaveformStore& m_store;
    MemoryTextPort m_setMemoryText;
    ImportFileParser* m_host = nullptr;
    // The controls' site, then the controls (which go first).
    std::unique_ptr<platform::BasicSite> m_site;
    std::shared_ptr<platform::Control> m_grmFile, m_grmNumber2;
    // Token codes looked up when the host loads.
    std::int16_t m_digit = 0, m_integer = 0, m_long = 0, m_real = 0, m_ident = 0;
    DataFileTables m_tables;  // what the dialog reads
    DataFileTables m_parse;   // what the last parse built
    std::string m_parsePath;  // the file of m_parse
    bool m_parseGood = false; // the last parse can be listed (LastParseListable)
    std::string m_importPath; // the file of m_tables
    // grmNumber2's verdict (a complete number, characters taken) for each
    // shape of number text it measured since the controls were made.
    struct NumberVerdict {
        bool complete = false;
        std::size_t consumed = 0;
    };
    std::map<std::string, NumberVerdict> m_numberVerdicts;
};

} // namespace zembra::lang
