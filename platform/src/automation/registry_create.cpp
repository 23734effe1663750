// Creating objects of registered classes (loading their modules), and the
// helper with which a module registers itself.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <mutex>

#include "automation/registry_modules.h"
#include "profile/registry_file.h"
#include "zembra/platform/dispatch.h"
#include "zembra/platform/dynlib.h"
#include "zembra/platform/registry.h"

namespace zembra::platform {

namespace fs = std::filesystem;

namespace {

void Report(HResult* result, std::string* error, HResult code, std::string text) {
    if (result) *result = code;
    if (error) *error = std::move(text);
}

// Modules loaded for their objects, by the registry's module text. Modules
// stay loaded for the life of the process: objects, their event sinks and
// registered message ids may outlive any one owner.
std::mutex& ModulesMutex() {
    static std::mutex mutex;
    return mutex;
}

// Never destroyed, so no module is closed while exit still runs its code.
std::map<std::string, std::unique_ptr<DynamicLibrary>>& Modules() {
    static auto* modules = new std::map<std::string, std::unique_ptr<DynamicLibrary>>();
    return *modules;
}

// An absolute module path is taken from the registry file only when nobody
// but its owner could have written it there, and when it names a regular file
// that only its owner or the system may change.
bool TrustedAbsoluteModule(const std::string& module, std::string* why) {
    struct stat registry {};
    const fs::path registryFile = RegistryFilePath();
    if (::stat(registryFile.c_str(), &registry) != 0 || registry.st_uid != ::geteuid() ||
        (registry.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        *why = "the registry file " + registryFile.string() + " may be written by others";
        return false;
    }
    struct stat file {};
    if (::stat(module.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) {
        *why = "\"" + module + "\" is not a file";
        return false;
    }
    if ((file.st_uid != ::geteuid() && file.st_uid != 0) || (file.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        *why = "\"" + module + "\" may be changed by others";
        return false;
    }
    return true;
}

} // namespace

namespace detail {

const DynamicLibrary* LoadRegisteredModule(const std::string& module, HResult* code, std::string* why) {
    const bool plainName = module.find('/') == std::string::npos;
    const bool absolute =
        !plainName && module.front() == '/' && fs::path(module).lexically_normal() == fs::path(module);
    if (module.empty() || module == "." || module == ".." || (!plainName && !absolute) ||
        module.find("/../") != std::string::npos || module.find("/./") != std::string::npos) {
        *code = kCo_E_ErrorInDll;
        *why = "the registered module \"" + module + "\" is neither a plain file name nor an absolute path";
        return nullptr;
    }
    // A path that names nothing is a missing module, not a refused one.
    std::error_code missing;
    if (!plainName && !fs::exists(fs::path(module), missing)) {
        *code = kCo_E_DllNotFound;
        *why = "the module \"" + module + "\" cannot be loaded: no such file";
        return nullptr;
    }
    // Checked on every creation: the file may have changed since the module was loaded.
    if (!plainName && !TrustedAbsoluteModule(module, why)) {
        *code = kCo_E_ErrorInDll;
        *why = "the registered module is refused: " + *why;
        return nullptr;
    }
    std::lock_guard lock(ModulesMutex());
    auto& modules = Modules();
    if (auto it = modules.find(module); it != modules.end()) return it->second.get();

    // A plain name is looked for in the program's folders only, an absolute
    // path loaded from there: never from the current directory.
    std::string loadError;
    std::unique_ptr<DynamicLibrary> library =
        plainName ? DynamicLibrary::Load(module, &loadError) : DynamicLibrary::LoadPath(module, &loadError);
    if (!library) {
        *code = kCo_E_DllNotFound;
        *why = "the module \"" + module + "\" cannot be loaded: " + loadError;
        return nullptr;
    }
    return modules.emplace(module, std::move(library)).first->second.get();
}

std::optional<ResolvedClass> ResolveClass(std::string_view progIdOrClassId, HResult* result, std::string* error) {
    const std::string name(progIdOrClassId);
    std::optional<Guid> classId = Guid::Parse(progIdOrClassId);
    if (!classId) {
        classId = ClassIdFromProgId(progIdOrClassId);
        if (!classId) {
            const std::string problem = detail::RegistryReadProblem();
            Report(result, error, kCo_E_ClassString,
                   "no class is registered under the programmatic id \"" + name + "\"" +
                       (problem.empty() ? std::string() : " (" + problem + ")"));
            return std::nullopt;
        }
    }
    std::optional<ClassRegistration> entry = FindClass(*classId);
    if (!entry) {
        Report(result, error, kRegDb_E_ClassNotReg,
               "the class " + classId->ToString() + " (\"" + name + "\") is not registered");
        return std::nullopt;
    }
    HResult code = kS_OK;
    std::string why;
    const DynamicLibrary* module = LoadRegisteredModule(entry->module, &code, &why);
    if (!module) {
        Report(result, error, code, "cannot create \"" + name + "\": " + why);
        return std::nullopt;
    }
    return ResolvedClass{*std::move(entry), module};
}

void ReportFactoryFailure(HResult* result, std::string* error, HResult made, const std::string& module,
                          std::string_view name) {
    char code16[16];
    const HResult code = Failed(made) ? made : kE_Fail;
    std::snprintf(code16, sizeof code16, "0x%08X", static_cast<unsigned>(code));
    Report(result, error, code,
           "the module \"" + module + "\" could not create \"" + std::string(name) + "\" (" + code16 + ")");
}

void ReportResult(HResult* result, std::string* error, HResult code, std::string text) {
    Report(result, error, code, std::move(text));
}

} // namespace detail

std::shared_ptr<Component> CreateObject(std::string_view progIdOrClassId, HResult* result, std::string* error) {
    const std::optional<detail::ResolvedClass> resolved = detail::ResolveClass(progIdOrClassId, result, error);
    if (!resolved) return nullptr;
    const std::string idText = resolved->entry.classId.ToString();
    auto factory = resolved->module->Function<CreateObjectFunction>(kCreateObjectExport);
    if (!factory) {
        Report(result, error, kCo_E_ErrorInDll,
               "cannot create \"" + std::string(progIdOrClassId) + "\": the module \"" + resolved->entry.module +
                   "\" has no " + kCreateObjectExport);
        return nullptr;
    }
    std::shared_ptr<Component> object;
    HResult made = kE_Fail;
    try {
        made = factory(idText.c_str(), &object);
    } catch (...) {
        made = kE_Unexpected; // a factory must not throw; treat it as a failure all the same
        object.reset();
    }
    if (Failed(made) || !object) {
        detail::ReportFactoryFailure(result, error, made, resolved->entry.module, progIdOrClassId);
        return nullptr;
    }
    Report(result, error, kS_OK, {});
    return object;
}

std::shared_ptr<Dispatch> CreateDispatchObject(std::string_view progIdOrClassId, HResult* result, std::string* error) {
    std::shared_ptr<Component> object = CreateObject(progIdOrClassId, result, error);
    if (!object) return nullptr;
    auto dispatch = std::dynamic_pointer_cast<Dispatch>(object);
    if (!dispatch) {
        Report(result, error, kE_NoInterface,
               "the object \"" + std::string(progIdOrClassId) + "\" cannot be called late-bound");
    }
    return dispatch;
}

ModuleRegistrar::ModuleRegistrar(const void* anchor) {
    Dl_info info{};
    if (!anchor || ::dladdr(anchor, &info) == 0 || !info.dli_fname || !*info.dli_fname) return;
    std::error_code ec;
    const fs::path self = fs::canonical(info.dli_fname, ec);
    if (ec) return;
    const std::string fileName = self.filename().string();
    // Recorded by file name when the loader would find this very file by that
    // name, so the entry keeps working when the installation moves.
    if (auto found = FindModule(fileName)) {
        std::error_code ec2;
        if (fs::equivalent(*found, self, ec2) && !ec2) {
            m_module = fileName;
            return;
        }
    }
    m_module = self.string();
}

ModuleRegistrar& ModuleRegistrar::TypeLibrary(TypeLibraryRegistration entry) {
    entry.module = m_module;
    m_entries.typeLibraries.push_back(std::move(entry));
    return *this;
}

ModuleRegistrar& ModuleRegistrar::Class(ClassRegistration entry) {
    entry.module = m_module;
    m_entries.classes.push_back(std::move(entry));
    return *this;
}

HResult ModuleRegistrar::Register(std::string* error) const {
    if (m_module.empty()) {
        if (error) *error = "the registering module could not find its own file";
        return m_entries.typeLibraries.empty() ? kSelfReg_E_Class : kSelfReg_E_TypeLib;
    }
    return RegisterModuleEntries(m_entries, error);
}

HResult ModuleRegistrar::Unregister(std::string* error) const {
    if (m_module.empty()) {
        if (error) *error = "the registering module could not find its own file";
        return m_entries.typeLibraries.empty() ? kSelfReg_E_Class : kSelfReg_E_TypeLib;
    }
    return UnregisterModuleEntries(m_entries, error);
}

} // namespace zembra::platform
