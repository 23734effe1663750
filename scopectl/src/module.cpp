// The control module libzmbhscope.so: its registration entry points, the
// factories that create the control (plain, or hosted as a container does)
// and its property page, and the property page's description.
#include <memory>
#include <string>
#include <vector>

#include "scope_ctrl.h"
#include "scope_typelib.h"
#include "zembra/platform/control_host.h"
#include "zembra/platform/export.h"
#include "zembra/platform/module_entry.h"
#include "zembra/platform/property_page.h"
#include "zembra/platform/registry.h"

namespace zembra::scopectl {

// The control's property page: an empty page captioned "General" of 250 x 62
// dialog units; it binds no property, so applying it writes nothing. The
// property frame of the program's window layer draws it as an empty tab.
class CZMBHScopePropPage final : public zp::PropertyPage {
public:
    static constexpr const char* kCaption = kPropertyPageCaption;
    static constexpr int kWidthDialogUnits = 250;
    static constexpr int kHeightDialogUnits = 62;
    static constexpr int kControlCount = 0;

    std::string PageCaption() const override { return kCaption; }
    void PageSize(int& width, int& height) const override {
        width = kWidthDialogUnits;
        height = kHeightDialogUnits;
    }
    void SetObjects(std::vector<std::shared_ptr<zp::Dispatch>> objects) override { m_objects = std::move(objects); }
    bool IsPageDirty() const override { return false; }
    zp::HResult Apply(std::string* error) override {
        if (error) error->clear();
        return zp::kS_OK;
    }

private:
    std::vector<std::shared_ptr<zp::Dispatch>> m_objects;
};

namespace {

const zp::ModuleRegistrar& Registrar() {
    static const zp::ModuleRegistrar registrar = [] {
        static const int anchor = 0;
        zp::ModuleRegistrar r(&anchor);
        r.TypeLibrary(
            {.libraryId = kTypeLibraryId, .version = "1.0", .name = "ZMBHScope OLE Control module", .resource = 1});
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

const zp::ModuleClass kModuleClasses[] = {{kControlClassId, zp::MakeComponent<CZMBHScopeCtrl>},
                                          {kPropertyPageClassId, zp::MakeComponent<CZMBHScopePropPage>}};

} // namespace
} // namespace zembra::scopectl

namespace sc = zembra::scopectl;
namespace zp = zembra::platform;

ZEMBRA_MODULE_REGISTRATION(sc::Registrar())
ZEMBRA_MODULE_FACTORY(sc::kModuleClasses)

// The control as a container creates it: on options->clock (the steady
// clock when null), sited at `site`, reset or loaded from the saved
// properties of options, then given its window unless options say not to.
// Returns kS_OK, kE_Pointer, kE_OutOfMemory, kE_InvalidArg or kE_Fail (the
// reset or load raised), or kClass_E_ClassNotAvailable for any class other
// than the control (the host then uses ZembraCreateObject). Never throws.
ZEMBRA_C_EXPORT zp::HResult ZembraCreateControl(const char* classId, zp::ContainerSite* site,
                                                const zp::ControlOptions* options,
                                                std::shared_ptr<zp::Component>* out) {
    if (!classId || !out) return zp::kE_Pointer;
    if (zp::Guid::Parse(classId) != sc::kControlClassId) return zp::kClass_E_ClassNotAvailable;
    const zp::ControlOptions none;
    const zp::ControlOptions& o = options ? *options : none;
    try {
        auto control = std::make_shared<sc::CZMBHScopeCtrl>(o.clock ? o.clock : zp::Clock::Steady());
        const zp::HResult init = zp::InitializeControl(*control, site, o);
        if (zp::Failed(init)) {
            control->SetClientSite(nullptr);
            return init;
        }
        if (o.createWindow) control->CreateControlWindow();
        *out = std::move(control);
        return zp::kS_OK;
    } catch (...) {
        return zp::kE_OutOfMemory;
    }
}
