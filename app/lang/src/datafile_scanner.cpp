// The data file reader's file object and header scanner: the buffered file
// reads, and the parse's run, its line reads and the tokens and numbers it
// hands the parser controls. The parse builds fresh tables; the import
// commits them only after a parse that succeeded.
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
#include <utility>

#include "datafile_parse.h"
#include "zembra/forms/controls.h"
#include "zembra/grammars/number_grammar_actions.h"
#include "zembra/forms/services.h"
#include "zembra/parserctl/mxparser_interface.h"
#include "zembra/platform/control_host.h"
#include "zembra/platform/dispatch.h"
#include "zembra/platform/file_open.h"

namespace zembra::lang {
namespace {

namespace pid = parserctl::dispid;
using platform::Variant;

constexpr std::size_t kBufferBytes = 64 * 1024;
// Number shapes (class sequences) longer than this are always measured.
constexpr std::size_t kMaxNumberShape = 24;

// A line whose text, blanks trimmed, is END in any letter case.
bool IsEndLine(std::string_view line) {
    std::size_t b = 0, e = line.size();
    while (b < e && detail::IsBlank(line[b])) ++b;
    while (e > b && detail::IsBlank(line[e - 1])) --e;
    return e - b == 3 && (line[b] | 0x20) == 'e' && (line[b + 1] | 0x20) == 'n' && (line[b + 2] | 0x20) == 'd';
}

// The first byte of 0x40 or above (every letter is one; no digit, sign,
// blank or line end is) in [at, end), or null. A block of sample lines holds
// no such byte: it is looked at 64 bytes a step, as four 16-byte vectors
// (faster than the two searches for E and e it replaces).
const char* FindHighByte(const char* at, const char* end) {
    using Bytes16 = unsigned char __attribute__((vector_size(16)));
    while (end - at >= 64) {
        Bytes16 a, b, c, d;
        std::memcpy(&a, at, 16);
        std::memcpy(&b, at + 16, 16);
        std::memcpy(&c, at + 32, 16);
        std::memcpy(&d, at + 48, 16);
        const Bytes16 high = (a | b | c | d) & 0xC0;
        std::uint64_t w[2];
        std::memcpy(w, &high, sizeof w);
        if ((w[0] | w[1]) != 0) break;
        at += 64;
    }
    for (; at < end; ++at)
        if ((static_cast<unsigned char>(*at) & 0xC0U) != 0) return at;
    return nullptr;
}

// The first line end of the `avail` bytes at begin, or null. A sample
// line is a few bytes: the first ones are looked at one by one, as a call of
// memchr costs more than that; the rest of a longer line goes to memchr.
const char* FindLineEnd(const char* begin, std::size_t avail) {
    constexpr std::size_t kProbe = 16;
    const std::size_t probe = std::min(avail, kProbe);
    for (std::size_t i = 0; i < probe; ++i)
        if (begin[i] == '\n') return begin + i;
    return avail > kProbe ? static_cast<const char*>(std::memchr(begin + kProbe, '\n', avail - kProbe)) : nullptr;
}

} // namespace

using detail::Clamp16;
using detail::IsBlank;
using detail::SampleWidth;

std::size_t SetStartIn(std::string_view line) {
    constexpr std::size_t npos = std::string_view::npos;
    std::size_t e = line.size();
    while (e > 0 && IsBlank(line[e - 1])) --e;
    constexpr std::string_view kStart = "START", kGlobal = "GLOBAL";
    if (e < kStart.size() + 1 + kGlobal.size() || !platform::ascii::EqualNoCase(line.substr(e - 6, 6), kGlobal))
        return npos;
    std::size_t b = e - kGlobal.size();
    const std::size_t global = b;
    while (b > 0 && IsBlank(line[b - 1])) --b;
    if (b == global || b < kStart.size() || !platform::ascii::EqualNoCase(line.substr(b - 5, 5), kStart)) return npos;
    const std::size_t at = b - kStart.size();
    // Blanks before START: only blanks may stand before them.
    if (at > 0 && IsBlank(line[at - 1]))
        for (std::size_t i = 0; i < at; ++i)
            if (!IsBlank(line[i])) return npos;
    return at;
}

LineMark MarkOfLine(std::string_view line) {
    if (IsEndLine(line)) return LineMark::End;
    return SetStartIn(line) != std::string_view::npos ? LineMark::SetStart : LineMark::None;
}

DataFileStream::Identity DataFileStream::IdentityOf(const struct stat& st) {
    DataFileStream::Identity id;
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.inode = static_cast<std::uint64_t>(st.st_ino);
    id.mode = static_cast<std::uint32_t>(st.st_mode);
    id.owner = static_cast<std::uint32_t>(st.st_uid);
    id.group = static_cast<std::uint32_t>(st.st_gid);
    id.changeSeconds = static_cast<std::int64_t>(st.st_ctim.tv_sec);
    id.changeNanoseconds = static_cast<std::int64_t>(st.st_ctim.tv_nsec);
    return id;
}

// ---------------------------------------------------------------------------
// The file object

DataFileStream::~DataFileStream() { Close(); }

DataFileStream::DataFileStream(DataFileStream&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_identity(other.m_identity), m_size(other.m_size), m_pos(other.m_pos),
      m_bufStart(other.m_bufStart), m_buf(std::move(other.m_buf)), m_bufCap(std::exchange(other.m_bufCap, 0)),
      m_bufLen(std::exchange(other.m_bufLen, 0)), m_spill(std::move(other.m_spill)) {}

bool DataFileStream::Open(const std::string& path, int* error) {
    Close();
    // Never waits on a FIFO or a device chosen in place of a data file.
    struct stat st {};
    const int fd = platform::OpenRegularFile(path, platform::FollowLinks::Yes, &st, error);
    if (fd < 0) {
        return false;
    }
    m_identity = IdentityOf(st);
    Start(fd, static_cast<std::int64_t>(st.st_size));
    return true;
}

bool DataFileStream::Reopen(const std::string& path, int* error) {
    struct stat st {};
    // What the path names now, as the open would follow it.
    if (m_fd < 0 || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !(IdentityOf(st) == m_identity))
        return Open(path, error);
    Start(m_fd, static_cast<std::int64_t>(st.st_size));
    return true;
}

void DataFileStream::Start(int fd, std::int64_t size) {
    m_fd = fd;
    m_size = size;
    m_pos = 0;
    m_bufStart = 0;
    m_bufLen = 0;
    // A small file needs no more buffer than its own size (one byte more so
    // that a read never asks for nothing).
    const auto room = static_cast<std::size_t>(std::min(m_size + 1, static_cast<std::int64_t>(kBufferBytes)));
    if (room > m_bufCap) {
        m_buf.reset(new char[room]);
        m_bufCap = room;
    }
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
        const ssize_t got = ::pread(m_fd, m_buf.get(), m_bufCap, m_pos);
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
        const char* begin = m_buf.get() + (m_pos - m_bufStart);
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

DataFileStream::Line DataFileStream::NextLine(std::string_view& line, int* error) {
    *error = 0;
    // At the end nothing is touched, so the last line's view stays valid.
    if (m_fd >= 0 && m_pos >= m_size) return Line::End;
    if (m_fd >= 0 && m_pos >= m_bufStart && m_pos < m_bufStart + static_cast<std::int64_t>(m_bufLen)) {
        const char* begin = m_buf.get() + (m_pos - m_bufStart);
        const std::size_t avail = m_bufLen - static_cast<std::size_t>(m_pos - m_bufStart);
        if (const char* nl = FindLineEnd(begin, avail)) {
            // The whole line is in the buffer: what ReadLine would give, in place.
            std::size_t take = static_cast<std::size_t>(nl - begin);
            m_pos += static_cast<std::int64_t>(take) + 1;
            if (take > 0 && begin[take - 1] == '\r') --take;
            if (take > kMaxLineBytes) return Line::TooLong;
            line = std::string_view(begin, take);
            return Line::Ok;
        }
    }
    // A line that runs past the buffer (or the first read): copied.
    const Line result = ReadLine(m_spill, error);
    line = m_spill;
    return result;
}

std::int64_t DataFileStream::SkipLines(std::int64_t n) {
    if (m_fd < 0 || n <= 0 || m_pos < m_bufStart || m_pos >= m_bufStart + static_cast<std::int64_t>(m_bufLen))
        return 0;
    const char* const begin = m_buf.get() + (m_pos - m_bufStart);
    const char* const end = m_buf.get() + m_bufLen;
    const char* at = begin;
    std::int64_t skipped = 0;
    // Line ends are counted a block at a time while the n-th lies beyond
    // the block (sample lines are a few bytes each: one search a line would
    // cost more than the counting), then looked for byte by byte.
    constexpr std::size_t kBlock = 64;
    while (static_cast<std::size_t>(end - at) >= kBlock) {
        unsigned ends = 0;
        for (std::size_t i = 0; i < kBlock; ++i) ends += at[i] == '\n' ? 1U : 0U;
        if (skipped + ends >= n) break;
        skipped += ends;
        at += kBlock;
    }
    for (; at < end; ++at) {
        if (*at == '\n' && ++skipped == n) {
            m_pos += at + 1 - begin;
            return n;
        }
    }
    // Fewer whole lines than n: up to the end of the last one.
    if (const void* last = memrchr(begin, '\n', static_cast<std::size_t>(end - begin)))
        m_pos += static_cast<const char*>(last) + 1 - begin;
    return skipped;
}

std::string_view DataFileStream::Held() const {
    if (m_fd < 0 || m_pos < m_bufStart || m_pos >= m_bufStart + static_cast<std::int64_t>(m_bufLen)) return {};
    const std::size_t offset = static_cast<std::size_t>(m_pos - m_bufStart);
    return std::string_view(m_buf.get() + offset, m_bufLen - offset);
}

void DataFileStream::StepOver(std::size_t n) { m_pos += static_cast<std::int64_t>(std::min(n, Held().size())); }

LineMark DataFileStream::SkipToMarkedLine(std::int64_t* last) {
    // A line the buffer holds whole is never longer than NextLine takes.
    static_assert(kBufferBytes <= kMaxLineBytes + 1);
    if (m_fd < 0 || m_pos < m_bufStart || m_pos >= m_bufStart + static_cast<std::int64_t>(m_bufLen))
        return LineMark::None;
    const char* const base = m_buf.get() + (m_pos - m_bufStart);
    const char* const end = m_buf.get() + m_bufLen;
    // Leaves the position at `at` (a line start), *last at the line before.
    auto stepTo = [&](const char* at) {
        if (at == base) return;
        const void* before = at - 1 > base ? memrchr(base, '\n', static_cast<std::size_t>(at - 1 - base)) : nullptr;
        *last = m_pos + ((before ? static_cast<const char*>(before) + 1 : base) - base);
        m_pos += at - base;
    };
    const char* from = base;
    for (;;) {
        const char* letter = FindHighByte(from, end);
        if (!letter) {
            // No candidate: every whole line is stepped over.
            const void* nl = memrchr(from, '\n', static_cast<std::size_t>(end - from));
            if (nl) stepTo(static_cast<const char*>(nl) + 1);
            return LineMark::None;
        }
        const void* before = letter > from ? memrchr(from, '\n', static_cast<std::size_t>(letter - from)) : nullptr;
        const char* lineStart = before ? static_cast<const char*>(before) + 1 : from;
        const void* nl = std::memchr(letter, '\n', static_cast<std::size_t>(end - letter));
        if (!nl) {
            stepTo(lineStart); // the candidate's line runs past the buffer
            return LineMark::None;
        }
        const char* lineEnd = static_cast<const char*>(nl);
        if (lineEnd > lineStart && lineEnd[-1] == '\r') --lineEnd;
        if (const LineMark mark = MarkOfLine(std::string_view(lineStart, static_cast<std::size_t>(lineEnd - lineStart)));
            mark != LineMark::None) {
            stepTo(lineStart);
            return mark;
        }
        from = static_cast<const char*>(nl) + 1;
        if (from == end) {
            stepTo(from);
            return LineMark::None;
        }
    }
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
        out->append(m_buf.get() + offset, take);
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

std::int16_t DataFileReader::Parse::Run() {
    m_lineStart = m_start;
    m_eos = m_file.Get<std::int16_t>(pid::EOSSymbol);
    m_numberEos = m_number.Get<std::int16_t>(pid::EOSSymbol);
    m_eof = false;
    for (;;) {
        int error = 0;
        if (m_stream.Open(m_path, &error)) {
            // A later parse of the file starts where its set begins.
            if (m_start > 0 && !m_stream.Seek(m_start, &error)) m_stream.Close();
            break;
        }
        const int answer = FileErrorBox(error);
        if (answer == forms::mb::kRetry) continue;
        if (answer == forms::mb::kIgnore) break;
        return -1;
    }
    // grmFile fires an event for every token and action of the header: one
    // handler that switches on the event, without a table between.
    auto fileEvents = [this](platform::DispId id, std::span<Variant> args) {
        switch (id) {
        case pid::OnStart:
            OnStart();
            break;
        case pid::GetNextToken: {
            std::int16_t pause = 0;
            GetNextToken(pause);
            // The control hands pause in as false: only a pause is written.
            if (pause != 0 && !args.empty()) args[0].Store(Variant(true));
            break;
        }
        case pid::OnAction:
            OnAction(args.empty() ? 0 : args[0].ToI2());
            break;
        case pid::OnError:
            if (m_result < 0) m_result = Clamp16(m_at + 1);
            m_stream.Close();
            break;
        case pid::OnGoal:
            m_result = 0;
            break;
        default:
            break;
        }
    };
    platform::EventSinkMap numberSinks;
    numberSinks
        .On(pid::OnStart,
            [this](std::span<Variant>) {
                m_numComplete = false;
                m_numFraction = false;
            })
        .On(pid::OnAction,
            [this](std::span<Variant> args) {
                using zembra::grammars::NumberAction;
                const auto action = static_cast<NumberAction>(args.empty() ? 0 : args[0].ToI2());
                if (action == NumberAction::Number) m_numComplete = true;
                if (action == NumberAction::Fraction) m_numFraction = true;
            })
        .On(pid::GetNextToken, [this](std::span<Variant>) { FeedNumberCharacter(); });
    platform::ScopedConnection fileConnection(*m_file.Object()->Events(), fileEvents);
    platform::ScopedConnection numberConnection(*m_number.Object()->Events(), numberSinks.AsHandler());
    m_file.Put(pid::Action, std::int16_t{0});
    m_stream.Close();
    // A failure found by an action (a value beyond 16 bits, a section with
    // no data set) stands even when the grammar went on to its goal.
    if (m_failAt > 0 && m_result <= 0) m_result = m_failAt;
    if (m_result < 0) m_result = Clamp16(m_at + 1); // the parse ended without a report
    if (m_result > 0) {
        ImportDataSet* set = Current();
        if (set && !m_dataClosed) {
            // The failure fell inside the set: the next set begins after the
            // line that opened this one, perhaps inside its sample block, and
            // after its Command sections that were read whole.
            set->Incomplete = true;
            m_failedInSet = true;
            m_searchFrom = std::max(m_setLine, m_commandEnd);
            m_searchSkipsLine = true;
        } else {
            // Before any set, or after the last one's Data section.
            m_searchFrom = m_lineStart;
            m_searchSkipsLine = false;
        }
    }
    return static_cast<std::int16_t>(m_result);
}

std::int64_t DataFileReader::Parse::NextSetStart() const {
    if (m_result <= 0 || m_aborted || m_searchFrom < 0) return -1;
    DataFileStream file;
    int error = 0;
    if (!file.Open(m_path, &error) || !file.Seek(m_searchFrom, &error)) return -1;
    std::string_view line;
    if (m_searchSkipsLine && file.NextLine(line, &error) == DataFileStream::Line::End) return -1;
    std::int64_t notes = -1; // the first of the note lines right before
    for (;;) {
        const std::int64_t start = file.Tell();
        const DataFileStream::Line got = file.NextLine(line, &error);
        if (got == DataFileStream::Line::End || got == DataFileStream::Line::Error) return -1;
        if (got == DataFileStream::Line::TooLong) {
            notes = -1;
            continue;
        }
        const std::size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string_view::npos) continue; // an empty line keeps the notes before it
        if (line[first] == '*') {
            if (notes < 0) notes = start; // the user's text: never where a set begins
            continue;
        }
        if (const std::size_t at = SetStartIn(line); at != std::string_view::npos) {
            if (at > first) return start + static_cast<std::int64_t>(at); // run on from a cut line
            return notes >= 0 ? notes : start;
        }
        notes = -1;
    }
}

bool DataFileReader::Parse::CutShort(std::int64_t next) const {
    if (m_readToEnd || m_aborted || m_blockCut) return true;
    std::string text;
    bool last = false;
    const std::int64_t lineEnd = FailureLine(text, last);
    if (lineEnd < 0) return false;
    return next >= 0 ? next <= lineEnd : last;
}

bool DataFileReader::Parse::CutOpeningASet() const {
    std::string text;
    bool last = false;
    if (FailureLine(text, last) < 0 || !last) return false;
    constexpr std::string_view kOpening = "START GLOBAL";
    return !text.empty() && text.size() < kOpening.size() && platform::ascii::StartsWithNoCase(kOpening, text);
}

std::int64_t DataFileReader::Parse::FailureLine(std::string& text, bool& last) const {
    DataFileStream file;
    int error = 0;
    std::string_view line;
    if (!file.Open(m_path, &error) || !file.Seek(m_lineStart, &error) ||
        file.NextLine(line, &error) == DataFileStream::Line::Error)
        return -1;
    text.assign(platform::ascii::TrimWhite(line));
    const std::int64_t lineEnd = file.Tell();
    last = false;
    for (;;) {
        const DataFileStream::Line got = file.NextLine(line, &error);
        if (got == DataFileStream::Line::End) {
            last = true;
            break;
        }
        if (got != DataFileStream::Line::Ok || !platform::ascii::TrimWhite(line).empty()) break;
    }
    return lineEnd;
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
    m_lastWasEnd = false;
    m_dataClosed = false;
    m_setLine = -1;
    m_commandEnd = -1;
    m_failedInSet = false;
    m_blockCut = false;
    // The tables come fresh for the parse from the file's start; a later
    // parse of the file adds to them.
    m_setBase = m_t.sets.size();
    m_channelBase = m_t.channels.size();
}

bool DataFileReader::Parse::NextFileLine(std::string_view& line, std::int64_t& start) {
    if (m_eof) return false;
    if (!m_stream.IsOpen()) {
        m_eof = true;
        return false;
    }
    for (;;) {
        start = m_stream.Tell();
        int error = 0;
        switch (m_stream.NextLine(line, &error)) {
        case DataFileStream::Line::Ok:
            return true;
        case DataFileStream::Line::End:
            m_eof = true;
            m_readToEnd = true;
            m_at = 0;
            return false;
        case DataFileStream::Line::TooLong:
            // Not a header line: the file is refused.
            m_at = 0;
            Fail();
            m_eof = true;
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
            m_aborted = true;
            return false;
        }
        }
    }
}

void DataFileReader::Parse::TakeLine(std::string_view line, std::int64_t start) {
    m_lineStart = start;
    // Into the strings' own room: a header's lines are short.
    m_raw.assign(platform::ascii::TrimWhite(line));
    m_scan.assign(m_raw);
    for (char& c : m_scan) c = platform::ascii::Upper(c);
    m_at = 0;
}

bool DataFileReader::Parse::ReadFileLine() {
    std::string_view line;
    std::int64_t start = 0;
    if (NextFileLine(line, start)) {
        TakeLine(line, start);
        // A line that runs on into the words that open a data set
        // ("2047Start Global"): a save was cut short there, inside the set
        // being read. The parse ends at it, and the next set is read from
        // where its words begin. A note is the user's own text, never cut by
        // a save.
        if (const std::size_t at = SetStartIn(m_raw); at != std::string_view::npos && at > 0 && m_raw[0] != '*') {
            m_at = at;
            Fail();
        }
        return true;
    }
    StopReading();
    return false;
}

void DataFileReader::Parse::StopReading() {
    // Read to its end: the open file goes on to the sample reads, should the
    // parse succeed; for the parse the stream is closed all the same.
    if (m_readToEnd && m_stream.IsOpen()) m_whole = std::make_shared<DataFileStream>(std::move(m_stream));
    m_stream.Close();
}

void DataFileReader::Parse::HandWord(std::string_view text, std::size_t charCount) {
    std::int16_t code = m_fileTokens->SearchSymbol(text, 2); // literal search
    if (code == 0) code = m_reader.m_ident;
    m_lastWasEnd = text == "END";
    m_fileTokens->SetToken(code, 0, text, Clamp16(charCount));
}

void DataFileReader::Parse::HandEnd() {
    m_lastWasEnd = false;
    m_fileTokens->SetToken(m_eos, 0, {}, Clamp16(m_at + 1));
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
            const std::string_view text = platform::ascii::TrimWhite(std::string_view(m_scan).substr(m_at));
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
            HandWord(std::string_view(m_scan).substr(m_at, 1), m_at + 1);
            ++m_at;
            return;
        }
        if (c >= 'A' && c <= 'Z') {
            const std::size_t start = m_at;
            while (m_at < m_scan.size() &&
                   ((m_scan[m_at] >= 'A' && m_scan[m_at] <= 'Z') || (m_scan[m_at] >= '0' && m_scan[m_at] <= '9')))
                ++m_at;
            HandWord(std::string_view(m_scan).substr(start, m_at - start), start + 1);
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
    const std::int16_t position = Clamp16(m_numPos + 1);
    if (m_numPos < m_numText.size()) {
        const std::string_view c = m_numText.substr(m_numPos, 1);
        if (c[0] >= '0' && c[0] <= '9') {
            m_numberTokens->SetToken(m_reader.m_digit, 0, c, position);
            ++m_numPos;
            return;
        }
        if (c[0] == '+' || c[0] == '-') {
            m_numberTokens->SetToken(m_numberTokens->SearchSymbol(c, 2), 0, c, position);
            ++m_numPos;
            return;
        }
    }
    m_numberTokens->SetToken(m_numberEos, 0, {}, position);
}

bool DataFileReader::Parse::ScanNumber() {
    m_numText = std::string_view(m_scan).substr(m_at);
    m_numPos = 0;
    m_numComplete = false;
    // What grmNumber2 is handed depends only on the classes of the characters
    // (digit, "+", "-", then anything else as the end), so its verdict for a
    // class sequence is kept: a header repeats a handful of shapes ("dddd",
    // "-d"), and each run of the control is a parse with its events.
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
    m_fileTokens->SetSymbolTableValue(text);
    m_lastWasEnd = false;
    m_fileTokens->SetToken(small ? m_reader.m_integer : m_reader.m_real, static_cast<std::int16_t>(entry), text,
                           Clamp16(m_at + 1));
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

void DataFileReader::Parse::SkipToEnd(bool commandSection) {
    // The lines are looked at in the stream's buffer; only the one the skip
    // ends on becomes the current line, as if each had been read in turn.
    // In a text sample block a line where a data set begins ends the skip as
    // well: the block was cut short there, and the parser, finding no END,
    // fails on it. A Command section's lines are free text up to its END,
    // a line that opens a data set among them, except where the lines of a
    // Global section follow that line up to the END: the section was cut
    // short there by a save that ended, and the next save's set begins.
    std::string_view line;
    std::int64_t start = 0, last = -1;
    std::int64_t setStart = -1; // a line opening a set, while Global lines follow
    bool globalLines = false;   // one Global line followed it
    auto stopAt = [&](std::int64_t at) {
        int error = 0;
        if (m_stream.Seek(at, &error) && m_stream.NextLine(line, &error) == DataFileStream::Line::Ok)
            TakeLine(line, at); // the parser fails on it: no END
    };
    for (;;) {
        // The one that ends the skip, or runs past the buffer, is read; after
        // a line opening a set each line is read.
        if (!m_eof && setStart < 0) m_stream.SkipToMarkedLine(&last);
        if (!NextFileLine(line, start)) break;
        const LineMark mark = MarkOfLine(line);
        if (commandSection && mark != LineMark::End) {
            if (mark == LineMark::SetStart) {
                setStart = start;
                globalLines = false;
            } else if (setStart >= 0) {
                switch (detail::GlobalLineKind(line)) {
                case detail::GlobalLine::Neutral:
                    break;
                case detail::GlobalLine::Key:
                    globalLines = true;
                    break;
                case detail::GlobalLine::Other:
                    setStart = -1; // not a Global section: the line was the Command section's
                    break;
                }
            }
            last = start;
            continue;
        }
        if (mark != LineMark::None) {
            if (commandSection && setStart >= 0 && globalLines) return stopAt(setStart);
            TakeLine(line, start); // the parser finds its END, or not, here
            if (commandSection) m_commandEnd = start;
            return;
        }
        last = start;
    }
    // The file ended (or was refused, or reading was aborted) first: the
    // last line read stays the current one.
    if (last >= 0) {
        int error = 0;
        if (m_stream.Seek(last, &error) && m_stream.NextLine(line, &error) == DataFileStream::Line::Ok)
            TakeLine(line, last);
    }
    StopReading();
}

void DataFileReader::Parse::SkipBinary(ImportDataSet& set) {
    // The writer puts one block after another for every channel record of
    // the set, each followed by CR LF. Counts are 64-bit and checked against
    // the file: a block that runs past its end fails the parse, and so do
    // blocks that hold the line where a data set begins (the save was cut
    // short and the count ran on into the next one).
    const std::int64_t blocks = m_stream.IsOpen() ? m_stream.Tell() : -1;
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
            m_blockCut = m_stream.IsOpen();
            Fail();
            return;
        }
        int error = 0;
        m_stream.ReadBytes(bytes, nullptr, &error);
        m_stream.SkipLineEnd();
    }
    if (blocks >= 0 && BlocksHoldASetStart(blocks, m_stream.Tell())) {
        m_blockCut = true;
        Fail();
    }
}

bool DataFileReader::Parse::BlocksHoldASetStart(std::int64_t from, std::int64_t to) {
    // Looked at as lines, each one that ends within the blocks: those that
    // run on past them are read by the scanner next.
    int error = 0;
    if (to <= from || !m_stream.Seek(from, &error)) return false;
    bool found = false;
    std::string_view line;
    for (;;) {
        const DataFileStream::Line got = m_stream.NextLine(line, &error);
        if (got == DataFileStream::Line::End || got == DataFileStream::Line::Error || m_stream.Tell() > to) break;
        if (got == DataFileStream::Line::Ok && SetStartIn(line) != std::string_view::npos) {
            found = true;
            break;
        }
    }
    m_stream.Seek(to, &error);
    return found;
}
} // namespace zembra::lang
