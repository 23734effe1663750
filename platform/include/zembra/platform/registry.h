// The component registry: which module serves a class id, the programmatic ids
// that name classes, the type libraries and property pages of the controls,
// and creating an object of a registered class.
//
// The registry is a text file: $ZEMBRA_REGISTRY when set, else
// registry.ini in UserDataDirectory(). Every call reads the file as it is on
// disk now; every change reaches it through a temporary file and a rename, under
// a lock that serialises writers of all processes, so no crash or concurrent
// registration leaves it half-written. Calls are safe from any thread.
//
// Module side: a module that serves classes exports
//     ZEMBRA_C_EXPORT zembra::platform::HResult DllRegisterServer();
//     ZEMBRA_C_EXPORT zembra::platform::HResult DllUnregisterServer();
//     ZEMBRA_C_EXPORT zembra::platform::HResult ZembraCreateObject(
//         const char* classId, std::shared_ptr<zembra::platform::Component>* out);
// and usually writes the first two with ModuleRegistrar in a few lines. A
// module whose controls need a clock or a window also exports
// ZembraCreateControl (control_host.h), through which containers create them.
// A module is named by its plain file name, looked for in the program's
// folders only, or by an absolute path (the user's own registration), loaded
// from exactly there; never from the current directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zembra/platform/automation_error.h"
#include "zembra/platform/export.h"
#include "zembra/platform/guid.h"

namespace zembra::platform {

class Component;
class Dispatch;

// Results of creating an object, beside those of automation_error.h.
constexpr HResult kCo_E_ClassString = 0x800401F3; // no class under that programmatic id
constexpr HResult kCo_E_DllNotFound = 0x800401F8; // the class's module cannot be loaded
constexpr HResult kCo_E_ErrorInDll = 0x800401F9;  // the module lacks the factory, or its entry is refused

// Export names of a module.
constexpr const char* kRegisterServerExport = "DllRegisterServer";
constexpr const char* kUnregisterServerExport = "DllUnregisterServer";
constexpr const char* kCreateObjectExport = "ZembraCreateObject";

// The factory a module exports: creates an object of the class whose id is
// given in text form ("{...}") and stores it in *out. Returns kS_OK, or
// kClass_E_ClassNotAvailable for a class the module does not serve, or
// another failure; never throws.
using CreateObjectFunction = HResult (*)(const char* classId, std::shared_ptr<Component>* out);
using RegisterServerFunction = HResult (*)();

enum class ClassKind : std::uint8_t {
    Object,       // an ordinary creatable object (a persistence object, a locator)
    Control,      // a control that containers host
    PropertyPage, // a property page of a control
};

struct ClassRegistration {
    Guid classId{};
    ClassKind kind = ClassKind::Object;
    std::string name{}; // the user type name, "Zembra Control"
    // The module's file name ("libzmbhscope.so", looked for where modules are
    // loaded from) or an absolute path. ModuleRegistrar fills it in.
    std::string module{};
    // "ZMBHSCOPE.ZMBHScopeCtrl.1"; may be empty. Letters, digits, '.' and
    // '_', not starting with a digit, at most 39 characters.
    std::string progId{};
    // "ZMBHSCOPE.ZMBHScopeCtrl"; when empty, derived from progId by dropping
    // a trailing numeric part (none when there is none).
    std::string versionIndependentProgId{};
    std::optional<Guid> typeLibrary{};
    std::string typeLibraryVersion{}; // "1.0"
    std::uint32_t miscStatus = 0;
    std::string threadingModel = "Apartment";
    int toolboxBitmap = 0;             // resource number, 0 for none
    std::vector<Guid> propertyPages{}; // the pages the class announces, in order
    bool insertable = false;

    friend bool operator==(const ClassRegistration&, const ClassRegistration&) = default;
};

struct TypeLibraryRegistration {
    Guid libraryId{};
    std::string version = "1.0"; // "major.minor"
    std::string name{};          // the help string
    std::string module{};        // as in ClassRegistration
    int resource = 1;            // the library's number inside the module

    friend bool operator==(const TypeLibraryRegistration&, const TypeLibraryRegistration&) = default;
};

// The registry file in use now.
ZPLATFORM_API std::filesystem::path RegistryFilePath();

// The version-independent id of "A.B.1" is "A.B"; "A.B" and "A" have none.
ZPLATFORM_API std::string VersionIndependentProgId(std::string_view progId);
// True for a programmatic id the registry accepts.
[[nodiscard]] ZPLATFORM_API bool IsValidProgId(std::string_view progId);

// Writing. Each returns kS_OK, kE_InvalidArg for an entry it refuses (null
// id, bad programmatic id, a module that is neither a plain file name nor an
// absolute path, text with line breaks), or kE_Fail when the file cannot be
// written (error, when given, says why). Writing the same entry again
// replaces it, so registering twice leaves one copy.
[[nodiscard]] ZPLATFORM_API HResult RegisterClass(const ClassRegistration& entry, std::string* error = nullptr);
[[nodiscard]] ZPLATFORM_API HResult RegisterTypeLibrary(const TypeLibraryRegistration& entry,
                                                        std::string* error = nullptr);
// Removes the class and the programmatic ids that name it (a
// version-independent id only while it still points at this class). When
// module is not empty, a class now served by another module is left alone.
// kS_OK also when nothing was registered.
[[nodiscard]] ZPLATFORM_API HResult UnregisterClass(const Guid& classId, std::string_view module = {},
                                                    std::string* error = nullptr);
// Removes every version of the library (of that module, when given).
[[nodiscard]] ZPLATFORM_API HResult UnregisterTypeLibrary(const Guid& libraryId, std::string_view module = {},
                                                          std::string* error = nullptr);

// Everything one module registers, written or removed in one change of the file.
struct ModuleEntries {
    std::vector<TypeLibraryRegistration> typeLibraries;
    std::vector<ClassRegistration> classes;
};
// Type libraries are checked first: a refused library gives kSelfReg_E_TypeLib,
// then a refused class kSelfReg_E_Class; a file that cannot be written gives
// kSelfReg_E_TypeLib (nothing was registered). Otherwise kS_OK.
[[nodiscard]] ZPLATFORM_API HResult RegisterModuleEntries(const ModuleEntries& entries, std::string* error = nullptr);
// Removes the libraries and classes (only those this module registered);
// kSelfReg_E_TypeLib or kSelfReg_E_Class when the file cannot be written.
[[nodiscard]] ZPLATFORM_API HResult UnregisterModuleEntries(const ModuleEntries& entries, std::string* error = nullptr);

// Look-ups; nullopt when not registered.
[[nodiscard]] ZPLATFORM_API std::optional<ClassRegistration> FindClass(const Guid& classId);
// A programmatic id (case-blind) to its class; a version-independent id goes
// through its current version.
[[nodiscard]] ZPLATFORM_API std::optional<Guid> ClassIdFromProgId(std::string_view progId);
[[nodiscard]] ZPLATFORM_API std::optional<TypeLibraryRegistration> FindTypeLibrary(const Guid& libraryId,
                                                                                   std::string_view version = {});
ZPLATFORM_API std::vector<ClassRegistration> RegisteredClasses();

// Creates an object of a registered class, named by programmatic id or by
// class id in text form. The module is loaded once and stays loaded for the
// life of the process. On failure returns null and, when given, sets *result
// (kCo_E_ClassString, kRegDb_E_ClassNotReg, kCo_E_DllNotFound,
// kCo_E_ErrorInDll, or the factory's own failure) and *error (a sentence
// naming the id and the cause).
ZPLATFORM_API std::shared_ptr<Component> CreateObject(std::string_view progIdOrClassId, HResult* result = nullptr,
                                                      std::string* error = nullptr);
// As CreateObject, for an object that is called late-bound; kE_NoInterface
// when the object is not a Dispatch.
ZPLATFORM_API std::shared_ptr<Dispatch> CreateDispatchObject(std::string_view progIdOrClassId,
                                                             HResult* result = nullptr, std::string* error = nullptr);

// A module's own registration, for its DllRegisterServer/DllUnregisterServer:
//
//     HResult DllRegisterServer() { return Registrar().Register(); }
//
// where Registrar() builds a ModuleRegistrar from an address inside the
// module and adds the module's type library and classes. The module field of
// every entry is filled with the module's own file: its plain file name when
// modules are loaded from its folder, else its absolute path.
class ZPLATFORM_API ModuleRegistrar {
public:
    // anchor: the address of any function or static object of the module.
    explicit ModuleRegistrar(const void* anchor);

    ModuleRegistrar& TypeLibrary(TypeLibraryRegistration entry);
    ModuleRegistrar& Class(ClassRegistration entry);

    // The module as entries record it; empty when the anchor is in no module.
    const std::string& module() const { return m_module; }
    const ModuleEntries& entries() const { return m_entries; }

    HResult Register(std::string* error = nullptr) const;
    HResult Unregister(std::string* error = nullptr) const;

private:
    std::string m_module;
    ModuleEntries m_entries;
};

} // namespace zembra::platform
