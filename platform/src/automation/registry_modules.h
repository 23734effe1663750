// Resolving a registered class to its loaded module, shared by the object
// and control factories of the host layer. Private to the host layer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "zembra/platform/dynlib.h"
#include "zembra/platform/registry.h"

namespace zembra::platform::detail {

struct ResolvedClass {
    ClassRegistration entry;
    const DynamicLibrary* module; // loaded for the life of the process
};

// The module a registry entry names, loaded once: a plain file name from the
// program's folders, an absolute path (only from a registry file nobody else
// may write) from that path. Null with *code and *why on failure.
const DynamicLibrary* LoadRegisteredModule(const std::string& module, HResult* code, std::string* why);

// A programmatic id or class id in text form to its registration and loaded
// module; nullopt with *result and *error (when given) set as CreateObject
// documents.
std::optional<ResolvedClass> ResolveClass(std::string_view progIdOrClassId, HResult* result, std::string* error);

// Sets *result and *error for a factory that failed (or gave nothing).
void ReportFactoryFailure(HResult* result, std::string* error, HResult made, const std::string& module,
                          std::string_view name);
void ReportResult(HResult* result, std::string* error, HResult code, std::string text);

} // namespace zembra::platform::detail
