// Fuzz harness of zembra-link: its command line, and its conversation with a
// server that sends anything. The input is an argument count, the arguments
// (each a length byte and its bytes), the text on standard input, then the
// bytes the server sends once the client connects (after them the server
// stops writing). Checks that a command line is either refused with a reason
// or is one the tool can run (a known command with its number of arguments,
// names that are protocol words, options only where they belong); that a run
// ends with an exit code of the tool; that the client sends only frames that
// read back, opening its conversation first on the topic asked for and then
// naming the conversation the server gave; and that what a successful run
// shows is exactly data the server sent for it.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "link_command.h"
#include "zembra/platform/link_frame.h"

namespace lt = zembra::linktool;
namespace zp = zembra::platform;
using zembra::fuzz::ByteReader;

namespace {

const std::filesystem::path& SocketPath() {
    static const std::filesystem::path path = zembra::fuzz::ScratchDirectory() / "link.sock";
    return path;
}

int Listener() {
    static const int fd = [] {
        const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string& text = SocketPath().native();
        ZFUZZ_CHECK(s >= 0 && text.size() < sizeof(address.sun_path), "the scratch socket");
        text.copy(address.sun_path, text.size());
        ZFUZZ_CHECK(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && ::listen(s, 4) == 0,
                    "cannot listen on the scratch socket");
        return s;
    }();
    return fd;
}

// The frames the bytes hold, up to a broken one; false when they are not
// whole frames to the end.
bool Frames(const std::string& bytes, std::vector<zp::LinkFrame>* frames) {
    zp::LinkFrameReader reader(1024 * 1024);
    const bool fed = reader.Feed(bytes);
    zp::LinkFrame frame;
    while (reader.Next(&frame)) frames->push_back(std::move(frame));
    return fed && reader.Buffered() == 0;
}

// The payloads of the server's frames of one verb.
bool SentAsPayload(const std::vector<zp::LinkFrame>& frames, const std::string& verb, const std::string& data) {
    for (const auto& frame : frames) {
        if (frame.words[0] == verb && frame.payload == data) return true;
    }
    return false;
}

// A list as the tool shows it: the tab-separated names one a line.
std::string ShownList(const std::string& data) {
    if (data.empty()) return {};
    std::string text = data;
    for (char& c : text) {
        if (c == '\t') c = '\n';
    }
    return text + '\n';
}

void CheckCommandLine(const lt::CommandLine& line) {
    if (line.help) return;
    static const std::pair<const char*, std::size_t> kArity[] = {
        {"wait", 0}, {"topics", 0}, {"items", 1}, {"request", 2}, {"execute", 2}, {"advise", 2}, {"poke", 3}};
    bool known = false;
    for (const auto& [name, count] : kArity) {
        if (line.command == name) {
            known = true;
            ZFUZZ_CHECK(line.positional.size() == count,
                        line.command + " with " + std::to_string(line.positional.size()) + " arguments");
        }
    }
    ZFUZZ_CHECK(known, "an unknown command accepted: " + line.command);
    const bool textLast = line.command == "execute" || line.command == "poke";
    for (std::size_t i = 0; i < line.positional.size(); ++i) {
        ZFUZZ_CHECK((textLast && i + 1 == line.positional.size()) || zp::IsLinkWord(line.positional[i]),
                    "a name that is no protocol word accepted: '" + line.positional[i] + "'");
    }
    ZFUZZ_CHECK(line.timeout >= 0 && line.timeout <= 1e7, "a timeout out of range accepted");
    ZFUZZ_CHECK(line.count == -1 || (line.count >= 1 && line.command == "advise"), "a count out of place");
    ZFUZZ_CHECK(!line.warm || line.command == "advise", "--warm out of place");
    ZFUZZ_CHECK((line.format.empty() && line.output.empty()) || line.command == "request",
                "a request option out of place");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    (void)Listener();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteReader in(data, size);
    std::vector<std::string> args(in.Byte() % 12);
    for (auto& arg : args) {
        arg = in.Text(40);
        // An argument of a real command line holds no NUL.
        std::erase(arg, '\0');
    }
    const std::string input = in.Text(200);
    const std::string stream(in.Rest());

    std::string why;
    auto line = lt::ParseCommandLine(args, &why);
    if (!line) {
        ZFUZZ_CHECK(!why.empty(), "a command line refused without a reason");
        return 0;
    }
    ZFUZZ_CHECK(why.empty(), "an accepted command line with a reason: " + why);
    CheckCommandLine(*line);
    // "wait" retries every 100 ms until a server greets: the stream is tried
    // once by the other commands, which share its reading.
    if (line->help || line->command == "wait") return 0;

    const std::filesystem::path output = zembra::fuzz::ScratchDirectory() / "link-output";
    std::filesystem::remove(output);
    if (!line->output.empty()) line->output = output.string();
    line->socket = SocketPath();

    int server = -1;
    const lt::Connector connect = [&](zp::LinkClient& client) {
        const auto status = client.Connect(SocketPath());
        ZFUZZ_CHECK(status == zp::LinkClient::Status::Ok && server < 0, "connecting to the scratch server");
        server = ::accept4(Listener(), nullptr, nullptr, SOCK_CLOEXEC);
        ZFUZZ_CHECK(server >= 0, "accepting the client");
        std::size_t done = 0;
        while (done < stream.size()) {
            const ssize_t n = ::write(server, stream.data() + done, stream.size() - done);
            ZFUZZ_CHECK(n > 0, "writing the server's bytes");
            done += static_cast<std::size_t>(n);
        }
        ::shutdown(server, SHUT_WR);
        return status;
    };
    std::istringstream stdinText(input);
    std::ostringstream out, err;
    const int code = lt::RunCommand(*line, connect, {stdinText, out, err});

    // What the client sent (it has closed its end by now).
    std::string sent;
    if (server >= 0) {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(server, buffer, sizeof buffer)) > 0) sent.append(buffer, static_cast<std::size_t>(n));
        ::close(server);
    }

    ZFUZZ_CHECK(code >= lt::kDone && code <= lt::kTimedOut && code != lt::kUsage,
                "exit code " + std::to_string(code) + " after an accepted command line");
    ZFUZZ_CHECK(code == lt::kDone || !err.str().empty(), "a failure without a word on standard error");
    ZFUZZ_CHECK(code != lt::kTimedOut || line->timeout > 0, "timed out without a deadline");

    std::vector<zp::LinkFrame> requests;
    ZFUZZ_CHECK(Frames(sent, &requests), "the client sent bytes that are not frames");
    std::vector<zp::LinkFrame> replies;
    Frames(stream, &replies); // what the client could have read, up to a broken frame
    const std::string topic = line->command == "topics" ? "System" : line->positional[0];
    std::string conversation;
    for (const auto& reply : replies) {
        if (reply.words[0] == "CONV" && reply.words.size() == 2) {
            conversation = reply.words[1];
            break;
        }
    }
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const auto& words = requests[i].words;
        if (i == 0) {
            ZFUZZ_CHECK(words.size() == 2 && words[0] == "CONNECT" && words[1] == topic,
                        "the first request is not CONNECT " + topic);
        } else {
            ZFUZZ_CHECK(words.size() >= 2 && words[1] == conversation, words[0] + " names conversation '" +
                                                                           (words.size() >= 2 ? words[1] : "") +
                                                                           "', not '" + conversation + "'");
        }
    }

    if (code != lt::kDone) return 0;
    ZFUZZ_CHECK(err.str().empty(), "a success with words on standard error: " + err.str());
    const std::string shown = out.str();
    const std::string& command = line->command;
    if (command == "topics" || command == "items") {
        bool found = false;
        for (const auto& reply : replies) {
            found = found || (reply.words[0] == "DATA" && ShownList(reply.payload) == shown);
        }
        ZFUZZ_CHECK(found, command + " showed a list the server did not send");
    } else if (command == "request") {
        const std::string got = line->output.empty() ? shown : zembra::fuzz::ReadFile(output);
        ZFUZZ_CHECK(line->output.empty() || shown.empty(), "a request into a file also wrote standard output");
        ZFUZZ_CHECK(SentAsPayload(replies, "DATA", got), "a request showed data the server did not send");
    } else if (command == "execute" || command == "poke") {
        const bool poke = command == "poke";
        const std::string& text = line->positional.back();
        ZFUZZ_CHECK(SentAsPayload(replies, "ACK", shown), command + " showed an answer the server did not send");
        ZFUZZ_CHECK(requests.size() >= 2 && requests[1].words[0] == (poke ? "POKE" : "EXECUTE") &&
                        requests[1].payload == (!poke && text == "-" ? input : text),
                    "the text sent is not the text given");
    } else if (command == "advise") {
        ZFUZZ_CHECK(line->count >= 1, "an advise without a count ended as done");
        std::size_t lines = 0;
        for (char c : shown) lines += c == '\n' ? 1 : 0;
        ZFUZZ_CHECK(lines >= static_cast<std::size_t>(line->count), "an advise showed fewer values than asked");
    } else {
        ZFUZZ_CHECK(false, command + " ended as done");
    }
    return 0;
}
