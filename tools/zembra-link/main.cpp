// zembra-link: asks the running program for its topics and items, watches
// items, and sends it commands, over the link protocol (docs/link-protocol.md).
//
// Exit codes: 0 done; 1 refused (a command, an unknown topic or item, a
// format the item lacks, a poke); 2 usage; 3 no server, a server of another
// user, the connection lost or the conversation closed; 4 timed out.
#include <iostream>
#include <string>
#include <vector>

#include "link_command.h"

int main(int argc, char** argv) {
    namespace lt = zembra::linktool;
    std::string why;
    const auto line = lt::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), &why);
    if (!line) {
        std::cerr << "zembra-link: " << why << "\n" << lt::UsageText();
        return lt::kUsage;
    }
    return lt::RunCommand(*line, [&](zembra::platform::LinkClient& client) { return client.Connect(line->socket); },
                          {std::cin, std::cout, std::cerr});
}
