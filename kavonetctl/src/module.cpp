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
#include "zembra/platform/module_entry.h"
#include "zembra/platform/property_page.h"
#include "zembra/platform/registry.h"

namespace zembra::kavonetctl {
namespace {

const zp::ModuleEntries& Entries() {
    static const int anchor = 0;
    static const zp::ModuleEntries entries = BuildModuleEntries(&anchor);
    return entries;
}

const zp::ModuleClass kModuleClasses[] = {{kKvsrClassId, zp::MakeComponent<CKvsrCtrl>},
                                          {kKvlddClassId, zp::MakeComponent<CKvlddCtrl>}};

} // namespace
} // namespace zembra::kavonetctl

namespace kc = zembra::kavonetctl;
namespace zp = zembra::platform;

ZEMBRA_MODULE_REGISTRATION(kc::Entries())
ZEMBRA_MODULE_FACTORY(kc::kModuleClasses)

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
