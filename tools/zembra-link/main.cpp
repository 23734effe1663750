// zembra-link: asks the running program for its topics and items, watches
// items, and sends it commands, over the link protocol (docs/link-protocol.md).
//
// Exit codes: 0 done; 1 refused (a command, an unknown topic or item, a
// format the item lacks, a poke); 2 usage; 3 no server, a server of another
// user, the connection lost or the conversation closed; 4 timed out.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "zembra/platform/ascii.h"
#include "zembra/platform/link.h"
#include "zembra/platform/link_client.h"

namespace zp = zembra::platform;

namespace {

constexpr int kDone = 0;
constexpr int kRefused = 1;
constexpr int kUsage = 2;
constexpr int kNoServer = 3;
constexpr int kTimedOut = 4;

const char* const kUsageText = "usage: zembra-link [--socket PATH] [--timeout SECONDS] COMMAND ARGUMENT...\n"
                               "  wait                                   wait until the server greets\n"
                               "  topics                                 the topics, one a line\n"
                               "  items TOPIC                            the topic's items, one a line\n"
                               "  request TOPIC ITEM [--format NAME] [--output FILE]\n"
                               "                                         the item's data exactly as served\n"
                               "  execute TOPIC TEXT                     TEXT (\"-\": standard input) as one command\n"
                               "  advise TOPIC ITEM [--warm] [--count N] the data, then each update, each + LF\n"
                               "  poke TOPIC ITEM TEXT                   (always refused)\n";

int Usage(const std::string& why) {
    if (!why.empty()) {
        std::cerr << "zembra-link: " << why << "\n";
    }
    std::cerr << kUsageText;
    return kUsage;
}

int Failed(zp::LinkClient::Status status, const zp::LinkClient& client) {
    std::cerr << "zembra-link: " << client.Error() << "\n";
    return status == zp::LinkClient::Status::TimedOut ? kTimedOut : kNoServer;
}

struct Session {
    zp::LinkClient client;
    zp::LinkClient::Deadline deadline;
    std::string conversation;

    // A reply: the next frame that is not a push (pushes are handed to onPush).
    int Reply(zp::LinkFrame* frame) {
        while (true) {
            if (auto status = client.Receive(frame, deadline); status != zp::LinkClient::Status::Ok) {
                return Failed(status, client);
            }
            const std::string& verb = frame->words[0];
            if (verb == "CLOSED") {
                std::cerr << "zembra-link: the conversation was closed\n";
                return kNoServer;
            }
            if (verb != "UPDATE" && verb != "CHANGED") {
                return -1;
            }
        }
    }

    int Ask(const std::vector<std::string>& words, std::string_view payload, zp::LinkFrame* frame) {
        if (auto status = client.Send(words, payload, deadline); status != zp::LinkClient::Status::Ok) {
            return Failed(status, client);
        }
        return Reply(frame);
    }

    // ERR: refused (exit 1) with the reason.
    static int Refused(const zp::LinkFrame& frame) {
        std::cerr << "zembra-link: " << frame.payload << "\n";
        return kRefused;
    }

    int Open(const std::filesystem::path& socket, const std::string& topic) {
        if (auto status = client.Connect(socket); status != zp::LinkClient::Status::Ok) {
            return Failed(status, client);
        }
        zp::LinkFrame frame;
        if (auto status = client.Receive(&frame, deadline); status != zp::LinkClient::Status::Ok) {
            return Failed(status, client);
        }
        if (frame.words.size() < 3 || frame.words[0] != "HELLO") {
            std::cerr << "zembra-link: the server did not greet\n";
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
        if (frame.words[0] != "CONV" || frame.words.size() != 2) {
            std::cerr << "zembra-link: unexpected reply " << frame.words[0] << "\n";
            return kNoServer;
        }
        conversation = frame.words[1];
        return kDone;
    }

    // REQUEST; on success *data holds the bytes.
    int Request(const std::string& item, const std::string& format, std::string* data) {
        std::vector<std::string> words{"REQUEST", conversation, item};
        if (!format.empty()) {
            words.push_back(format);
        }
        zp::LinkFrame frame;
        if (int code = Ask(words, {}, &frame); code >= 0) {
            return code;
        }
        if (frame.words[0] != "DATA") {
            return Refused(frame);
        }
        *data = std::move(frame.payload);
        return kDone;
    }
};

bool WriteAll(const std::string& data, FILE* out) {
    return std::fwrite(data.data(), 1, data.size(), out) == data.size() && std::fflush(out) == 0;
}

int PrintList(const std::string& data) {
    std::string out;
    std::size_t start = 0;
    if (!data.empty()) {
        while (true) {
            const std::size_t tab = data.find('\t', start);
            out += data.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
            out += '\n';
            if (tab == std::string::npos) {
                break;
            }
            start = tab + 1;
        }
    }
    return WriteAll(out, stdout) ? kDone : kNoServer;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::filesystem::path socket = zp::DefaultLinkSocketPath();
    double timeout = 10;
    std::size_t i = 0;
    for (; i < args.size(); ++i) {
        if (args[i] == "--socket" && i + 1 < args.size()) {
            socket = args[++i];
        } else if (args[i] == "--timeout" && i + 1 < args.size()) {
            char* end = nullptr;
            timeout = std::strtod(args[++i].c_str(), &end);
            if (end == args[i].c_str() || *end != '\0' || !(timeout >= 0) || timeout > 1e7) {
                return Usage("--timeout takes a number of seconds");
            }
        } else if (args[i] == "--help" || args[i] == "-h") {
            std::cout << kUsageText;
            return kDone;
        } else {
            break;
        }
    }
    if (i >= args.size()) {
        return Usage("no command");
    }
    const std::string command = args[i];
    std::vector<std::string> rest(args.begin() + static_cast<long>(i) + 1, args.end());
    // Options after the command.
    std::string format;
    std::string output;
    bool warm = false;
    long count = -1;
    std::vector<std::string> positional;
    for (std::size_t k = 0; k < rest.size(); ++k) {
        if (rest[k] == "--format" && k + 1 < rest.size() && command == "request") {
            format = rest[++k];
        } else if (rest[k] == "--output" && k + 1 < rest.size() && command == "request") {
            output = rest[++k];
        } else if (rest[k] == "--warm" && command == "advise") {
            warm = true;
        } else if (rest[k] == "--count" && k + 1 < rest.size() && command == "advise") {
            char* end = nullptr;
            count = std::strtol(rest[++k].c_str(), &end, 10);
            if (end == rest[k].c_str() || *end != '\0' || count < 1) {
                return Usage("--count takes a number of values, 1 or more");
            }
        } else if (rest[k].size() > 2 && rest[k].rfind("--", 0) == 0) {
            return Usage("unknown option " + rest[k]);
        } else {
            positional.push_back(rest[k]);
        }
    }
    auto want = [&](std::size_t n) { return positional.size() == n; };
    for (const auto& word : positional) {
        if (&word != &positional.back() || (command != "execute" && command != "poke")) {
            if (!zp::IsLinkWord(word)) {
                return Usage("a topic or item name is one word of printable ASCII: " + word);
            }
        }
    }

    Session session;
    if (command == "wait") {
        if (!want(0)) {
            return Usage("wait takes no argument");
        }
        const auto deadline = zp::LinkClient::After(timeout);
        while (true) {
            session.deadline = deadline;
            zp::LinkClient::Status status = session.client.Connect(socket);
            if (status == zp::LinkClient::Status::OtherUser) {
                return Failed(status, session.client);
            }
            if (status == zp::LinkClient::Status::Ok) {
                zp::LinkFrame frame;
                status = session.client.Receive(&frame, deadline);
                if (status == zp::LinkClient::Status::Ok && !frame.words.empty() && frame.words[0] == "HELLO") {
                    return kDone;
                }
                if (status == zp::LinkClient::Status::TimedOut) {
                    return Failed(status, session.client);
                }
            }
            if (deadline && zp::LinkClient::Clock::now() + std::chrono::milliseconds(100) > *deadline) {
                std::cerr << "zembra-link: no server greeted at " << socket.string() << "\n";
                return kTimedOut;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    session.deadline = zp::LinkClient::After(timeout);
    if (command == "topics") {
        if (!want(0)) {
            return Usage("topics takes no argument");
        }
        if (int code = session.Open(socket, "System"); code != kDone) {
            return code;
        }
        std::string data;
        if (int code = session.Request("Topics", {}, &data); code != kDone) {
            return code;
        }
        return PrintList(data);
    }
    if (command == "items") {
        if (!want(1)) {
            return Usage("items takes a topic");
        }
        if (int code = session.Open(socket, positional[0]); code != kDone) {
            return code;
        }
        std::string data;
        if (int code = session.Request("TopicItemList", {}, &data); code != kDone) {
            return code;
        }
        return PrintList(data);
    }
    if (command == "request") {
        if (!want(2)) {
            return Usage("request takes a topic and an item");
        }
        if (int code = session.Open(socket, positional[0]); code != kDone) {
            return code;
        }
        std::string data;
        if (int code = session.Request(positional[1], format, &data); code != kDone) {
            return code;
        }
        if (output.empty()) {
            return WriteAll(data, stdout) ? kDone : kNoServer;
        }
        std::ofstream file(output, std::ios::binary | std::ios::trunc);
        file.write(data.data(), static_cast<std::streamsize>(data.size()));
        file.close();
        if (!file) {
            std::cerr << "zembra-link: cannot write " << output << "\n";
            return kRefused;
        }
        return kDone;
    }
    if (command == "execute" || command == "poke") {
        const bool poke = command == "poke";
        if (!want(poke ? 3 : 2)) {
            return Usage(poke ? "poke takes a topic, an item and a text" : "execute takes a topic and a text");
        }
        std::string text = positional.back();
        if (!poke && text == "-") {
            text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        }
        if (text.size() > zp::kLinkMaxPayload) {
            std::cerr << "zembra-link: the text is longer than " << zp::kLinkMaxPayload << " bytes\n";
            return kUsage;
        }
        if (int code = session.Open(socket, positional[0]); code != kDone) {
            return code;
        }
        zp::LinkFrame frame;
        std::vector<std::string> words{poke ? "POKE" : "EXECUTE", session.conversation};
        if (poke) {
            words.push_back(positional[1]);
        }
        if (int code = session.Ask(words, text, &frame); code >= 0) {
            return code;
        }
        if (frame.words[0] == "ACK") {
            return WriteAll(frame.payload, stdout) ? kDone : kNoServer;
        }
        if (frame.words[0] == "NAK" && frame.words.size() >= 2) {
            std::cout << frame.words[1] << "\n";
            std::cerr << "zembra-link: " << frame.payload << "\n";
            return kRefused;
        }
        return Session::Refused(frame);
    }
    if (command == "advise") {
        if (!want(2)) {
            return Usage("advise takes a topic and an item");
        }
        if (int code = session.Open(socket, positional[0]); code != kDone) {
            return code;
        }
        const std::string& item = positional[1];
        zp::LinkFrame frame;
        if (int code = session.Ask({"ADVISE", session.conversation, item, warm ? "WARM" : "HOT"}, {}, &frame);
            code >= 0) {
            return code;
        }
        if (frame.words[0] != "OK") {
            return Session::Refused(frame);
        }
        // The current data: pushes before its reply are older than it.
        if (auto status = session.client.Send({"REQUEST", session.conversation, item}, {}, session.deadline);
            status != zp::LinkClient::Status::Ok) {
            return Failed(status, session.client);
        }
        long shown = 0;
        bool haveCurrent = false;
        while (count < 0 || shown < count) {
            if (haveCurrent && count < 0) {
                session.deadline = zp::LinkClient::Deadline(); // until stopped
            }
            auto status = session.client.Receive(&frame, session.deadline);
            if (status != zp::LinkClient::Status::Ok) {
                return Failed(status, session.client);
            }
            const std::string& verb = frame.words[0];
            if (verb == "CLOSED") {
                std::cerr << "zembra-link: the conversation was closed\n";
                return kNoServer;
            }
            std::string data;
            if (verb == "DATA" && !haveCurrent) {
                haveCurrent = true;
                data = std::move(frame.payload);
            } else if (verb == "ERR") {
                return Session::Refused(frame);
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
            data += '\n';
            if (!WriteAll(data, stdout)) {
                return kNoServer;
            }
            ++shown;
        }
        return kDone;
    }
    return Usage("unknown command " + command);
}
