// A module for the message tests: registers a message name from its own code.
#include <cstdint>

#include "zembra/platform/export.h"
#include "zembra/platform/messages.h"

ZEMBRA_C_EXPORT std::uint32_t FixtureRegisterMessage(const char* name) {
    return zembra::platform::RegisterWindowMessage(name);
}

ZEMBRA_C_EXPORT const char* FixtureModuleName() { return "msgmod_a"; }
