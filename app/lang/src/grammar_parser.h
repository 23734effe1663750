// A parser control made through the registry and given one compiled grammar:
// what the language windows' hidden parsers (the import's, the remote
// commands') are made with. UI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "zembra/parserctl/mxparser_interface.h"
#include "zembra/platform/control_host.h"

namespace zembra::lang {

// Creates the registered parser control on `site` and loads `image` into it.
// Null when it cannot: then `failure`, if still empty, says "<name>: why".
inline std::shared_ptr<platform::Control> MakeGrammarParser(const char* name, platform::BasicSite* site,
                                                            std::span<const std::uint8_t> image, std::string& failure) {
    platform::HResult hr = platform::kS_OK;
    std::string error;
    auto control = platform::CreateControl(parserctl::kMxparserProgId, site, {}, &hr, &error);
    auto parser = platform::QueryInterface<parserctl::MxparserGrammar>(control);
    if (!parser) {
        if (failure.empty()) failure = std::string(name) + ": " + (error.empty() ? "not a parser" : error);
        return nullptr;
    }
    std::string why;
    if (!parser->TakeImage(std::vector<std::uint8_t>(image.begin(), image.end()), &why)) {
        if (failure.empty()) failure = std::string(name) + ": " + why;
        return nullptr;
    }
    return control;
}

} // namespace zembra::lang
