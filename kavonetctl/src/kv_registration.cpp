// The registration list of libkvxocx32.so: type library, both controls with
// the pages they announce, and the page classes that libkvxpages.so serves.
#include "zembra/kavonetctl/kavonet_controls.h"
#include "zembra/kavonetctl/kavonet_pages.h"

namespace zembra::kavonetctl {

namespace zp = zembra::platform;

zp::ModuleEntries BuildModuleEntries(const void* anchor) {
    zp::ModuleRegistrar r(anchor);
    r.TypeLibrary(
        {.libraryId = kKvsrLibraryId, .version = kTypeLibraryVersion, .name = kTypeLibraryHelp, .resource = 1});
    std::vector<zp::Guid> lddPages;
    for (const auto& page : kKvlddPages) lddPages.push_back(page.classId);
    r.Class({.classId = kKvsrClassId,
             .kind = zp::ClassKind::Control,
             .name = kKvsrTypeName,
             .progId = kKvsrProgId,
             .typeLibrary = kKvsrLibraryId,
             .typeLibraryVersion = kTypeLibraryVersion,
             .miscStatus = kKvMiscStatus,
             .threadingModel = "Apartment",
             .toolboxBitmap = 1,
             .propertyPages = {kKvsrGeneralPage.classId},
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
             .propertyPages = lddPages,
             .insertable = false});
    zp::ModuleEntries entries = r.entries();
    // The pages live in a module of their own; the registrar would write this
    // module's file, so their entries are made here.
    auto addPage = [&entries](const PageClassInfo& page) {
        zp::ClassRegistration c;
        c.classId = page.classId;
        c.kind = zp::ClassKind::PropertyPage;
        c.name = page.typeName;
        c.module = kPagesModuleFile;
        c.progId = page.progId;
        entries.classes.push_back(std::move(c));
    };
    addPage(kKvsrGeneralPage);
    addPage(kKvsrAboutPage);
    for (const auto& page : kKvlddPages) addPage(page);
    return entries;
}

} // namespace zembra::kavonetctl
