// The property-page module libkvxpages.so: the factory of the driver-product
// controls' pages. Their registration is libkvxocx32.so's, which names this
// module for them.
#include <memory>
#include <new>

#include "kv_pages.h"
#include "zembra/platform/export.h"

ZEMBRA_C_EXPORT zembra::platform::HResult ZembraCreateObject(const char* classId,
                                                             std::shared_ptr<zembra::platform::Component>* out) {
    namespace zp = zembra::platform;
    if (classId == nullptr || out == nullptr) return zp::kE_Pointer;
    try {
        const auto id = zp::Guid::Parse(classId);
        if (!id) return zp::kClass_E_ClassNotAvailable;
        auto page = zembra::kavonetctl::pages::CreatePage(*id);
        if (!page) return zp::kClass_E_ClassNotAvailable;
        *out = std::static_pointer_cast<zp::PropertyPage>(page);
        return zp::kS_OK;
    } catch (const std::bad_alloc&) {
        return zp::kE_OutOfMemory;
    } catch (...) {
        return zp::kE_Fail;
    }
}
