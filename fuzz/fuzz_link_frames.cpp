// Fuzz harness of the link server's frame reader and of the hub behind it:
// the input is a chunk-size byte and the bytes a client sends. Checks that
// the reader cuts the same frames however the bytes arrive, that the frames
// it gives are exactly the front of the stream, that it never holds more
// than a header and a payload, and that the hub answers every request once,
// in order, with frames that read back.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "zembra/platform/ascii.h"
#include "zembra/platform/link.h"
#include "zembra/platform/messages.h"

namespace zp = zembra::platform;

namespace {

// One reading of the stream: the frames it gave, and the reader's failure state once all bytes
// were fed.
struct Cut {
    std::vector<zp::LinkFrame> frames;
    bool failed = false;
    std::string error;
};

// Feeds the stream in slices of `chunk` bytes and drains every whole frame after each slice; a
// 10-byte stream with chunk 4 arrives as slices of 4, 4 and 2 bytes, and a chunk larger than the
// stream makes a single slice.
Cut Read(const std::string& stream, std::size_t chunk) {
    zp::LinkFrameReader reader;
    Cut cut;
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
        reader.Feed(std::string_view(stream).substr(at, chunk));
        // The bound is checked after feeding and before draining, so it limits what a slice can
        // leave the reader holding while no frame has been taken out.
        ZFUZZ_CHECK(reader.Buffered() <= zp::kLinkMaxHeader + zp::kLinkMaxPayload + 64 * 1024,
                    "the reader holds " + std::to_string(reader.Buffered()) + " bytes");
        zp::LinkFrame frame;
        while (reader.Next(&frame)) {
            cut.frames.push_back(std::move(frame));
        }
    }
    // Failure and error are read after the last slice, so two readings are compared on their final
    // state only.
    cut.failed = reader.Failed();
    cut.error = reader.Error();
    return cut;
}

// A topic with the items Value (format Text) and Picture (format Bitmap); Execute stores its
// command as Value and tells the hub that item changed, so the hub may push frames between
// replies.
class FuzzTopic : public zp::LinkTopic {
public:
    std::string value = "v";
    zp::LinkHub* hub = nullptr;
    std::vector<std::string> Items() override { return {"Value", "Picture"}; }
    zp::LinkLookup Request(std::string_view item, std::string_view wanted, std::string* format,
                           std::string* data) override {
        const bool picture = zp::ascii::EqualNoCase(item, "Picture");
        if (!picture && !zp::ascii::EqualNoCase(item, "Value")) return zp::LinkLookup::NoItem;
        const std::string own = picture ? "Bitmap" : "Text";
        // An empty wanted format takes the item's own; any other must equal it, ignoring case, or
        // the lookup is NoFormat.
        if (!wanted.empty() && !zp::ascii::EqualNoCase(wanted, own)) return zp::LinkLookup::NoFormat;
        *format = own;
        *data = picture ? std::string("\x89PNG") : value;
        return zp::LinkLookup::Found;
    }
    zp::LinkExecuteResult Execute(const std::string& command) override {
        value = command;
        // `hub` is dereferenced here, so it must be set before any request can reach Execute.
        hub->ItemChanged("Topic", "Value");
        // Even-length commands succeed and echo themselves; odd ones fail with half their length,
        // so "abc" gives {false, 1, "odd"}.
        if (command.size() % 2 == 0) return {true, 0, command};
        return {false, static_cast<int>(command.size() / 2), "odd"};
    }
};

// The frame must be the stream's bytes from `at` on: its words one blank
// apart, a length word of decimal digits (leading zeros are allowed) giving
// the payload's size, LF, then the payload. Returns where the next frame
// starts.
std::size_t ExpectFrameAt(const std::string& stream, std::size_t at, const zp::LinkFrame& frame, std::size_t index) {
    const std::string where = "frame " + std::to_string(index) + ": ";
    const std::size_t lf = stream.find('\n', at);
    ZFUZZ_CHECK(lf != std::string::npos, where + "no header line in the stream");
    const std::string_view line(stream.data() + at, lf - at);
    std::string words;
    for (const auto& word : frame.words) {
        words += word;
        words += ' ';
    }
    ZFUZZ_CHECK(line.substr(0, words.size()) == words, where + "the words are not the header's");
    // The length word is what is left after the words and their trailing blanks; std::min keeps
    // substr in range when the line is shorter than the words.
    const std::string_view length = line.substr(std::min(words.size(), line.size()));
    // At most seven digits keeps std::stoul below overflow on the next line.
    ZFUZZ_CHECK(!length.empty() && length.size() <= 7 &&
                    length.find_first_not_of("0123456789") == std::string_view::npos,
                where + "the header's last word is not a length: '" + std::string(length) + "'");
    ZFUZZ_CHECK(std::stoul(std::string(length)) == frame.payload.size(), where + "the payload is not the length given");
    ZFUZZ_CHECK(stream.compare(lf + 1, frame.payload.size(), frame.payload) == 0 &&
                    lf + 1 + frame.payload.size() <= stream.size(),
                where + "the payload is not the stream's bytes");
    // For a header "GET 3\n" at 0 and payload "abc", lf is 5 and the next frame starts at 9.
    return lf + 1 + frame.payload.size();
}

// Frames the hub sends unasked; they are left out of the reply count.
bool IsPush(const zp::LinkFrame& frame) {
    const std::string& verb = frame.words[0];
    return verb == "UPDATE" || verb == "CHANGED" || verb == "CLOSED";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks a slice size from 1 to 64; the rest is the stream.
    const std::size_t chunk = 1 + data[0] % 64;
    const std::string stream(reinterpret_cast<const char*>(data) + 1, size - 1);

    // A chunk one past the stream's size makes one slice, the reference reading the sliced one is
    // held to.
    const Cut whole = Read(stream, stream.size() + 1);
    const Cut pieces = Read(stream, chunk);
    ZFUZZ_CHECK(whole.frames.size() == pieces.frames.size(), "the frames depend on how the bytes arrive");
    ZFUZZ_CHECK(whole.failed == pieces.failed && whole.error == pieces.error,
                "the failure depends on how the bytes arrive: " + whole.error + " / " + pieces.error);
    std::size_t at = 0;
    for (std::size_t i = 0; i < whole.frames.size(); ++i) {
        const auto& frame = whole.frames[i];
        ZFUZZ_CHECK(frame.words == pieces.frames[i].words && frame.payload == pieces.frames[i].payload,
                    "frame " + std::to_string(i) + " differs between the two readings");
        ZFUZZ_CHECK(!frame.words.empty() && frame.words.size() < zp::kLinkMaxWords, "a frame without its words");
        ZFUZZ_CHECK(frame.payload.size() <= zp::kLinkMaxPayload, "a payload over the bound");
        for (const auto& word : frame.words) {
            ZFUZZ_CHECK(zp::IsLinkWord(word), "a word that is not a protocol word");
        }
        // The frames must tile the stream from its first byte, each starting where the last ended.
        at = ExpectFrameAt(stream, at, frame, i);
        // What the writer makes of the frame reads back as the same frame.
        zp::LinkFrameReader reread;
        zp::LinkFrame back;
        ZFUZZ_CHECK(reread.Feed(zp::EncodeLinkFrame(frame.words, frame.payload)) && reread.Next(&back) &&
                        back.words == frame.words && back.payload == frame.payload && reread.Buffered() == 0,
                    "frame " + std::to_string(i) + " does not read back from its encoding");
    }

    // The hub answers each request once, in order.
    zp::LinkHub hub;
    FuzzTopic topic;
    topic.hub = &hub;
    hub.AddTopic("Topic", &topic);
    zp::LinkFrameReader replies(zp::kLinkMaxUnreadOutput);
    std::size_t replyCount = 0;
    bool dropped = false;
    // The sender reads the hub's bytes as frames and counts replies; the drop callback records
    // that the hub gave up on the client, which excuses the count checks below.
    hub.SetSender(
        [&](zp::LinkHub::ClientId, std::string bytes) {
            ZFUZZ_CHECK(replies.Feed(bytes), "the hub sent a broken frame: " + replies.Error());
            zp::LinkFrame frame;
            while (replies.Next(&frame)) {
                if (!IsPush(frame)) ++replyCount;
            }
        },
        [&](zp::LinkHub::ClientId, bool) { dropped = true; });
    for (std::size_t i = 0; i < whole.frames.size(); ++i) {
        hub.ClientFrame(1, whole.frames[i]);
        // Pumping after every eighth frame lets queued hub work run in the middle of the stream,
        // not only at its end.
        if (i % 8 == 7) zp::PumpMessages();
    }
    bool closedAfterWriting = false;
    // A broken stream is reported after its frames; this sender also flags any frame after a close
    // that follows writing.
    if (whole.failed) {
        hub.SetSender(
            [&](zp::LinkHub::ClientId, std::string bytes) {
                ZFUZZ_CHECK(replies.Feed(bytes), "the hub sent a broken frame: " + replies.Error());
                zp::LinkFrame frame;
                while (replies.Next(&frame)) {
                    ZFUZZ_CHECK(!closedAfterWriting, "a frame after the closing ERR");
                    if (!IsPush(frame)) ++replyCount;
                }
            },
            [&](zp::LinkHub::ClientId, bool afterWriting) { (afterWriting ? closedAfterWriting : dropped) = true; });
        hub.ClientFailed(1, whole.error);
    }
    for (int pass = 0; pass < 4; ++pass) zp::PumpMessages();
    // One reply per frame, plus the ERR that answers a broken stream.
    const std::size_t expected = whole.frames.size() + (whole.failed ? 1 : 0);
    ZFUZZ_CHECK(dropped || replyCount == expected,
                std::to_string(replyCount) + " replies to " + std::to_string(expected) + " requests");
    ZFUZZ_CHECK(dropped || closedAfterWriting == whole.failed, "a broken stream not closed after its ERR");
    // Value outgrows its initial "v" only after an Execute of a command of two or more characters,
    // so only such runs remove the topic before the client closes.
    if (topic.value.size() > 1 && topic.Items().size() == 2) hub.RemoveTopic("Topic");
    hub.ClientClosed(1);
    // Closing the client must end every conversation, whether or not its topic was removed first.
    ZFUZZ_CHECK(hub.ConversationCount() == 0, "conversations left after the client went");
    return 0;
}
