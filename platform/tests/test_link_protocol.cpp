// Replays every example of docs/link-protocol.md against the link server, byte
// for byte: the document is the protocol, so it must stay true.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "link_fixture.h"
#include "zembra/testsupport/temp_home.h"

namespace {

using namespace linktest;

// One line of an example as the test reads it: kind is the line's first character, with 'C' a
// frame the client sends, 'S' a frame the server must send back, and '=' a happening in the
// program. line is the text after the prefix. payload comes from a following "| " line, unescaped.
// lineNumber is used only to point failures at the document.
struct Step {
    char kind = 0; // 'S', 'C' or '='
    std::string line;
    std::string payload;
    int lineNumber = 0;
};

// Turns the document's backslash escapes into bytes: \t, \r and \n become control characters, and
// \x plus two hex digits becomes that byte, so "a\x41" gives "aA". Any other escaped character
// stands for itself, so a doubled backslash gives one. A backslash that is the last character is
// kept as it is.
std::string Unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        switch (next) {
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case 'n':
            out += '\n';
            break;
        case 'x':
            // The two characters after the 'x' are read as a hex byte; i skips them so the loop
            // goes on after the escape.
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
            break;
        default:
            out += next;
            break;
        }
    }
    return out;
}

// Scans the document line by line and collects one step list for each ```link fence, in document
// order. Lines outside fences are ignored. Any line starting with ``` ends a fence. Inside a
// fence, each line must be a step or a payload line; any other line records a failure with its
// line number, and the scan goes on.
std::vector<std::vector<Step>> ReadExamples() {
    std::ifstream file(zembra::testsupport::SourceDir() / "docs" / "link-protocol.md");
    std::vector<std::vector<Step>> examples;
    std::string line;
    bool inside = false;
    int number = 0;
    while (std::getline(file, line)) {
        ++number;
        if (line == "```link") {
            inside = true;
            examples.emplace_back();
        } else if (inside && line.rfind("```", 0) == 0) {
            inside = false;
        } else if (inside && line.rfind("| ", 0) == 0) {
            // A payload line belongs to the step before it, so a "| " line that opens an example
            // is reported and dropped.
            EXPECT_FALSE(examples.back().empty()) << "line " << number;
            if (!examples.back().empty()) {
                examples.back().back().payload = Unescape(line.substr(2));
            }
        } else if (inside && (line.rfind("S: ", 0) == 0 || line.rfind("C: ", 0) == 0 || line.rfind("= ", 0) == 0)) {
            // "= " is two characters and "S: " or "C: " three, so the step's text starts at index
            // 2 or 3.
            examples.back().push_back({line[0], line.substr(line[0] == '=' ? 2 : 3), {}, number});
        } else if (inside) {
            ADD_FAILURE() << "line " << number << " of the examples is not a step: " << line;
        }
    }
    return examples;
}

// The program's state the examples are written against.
struct ExampleProgram {
    MapTopic system;
    MapTopic control;
    MapTopic readout;
    bool dialog = false;
    zp::LinkHub hub;

    // Builds the state the examples assume: three registered topics, items whose texts include
    // tabs and a CRLF that replies must reproduce byte for byte, and a Control command handler.
    // The handler answers only "GET PING" with success and "0". Any other command fails with code
    // 4 and "syntax error".
    ExampleProgram() {
        system.Set("Topics", "System\tControl\tReadout");
        system.Set("Status", "Ready");
        readout.Set("TopicItemList", "Formats\tResults");
        readout.Set("Formats", "Text");
        readout.Set("Results", "Zembra Readout\t \t \t \t \t\r\n");
        control.execute = [](const std::string& command) -> zp::LinkExecuteResult {
            if (command == "GET PING") {
                return {true, 0, "0"};
            }
            return {false, 4, "syntax error"};
        };
        EXPECT_TRUE(hub.AddTopic("System", &system));
        EXPECT_TRUE(hub.AddTopic("Control", &control));
        EXPECT_TRUE(hub.AddTopic("Readout", &readout));
        // The hub asks this flag whether the program is busy, so an "= dialog" step makes later
        // replies see a busy program.
        hub.SetBusyProbe([this] { return dialog; });
    }
    // Maps a topic name from an "= set" step to its member. Any other name gives nullptr, which
    // the test asserts against.
    MapTopic* Topic(const std::string& name) {
        if (name == "System") return &system;
        if (name == "Control") return &control;
        if (name == "Readout") return &readout;
        return nullptr;
    }
};

TEST(LinkProtocolDocument, EveryExampleReplaysByteForByte) {
    const auto examples = ReadExamples();
    // Fewer than six examples means the file was not found or its fences were not recognised.
    ASSERT_GE(examples.size(), 6u) << "the document's examples were not found";
    for (const auto& steps : examples) {
        // Each example gets a fresh home, program, server and client, so no example sees state
        // left by another.
        zembra::testsupport::TempHome home;
        ExampleProgram program;
        zp::LinkServer server(program.hub);
        std::string reason;
        ASSERT_TRUE(server.Start({}, &reason)) << reason;
        zp::LinkClient client;
        ASSERT_EQ(client.Connect(server.SocketPath()), zp::LinkClient::Status::Ok);
        for (const auto& step : steps) {
            SCOPED_TRACE("docs/link-protocol.md line " + std::to_string(step.lineNumber) + ": " + step.line);
            if (step.kind == 'C') {
                // The length word in the document must be the payload's.
                const auto lengthWord = step.line.substr(step.line.rfind(' ') + 1);
                EXPECT_EQ(lengthWord, std::to_string(step.payload.size()));
                // The header and payload are sent raw, so the server parses the document's own
                // length word, not one computed here.
                ASSERT_EQ(client.SendRaw(step.line + "\n" + step.payload), zp::LinkClient::Status::Ok);
            } else if (step.kind == 'S') {
                zp::LinkFrame frame;
                ASSERT_EQ(ReceivePumping(client, &frame), zp::LinkClient::Status::Ok) << client.Error();
                EXPECT_EQ(HeaderOf(frame), step.line);
                EXPECT_EQ(frame.payload, step.payload);
            } else {
                // A happening line reads as "action topic item". "set" makes the step's payload
                // the item's new text, "unload" removes the topic, and "dialog" sets the busy
                // flag.
                std::istringstream words(step.line);
                std::string action, topic, item;
                words >> action >> topic >> item;
                if (action == "set") {
                    ASSERT_NE(program.Topic(topic), nullptr);
                    // The text is stored before the hub is told of the change, so whatever the hub
                    // sends for it carries the new text.
                    program.Topic(topic)->Set(item, step.payload);
                    program.hub.ItemChanged(topic, item);
                } else if (action == "unload") {
                    program.hub.RemoveTopic(topic);
                } else if (action == "dialog") {
                    program.dialog = true;
                } else {
                    FAIL() << "unknown happening " << action;
                }
            }
        }
        // Nothing more is sent than the example shows.
        zp::LinkFrame extra;
        // A short wait with nothing received passes. Any frame that does arrive fails the test and
        // shows its header.
        EXPECT_NE(ReceivePumping(client, &extra, 0.05), zp::LinkClient::Status::Ok) << HeaderOf(extra);
    }
}

} // namespace
