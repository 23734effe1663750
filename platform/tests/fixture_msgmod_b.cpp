// A second module for the message tests, loaded beside the first one.
#include <cstdint>

#include "zembra/platform/export.h"
#include "zembra/platform/messages.h"

ZEMBRA_C_EXPORT std::uint32_t FixtureRegisterMessage(const char* name) {
    return zembra::platform::RegisterWindowMessage(name);
}

ZEMBRA_C_EXPORT const char* FixtureModuleName() { return "msgmod_b"; }
