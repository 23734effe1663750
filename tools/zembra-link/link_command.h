// zembra-link's command line and the conversations it holds with the link
// server (docs/link-protocol.md), apart from the process: the arguments come
// in as texts, the connection through a connector, and standard input,
// output and error as streams.
//
// Exit codes: 0 done; 1 refused (a command, an unknown topic or item, a
// format the item lacks, a poke); 2 usage; 3 no server, a server of another
// user, the connection lost or the conversation closed; 4 timed out.
#pragma once

#include <filesystem>
#include <functional>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "zembra/platform/link.h"
#include "zembra/platform/link_client.h"

namespace zembra::linktool {

constexpr int kDone = 0;
constexpr int kRefused = 1;
constexpr int kUsage = 2;
constexpr int kNoServer = 3;
constexpr int kTimedOut = 4;

struct CommandLine {
    std::filesystem::path socket = platform::DefaultLinkSocketPath();
    double timeout = 10;                 // seconds; 0: no deadline
    bool help = false;                   // --help: only the usage is shown
    std::string command;                 // wait, topics, items, request, execute, advise, poke
    std::string format;                  // request --format
    std::string output;                  // request --output: a file instead of standard output
    bool warm = false;                   // advise --warm
    long count = -1;                     // advise --count; -1: until stopped
    std::vector<std::string> positional; // the command's arguments, as many as it takes
};

// The arguments after the program's name. nullopt with the reason in *why
// when they are not a command line the tool takes (the caller shows the
// reason and the usage, and exits with kUsage).
std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args, std::string* why);

// The usage text.
const char* UsageText();

// Connects the client to the server (the tool: LinkClient::Connect on the
// command line's socket); called once per connection attempt.
using Connector = std::function<platform::LinkClient::Status(platform::LinkClient& client)>;

struct Io {
    std::istream& in;  // execute's "-" text
    std::ostream& out; // what the command shows
    std::ostream& err; // why it failed
};

// Runs a parsed command line; returns the exit code. "request --output"
// writes the named file.
int RunCommand(const CommandLine& line, const Connector& connect, Io io);

} // namespace zembra::linktool
