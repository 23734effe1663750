// The driver-product control module libkvxocx32.so: its self-registration
// (type library and both controls) and the factory that creates the controls.
#include <memory>
#include <new>

#include "kv_typelib_tables.h"
#include "kvldd_ctrl.h"
#include "kvsr_ctrl.h"
#include "zembra/platform/export.h"
#include "zembra/platform/registry.h"

namespace zembra::kavonetctl {
namespace {

const zp::ModuleRegistrar& Registrar() {
    static const zp::ModuleRegistrar registrar = [] {
        static const int anchor = 0;
        zp::ModuleRegistrar r(&anchor);
        r.TypeLibrary({.libraryId = kKvsrLibraryId, .version = kTypeLibraryVersion, .name = kTypeLibraryHelp,
                       .resource = 1});
        r.Class({.classId = kKvsrClassId,
                 .kind = zp::ClassKind::Control,
                 .name = kKvsrTypeName,
                 .progId = kKvsrProgId,
                 .typeLibrary = kKvsrLibraryId,
                 .typeLibraryVersion = kTypeLibraryVersion,
                 .miscStatus = kKvMiscStatus,
                 .threadingModel = "Apartment",
                 .toolboxBitmap = 1,
                 .insertable = false});
        r.Class({.classId = kKvlddClassId,
                 .kind = zp::ClassKind::Control,
                 .name = kKvlddTypeName,
                 .progId = kKvlddProgId,
                 .typeLibrary = kKvsrLibraryId,
                 .typeLibraryVersion = kTypeLibraryVersion,
                 .miscStatus = kKvMiscStatus,
                 .threadingModel = "Apartment",
                 .toolboxBitmap = 2,
                 .insertable = false});
        return r;
    }();
    return registrar;
}

} // namespace
} // namespace zembra::kavonetctl

namespace kc = zembra::kavonetctl;
namespace zp = zembra::platform;

ZEMBRA_C_EXPORT zp::HResult DllRegisterServer() {
    try {
        return kc::Registrar().Register();
    } catch (...) {
        return zp::kSelfReg_E_TypeLib;
    }
}

ZEMBRA_C_EXPORT zp::HResult DllUnregisterServer() {
    try {
        return kc::Registrar().Unregister();
    } catch (...) {
        return zp::kSelfReg_E_TypeLib;
    }
}

ZEMBRA_C_EXPORT zp::HResult ZembraCreateObject(const char* classId, std::shared_ptr<zp::Component>* out) {
    if (!classId || !out) return zp::kE_Pointer;
    try {
        const auto id = zp::Guid::Parse(classId);
        if (id && *id == kc::kKvsrClassId) {
            *out = std::make_shared<kc::CKvsrCtrl>();
            return zp::kS_OK;
        }
        if (id && *id == kc::kKvlddClassId) {
            *out = std::make_shared<kc::CKvlddCtrl>();
            return zp::kS_OK;
        }
    } catch (const std::bad_alloc&) {
        return zp::kE_OutOfMemory;
    } catch (...) {
        return zp::kE_Fail;
    }
    return zp::kClass_E_ClassNotAvailable;
}
