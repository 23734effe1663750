// Creating a registered control as a container does: the module's control
// factory (or its object factory), the client site, the reset or the load of
// the saved properties, the control's window.
#include "zembra/platform/control_host.h"

#include <exception>

#include "automation/registry_modules.h"
#include "zembra/platform/persist.h"
#include "zembra/platform/registry.h"
#include "zembra/platform/timers.h"

namespace zembra::platform {

namespace {

// Leaves the text untouched when the caller passed no error pointer, so callers that want only the
// code can pass null.
void SetError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

// The text of whatever a reset or a load raised.
std::string Describe(const std::exception_ptr& raised) {
    // Rethrowing the captured exception lets the catch clauses sort it by type. An AutomationError
    // with an empty description falls back to its what() text, any other standard exception gives
    // what(), and anything else gives a fixed phrase.
    try {
        std::rethrow_exception(raised);
    } catch (const AutomationError& e) {
        return e.description().empty() ? std::string(e.what()) : e.description();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an unknown failure";
    }
}

} // namespace

// Attaches the site first, then either loads the saved properties from the bag or the stream, or
// resets the control to its defaults. Any exception from these becomes kE_Fail with a message
// naming the step, for example "the control's reset failed: ...". On failure the site stays set,
// and CreateControl clears it.
HResult InitializeControl(Control& control, ContainerSite* site, const ControlOptions& options, std::string* error) {
    // Both sources at once are refused before the control is touched, so no site is set in that
    // case.
    if (options.properties && options.stream) {
        SetError(error, "the saved properties are given both as a bag and as a stream");
        return kE_InvalidArg;
    }
    control.SetClientSite(site);
    // step is updated before each call so the catch block names the step that was running when
    // something threw.
    const char* step = "reset";
    try {
        if (options.properties) {
            step = "loading of the saved properties";
            LoadProperties(control, *options.properties);
        } else if (options.stream) {
            step = "loading of the saved properties";
            LoadProperties(control, *options.stream);
        } else {
            control.OnResetState();
        }
    } catch (...) {
        SetError(error, std::string("the control's ") + step + " failed: " + Describe(std::current_exception()));
        return kE_Fail;
    }
    return kS_OK;
}

// Resolves the class, tries the module's control factory, then falls back to the object factory
// plus InitializeControl, and checks that the object is a Control. Every failure path returns
// null. On success the result and error are reset to kS_OK and empty.
std::shared_ptr<Control> CreateControl(std::string_view progIdOrClassId, ContainerSite* site,
                                       const ControlOptions& options, HResult* result, std::string* error) {
    const std::string name(progIdOrClassId);
    if (options.properties && options.stream) {
        detail::ReportResult(result, error, kE_InvalidArg,
                             "cannot create \"" + name +
                                 "\": the saved properties are given both as a bag and as a stream");
        return nullptr;
    }
    // Returns empty when the name cannot be resolved, and this function adds no report of its own
    // in that case.
    const std::optional<detail::ResolvedClass> resolved = detail::ResolveClass(progIdOrClassId, result, error);
    if (!resolved) return nullptr;
    const std::string idText = resolved->entry.classId.ToString();
    const std::string& module = resolved->entry.module;

    // A copy lets a missing clock be filled in without changing the caller's options. Both
    // factories and InitializeControl see the filled copy.
    ControlOptions effective = options;
    if (!effective.clock) effective.clock = Clock::Steady();

    // The module's own control factory does every step itself.
    std::shared_ptr<Component> object;
    // Starts as class-not-available so that the fallback path runs when the module lacks the
    // control export.
    HResult made = kClass_E_ClassNotAvailable;
    bool initialized = false;
    if (auto createControl = resolved->module->Function<CreateControlFunction>(kCreateControlExport)) {
        try {
            made = createControl(idText.c_str(), site, &effective, &object);
        } catch (...) {
            made = kE_Unexpected; // a factory must not throw
            // Drops any half-made object so the null check below treats the call as failed.
            object.reset();
        }
        // Only kClass_E_ClassNotAvailable means the control factory declined the class. Any other
        // result, success or failure, counts as the whole creation done and is not retried with
        // the object factory. For example, kE_Fail from a failed load goes straight to
        // ReportFactoryFailure.
        initialized = made != kClass_E_ClassNotAvailable;
    }
    if (!initialized) {
        auto createObject = resolved->module->Function<CreateObjectFunction>(kCreateObjectExport);
        if (!createObject) {
            detail::ReportResult(result, error, kCo_E_ErrorInDll,
                                 "cannot create \"" + name + "\": the module \"" + module + "\" has neither " +
                                     kCreateControlExport + " nor " + kCreateObjectExport);
            return nullptr;
        }
        try {
            made = createObject(idText.c_str(), &object);
        } catch (...) {
            made = kE_Unexpected;
            object.reset();
        }
    }
    // A success code that comes with no object is treated as a failure too.
    if (Failed(made) || !object) {
        // A control factory may report its reset's or load's failure itself.
        detail::ReportFactoryFailure(result, error, made, module, name);
        return nullptr;
    }
    std::shared_ptr<Control> control = QueryInterface<Control>(object);
    if (!control) {
        detail::ReportResult(result, error, kE_NoInterface,
                             "the object \"" + name + "\" is not a control that a container can host");
        return nullptr;
    }
    // Only objects made by the object factory still need the site and the reset or load.
    if (!initialized) {
        std::string why;
        const HResult init = InitializeControl(*control, site, effective, &why);
        if (Failed(init)) {
            // Detaches the site that InitializeControl set before the failed control is released.
            control->SetClientSite(nullptr);
            detail::ReportResult(result, error, init, "cannot create \"" + name + "\": " + why);
            return nullptr;
        }
    }
    // Clears any stale result or error the caller passed in.
    detail::ReportResult(result, error, kS_OK, {});
    return control;
}

} // namespace zembra::platform
