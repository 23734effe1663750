// The window messages the scope-hardware control module registers when it is
// loaded and keeps for its lifetime.
#pragma once

#include "zembra/platform/messages.h"

namespace zembra::scopectl {

struct ScopeMessages {
    platform::MessageId timerDone;   // "ZMBHTimerDone": the poll timer's tick
    platform::MessageId kavonet;     // "Kavonet": the driver product's notification
    platform::MessageId driverError; // "ZMBH_Driver_DLL_error": sent by back ends, not handled
};

const ScopeMessages& Messages();

} // namespace zembra::scopectl
