// The property-page module libmxparserpage.so: the parser control's "General"
// page on the forms layer, its factory and its registration.
#include "mxparser_page.h"

#include "zembra/parserctl/mxparser_ctrl.h"
#include "zembra/platform/export.h"
#include "zembra/platform/module_entry.h"
#include "zembra/platform/registry.h"

namespace zembra::parserctl {

CMxparserPropPage::CMxparserPropPage() : forms::Form("MxparserPropPage") {
    SetCaption(kMxparserPageCaption);
    // A page is a child of the frame's tab: no border of its own.
    SetBorder(forms::BorderStyle::None);
}

CMxparserPropPage::~CMxparserPropPage() = default;

void CMxparserPropPage::PageSize(int& widthDialogUnits, int& heightDialogUnits) const {
    widthDialogUnits = kMxparserPageWidthDialogUnits;
    heightDialogUnits = kMxparserPageHeightDialogUnits;
}

void CMxparserPropPage::SetObjects(std::vector<std::shared_ptr<platform::Dispatch>> objects) {
    // No field to fill: the page only keeps the controls while it is shown.
    m_objects = std::move(objects);
}

platform::HResult CMxparserPropPage::Apply(std::string* error) {
    // Nothing to write: the controls are left exactly as they are.
    if (error) error->clear();
    return platform::kS_OK;
}

} // namespace zembra::parserctl

namespace {

using namespace zembra;

platform::ModuleRegistrar Registrar() {
    static const int anchor = 0;
    platform::ModuleRegistrar registrar(&anchor);
    platform::ClassRegistration page;
    page.classId = parserctl::kMxparserPageId;
    page.kind = platform::ClassKind::PropertyPage;
    page.name = parserctl::kMxparserPageTypeName;
    page.progId = parserctl::kMxparserPageProgId;
    registrar.Class(page);
    return registrar;
}

const platform::ModuleClass kModuleClasses[] = {
    {parserctl::kMxparserPageId, platform::MakeComponent<parserctl::CMxparserPropPage>}};

} // namespace

ZEMBRA_MODULE_REGISTRATION(Registrar())
ZEMBRA_MODULE_FACTORY(kModuleClasses)
