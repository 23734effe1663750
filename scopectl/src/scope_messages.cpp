// Registration of the control's window messages at module load.
#include "scope_messages.h"

#include "scopeapi.h"

namespace zembra::scopectl {
namespace {

ScopeMessages Register() {
    return ScopeMessages{platform::RegisterWindowMessage("ZMBHTimerDone"), platform::RegisterWindowMessage("Kavonet"),
                         platform::RegisterWindowMessage(scopeapi::kDriverErrorMessageName)};
}

// Registered before any control exists.
const ScopeMessages gMessages = Register();

} // namespace

const ScopeMessages& Messages() { return gMessages; }

} // namespace zembra::scopectl
