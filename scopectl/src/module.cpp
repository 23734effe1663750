// The control module libzmbhscope.so: its registration entry points, the
// factory that creates the control and its property page, and the property
// page's description.
#include <memory>

#include "scope_ctrl.h"
#include "scope_typelib.h"
#include "zembra/platform/export.h"
#include "zembra/platform/registry.h"

namespace zembra::scopectl {

// The control's property page: an empty page captioned "General" of 250 x 62
// dialog units; it binds no property. Drawn by the program's forms layer.
class CZMBHScopePropPage final : public zp::Component {
public:
    static constexpr const char* kCaption = kPropertyPageCaption;
    static constexpr int kWidthDialogUnits = 250;
    static constexpr int kHeightDialogUnits = 62;
    static constexpr int kControlCount = 0;
};

namespace {

const zp::ModuleRegistrar& Registrar() {
    static const zp::ModuleRegistrar registrar = [] {
        static const int anchor = 0;
        zp::ModuleRegistrar r(&anchor);
        r.TypeLibrary({.libraryId = kTypeLibraryId, .version = "1.0", .name = "ZMBHScope OLE Control module",
                       .resource = 1});
        r.Class({.classId = kControlClassId,
                 .kind = zp::ClassKind::Control,
                 .name = kControlTypeName,
                 .progId = kControlProgId,
                 .typeLibrary = kTypeLibraryId,
                 .typeLibraryVersion = "1.0",
                 .miscStatus = kMiscStatus,
                 .threadingModel = "Apartment",
                 .toolboxBitmap = 1,
                 .propertyPages = {kPropertyPageClassId},
                 .insertable = false});
        r.Class({.classId = kPropertyPageClassId,
                 .kind = zp::ClassKind::PropertyPage,
                 .name = kPropertyPageTypeName,
                 .progId = kPropertyPageProgId});
        return r;
    }();
    return registrar;
}

} // namespace
} // namespace zembra::scopectl

namespace sc = zembra::scopectl;
namespace zp = zembra::platform;

ZEMBRA_C_EXPORT zp::HResult DllRegisterServer() {
    try {
        return sc::Registrar().Register();
    } catch (...) {
        return zp::kSelfReg_E_TypeLib;
    }
}

ZEMBRA_C_EXPORT zp::HResult DllUnregisterServer() {
    try {
        return sc::Registrar().Unregister();
    } catch (...) {
        return zp::kSelfReg_E_TypeLib;
    }
}

ZEMBRA_C_EXPORT zp::HResult ZembraCreateObject(const char* classId, std::shared_ptr<zp::Component>* out) {
    if (!classId || !out) return zp::kE_Pointer;
    const auto id = zp::Guid::Parse(classId);
    try {
        if (id == sc::kControlClassId) {
            *out = std::make_shared<sc::CZMBHScopeCtrl>();
            return zp::kS_OK;
        }
        if (id == sc::kPropertyPageClassId) {
            *out = std::make_shared<sc::CZMBHScopePropPage>();
            return zp::kS_OK;
        }
    } catch (...) {
        return zp::kE_OutOfMemory;
    }
    return zp::kClass_E_ClassNotAvailable;
}

// Creates the control for a container that hosts it at run time without a
// window system of its own (the program's core and its tests): the poll timer
// runs on *clock (the steady clock when null), the control is sited at `site`
// (may be null: run time) and its window is created. The window goes with
// the control. Returns kS_OK, kE_Pointer or kE_OutOfMemory; never throws.
ZEMBRA_C_EXPORT zp::HResult ZMBHScopeCreateHosted(const std::shared_ptr<zp::Clock>* clock, zp::ContainerSite* site,
                                                  std::shared_ptr<zp::Component>* out) {
    if (!out) return zp::kE_Pointer;
    try {
        auto control = std::make_shared<sc::CZMBHScopeCtrl>(clock && *clock ? *clock : zp::Clock::Steady());
        control->SetClientSite(site);
        control->OnResetState();
        control->CreateControlWindow();
        *out = std::move(control);
        return zp::kS_OK;
    } catch (...) {
        return zp::kE_OutOfMemory;
    }
}
