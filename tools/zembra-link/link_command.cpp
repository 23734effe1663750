// zembra-link's command line and its conversations with the link server.
#include "link_command.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string_view>
#include <thread>

#include "zembra/platform/ascii.h"
#include "zembra/platform/link_frame.h"

namespace zembra::linktool {

namespace zp = zembra::platform;

namespace {

const char* const kUsageText = "usage: zembra-link [--socket PATH] [--timeout SECONDS] COMMAND ARGUMENT...\n"
                               "  wait                                   wait until the server greets\n"
                               "  topics                                 the topics, one a line\n"
                               "  items TOPIC                            the topic's items, one a line\n"
                               "  request TOPIC ITEM [--format NAME] [--output FILE]\n"
                               "                                         the item's data exactly as served\n"
                               "  execute TOPIC TEXT                     TEXT (\"-\": standard input) as one command\n"
                               "  advise TOPIC ITEM [--warm] [--count N] the data, then each update, each + LF\n"
                               "  poke TOPIC ITEM TEXT                   (always refused)\n";

// Prints the client's own error, then maps the status to an exit code: TimedOut gives kTimedOut,
// and every other status, OtherUser included, gives kNoServer.
int Failed(zp::LinkClient::Status status, const zp::LinkClient& client, std::ostream& err) {
    err << "zembra-link: " << client.Error() << "\n";
    return status == zp::LinkClient::Status::TimedOut ? kTimedOut : kNoServer;
}

// Holds one connection for one command: the connector, the error stream, the client, one deadline
// that every send and receive shares, and the conversation name. Open must succeed with a topic
// before Request, or Ask with conversation in its header, is used.
struct Session {
    Session(const Connector& connector, std::ostream& errors) : connect(connector), err(errors) {}

    const Connector& connect;
    std::ostream& err;
    zp::LinkClient client;
    // Set by the caller before Open. An empty Deadline lets receives wait without bound, which
    // advise relies on once the current data is shown.
    zp::LinkClient::Deadline deadline;
    // Empty until Open gets a CONV reply. It is then the second header word of every later
    // REQUEST, EXECUTE, POKE and ADVISE.
    std::string conversation;

    // A reply: the next frame that is not a push (UPDATE and CHANGED, which
    // this client does not show, are passed over).
    int Reply(zp::LinkFrame* frame) {
        // Loops past pushes. A return of -1 means *frame holds a reply for the caller to read; any
        // other value is an exit code already reported, so callers test code >= 0.
        while (true) {
            if (auto status = client.Receive(frame, deadline); status != zp::LinkClient::Status::Ok) {
                return Failed(status, client, err);
            }
            const std::string& verb = frame->words[0];
            // CLOSED ends the run even while a reply is awaited.
            if (verb == "CLOSED") {
                err << "zembra-link: the conversation was closed\n";
                return kNoServer;
            }
            if (verb != "UPDATE" && verb != "CHANGED") {
                return -1;
            }
        }
    }

    // Sends one frame and waits for its reply under the same deadline; the return follows Reply's
    // convention.
    int Ask(const std::vector<std::string>& words, std::string_view payload, zp::LinkFrame* frame) {
        if (auto status = client.Send(words, payload, deadline); status != zp::LinkClient::Status::Ok) {
            return Failed(status, client, err);
        }
        return Reply(frame);
    }

    // ERR: refused (exit 1) with the reason.
    int Refused(const zp::LinkFrame& frame) {
        err << "zembra-link: " << frame.payload << "\n";
        return kRefused;
    }

    // Connects and reads the greeting, then opens a conversation when the topic is non-empty.
    // Returns kDone, or an exit code whose message is already on err.
    int Open(const std::string& topic) {
        if (auto status = connect(client); status != zp::LinkClient::Status::Ok) {
            return Failed(status, client, err);
        }
        zp::LinkFrame frame;
        if (auto status = client.Receive(&frame, deadline); status != zp::LinkClient::Status::Ok) {
            return Failed(status, client, err);
        }
        // A greeting needs HELLO plus at least two more words; anything else is treated as no
        // server.
        if (frame.words.size() < 3 || frame.words[0] != "HELLO") {
            err << "zembra-link: the server did not greet\n";
            return kNoServer;
        }
        if (topic.empty()) {
            return kDone;
        }
        if (int code = Ask({"CONNECT", topic}, {}, &frame); code >= 0) {
            return code;
        }
        if (frame.words[0] == "ERR") {
            return Refused(frame);
        }
        // Only CONV with exactly one name is accepted: "CONV 7" sets conversation to "7".
        if (frame.words[0] != "CONV" || frame.words.size() != 2) {
            err << "zembra-link: unexpected reply " << frame.words[0] << "\n";
            return kNoServer;
        }
        conversation = frame.words[1];
        return kDone;
    }

    // REQUEST; on success *data holds the bytes.
    int Request(const std::string& item, const std::string& format, std::string* data) {
        std::vector<std::string> words{"REQUEST", conversation, item};
        // Without a format the header is REQUEST, conversation, item; with one, a fourth word
        // names the format.
        if (!format.empty()) {
            words.push_back(format);
        }
        zp::LinkFrame frame;
        if (int code = Ask(words, {}, &frame); code >= 0) {
            return code;
        }
        // Any reply but DATA, ERR included, is reported with its payload as a refusal.
        if (frame.words[0] != "DATA") {
            return Refused(frame);
        }
        *data = std::move(frame.payload);
        return kDone;
    }
};

// Flushes before testing the stream, so a write error shows in the result rather than going
// unnoticed.
bool WriteAll(const std::string& data, std::ostream& out) {
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.flush();
    return static_cast<bool>(out);
}

// Prints a tab-separated list, one entry per line: "a", TAB, "b" prints a and b on two lines. A
// trailing tab adds an empty line, and empty data prints nothing at all.
int PrintList(const std::string& data, std::ostream& out) {
    std::string text;
    std::size_t start = 0;
    if (!data.empty()) {
        while (true) {
            const std::size_t tab = data.find('\t', start);
            text += data.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
            text += '\n';
            if (tab == std::string::npos) {
                break;
            }
            start = tab + 1;
        }
    }
    // A failed write to out maps to kNoServer.
    return WriteAll(text, out) ? kDone : kNoServer;
}

} // namespace

const char* UsageText() { return kUsageText; }

// Global options come first. The first argument that is not one, or an option lacking its value,
// becomes the command. Options after the command count only for the command they belong to. On
// failure *why holds the message and nullopt is returned.
std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args, std::string* why) {
    auto usage = [why](std::string text) -> std::optional<CommandLine> {
        *why = std::move(text);
        return std::nullopt;
    };
    // Cleared so that a successful parse leaves it empty.
    why->clear();
    CommandLine line;
    std::filesystem::path& socket = line.socket;
    double& timeout = line.timeout;
    std::size_t i = 0;
    for (; i < args.size(); ++i) {
        if (args[i] == "--socket" && i + 1 < args.size()) {
            socket = args[++i];
        } else if (args[i] == "--timeout" && i + 1 < args.size()) {
            char* end = nullptr;
            timeout = std::strtod(args[++i].c_str(), &end);
            // Refuses empty input, trailing text such as "5s", negatives, NaN (through the !(>= 0)
            // form), and anything above 1e7 seconds, including infinity.
            if (end == args[i].c_str() || *end != '\0' || !(timeout >= 0) || timeout > 1e7) {
                return usage("--timeout takes a number of seconds");
            }
        } else if (args[i] == "--help" || args[i] == "-h") {
            // Stops parsing at once, so later arguments are ignored and no command is needed.
            line.help = true;
            return line;
        } else {
            // A "--socket" with nothing after it lands here, becomes the command, and later fails
            // as an unknown command.
            break;
        }
    }
    if (i >= args.size()) {
        return usage("no command");
    }
    line.command = args[i];
    const std::string& command = line.command;
    std::vector<std::string> rest(args.begin() + static_cast<long>(i) + 1, args.end());
    // Options after the command.
    std::string& format = line.format;
    std::string& output = line.output;
    bool& warm = line.warm;
    long& count = line.count;
    std::vector<std::string>& positional = line.positional;
    for (std::size_t k = 0; k < rest.size(); ++k) {
        // Each option counts only under its own command: "items T --format x" falls through to the
        // unknown-option branch below.
        if (rest[k] == "--format" && k + 1 < rest.size() && command == "request") {
            format = rest[++k];
        } else if (rest[k] == "--output" && k + 1 < rest.size() && command == "request") {
            output = rest[++k];
        } else if (rest[k] == "--warm" && command == "advise") {
            warm = true;
        } else if (rest[k] == "--count" && k + 1 < rest.size() && command == "advise") {
            char* end = nullptr;
            count = std::strtol(rest[++k].c_str(), &end, 10);
            // Values below 1 are refused, so --count never produces the negative count that
            // RunCommand treats as unlimited.
            if (end == rest[k].c_str() || *end != '\0' || count < 1) {
                return usage("--count takes a number of values, 1 or more");
            }
        } else if (rest[k].size() > 2 && rest[k].rfind("--", 0) == 0) {
            return usage("unknown option " + rest[k]);
        } else {
            positional.push_back(rest[k]);
        }
    }
    // Names go out as header words: say which bound one misses.
    auto notAWord = [](const char* what, const std::string& word) -> std::string {
        // Empty and non-printable words share the generic message below; only an over-long word
        // gets the byte counts.
        switch (zp::CheckLinkWord(word)) {
        case zp::LinkWordFault::None:
            return {};
        case zp::LinkWordFault::TooLong:
            return std::string(what) + " is at most " + std::to_string(zp::kLinkMaxWord) + " bytes, not " +
                   std::to_string(word.size());
        case zp::LinkWordFault::Empty:
        case zp::LinkWordFault::NotPrintable:
            break;
        }
        return std::string(what) + " is one word of printable ASCII: " + word;
    };
    for (const auto& word : positional) {
        // The last positional argument of execute and poke is payload text, not a header word, so
        // it is the one argument left unchecked.
        if (&word != &positional.back() || (command != "execute" && command != "poke")) {
            if (std::string fault = notAWord("a topic or item name", word); !fault.empty()) {
                return usage(fault);
            }
        }
    }
    if (command == "request" && !format.empty()) {
        if (std::string fault = notAWord("a format name", format); !fault.empty()) {
            return usage(fault);
        }
    }
    struct Arity {
        const char* command;
        std::size_t arguments;
        const char* why;
    };
    // Gives each command its exact positional count; a command missing from this table is unknown.
    static constexpr Arity kArities[] = {
        {"wait", 0, "wait takes no argument"},
        {"topics", 0, "topics takes no argument"},
        {"items", 1, "items takes a topic"},
        {"request", 2, "request takes a topic and an item"},
        {"execute", 2, "execute takes a topic and a text"},
        {"poke", 3, "poke takes a topic, an item and a text"},
        {"advise", 2, "advise takes a topic and an item"},
    };
    // The first matching name decides. A wrong count returns that command's own message.
    for (const Arity& arity : kArities) {
        if (command == arity.command) {
            if (positional.size() != arity.arguments) {
                return usage(arity.why);
            }
            return line;
        }
    }
    return usage("unknown command " + command);
}

// Runs a parsed command and returns its exit code, with messages on io.err and data on io.out.
// Every branch but wait connects once through a single Session; wait calls the connector again on
// each try.
int RunCommand(const CommandLine& line, const Connector& connect, Io io) {
    const std::string& command = line.command;
    const std::vector<std::string>& positional = line.positional;
    const std::string& format = line.format;
    const std::string& output = line.output;
    const bool warm = line.warm;
    const long count = line.count;
    const double timeout = line.timeout;
    // Help is answered before any connection is made.
    if (line.help) {
        io.out << kUsageText;
        return kDone;
    }

    Session session{connect, io.err};
    if (command == "wait") {
        // One absolute deadline covers all tries, and tries are paced 100 ms apart.
        const auto deadline = zp::LinkClient::After(timeout);
        while (true) {
            session.deadline = deadline;
            zp::LinkClient::Status status = connect(session.client);
            // OtherUser fails at once instead of retrying.
            if (status == zp::LinkClient::Status::OtherUser) {
                return Failed(status, session.client, io.err);
            }
            if (status == zp::LinkClient::Status::Ok) {
                zp::LinkFrame frame;
                status = session.client.Receive(&frame, deadline);
                if (status == zp::LinkClient::Status::Ok && !frame.words.empty() && frame.words[0] == "HELLO") {
                    return kDone;
                }
                // A connection that opened but gave no greeting before the deadline ends the wait.
                // Other failures, and first frames that are not HELLO, are retried.
                if (status == zp::LinkClient::Status::TimedOut) {
                    return Failed(status, session.client, io.err);
                }
            }
            // Gives up when the next try would start past the deadline. With no deadline it keeps
            // retrying until a greeting comes.
            if (deadline && zp::LinkClient::Clock::now() + std::chrono::milliseconds(100) > *deadline) {
                io.err << "zembra-link: no server greeted at " << line.socket.string() << "\n";
                return kTimedOut;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    // This one deadline bounds the whole exchange: connecting, the greeting, CONNECT and every
    // reply after.
    session.deadline = zp::LinkClient::After(timeout);
    if (command == "topics") {
        // The topic names come from the Topics item of the System topic.
        if (int code = session.Open("System"); code != kDone) {
            return code;
        }
        std::string data;
        if (int code = session.Request("Topics", {}, &data); code != kDone) {
            return code;
        }
        return PrintList(data, io.out);
    }
    if (command == "items") {
        if (int code = session.Open(positional[0]); code != kDone) {
            return code;
        }
        std::string data;
        // TopicItemList is read on the named topic itself.
        if (int code = session.Request("TopicItemList", {}, &data); code != kDone) {
            return code;
        }
        return PrintList(data, io.out);
    }
    if (command == "request") {
        if (int code = session.Open(positional[0]); code != kDone) {
            return code;
        }
        std::string data;
        if (int code = session.Request(positional[1], format, &data); code != kDone) {
            return code;
        }
        if (output.empty()) {
            return WriteAll(data, io.out) ? kDone : kNoServer;
        }
        // The file is opened only after the data has arrived, so a failed request leaves an
        // existing file untouched. A write or close failure returns kRefused.
        std::ofstream file(output, std::ios::binary | std::ios::trunc);
        file.write(data.data(), static_cast<std::streamsize>(data.size()));
        file.close();
        if (!file) {
            io.err << "zembra-link: cannot write " << output << "\n";
            return kRefused;
        }
        return kDone;
    }
    if (command == "execute" || command == "poke") {
        const bool poke = command == "poke";
        std::string text = positional.back();
        // Only execute reads standard input, to its end, for "-"; a poke text of "-" is sent as it
        // is.
        if (!poke && text == "-") {
            text.assign(std::istreambuf_iterator<char>(io.in), std::istreambuf_iterator<char>());
        }
        // Checked before connecting, so an oversize text fails with kUsage without contacting the
        // server.
        if (text.size() > zp::kLinkMaxPayload) {
            io.err << "zembra-link: the text is longer than " << zp::kLinkMaxPayload << " bytes\n";
            return kUsage;
        }
        if (int code = session.Open(positional[0]); code != kDone) {
            return code;
        }
        zp::LinkFrame frame;
        // EXECUTE carries only the conversation and POKE adds the item; the text travels as the
        // payload.
        std::vector<std::string> words{poke ? "POKE" : "EXECUTE", session.conversation};
        if (poke) {
            words.push_back(positional[1]);
        }
        if (int code = session.Ask(words, text, &frame); code >= 0) {
            return code;
        }
        // The ACK payload is the command's output, written unchanged.
        if (frame.words[0] == "ACK") {
            return WriteAll(frame.payload, io.out) ? kDone : kNoServer;
        }
        // For a NAK with a second word, that word goes to out and the payload to err.
        if (frame.words[0] == "NAK" && frame.words.size() >= 2) {
            io.out << frame.words[1] << "\n";
            io.err << "zembra-link: " << frame.payload << "\n";
            return kRefused;
        }
        // Any other reply, such as ERR or a NAK without a second word, is reported as refused with
        // its payload.
        return session.Refused(frame);
    }
    if (command == "advise") {
        if (int code = session.Open(positional[0]); code != kDone) {
            return code;
        }
        const std::string& item = positional[1];
        zp::LinkFrame frame;
        if (int code = session.Ask({"ADVISE", session.conversation, item, warm ? "WARM" : "HOT"}, {}, &frame);
            code >= 0) {
            return code;
        }
        // Any reply other than OK refuses the advise.
        if (frame.words[0] != "OK") {
            return session.Refused(frame);
        }
        // The current data: pushes before its reply are older than it.
        if (auto status = session.client.Send({"REQUEST", session.conversation, item}, {}, session.deadline);
            status != zp::LinkClient::Status::Ok) {
            return Failed(status, session.client, io.err);
        }
        // Counts printed values with the current data included, so --count 3 prints the current
        // data and two updates.
        long shown = 0;
        bool haveCurrent = false;
        while (count < 0 || shown < count) {
            // Once the current data is out and no count was given, the deadline is cleared and the
            // loop waits for pushes without a time limit.
            if (haveCurrent && count < 0) {
                session.deadline = zp::LinkClient::Deadline(); // until stopped
            }
            // With a count the single deadline still applies, so if too few updates arrive before
            // it, the run ends with kTimedOut.
            auto status = session.client.Receive(&frame, session.deadline);
            if (status != zp::LinkClient::Status::Ok) {
                return Failed(status, session.client, io.err);
            }
            const std::string& verb = frame.words[0];
            if (verb == "CLOSED") {
                io.err << "zembra-link: the conversation was closed\n";
                return kNoServer;
            }
            std::string data;
            // The first DATA is the reply to the REQUEST above. Later DATA frames fall to the last
            // branch and are skipped.
            if (verb == "DATA" && !haveCurrent) {
                haveCurrent = true;
                data = std::move(frame.payload);
            } else if (verb == "ERR") {
                return session.Refused(frame);
            } else if (!haveCurrent) {
                continue;
            } else if (verb == "UPDATE") {
                data = std::move(frame.payload);
            } else if (verb == "CHANGED") {
                if (int code = session.Request(item, {}, &data); code != kDone) {
                    return code;
                }
            } else {
                continue;
            }
            // Each value is followed by one LF; a failed write to the output maps to kNoServer.
            data += '\n';
            if (!WriteAll(data, io.out)) {
                return kNoServer;
            }
            ++shown;
        }
        return kDone;
    }
    // Reached only for a command that none of the branches above handles, which ParseCommandLine
    // would have refused.
    io.err << "zembra-link: unknown command " << command << "\n" << kUsageText;
    return kUsage;
}

} // namespace zembra::linktool
