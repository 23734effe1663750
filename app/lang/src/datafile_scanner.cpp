// The data file reader: the file object, the header scanner that feeds the
// parser controls, the grammar's actions, the accessors and the import
// command. The parse builds fresh tables; the import commits them only after
// a parse that succeeded.
#include "zembra/lang/datafile_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>

#include "grammar_images.h"
#include "grammar_parser.h"
#include "zembra/core/value_text.h"
#include "zembra/forms/controls.h"
#include "zembra/forms/services.h"
#include "zembra/parserctl/mxparser_interface.h"
#include "zembra/platform/control_host.h"
#include "zembra/platform/dispatch.h"
#include "zembra/platform/file_open.h"

namespace zembra::lang {
namespace {

namespace pid = parserctl::dispid;
using platform::DispatchProxy;
using platform::Variant;

constexpr std::size_t kBufferBytes = 64 * 1024;
// Number shapes (class sequences) longer than this are always measured.
constexpr std::size_t kMaxNumberShape = 24;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string Trim(std::string_view text) {
    std::size_t b = 0, e = text.size();
    while (b < e && IsBlank(text[b])) ++b;
    while (e > b && IsBlank(text[e - 1])) --e;
    return std::string(text.substr(b, e - b));
}

// Upper case of ASCII letters only, so positions and byte lengths never move.
std::string UpperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::int16_t Clamp16(std::size_t position) { return static_cast<std::int16_t>(position > 32767 ? 32767 : position); }

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t DaysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}
void CivilFromDays(std::int64_t z, std::int64_t& y, int& m, int& d) {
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

// The sample width in bytes of a data size: 1 (1..8 bits), 2 (9..16), 4
// (17..32), else 0.
int SampleWidth(int dataSize) {
    if (dataSize >= 1 && dataSize <= 8) return 1;
    if (dataSize >= 9 && dataSize <= 16) return 2;
    if (dataSize >= 17 && dataSize <= 32) return 4;
    return 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Tables

const ImportChannel* DataFileTables::Channel(int d, int c) const {
    if (!HasSet(d)) return nullptr;
    const ImportDataSet& s = sets[static_cast<std::size_t>(d)];
    if (c < 0 || c >= s.Channels || s.FirstChannel < 1) return nullptr;
    const std::size_t index = static_cast<std::size_t>(s.FirstChannel) + static_cast<std::size_t>(c);
    if (index >= channels.size()) return nullptr;
    return &channels[index];
}

int DataFileTables::RecordCount(int d) const {
    if (!HasSet(d)) return 0;
    const int first = sets[static_cast<std::size_t>(d)].FirstChannel;
    if (first < 1) return 0;
    int end = static_cast<int>(channels.size());
    for (std::size_t n = static_cast<std::size_t>(d) + 1; n < sets.size(); ++n) {
        if (sets[n].FirstChannel >= 1) {
            end = sets[n].FirstChannel;
            break;
        }
    }
    return end > first ? end - first : 0;
}

float VoltsPerCount(const ImportChannel& channel) {
    if (channel.DataSize < 1 || channel.DataSize > 16) return std::nanf("");
    const float fullScale = static_cast<float>(channel.FSMantissa * std::pow(10.0, channel.FSExponent));
    const int bits = channel.Polarity == 1 ? channel.DataSize - 1 : channel.DataSize;
    const float divisor = static_cast<float>(std::ldexp(1.0, bits) - 1.0);
    if (divisor == 0.0F || !std::isfinite(fullScale)) return std::nanf("");
    return fullScale / divisor;
}

float SampleInterval(const ImportDataSet& set) {
    return static_cast<float>(set.RateMantissa * std::pow(10.0, set.RateExponent));
}

// ---------------------------------------------------------------------------
// The file object

DataFileStream::~DataFileStream() { Close(); }

bool DataFileStream::Open(const std::string& path, int* error) {
    Close();
    // Never waits on a FIFO or a device chosen in place of a data file.
    struct stat st {};
    const int fd = platform::OpenRegularFile(path, platform::FollowLinks::Yes, &st, error);
    if (fd < 0) {
        return false;
    }
    m_fd = fd;
    m_size = static_cast<std::int64_t>(st.st_size);
    m_pos = 0;
    m_bufStart = 0;
    m_bufLen = 0;
    // A small file needs no more buffer than its own size (one byte more so
    // that a read never asks for nothing).
    m_buf.resize(static_cast<std::size_t>(std::min(m_size + 1, static_cast<std::int64_t>(kBufferBytes))));
    return true;
}

void DataFileStream::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_bufLen = 0;
}

bool DataFileStream::Seek(std::int64_t position, int* error) {
    if (m_fd < 0 || position < 0 || position > m_size) {
        *error = m_fd < 0 ? EBADF : EINVAL;
        return false;
    }
    m_pos = position;
    return true;
}

// Makes the buffer hold bytes from m_pos on; false at the end (error 0) or
// on a read error.
bool DataFileStream::Fill(int* error) {
    *error = 0;
    if (m_fd < 0) {
        *error = EBADF;
        return false;
    }
    if (m_pos >= m_bufStart && m_pos < m_bufStart + static_cast<std::int64_t>(m_bufLen)) return true;
    if (m_pos >= m_size) return false;
    for (;;) {
        const ssize_t got = ::pread(m_fd, m_buf.data(), m_buf.size(), m_pos);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *error = errno;
            return false;
        }
        m_bufStart = m_pos;
        m_bufLen = static_cast<std::size_t>(got);
        return got > 0;
    }
}

DataFileStream::Line DataFileStream::ReadLine(std::string& line, int* error) {
    line.clear();
    *error = 0;
    bool any = false;
    for (;;) {
        if (!Fill(error)) {
            if (*error != 0) return Line::Error;
            if (!any) return Line::End;
            break; // a last line without its line end
        }
        any = true;
        const char* begin = m_buf.data() + (m_pos - m_bufStart);
        const std::size_t avail = m_bufLen - static_cast<std::size_t>(m_pos - m_bufStart);
        const void* nl = std::memchr(begin, '\n', avail);
        const std::size_t take = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - begin) : avail;
        if (line.size() + take > kMaxLineBytes + 1) {
            // Step over the rest of this line so the position stays sane.
            m_pos += static_cast<std::int64_t>(take) + (nl ? 1 : 0);
            return Line::TooLong;
        }
        line.append(begin, take);
        m_pos += static_cast<std::int64_t>(take);
        if (nl) {
            ++m_pos;
            break;
        }
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > kMaxLineBytes) return Line::TooLong;
    return Line::Ok;
}

bool DataFileStream::ReadBytes(std::int64_t n, std::string* out, int* error) {
    *error = 0;
    if (out) out->clear();
    if (m_fd < 0) {
        *error = EBADF;
        return false;
    }
    if (n < 0 || n > m_size - m_pos) return false; // never past the end
    if (!out) {
        m_pos += n;
        return true;
    }
    out->reserve(static_cast<std::size_t>(n));
    while (static_cast<std::int64_t>(out->size()) < n) {
        if (!Fill(error)) return false;
        const std::size_t offset = static_cast<std::size_t>(m_pos - m_bufStart);
        const std::size_t take = std::min(m_bufLen - offset, static_cast<std::size_t>(n) - out->size());
        out->append(m_buf.data() + offset, take);
        m_pos += static_cast<std::int64_t>(take);
    }
    return true;
}

void DataFileStream::SkipLineEnd() {
    int error = 0;
    const std::int64_t at = m_pos;
    std::string two;
    if (m_size - m_pos >= 2 && ReadBytes(2, &two, &error) && two == "\r\n") return;
    m_pos = at;
}

int FileErrorBox(int error) {
    const std::string text = error != 0 ? platform::FileErrorText(error) : "Input past end of file";
    return forms::Services::Messages().Show(text, forms::mb::kAbortRetryIgnore | forms::mb::kCritical, kProgramTitle);
}

// ---------------------------------------------------------------------------
// One parse: the scanner and the actions, fed by the two controls' events.

class DataFileReader::Parse {
public:
    Parse(DataFileReader& reader, DataFileTables& tables, const std::string& path)
        : m_reader(reader), m_t(tables), m_path(path), m_file(reader.m_host->FileGrammar()),
          m_number(reader.m_host->NumberGrammar()) {}

    std::int16_t Run();

private:
    // Events of grmFile.
    void OnStart();
    void GetNextToken(std::int16_t& pause);
    void OnAction(std::int16_t action);
    // Events of grmNumber2.
    void FeedNumberCharacter();

    bool ReadFileLine();
    void HandWord(const std::string& text, std::size_t charCount);
    void HandEnd();
    bool ScanNumber();
    void Fail() {
        if (m_failAt == 0) m_failAt = Clamp16(m_at + 1);
    }
    void Push(double v) { m_stack.push_back(v); }
    // The top value as a 16-bit integer; one outside that range fails the
    // parse (0 is given instead).
    std::int16_t Pop();
    ImportDataSet* Current() { return m_t.sets.empty() ? nullptr : &m_t.sets.back(); }
    ImportChannel* CurrentChannel() { return m_t.channels.size() > 1 ? &m_t.channels.back() : nullptr; }
    void SkipToEnd();
    void SkipBinary(ImportDataSet& set);

    DataFileReader& m_reader;
    DataFileTables& m_t;
    std::string m_path;
    DispatchProxy m_file;
    DispatchProxy m_number;
    std::int16_t m_eos = 0;
    std::int16_t m_numberEos = 0;

    DataFileStream m_stream;
    bool m_eof = false;
    std::string m_raw, m_scan;
    std::size_t m_at = 0; // 0-based scan index (the position is m_at + 1)
    std::int64_t m_lineStart = 0;
    bool m_restOfLine = false;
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

std::int16_t DataFileReader::Parse::Run() {
    m_eos = m_file.Get<std::int16_t>(pid::EOSSymbol);
    m_numberEos = m_number.Get<std::int16_t>(pid::EOSSymbol);
    m_eof = false;
    for (;;) {
        int error = 0;
        if (m_stream.Open(m_path, &error)) break;
        const int answer = FileErrorBox(error);
        if (answer == forms::mb::kRetry) continue;
        if (answer == forms::mb::kIgnore) break;
        return -1;
    }
    platform::EventSinkMap fileSinks;
    fileSinks.On(pid::OnStart, [this](std::span<Variant>) { OnStart(); })
        .On(pid::GetNextToken,
            [this](std::span<Variant> args) {
                std::int16_t pause = 0;
                GetNextToken(pause);
                if (!args.empty()) args[0].Store(Variant(pause != 0));
            })
        .On(pid::OnAction, [this](std::span<Variant> args) { OnAction(args.empty() ? 0 : args[0].ToI2()); })
        .On(pid::OnError,
            [this](std::span<Variant>) {
                if (m_result < 0) m_result = Clamp16(m_at + 1);
                m_stream.Close();
            })
        .On(pid::OnGoal, [this](std::span<Variant>) { m_result = 0; });
    platform::EventSinkMap numberSinks;
    numberSinks
        .On(pid::OnStart,
            [this](std::span<Variant>) {
                m_numComplete = false;
                m_numFraction = false;
            })
        .On(pid::OnAction,
            [this](std::span<Variant> args) {
                const int action = args.empty() ? 0 : args[0].ToI2();
                if (action == 1) m_numComplete = true;
                if (action == 2) m_numFraction = true;
            })
        .On(pid::GetNextToken, [this](std::span<Variant>) { FeedNumberCharacter(); });
    platform::ScopedConnection fileConnection(*m_file.Object()->Events(), fileSinks.AsHandler());
    platform::ScopedConnection numberConnection(*m_number.Object()->Events(), numberSinks.AsHandler());
    m_file.Put(pid::Action, std::int16_t{0});
    m_stream.Close();
    // A failure found by an action (a value beyond 16 bits, a section with
    // no data set) stands even when the grammar went on to its goal.
    if (m_failAt > 0 && m_result <= 0) m_result = m_failAt;
    if (m_result < 0) m_result = Clamp16(m_at + 1); // the parse ended without a report
    return static_cast<std::int16_t>(m_result);
}

void DataFileReader::Parse::OnStart() {
    m_result = -1;
    m_failAt = 0;
    m_raw.clear();
    m_scan.clear();
    m_at = 0;
    m_pending.clear();
    m_restOfLine = false;
    m_stack.clear();
    m_nextAttribute = 1;
    m_t = DataFileTables{};
}

bool DataFileReader::Parse::ReadFileLine() {
    if (m_eof) return false;
    if (!m_stream.IsOpen()) {
        m_eof = true;
        return false;
    }
    for (;;) {
        const std::int64_t start = m_stream.Tell();
        int error = 0;
        std::string line;
        switch (m_stream.ReadLine(line, &error)) {
        case DataFileStream::Line::Ok:
            m_lineStart = start;
            m_raw = Trim(line);
            m_scan = UpperAscii(m_raw);
            m_at = 0;
            return true;
        case DataFileStream::Line::End:
            m_eof = true;
            m_at = 0;
            m_stream.Close();
            return false;
        case DataFileStream::Line::TooLong:
            // Not a header line: the file is refused.
            m_at = 0;
            Fail();
            m_eof = true;
            m_stream.Close();
            return false;
        case DataFileStream::Line::Error: {
            const int answer = FileErrorBox(error);
            if (answer == forms::mb::kRetry) {
                int e = 0;
                m_stream.Seek(start, &e);
                continue;
            }
            if (answer == forms::mb::kIgnore) continue; // the next step: the next line
            m_eof = true;
            m_stream.Close();
            return false;
        }
        }
    }
}

void DataFileReader::Parse::HandWord(const std::string& text, std::size_t charCount) {
    m_file.Put(pid::SymbolTableValue, text);
    m_file.Put(pid::Action, std::int16_t{2});
    std::int16_t code = m_file.Get<std::int16_t>(pid::SymbolTableIndex);
    if (code == 0) code = m_reader.m_ident;
    m_file.Put(pid::CurrentTokenValue, text);
    m_file.Put(pid::CurrentTokenIndex, code);
    m_file.Put(pid::CurrentAttributeIndex, std::int16_t{0});
    m_file.Put(pid::CharCount, Clamp16(charCount));
}

void DataFileReader::Parse::HandEnd() {
    m_file.Put(pid::CurrentTokenValue, std::string());
    m_file.Put(pid::CurrentTokenIndex, m_eos);
    m_file.Put(pid::CurrentAttributeIndex, std::int16_t{0});
    m_file.Put(pid::CharCount, Clamp16(m_at + 1));
}

void DataFileReader::Parse::GetNextToken(std::int16_t& pause) {
    pause = 0;
    for (;;) {
        if (m_failAt > 0) {
            // Refused by an action or the line reader: end the parse here.
            m_result = m_failAt;
            m_stream.Close();
            pause = 1;
            return;
        }
        while (m_at < m_scan.size() && IsBlank(m_scan[m_at])) ++m_at;
        if (m_at >= m_scan.size()) {
            if (!ReadFileLine()) {
                if (m_failAt > 0) continue;
                HandEnd();
                return;
            }
            continue;
        }
        if (m_restOfLine) {
            m_restOfLine = false;
            const std::string text = Trim(std::string_view(m_scan).substr(m_at));
            m_at = m_scan.size();
            HandWord(text, 1);
            return;
        }
        const char c = m_scan[m_at];
        if (c == '*') {
            if (!m_pending.empty()) m_pending += "\r\n";
            m_pending += m_raw.substr(m_at + 1);
            m_at = m_scan.size();
            continue;
        }
        if (c == ':' || c == '/') {
            HandWord(std::string(1, c), m_at + 1);
            ++m_at;
            return;
        }
        if (c >= 'A' && c <= 'Z') {
            const std::size_t start = m_at;
            while (m_at < m_scan.size() &&
                   ((m_scan[m_at] >= 'A' && m_scan[m_at] <= 'Z') || (m_scan[m_at] >= '0' && m_scan[m_at] <= '9')))
                ++m_at;
            HandWord(m_scan.substr(start, m_at - start), start + 1);
            return;
        }
        if (!ScanNumber()) {
            m_result = Clamp16(m_at + 1);
            m_stream.Close();
            pause = 1;
        }
        return;
    }
}

void DataFileReader::Parse::FeedNumberCharacter() {
    if (m_numPos < m_numText.size()) {
        const char c = m_numText[m_numPos];
        if (c >= '0' && c <= '9') {
            m_number.Put(pid::CurrentTokenValue, std::string(1, c));
            m_number.Put(pid::CurrentTokenIndex, m_reader.m_digit);
            m_number.Put(pid::CurrentAttributeIndex, std::int16_t{0});
            m_number.Put(pid::CharCount, Clamp16(m_numPos + 1));
            ++m_numPos;
            return;
        }
        if (c == '+' || c == '-') {
            const std::string text(1, c);
            m_number.Put(pid::SymbolTableValue, text);
            m_number.Put(pid::Action, std::int16_t{2});
            m_number.Put(pid::CurrentTokenValue, text);
            m_number.Put(pid::CurrentTokenIndex, m_number.Get<std::int16_t>(pid::SymbolTableIndex));
            m_number.Put(pid::CurrentAttributeIndex, std::int16_t{0});
            m_number.Put(pid::CharCount, Clamp16(m_numPos + 1));
            ++m_numPos;
            return;
        }
    }
    m_number.Put(pid::CurrentTokenValue, std::string());
    m_number.Put(pid::CurrentTokenIndex, m_numberEos);
    m_number.Put(pid::CurrentAttributeIndex, std::int16_t{0});
    m_number.Put(pid::CharCount, Clamp16(m_numPos + 1));
}

bool DataFileReader::Parse::ScanNumber() {
    m_numText = std::string_view(m_scan).substr(m_at);
    m_numPos = 0;
    m_numComplete = false;
    // What grmNumber2 is handed depends only on the classes of the characters
    // (digit, "+", "-", then anything else as the end), so its verdict for a
    // class sequence is kept: a header repeats a handful of shapes ("dddd",
    // "-d"), and each run of the control costs a worker thread.
    std::string shape;
    for (std::size_t i = 0; i < m_numText.size() && shape.size() <= kMaxNumberShape; ++i) {
        const char c = m_numText[i];
        if (c >= '0' && c <= '9')
            shape += 'd';
        else if (c == '+' || c == '-')
            shape += c;
        else
            break;
    }
    auto& verdicts = m_reader.m_numberVerdicts;
    if (const auto known = verdicts.find(shape); shape.size() <= kMaxNumberShape && known != verdicts.end()) {
        m_numComplete = known->second.complete;
        m_numPos = known->second.consumed;
    } else {
        m_number.Put(pid::Action, std::int16_t{0});
        if (shape.size() <= kMaxNumberShape) verdicts[shape] = {m_numComplete, m_numPos};
    }
    if (!m_numComplete) return false;
    const std::string_view text = m_numText.substr(0, m_numPos);
    // The decimal value of an optional sign and digits (none: 0).
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    double value = 0;
    if (!digits.empty()) {
        const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (r.ec == std::errc::result_out_of_range) value = HUGE_VAL;
    }
    if (negative) value = -value;
    const int entry = m_nextAttribute <= 99 ? m_nextAttribute++ : 0;
    const bool small = value >= -32768.0 && value <= 32767.0;
    m_attributes[static_cast<std::size_t>(entry)] = {small ? 0 : 2, value};
    const std::string textCopy(text);
    m_file.Put(pid::SymbolTableValue, textCopy);
    m_file.Put(pid::CurrentTokenValue, textCopy);
    m_file.Put(pid::CurrentTokenIndex, small ? m_reader.m_integer : m_reader.m_real);
    m_file.Put(pid::CurrentAttributeIndex, static_cast<std::int16_t>(entry));
    m_file.Put(pid::CharCount, Clamp16(m_at + 1));
    m_at += m_numPos;
    return true;
}

std::int16_t DataFileReader::Parse::Pop() {
    if (m_stack.empty()) return 0;
    const double v = m_stack.back();
    m_stack.pop_back();
    if (!(v >= -32768.0 && v <= 32767.0)) {
        Fail();
        return 0;
    }
    return static_cast<std::int16_t>(v);
}

void DataFileReader::Parse::SkipToEnd() {
    while (ReadFileLine()) {
        if (m_scan == "END") return; // the parser finds its END here
    }
}

void DataFileReader::Parse::SkipBinary(ImportDataSet& set) {
    // The writer puts one block after another for every channel record of
    // the set, each followed by CR LF. Counts are 64-bit and checked against
    // the file: a block that runs past its end refuses the file.
    const int first = set.FirstChannel;
    const int records = m_t.RecordCount(static_cast<int>(m_t.sets.size()) - 1);
    if (set.SampleSetSize < 0) {
        Fail();
        return;
    }
    for (int r = 0; r < records; ++r) {
        const int size = m_t.channels[static_cast<std::size_t>(first + r)].DataSize;
        const int w = SampleWidth(size) == 0 ? 1 : SampleWidth(size);
        const std::int64_t bytes = static_cast<std::int64_t>(set.SampleSetSize) * w;
        if (!m_stream.IsOpen() || bytes > m_stream.Size() - m_stream.Tell()) {
            Fail();
            return;
        }
        int error = 0;
        m_stream.ReadBytes(bytes, nullptr, &error);
        m_stream.SkipLineEnd();
    }
}

void DataFileReader::Parse::OnAction(std::int16_t action) {
    ImportDataSet* set = Current();
    switch (action) {
    case 1:
        if (!m_pending.empty() && set) {
            if (!set->Notes.empty()) set->Notes += "\r\n";
            set->Notes += m_pending;
        }
        m_pending.clear();
        break;
    case 2:
        m_t.sets.emplace_back();
        break;
    case 4:
    case 5:
    case 6: {
        std::int16_t entry = 0;
        try {
            entry = m_file.Get<std::int16_t>(pid::ParseTreeAttribute, std::int16_t{1});
        } catch (const platform::AutomationError&) {
            entry = 0;
        }
        if (entry < 0 || entry > 100) entry = 0;
        Push(m_attributes[static_cast<std::size_t>(entry)].value);
        break;
    }
    case 7: {
        const int year = Pop();
        const int day = Pop();
        const int month = Pop();
        if (!set) break;
        // Two-digit years: 30..99 are 1930..1999, 0..29 are 2000..2029.
        const int fullYear = year >= 0 && year <= 99 ? (year >= 30 ? 1900 + year : 2000 + year) : year;
        // Months and days out of range carry into the next unit.
        const std::int64_t months = static_cast<std::int64_t>(fullYear) * 12 + (month - 1);
        const std::int64_t y = months >= 0 ? months / 12 : -((-months + 11) / 12);
        const std::int64_t m = months - y * 12 + 1;
        const std::int64_t days = DaysFromCivil(y, m, 1) + (day - 1);
        std::int64_t outYear = 0;
        int outMonth = 1, outDay = 1;
        CivilFromDays(days, outYear, outMonth, outDay);
        if (outYear < 100 || outYear > 9999) {
            Fail();
            break;
        }
        set->DateStamp = {static_cast<int>(outYear), outMonth, outDay};
        break;
    }
    case 8: {
        const int sec = Pop();
        const int min = Pop();
        const int hrs = Pop();
        if (!set) break;
        std::int64_t total = static_cast<std::int64_t>(hrs) * 3600 + static_cast<std::int64_t>(min) * 60 + sec;
        total %= 86400;
        if (total < 0) total += 86400;
        set->TimeStamp = {static_cast<int>(total / 3600), static_cast<int>(total / 60 % 60),
                          static_cast<int>(total % 60)};
        break;
    }
    case 9:
    case 10:
    case 11:
    case 12:
    case 19:
    case 20: {
        const std::int16_t v = Pop();
        if (!set) break;
        switch (action) {
        case 9:
            set->SampleSetSize = v;
            break;
        case 10:
            set->RateMantissa = v;
            break;
        case 11:
            set->RateExponent = v;
            break;
        case 12:
            set->DataMode = v;
            break;
        case 19:
            set->Channels = v;
            break;
        default:
            set->RecordSize = v;
            break;
        }
        break;
    }
    case 13:
    case 25:
        Push(0);
        break;
    case 14:
    case 26:
        Push(1);
        break;
    case 15:
        if (set) set->Instrument = Trim(std::string_view(m_raw).substr(std::min(m_at, m_raw.size())));
        m_restOfLine = true;
        break;
    case 17:
        if (set) set->ProductType = "VRTN-SCOPE";
        m_restOfLine = true;
        break;
    case 21:
        if (!set) {
            Fail(); // a Channel section before any Global section
            break;
        }
        m_t.channels.emplace_back();
        if (set->FirstChannel < 1) set->FirstChannel = static_cast<std::int16_t>(m_t.channels.size() - 1);
        if (m_t.channels.size() > 32768) Fail();
        break;
    case 23:
    case 24:
    case 27:
    case 28:
    case 29:
    case 30:
    case 31:
    case 32:
    case 33: {
        const std::int16_t v = Pop();
        ImportChannel* ch = CurrentChannel();
        if (!ch) break;
        switch (action) {
        case 23:
            ch->Channel = v;
            break;
        case 24:
            ch->Polarity = v;
            break;
        case 27:
            ch->FSMantissa = v;
            break;
        case 28:
            ch->FSExponent = v;
            break;
        case 29:
            ch->DataSize = v;
            break;
        case 30:
            ch->AnalogMSB = v;
            break;
        case 31:
            ch->AnalogLSB = v;
            break;
        case 32:
            ch->DigitalMSB = v;
            break;
        default:
            ch->DigitalLSB = v;
            break;
        }
        break;
    }
    case 34:
        SkipToEnd();
        break;
    case 35:
        if (!set) {
            Fail(); // a Data section before any Global section
            break;
        }
        if (set->DataPosition < 0) set->DataPosition = m_lineStart;
        if (set->DataMode == 0) {
            SkipToEnd();
        } else {
            SkipBinary(*set);
        }
        break;
    case 36:
        if (!set) {
            Fail();
            break;
        }
        set->Notes = m_pending;
        m_pending.clear();
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// The host window

ImportFileParser::ImportFileParser(DataFileReader& reader) : m_reader(reader) {
    m_form.SetCaption("Import File Parser");
    forms::MenuItem& file = m_form.Menu().Add("mnuFile", "&File");
    forms::MenuItem& importItem = file.Add("mnuImport", "&Import...");
    forms::MenuItem& exitItem = file.Add("mnuExit", "E&xit");
    importItem.OnClick = [this] {
        if (OnImport) OnImport(*this);
    };
    exitItem.OnClick = [this] { Unload(); };
    m_form.Load(); // loaded, never shown

    m_site = std::make_unique<platform::BasicSite>(true);
    auto make = [this](const char* name, std::span<const std::uint8_t> image) {
        return MakeGrammarParser(name, m_site.get(), image, m_failure);
    };
    m_grmFile = make("grmFile", DataFileGrammarImage());
    m_grmNumber2 = make("grmNumber2", NumberGrammarImage());
    if (!m_grmFile || !m_grmNumber2) {
        m_grmFile.reset();
        m_grmNumber2.reset();
        return;
    }
    m_reader.InitFileParser(*this);
}

ImportFileParser::~ImportFileParser() { Unload(); }

void ImportFileParser::Unload() {
    m_reader.HostGone(*this);
    m_grmFile.reset();
    m_grmNumber2.reset();
    if (m_form.Loaded()) m_form.Unload();
}

// ---------------------------------------------------------------------------
// The reader

DataFileReader::DataFileReader(core::Instrument& instrument, MemoryTextPort setMemoryText)
    : m_instrument(instrument), m_setMemoryText(std::move(setMemoryText)) {}

DataFileReader::~DataFileReader() = default;

void DataFileReader::HostGone(ImportFileParser& host) {
    if (m_host == &host) m_host = nullptr;
}

void DataFileReader::InitFileParser(ImportFileParser& host) {
    m_host = &host;
    auto lookup = [](const std::shared_ptr<platform::Control>& control, const char* name) {
        DispatchProxy p(control);
        p.Put(pid::SymbolTableValue, std::string(name));
        p.Put(pid::Action, std::int16_t{3});
        return p.Get<std::int16_t>(pid::SymbolTableIndex);
    };
    m_digit = lookup(host.NumberGrammar(), "digit");
    m_integer = lookup(host.FileGrammar(), "integer");
    m_long = lookup(host.FileGrammar(), "long");
    m_real = lookup(host.FileGrammar(), "real");
    m_ident = lookup(host.FileGrammar(), "ident");
    m_numberVerdicts.clear();
    m_parse = DataFileTables{};
    m_parseGood = false;
}

std::int16_t DataFileReader::ParseDataFile(const std::string& path) {
    m_parseGood = false;
    m_parsePath = path;
    m_parse = DataFileTables{};
    if (!m_host || !m_host->FileGrammar()) return 1; // no parser: nothing can be read
    Parse parse(*this, m_parse, path);
    const std::int16_t result = parse.Run();
    m_parseGood = result == 0;
    return result;
}

void DataFileReader::CommitLastParse() {
    if (!m_parseGood) return;
    m_tables = m_parse;
    m_importPath = m_parsePath;
}

std::string DataFileReader::SelectImportFile(ImportFileParser& /*host*/) {
    forms::FileRequest request;
    request.save = false;
    request.title = "Import Zembra Data File";
    request.filter = "Zembra files|*.dat|All files (*.*)|*.*";
    request.filterIndex = 1;
    request.fileMustExist = true;
    request.helpContext = kImportHelpContext;
    const auto choice = forms::ChooseFile(forms::Services::Files(), forms::Services::Messages(), request);
    return choice ? choice->fileName : std::string();
}

bool DataFileReader::ChooseAndParse(ImportFileParser& host) {
    const std::string path = SelectImportFile(host);
    if (path.empty()) return false;
    forms::Application& app = forms::Application::Instance();
    app.SetPointer(forms::MousePointer::Hourglass);
    const std::int16_t result = ParseDataFile(path);
    app.SetPointer(forms::MousePointer::Default);
    if (result > 0) {
        forms::Services::Messages().Show("This is not a Zembra data file.",
                                         forms::mb::kOKOnly | forms::mb::kExclamation, path);
        return false;
    }
    if (result < 0) return false;
    CommitLastParse();
    return true;
}

std::string DataFileReader::DataSetTitle(int d) const {
    if (!m_tables.HasSet(d)) return {};
    const ImportDataSet& s = m_tables.sets[static_cast<std::size_t>(d)];
    std::tm tm{};
    tm.tm_year = s.DateStamp.year - 1900;
    tm.tm_mon = s.DateStamp.month - 1;
    tm.tm_mday = s.DateStamp.day;
    tm.tm_hour = s.TimeStamp.hour;
    tm.tm_min = s.TimeStamp.minute;
    tm.tm_sec = s.TimeStamp.second;
    tm.tm_wday = static_cast<int>(((DaysFromCivil(s.DateStamp.year, s.DateStamp.month, s.DateStamp.day) % 7) + 11) % 7);
    char date[64] = {};
    char time[64] = {};
    std::strftime(date, sizeof date, "%x", &tm);
    std::strftime(time, sizeof time, "%X", &tm);
    return Trim(s.Instrument) + " " + date + " " + time;
}

std::string DataFileReader::DataSetType(int d) const {
    return m_tables.HasSet(d) ? m_tables.sets[static_cast<std::size_t>(d)].ProductType : std::string();
}

std::string DataFileReader::DataSetNotes(int d) const {
    return m_tables.HasSet(d) ? m_tables.sets[static_cast<std::size_t>(d)].Notes : std::string();
}

std::int16_t DataFileReader::DataSetChannelCount(int d) const {
    return m_tables.HasSet(d) ? m_tables.sets[static_cast<std::size_t>(d)].Channels : std::int16_t{0};
}

float DataFileReader::DataSetSampleInterval(int d) const {
    return m_tables.HasSet(d) ? SampleInterval(m_tables.sets[static_cast<std::size_t>(d)]) : 0.0F;
}

std::int16_t DataFileReader::ChannelSampleCount(int d, int c) const {
    if (!m_tables.HasSet(d)) return 0;
    const ImportDataSet& s = m_tables.sets[static_cast<std::size_t>(d)];
    return c >= 0 && c < s.Channels ? s.SampleSetSize : std::int16_t{0};
}

std::int16_t DataFileReader::ChannelDataBits(int d, int c) const {
    const ImportChannel* ch = m_tables.Channel(d, c);
    return ch ? ch->DataSize : std::int16_t{0};
}

std::int16_t DataFileReader::ImportChannelNumber(int d, int c) const {
    const ImportChannel* ch = m_tables.Channel(d, c);
    return ch ? ch->Channel : std::int16_t{-1};
}

bool DataFileReader::DataSetImportable(int d) const {
    if (!m_tables.HasSet(d)) return false;
    const std::string type = UpperAscii(Trim(m_tables.sets[static_cast<std::size_t>(d)].ProductType));
    return type == "VRTN-AWFG" || type == "VRTN-SCOPE";
}

std::string DataFileReader::DataSetRow(int d) const {
    if (!m_tables.HasSet(d)) return {};
    const float perDiv = DataSetSampleInterval(d) * 100.0F;
    const std::string timeText = std::isfinite(perDiv) ? core::FormatEngineering(perDiv) : std::string("-- ");
    return DataSetTitle(d) + " " + std::to_string(DataSetChannelCount(d)) + " Chn " + timeText + "s/div";
}

void DataFileReader::FillDataSetList(forms::ListControl& list) const {
    list.SetEnabled(false);
    list.Clear();
    for (std::size_t d = 0; d < m_tables.sets.size(); ++d) list.AddItem(DataSetRow(static_cast<int>(d)));
    list.SetEnabled(true);
}

} // namespace zembra::lang
