// Registration and object creation of the parser control module.
#include "zembra/parserctl/mxparser_ctrl.h"
#include "zembra/platform/export.h"
#include "zembra/platform/registry.h"

namespace {

using namespace zembra;

platform::ModuleRegistrar Registrar() {
    static const int anchor = 0;
    platform::ModuleRegistrar registrar(&anchor);
    registrar.TypeLibrary({parserctl::kMxparserLibraryId, "1.0", "Marvex Parser ActiveX Control", {}, 1});
    platform::ClassRegistration control;
    control.classId = parserctl::kMxparserClassId;
    control.kind = platform::ClassKind::Control;
    control.name = "MxParser Control";
    control.progId = parserctl::kMxparserProgId;
    control.typeLibrary = parserctl::kMxparserLibraryId;
    control.typeLibraryVersion = "1.0";
    control.propertyPages = {parserctl::kMxparserPageId};
    registrar.Class(control);
    platform::ClassRegistration persist;
    persist.classId = parserctl::kPersistGrammarClassId;
    persist.kind = platform::ClassKind::Object;
    persist.name = "PersistGrammar Class";
    persist.progId = parserctl::kPersistGrammarProgId;
    registrar.Class(persist);
    return registrar;
}

} // namespace

ZEMBRA_C_EXPORT zembra::platform::HResult DllRegisterServer() {
    try {
        return Registrar().Register();
    } catch (...) {
        return zembra::platform::kSelfReg_E_Class;
    }
}

ZEMBRA_C_EXPORT zembra::platform::HResult DllUnregisterServer() {
    try {
        return Registrar().Unregister();
    } catch (...) {
        return zembra::platform::kSelfReg_E_Class;
    }
}

ZEMBRA_C_EXPORT zembra::platform::HResult ZembraCreateObject(const char* classId,
                                                             std::shared_ptr<zembra::platform::Component>* out) {
    using namespace zembra;
    if (classId == nullptr || out == nullptr) return platform::kE_Pointer;
    try {
        const auto id = platform::Guid::Parse(classId);
        if (id && *id == parserctl::kMxparserClassId) {
            *out = std::make_shared<parserctl::CMxparserCtrl>();
            return platform::kS_OK;
        }
        if (id && *id == parserctl::kPersistGrammarClassId) {
            *out = std::make_shared<parserctl::CPersistGrammar>();
            return platform::kS_OK;
        }
        return platform::kClass_E_ClassNotAvailable;
    } catch (const std::bad_alloc&) {
        return platform::kE_OutOfMemory;
    } catch (...) {
        return platform::kE_Fail;
    }
}
