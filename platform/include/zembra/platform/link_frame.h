// Frames of the link protocol (docs/link-protocol.md): a header line of ASCII
// words one blank apart, ended by LF, whose last word is the payload length in
// bytes, then the payload. The reader takes bytes from outside the process, so
// it bounds everything it keeps and never trusts a length it has not checked.
//
// Thread: a reader or a frame belongs to one thread at a time; no shared state.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "zembra/platform/export.h"

namespace zembra::platform {

// The protocol's version, greeted as "HELLO Zembra 1".
constexpr int kLinkProtocolVersion = 1;
// Largest payload of one frame, in bytes.
constexpr std::size_t kLinkMaxPayload = 64 * 1024;
// Largest header line, LF included, in bytes.
constexpr std::size_t kLinkMaxHeader = 1024;
// Most words in a header, the length word included.
constexpr std::size_t kLinkMaxWords = 8;
// Longest header word, in bytes.
constexpr std::size_t kLinkMaxWord = 255;
// Most digits of the length word (leading zeros included).
constexpr std::size_t kLinkMaxLengthDigits = 7;

struct LinkFrame {
    std::vector<std::string> words; // header words without the length word
    std::string payload;
};

// True for a word the header may carry: 1..255 bytes of printable ASCII
// (0x21..0x7E), no blank.
ZPLATFORM_API bool IsLinkWord(std::string_view word);

// What keeps a text from being a header word: nothing, no byte at all, a
// byte that is not printable ASCII, or more than kLinkMaxWord bytes (checked
// in that order, so a long text with a blank is not printable).
enum class LinkWordFault { None, Empty, NotPrintable, TooLong };
ZPLATFORM_API LinkWordFault CheckLinkWord(std::string_view word);

// The frame's bytes. The words must pass IsLinkWord (a word that does not is
// the caller's fault: it is sent as "?"); the payload is sent as it is.
ZPLATFORM_API std::string EncodeLinkFrame(const std::vector<std::string>& words, std::string_view payload = {});

// Cuts a byte stream into frames. Feed it what arrives, then take the frames
// that are complete. A malformed header (a control byte, two blanks, a word
// that is not printable ASCII or is too long, a length word that is not
// decimal digits or has too many, no word before the length, too many words,
// too long a line) or a payload longer than maxPayload makes the reader fail
// for good: the stream cannot be resynchronised, and the reason says why (a
// length over maxPayload is named as such however many digits it has).
class ZPLATFORM_API LinkFrameReader {
public:
    explicit LinkFrameReader(std::size_t maxPayload = kLinkMaxPayload);

    // Takes the bytes; returns false once the stream has failed (the bytes
    // after the failure are dropped).
    bool Feed(std::string_view bytes);
    // Moves the next complete frame into *frame; false when none is complete.
    bool Next(LinkFrame* frame);
    bool Failed() const { return !m_error.empty(); }
    const std::string& Error() const { return m_error; }
    // Bytes held that are not yet a complete frame, plus complete frames not
    // yet taken.
    std::size_t Buffered() const { return m_buffer.size() + m_readyBytes; }

private:
    void Parse();
    bool ParseHeader(std::string_view line);
    std::size_t m_maxPayload;
    std::string m_buffer;
    bool m_haveHeader = false;
    std::size_t m_payloadLength = 0;
    LinkFrame m_current;
    std::deque<LinkFrame> m_ready;
    std::size_t m_readyBytes = 0;
    std::string m_error;
};

} // namespace zembra::platform
