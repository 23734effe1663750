// Registration and object creation of the parser control module.
#include "zembra/parserctl/mxparser_ctrl.h"
#include "zembra/platform/export.h"
#include "zembra/platform/module_entry.h"
#include "zembra/platform/registry.h"

namespace {

using namespace zembra;

// Registers a type library with the version "1.0", then two classes: the control, which names that
// library and the "General" page as its property page, and the grammar persistence object, which
// names neither.
platform::ModuleRegistrar Registrar() {
    // A function-local static, so its address stays the same on every call that builds a
    // registrar.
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
    // The same id that the page module registers and creates its page class under.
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

// Each class id maps to the factory that makes its object; the page has no entry here, since its
// own module's table creates it.
const platform::ModuleClass kModuleClasses[] = {
    {parserctl::kMxparserClassId, platform::MakeComponent<parserctl::CMxparserCtrl>},
    {parserctl::kPersistGrammarClassId, platform::MakeComponent<parserctl::CPersistGrammar>}};

} // namespace

ZEMBRA_MODULE_REGISTRATION(Registrar())
ZEMBRA_MODULE_FACTORY(kModuleClasses)
