// The driver-product control module libkvxocx32.so: its self-registration
// (type library, both controls and their property pages) and the factory
// that creates the controls.
#include <memory>
#include <new>

#include "kv_typelib_tables.h"
#include "kvldd_ctrl.h"
#include "kvsr_ctrl.h"
#include "zembra/kavonetctl/kavonet_pages.h"
#include "zembra/platform/dynlib.h"
#include "zembra/platform/export.h"
#include "zembra/platform/property_page.h"
#include "zembra/platform/registry.h"

namespace zembra::kavonetctl {
namespace {

const zp::ModuleEntries& Entries() {
    static const int anchor = 0;
    static const zp::ModuleEntries entries = BuildModuleEntries(&anchor);
    return entries;
}

} // namespace
} // namespace zembra::kavonetctl

namespace kc = zembra::kavonetctl;
namespace zp = zembra::platform;

ZEMBRA_C_EXPORT zp::HResult DllRegisterServer() {
    try {
        return zp::RegisterModuleEntries(kc::Entries());
    } catch (...) {
        return zp::kSelfReg_E_TypeLib;
    }
}

ZEMBRA_C_EXPORT zp::HResult DllUnregisterServer() {
    try {
        return zp::UnregisterModuleEntries(kc::Entries());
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

ZEMBRA_C_EXPORT zp::HResult KvxShowProperties(const std::vector<std::shared_ptr<zp::Dispatch>>* controls) {
    if (!controls || controls->empty()) return zp::kE_Pointer;
    try {
        // The pages' module stays loaded once loaded: its pages may outlive a frame.
        static std::unique_ptr<zp::DynamicLibrary> pages;
        std::string error;
        if (!pages) pages = zp::DynamicLibrary::Load(kc::kPagesModuleFile, &error);
        if (!pages) return zp::kCo_E_DllNotFound;
        auto show = pages->Function<kc::ShowPropertyFrameFunction>(kc::kShowPropertyFrameExport);
        if (!show) return zp::kCo_E_ErrorInDll;
        zp::SetPropertyFrameService([show](const zp::PropertyFrameRequest& request) { return show(&request); });
        struct Uninstall {
            ~Uninstall() { zp::SetPropertyFrameService({}); }
        } uninstall;
        return zp::ShowPropertyPages(*controls);
    } catch (const std::bad_alloc&) {
        return zp::kE_OutOfMemory;
    } catch (...) {
        return zp::kE_Fail;
    }
}
