// The link protocol's frame reader and writer.
#include "zembra/platform/link_frame.h"

#include <algorithm>

namespace zembra::platform {

// Faults are checked in order, so a long word holding a space reports NotPrintable, not TooLong;
// the printable range excludes space and every control byte.
LinkWordFault CheckLinkWord(std::string_view word) {
    if (word.empty()) {
        return LinkWordFault::Empty;
    }
    const bool printable = std::all_of(word.begin(), word.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x21 && u <= 0x7E;
    });
    if (!printable) {
        return LinkWordFault::NotPrintable;
    }
    return word.size() > kLinkMaxWord ? LinkWordFault::TooLong : LinkWordFault::None;
}

bool IsLinkWord(std::string_view word) { return CheckLinkWord(word) == LinkWordFault::None; }

// Each word is followed by one space, then the decimal payload size, a newline and the raw
// payload: {"GET","x"} with "hi" gives "GET x 2\nhi".
std::string EncodeLinkFrame(const std::vector<std::string>& words, std::string_view payload) {
    std::string out;
    for (const auto& word : words) {
        // A bad word becomes "?" so the header still splits into the same number of words.
        out += IsLinkWord(word) ? word : std::string("?");
        out += ' ';
    }
    out += std::to_string(payload.size());
    out += '\n';
    out.append(payload);
    return out;
}

LinkFrameReader::LinkFrameReader(std::size_t maxPayload) : m_maxPayload(maxPayload) {}

// Once parsing has failed, new bytes are dropped and false is returned every time.
bool LinkFrameReader::Feed(std::string_view bytes) {
    if (Failed()) {
        return false;
    }
    m_buffer.append(bytes);
    Parse();
    return !Failed();
}

// Frames stay queued even after a failure, so ones parsed before a broken header are still
// delivered.
bool LinkFrameReader::Next(LinkFrame* frame) {
    if (m_ready.empty()) {
        return false;
    }
    *frame = std::move(m_ready.front());
    m_ready.pop_front();
    std::size_t size = frame->payload.size();
    for (const auto& word : frame->words) {
        size += word.size() + 1;
    }
    // The size is the one Parse added for this frame, words plus one separator each plus payload;
    // the min keeps the count from wrapping.
    m_readyBytes -= std::min(m_readyBytes, size);
    return true;
}

// Words are split on single spaces, so two spaces in a row give an empty word and reject the
// header.
bool LinkFrameReader::ParseHeader(std::string_view line) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (true) {
        const std::size_t blank = line.find(' ', start);
        const std::string_view word = line.substr(start, blank == std::string_view::npos ? line.npos : blank - start);
        switch (CheckLinkWord(word)) {
        case LinkWordFault::None:
            break;
        case LinkWordFault::Empty:
            m_error = "empty word in the header";
            return false;
        case LinkWordFault::NotPrintable:
            m_error = "a header word that is not printable ASCII";
            return false;
        case LinkWordFault::TooLong:
            m_error = "a header word longer than " + std::to_string(kLinkMaxWord) + " bytes";
            return false;
        }
        // The limit counts the length word as well as the others.
        if (words.size() == kLinkMaxWords) {
            m_error = "too many words in the header";
            return false;
        }
        words.emplace_back(word);
        if (blank == std::string_view::npos) {
            break;
        }
        start = blank + 1;
    }
    if (words.size() < 2) {
        m_error = "a header needs a word before its length";
        return false;
    }
    const std::string& lengthWord = words.back();
    if (!std::all_of(lengthWord.begin(), lengthWord.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        m_error = "the last header word is not a length";
        return false;
    }
    // The value, held just past the bound: a length of any number of digits
    // over it is a frame too long, not something else.
    std::size_t length = 0;
    for (char c : lengthWord) {
        const auto digit = static_cast<std::size_t>(c - '0');
        // The bound is tested before multiplying, so length*10+digit never exceeds m_maxPayload;
        // with a bound of 1048576 the digits 1048577 fail at the last one, as 1048576 - 1048570 =
        // 6 < 7.
        if (length > m_maxPayload / 10 || m_maxPayload - length * 10 < digit) {
            m_error = "frame longer than " + std::to_string(m_maxPayload) + " bytes";
            return false;
        }
        length = length * 10 + digit;
    }
    // Leading zeros keep the value small, so "0005" passes the bound; a run of them past the digit
    // limit is caught here instead.
    if (lengthWord.size() > kLinkMaxLengthDigits) {
        m_error = "a length of more than " + std::to_string(kLinkMaxLengthDigits) + " digits";
        return false;
    }
    // Only the words before the length stay in the frame.
    words.pop_back();
    m_current.words = std::move(words);
    m_current.payload.clear();
    m_payloadLength = length;
    m_haveHeader = true;
    return true;
}

// pos walks the buffer over as many whole frames as it holds; consumed bytes are erased once at
// the end, not per frame.
void LinkFrameReader::Parse() {
    std::size_t pos = 0;
    while (!Failed()) {
        if (!m_haveHeader) {
            const std::size_t lf = m_buffer.find('\n', pos);
            // The count includes the newline, or every buffered byte when none has come yet, so an
            // over-long header fails without waiting for its end.
            const std::size_t available = (lf == std::string::npos ? m_buffer.size() : lf + 1) - pos;
            if (available > kLinkMaxHeader) {
                m_error = "header line longer than " + std::to_string(kLinkMaxHeader) + " bytes";
                break;
            }
            if (lf == std::string::npos) {
                break;
            }
            if (!ParseHeader(std::string_view(m_buffer).substr(pos, lf - pos))) {
                break;
            }
            pos = lf + 1;
        }
        // With the header parsed but its payload incomplete, m_haveHeader stays set and the next
        // Feed resumes at the payload.
        if (m_buffer.size() - pos < m_payloadLength) {
            break;
        }
        m_current.payload.assign(m_buffer, pos, m_payloadLength);
        pos += m_payloadLength;
        std::size_t size = m_current.payload.size();
        for (const auto& word : m_current.words) {
            size += word.size() + 1;
        }
        m_readyBytes += size;
        m_ready.push_back(std::move(m_current));
        m_current = LinkFrame();
        m_haveHeader = false;
    }
    // After a failure the unparsed bytes are discarded, since nothing after a broken header can be
    // framed again.
    if (Failed()) {
        m_buffer.clear();
        m_haveHeader = false;
        return;
    }
    m_buffer.erase(0, pos);
}

} // namespace zembra::platform
