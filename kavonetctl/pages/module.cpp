// The property-page module libkvxpages.so: the factory of the driver-product
// controls' pages. Their registration is libkvxocx32.so's, which names this
// module for them.
#include <memory>
#include <new>

#include "kv_pages.h"
#include "zembra/platform/export.h"
#include "zembra/platform/module_entry.h"

namespace {

// The page of that class, or null for a class this module does not serve.
std::shared_ptr<zembra::platform::Component> CreateModulePage(const zembra::platform::Guid& id) {
    return std::static_pointer_cast<zembra::platform::PropertyPage>(zembra::kavonetctl::pages::CreatePage(id));
}

} // namespace

ZEMBRA_MODULE_FACTORY(CreateModulePage)
