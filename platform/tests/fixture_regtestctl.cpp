// A tiny control module for the registry tests: one control class with a
// programmatic id, a type library and a property page, registered by its own
// DllRegisterServer, plus a plain object that is not late-bound.
#include <memory>
#include <span>
#include <string_view>

#include "zembra/platform/clipboard.h"
#include "zembra/platform/dispatch.h"
#include "zembra/platform/export.h"
#include "zembra/platform/registry.h"

namespace zp = zembra::platform;

namespace {

constexpr zp::Guid kTypeLibId = zp::Guid::FromString("{5A1E0001-0000-4000-8000-00000000C0DE}");
constexpr zp::Guid kControlId = zp::Guid::FromString("{5A1E0002-0000-4000-8000-00000000C0DE}");
constexpr zp::Guid kPageId = zp::Guid::FromString("{5A1E0003-0000-4000-8000-00000000C0DE}");
constexpr zp::Guid kPlainId = zp::Guid::FromString("{5A1E0004-0000-4000-8000-00000000C0DE}");

constexpr zp::DispId kDispIdAnswer = 1;

// The control: one read-only property "Answer" (dispatch id 1) = 42.
class RegTestCtl final : public zp::Dispatch {
public:
    zp::Variant Invoke(zp::DispId id, zp::InvokeKind kind, std::span<zp::Variant>) override {
        if (id == kDispIdAnswer && kind == zp::InvokeKind::PropertyGet) return zp::Variant(std::int32_t{42});
        throw zp::AutomationError::FromNumber(zp::kErrNotSupported);
    }
    std::optional<zp::DispId> GetIdOfName(std::string_view name) const override {
        if (name.size() == 6 && (name[0] == 'A' || name[0] == 'a')) return kDispIdAnswer;
        return std::nullopt;
    }
};

// An object that is only a component (like a persistence object).
class PlainObject final : public zp::Component {};

const zp::ModuleRegistrar& Registrar() {
    static const zp::ModuleRegistrar registrar = [] {
        static const int anchor = 0;
        zp::ModuleRegistrar r(&anchor);
        r.TypeLibrary({.libraryId = kTypeLibId, .version = "1.0", .name = "RegTest Control module", .resource = 1});
        r.Class({.classId = kControlId,
                 .kind = zp::ClassKind::Control,
                 .name = "RegTest Control",
                 .progId = "ZembraTest.RegTestCtl.1",
                 .typeLibrary = kTypeLibId,
                 .typeLibraryVersion = "1.0",
                 .miscStatus = 0x20191,
                 .toolboxBitmap = 1,
                 .propertyPages = {kPageId}});
        r.Class({.classId = kPageId,
                 .kind = zp::ClassKind::PropertyPage,
                 .name = "RegTest Property Page",
                 .progId = "ZembraTest.RegTestPage.1"});
        r.Class({.classId = kPlainId, .name = "RegTest Plain Object", .progId = "ZembraTest.Plain"});
        return r;
    }();
    return registrar;
}

} // namespace

ZEMBRA_C_EXPORT zp::HResult DllRegisterServer() { return Registrar().Register(); }

ZEMBRA_C_EXPORT zp::HResult DllUnregisterServer() { return Registrar().Unregister(); }

ZEMBRA_C_EXPORT zp::HResult ZembraCreateObject(const char* classId, std::shared_ptr<zp::Component>* out) {
    if (!classId || !out) return zp::kE_Pointer;
    const auto id = zp::Guid::Parse(classId);
    try {
        if (id == kControlId) {
            *out = std::make_shared<RegTestCtl>();
            return zp::kS_OK;
        }
        if (id == kPlainId) {
            *out = std::make_shared<PlainObject>();
            return zp::kS_OK;
        }
    } catch (...) {
        return zp::kE_OutOfMemory;
    }
    return zp::kClass_E_ClassNotAvailable; // the page is registered but not created here
}

// Registers a clipboard format through the host layer, as a control module does.
ZEMBRA_C_EXPORT unsigned RegTestClipboardFormat(const char* name) {
    return zp::RegisterClipboardFormat(name ? name : "");
}
