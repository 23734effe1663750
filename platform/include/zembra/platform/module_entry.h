// The entry points of a component module, written once: DllRegisterServer and
// DllUnregisterServer over the module's registration, ZembraCreateObject over
// the classes it creates. A module's file writes
//
//     ZEMBRA_MODULE_REGISTRATION(Registrar())   // a ModuleRegistrar or ModuleEntries
//     ZEMBRA_MODULE_FACTORY(kClasses)           // ModuleClass[], or a function of the Guid
//
// at namespace scope, outside any namespace. Neither lets an exception out.
#pragma once

#include <memory>
#include <new>
#include <span>
#include <type_traits>

#include "zembra/platform/automation_error.h"
#include "zembra/platform/export.h"
#include "zembra/platform/guid.h"
#include "zembra/platform/registry.h"

namespace zembra::platform {

// One class a module creates: its id and its factory.
struct ModuleClass {
    Guid classId;
    std::shared_ptr<Component> (*create)();
};

// The factory of ModuleClass for a default-constructible component type.
template <typename T>
std::shared_ptr<Component> MakeComponent() {
    return std::make_shared<T>();
}

namespace detail {

template <typename Registration>
HResult WriteModuleRegistration(const Registration& registration, bool add) {
    if constexpr (std::is_base_of_v<ModuleRegistrar, Registration>) {
        return add ? registration.Register() : registration.Unregister();
    } else {
        return add ? RegisterModuleEntries(registration) : UnregisterModuleEntries(registration);
    }
}

} // namespace detail

// The body of DllRegisterServer (add) or DllUnregisterServer: writes what
// registration() gives, a ModuleRegistrar or ModuleEntries. An exception, in
// building the registration or in writing it, gives kSelfReg_E_TypeLib for a
// module that has a type library, else kSelfReg_E_Class.
template <typename Registration>
HResult ChangeModuleRegistration(Registration&& registration, bool add) noexcept {
    bool typeLibrary = false;
    try {
        decltype(auto) entries = registration();
        if constexpr (std::is_base_of_v<ModuleRegistrar, std::remove_cvref_t<decltype(entries)>>) {
            typeLibrary = !entries.entries().typeLibraries.empty();
        } else {
            typeLibrary = !entries.typeLibraries.empty();
        }
        return detail::WriteModuleRegistration(entries, add);
    } catch (...) {
        return typeLibrary ? kSelfReg_E_TypeLib : kSelfReg_E_Class;
    }
}

// The body of ZembraCreateObject: the class named by classId in text form,
// made by the entry of classes with that id (a span of ModuleClass) or by
// classes(id) (a function giving null for a class the module does not
// serve). Returns kS_OK, kE_Pointer (a null argument),
// kClass_E_ClassNotAvailable (a text that is no id, or a class the module
// does not serve), kE_OutOfMemory (no memory) or kE_Fail (the class's
// constructor threw anything else).
template <typename Classes>
HResult CreateModuleObject(const char* classId, std::shared_ptr<Component>* out, const Classes& classes) noexcept {
    if (classId == nullptr || out == nullptr) return kE_Pointer;
    try {
        const auto id = Guid::Parse(classId);
        if (!id) return kClass_E_ClassNotAvailable;
        std::shared_ptr<Component> object;
        if constexpr (std::is_convertible_v<const Classes&, std::span<const ModuleClass>>) {
            for (const ModuleClass& entry : std::span<const ModuleClass>(classes)) {
                if (entry.classId == *id) {
                    object = entry.create();
                    break;
                }
            }
        } else {
            object = classes(*id);
        }
        if (!object) return kClass_E_ClassNotAvailable;
        *out = std::move(object);
        return kS_OK;
    } catch (const std::bad_alloc&) {
        return kE_OutOfMemory;
    } catch (...) {
        return kE_Fail;
    }
}

} // namespace zembra::platform

// DllRegisterServer and DllUnregisterServer over the expression, evaluated at
// each call (a ModuleRegistrar or ModuleEntries, by value or reference).
#define ZEMBRA_MODULE_REGISTRATION(registration)                                                                       \
    ZEMBRA_C_EXPORT ::zembra::platform::HResult DllRegisterServer() {                                                  \
        return ::zembra::platform::ChangeModuleRegistration([]() -> decltype(auto) { return (registration); }, true);  \
    }                                                                                                                  \
    ZEMBRA_C_EXPORT ::zembra::platform::HResult DllUnregisterServer() {                                                \
        return ::zembra::platform::ChangeModuleRegistration([]() -> decltype(auto) { return (registration); }, false); \
    }

// ZembraCreateObject over the module's classes (see CreateModuleObject).
#define ZEMBRA_MODULE_FACTORY(classes)                                                                                 \
    ZEMBRA_C_EXPORT ::zembra::platform::HResult ZembraCreateObject(                                                    \
        const char* classId, std::shared_ptr<::zembra::platform::Component>* out) {                                    \
        return ::zembra::platform::CreateModuleObject(classId, out, classes);                                          \
    }
