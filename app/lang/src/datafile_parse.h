// The shared part of one data file parse: the text and date helpers and the
// parse object whose scanner (datafile_scanner.cpp) and grammar actions
// (datafile_actions.cpp) feed the two parser controls. Private to the reader.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zembra/lang/datafile_reader.h"
#include "zembra/parserctl/mxparser_interface.h"
#include "zembra/platform/ascii.h"
#include "zembra/platform/dispatch.h"

namespace zembra::lang {
namespace detail {

// The incomplete data sets after which a parse stops looking for another set
// in the rest of the file.
inline constexpr int kMaxIncompleteSets = 100;

// A data file's text is trimmed of white space (blanks, CR and LF) and
// scanned in ASCII upper case, so positions and byte lengths never move.
constexpr bool IsBlank(char c) { return platform::ascii::IsWhite(c); }
inline std::string Trim(std::string_view text) { return std::string(platform::ascii::TrimWhite(text)); }
using platform::ascii::Clamp16;

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
inline std::int64_t DaysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}
inline void CivilFromDays(std::int64_t z, std::int64_t& y, int& m, int& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = yoe + era * 400;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y += m <= 2;
}

// What a line is to a Global section: blank or a note (Neutral), one of its
// keyed lines (Key: DATE, TIME, SAMPLESETSIZE, ... in any letter case, as
// the first word), or anything else (Other).
enum class GlobalLine { Neutral, Key, Other };
inline GlobalLine GlobalLineKind(std::string_view line) {
    const std::string_view text = platform::ascii::TrimWhite(line);
    if (text.empty() || text[0] == '*') return GlobalLine::Neutral;
    std::size_t n = 0;
    while (n < text.size() && platform::ascii::IsAlnum(text[n])) ++n;
    static constexpr std::string_view kKeys[] = {"DATE",         "TIME",      "SAMPLESETSIZE", "RATEMANTISSA",
                                                 "RATEEXPONENT", "DATAMODE",  "INSTRUMENT",    "PRODUCT",
                                                 "CHANNELS",     "RECORDSIZE"};
    for (const std::string_view key : kKeys)
        if (platform::ascii::EqualNoCase(text.substr(0, n), key)) return GlobalLine::Key;
    return GlobalLine::Other;
}

// The sample width in bytes of a data size: 1 (1..8 bits), 2 (9..16), 4
// (17..32), else 0.
inline int SampleWidth(int dataSize) {
    if (dataSize >= 1 && dataSize <= 8) return 1;
    if (dataSize >= 9 && dataSize <= 16) return 2;
    if (dataSize >= 17 && dataSize <= 32) return 4;
    return 0;
}

} // namespace detail

// ---------------------------------------------------------------------------
// One parse: the scanner and the actions, fed by the two controls' events.

// A parse runs from a file offset (0, or where a data set begins after one
// that a failure left incomplete) and appends to the tables it is given.
class DataFileReader::Parse {
public:
    Parse(DataFileReader& reader, DataFileTables& tables, const std::string& path, std::int64_t start)
        : m_reader(reader), m_t(tables), m_path(path), m_start(start), m_file(reader.m_host->FileGrammar()),
          m_number(reader.m_host->NumberGrammar()),
          m_fileTokens(platform::QueryInterface<parserctl::MxparserTokens>(reader.m_host->FileGrammar())),
          m_numberTokens(platform::QueryInterface<parserctl::MxparserTokens>(reader.m_host->NumberGrammar())) {}

    // Parses from the start offset to the grammar's goal or the first
    // failure (0 or a positive scan position, -1 when the user aborted
    // opening the file). The set in which a parse fails is marked incomplete
    // unless it had closed its Data section before the failure.
    std::int16_t Run();
    // After a failure: the offset where the next data set begins after it
    // (with the note lines right before that set), or -1 when there is none
    // or the user aborted a file step.
    std::int64_t NextSetStart() const;
    // The failure fell inside a set, which Run marked incomplete.
    bool FailedInASet() const { return m_failedInSet; }
    // Whether the set the parse failed in was cut short rather than
    // damaged: the file ends inside it (also where only blank lines follow
    // the line of the failure), its binary blocks run past the file's end or
    // into the next set, or the next set (next, from NextSetStart) begins in
    // that line or right after it, as where the next save's note runs on in
    // a cut line.
    bool CutShort(std::int64_t next) const;
    // The parse failed on the file's last line with text, which holds the
    // first letters of START GLOBAL: a save cut short before its set began.
    bool CutOpeningASet() const;
    bool Aborted() const { return m_aborted; }
    // The file, when the parse read it to its end (null otherwise).
    std::shared_ptr<DataFileStream> TakeWholeFile() { return std::move(m_whole); }

private:
    // Events of grmFile.
    void OnStart();
    void GetNextToken(std::int16_t& pause);
    void OnAction(std::int16_t action);
    // Events of grmNumber2.
    void FeedNumberCharacter();

    // The next line of the file, or false at its end (the end-of-file flag
    // set; the file stays open for the caller to close). start: its offset.
    bool NextFileLine(std::string_view& line, std::int64_t& start);
    // Makes a line read at start the current one (raw and scan line).
    void TakeLine(std::string_view line, std::int64_t start);
    // NextFileLine, then TakeLine; at the end the file is closed.
    bool ReadFileLine();
    void HandWord(std::string_view text, std::size_t charCount);
    void HandEnd();
    bool ScanNumber();
    void Fail() {
        if (m_failAt == 0) m_failAt = detail::Clamp16(m_at + 1);
    }
    void Push(double v) { m_stack.push_back(v); }
    // The top value as a 16-bit integer; one outside that range fails the
    // parse (0 is given instead).
    std::int16_t Pop();
    // The last set and channel record this parse made (null when none: the
    // records before it belong to an earlier parse of the file).
    ImportDataSet* Current() { return m_t.sets.size() > m_setBase ? &m_t.sets.back() : nullptr; }
    ImportChannel* CurrentChannel() {
        return m_t.channels.size() > std::max<std::size_t>(m_channelBase, 1) ? &m_t.channels.back() : nullptr;
    }
    // Closes the stream; when the line reader met the file's end, the open
    // file is kept for the sample reads first.
    void StopReading();
    // Steps over the lines of a text sample block or, with commandSection,
    // of a Command section, up to the line that ends it.
    void SkipToEnd(bool commandSection);
    void SkipBinary(ImportDataSet& set);
    // Whether a line that ends in [from, to) of the file is one where a data
    // set begins; the stream is left at `to`.
    bool BlocksHoldASetStart(std::int64_t from, std::int64_t to);
    // The line the parse failed on, blanks trimmed, into text; whether only
    // blank lines follow it (last). Gives the offset after its line end, or
    // -1 when the file cannot be read there.
    std::int64_t FailureLine(std::string& text, bool& last) const;

    DataFileReader& m_reader;
    DataFileTables& m_t;
    std::string m_path;
    std::int64_t m_start = 0;
    std::size_t m_setBase = 0, m_channelBase = 0; // the records the tables held before
    platform::DispatchProxy m_file;
    platform::DispatchProxy m_number;
    // Their token hand-over and literal search (DataFileReader::ParserControls
    // takes only controls that have it).
    std::shared_ptr<parserctl::MxparserTokens> m_fileTokens;
    std::shared_ptr<parserctl::MxparserTokens> m_numberTokens;
    std::int16_t m_eos = 0;
    std::int16_t m_numberEos = 0;

    DataFileStream m_stream;
    bool m_eof = false;
    bool m_readToEnd = false; // the line reader met the file's end
    bool m_aborted = false;   // the user ended a file step with Abort
    bool m_blockCut = false;  // binary blocks run past the file's end or into a set
    // The stream once it was read to its end: the tables' file when the
    // parse succeeds.
    std::shared_ptr<DataFileStream> m_whole;
    std::string m_raw, m_scan;
    std::size_t m_at = 0; // 0-based scan index (the position is m_at + 1)
    std::int64_t m_lineStart = 0;
    bool m_restOfLine = false;
    bool m_lastWasEnd = false; // the token handed last is the keyword END
    // The current set's Data section ended at its END: a failure after it
    // falls outside the set.
    bool m_dataClosed = false;
    std::int64_t m_setLine = -1; // the line that opened the current set
    // The END line of the current set's last Command section read whole:
    // the lines before it are the set's own, whatever they say.
    std::int64_t m_commandEnd = -1;
    bool m_failedInSet = false;
    // Where NextSetStart looks from after a failure, and whether it steps
    // over that line first.
    std::int64_t m_searchFrom = -1;
    bool m_searchSkipsLine = false;
    std::string m_pending;
    int m_result = -1;
    int m_failAt = 0;
    std::vector<double> m_stack;
    struct Attribute {
        int kind = 0;
        double value = 0;
    };
    std::array<Attribute, 101> m_attributes{};
    int m_nextAttribute = 1;
    // The number scan.
    std::string_view m_numText;
    std::size_t m_numPos = 0;
    bool m_numComplete = false;
    bool m_numFraction = false;
};

} // namespace zembra::lang
