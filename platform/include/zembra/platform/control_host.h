// Creating a control the way a container does: the registered class is made
// by its module, given its client site, reset to its defaults or loaded from
// saved properties, and given its window. The program, its dialogs and the
// tests all create the controls they host with CreateControl.
//
//     platform::BasicSite site(/*userMode=*/true);
//     auto scope = platform::CreateControl("ZMBHSCOPE.ZMBHScopeCtrl.1", &site,
//                                          {.clock = manualClock}, &hr, &error);
//
// Module side: a module whose controls need more than a plain construction
// (a clock for their timers, a window) exports
//     ZEMBRA_C_EXPORT zembra::platform::HResult ZembraCreateControl(
//         const char* classId, zembra::platform::ContainerSite* site,
//         const zembra::platform::ControlOptions* options,
//         std::shared_ptr<zembra::platform::Component>* out);
// which constructs the control (on options->clock), runs InitializeControl
// and creates the window when options->createWindow is set; for a class it
// does not make this way it returns kClass_E_ClassNotAvailable. Without that
// export, or for such a class, CreateControl makes the object with the
// module's ZembraCreateObject and runs InitializeControl on it itself.
//
// Everything here runs on the container's (UI) thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "zembra/platform/automation_error.h"
#include "zembra/platform/dispatch.h"
#include "zembra/platform/export.h"

namespace zembra::platform {

class Clock;
class PropertyBag;
class Stream;

struct ControlOptions {
    // The clock of the control's timers (a ManualClock in tests); null for
    // the process's steady clock.
    std::shared_ptr<Clock> clock{};
    // Saved properties to load instead of resetting the control to its
    // defaults: a property bag or a property stream, at most one of them.
    // Only read during the call.
    const PropertyBag* properties = nullptr;
    Stream* stream = nullptr;
    // Whether the control's window is created once it is sited and its
    // properties are set (a container always does; false only to look at a
    // control before its window exists).
    bool createWindow = true;
};

// The factory a module may export under this name (see above).
using CreateControlFunction = HResult (*)(const char* classId, ContainerSite* site, const ControlOptions* options,
                                          std::shared_ptr<Component>* out);
constexpr const char* kCreateControlExport = "ZembraCreateControl";

// The container's steps after construction: sets the client site (first, so
// that the control knows the user mode while it loads), then loads the saved
// properties of options or resets the control to its defaults. Returns kS_OK;
// kE_InvalidArg when options name both a bag and a stream (nothing is done);
// kE_Fail when the reset or the load raised (error says why). Never throws.
[[nodiscard]] ZPLATFORM_API HResult InitializeControl(Control& control, ContainerSite* site,
                                                      const ControlOptions& options, std::string* error = nullptr);

// Creates a control of a registered class, named by programmatic id or by
// class id in text form, sited at `site` (not owned; null means run time with
// no container), reset or loaded, with its window. The module is loaded once
// and stays loaded. The control's window goes with the control: the last
// owner's release destroys it. The site must outlive the control, or the
// container sets a null site before the site goes.
//
// On failure returns null and, when given, sets *result and *error (a
// sentence naming the id and the cause):
//   kCo_E_ClassString     no class under that programmatic id
//   kRegDb_E_ClassNotReg  the class id is not registered
//   kCo_E_DllNotFound     the class's module cannot be loaded
//   kCo_E_ErrorInDll      the module's entry is refused, or it has no factory
//   kE_NoInterface        the object made is not a control
//   kE_InvalidArg         options name both a bag and a stream
//   kE_Fail               the reset or the load of the properties raised
//   or the module factory's own failure (kE_OutOfMemory, ...).
// On success *result is kS_OK and *error is cleared.
[[nodiscard]] ZPLATFORM_API std::shared_ptr<Control>
CreateControl(std::string_view progIdOrClassId, ContainerSite* site, const ControlOptions& options = {},
              HResult* result = nullptr, std::string* error = nullptr);

} // namespace zembra::platform
