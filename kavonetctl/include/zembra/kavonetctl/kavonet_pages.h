// Identities of the driver-product controls' property pages (served by
// libkvxpages.so, registered by libkvxocx32.so) and the builder of the
// module's registration list. Plain constants and one pure function; no window
// code.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "zembra/platform/guid.h"
#include "zembra/platform/property_page.h"
#include "zembra/platform/registry.h"

namespace zembra::kavonetctl {

// The module that serves the page classes, as the registry records it.
inline constexpr const char* kPagesModuleFile = "libkvxpages.so";
// The help file of the pages; HelpTopicPath reads its "kvvbref" folder.
inline constexpr const char* kPagesHelpFile = "kvvbref.hlp";

// One page class: its identity in the registry and what its tab shows.
struct PageClassInfo {
    platform::Guid classId;
    const char* className; // CKvlddAIPropPage
    const char* progId;    // "CKvlddAIPropPage0.CKvlddAIPropPage"
    const char* typeName;  // the registered type name
    const char* caption;   // the tab's caption
    int widthDialogUnits;
    int heightDialogUnits;
    int helpContext; // 0: no help
};

// The service-request control's General page (its class id equals the
// control's event interface id) and its About page.
inline constexpr PageClassInfo kKvsrGeneralPage{platform::Guid::FromString("{3355C4E2-15FA-11CF-8FBF-444553540000}"),
                                                "CKvsrPropPage",
                                                "KVSR.KvsrPropPage.1",
                                                "Kvsr Property Page",
                                                "General",
                                                250,
                                                110,
                                                42};
inline constexpr PageClassInfo kKvsrAboutPage{platform::Guid::FromString("{E67D9C40-15FB-11CF-8FBF-444553540000}"),
                                              "CKvsrAboutBoxPPG",
                                              "CKvsrAboutBoxPPG0.CKvsrAboutBoxPPG",
                                              "About ...",
                                              "About ...",
                                              250,
                                              62,
                                              0};

// The logical-device control's ten pages, in the order the control announces them.
inline constexpr std::array<PageClassInfo, 10> kKvlddPages{{
    {platform::Guid::FromString("{03831864-09FE-11CF-8FBF-444553540000}"), "CKvlddPropPage", "KVLDD.KvlddPropPage.1",
     "Kvldd Property Page", "General", 250, 110, 83},
    {platform::Guid::FromString("{31F1A263-0A04-11CF-8FBF-444553540000}"), "CKvlddDevPropPage",
     "CKvlddDevPropPage0.CKvlddDevPropPage", "Kvldd DEV Property Page 1", "Device", 250, 110, 85},
    {platform::Guid::FromString("{B2FC3FC0-0AE8-11CF-8FBF-444553540000}"), "CKvlddDe1PropPage",
     "CKvlddDe1PropPage0.CKvlddDe1PropPage", "Kvldd DEV Property Page 2", "Device Ext", 250, 110, 86},
    {platform::Guid::FromString("{31F1A261-0A04-11CF-8FBF-444553540000}"), "CKvlddAOPropPage",
     "CKvlddAOPropPage0.CKvlddAOPropPage", "Kvldd AO Property Page 1", "Analog Output", 250, 110, 87},
    {platform::Guid::FromString("{263B3A60-0DF8-11CF-8FBF-444553540000}"), "CKvlddAO1PropPage",
     "CKvlddAO1PropPage0.CKvlddAO1PropPage", "Kvldd AO Property Page 2", "Analog Output Ext", 250, 110, 87},
    {platform::Guid::FromString("{31F1A260-0A04-11CF-8FBF-444553540000}"), "CKvlddAIPropPage",
     "CKvlddAIPropPage0.CKvlddAIPropPage", "Kvldd AI Property Page 1", "Analog Input", 250, 110, 87},
    {platform::Guid::FromString("{73490EC0-0A21-11CF-8FBF-444553540000}"), "CKvlddAI1PropPage",
     "CKvlddAI1PropPage0.CKvlddAI1PropPage", "Kvldd AI Property Page 2", "Analog Input Ext", 250, 110, 87},
    {platform::Guid::FromString("{31F1A264-0A04-11CF-8FBF-444553540000}"), "CKvlddDIPropPage",
     "CKvlddDIPropPage0.CKvlddDIPropPage", "Kvldd DI Property Page", "Digital Input", 250, 110, 90},
    {platform::Guid::FromString("{31F1A265-0A04-11CF-8FBF-444553540000}"), "CKvlddDOPropPage",
     "CKvlddDOPropPage0.CKvlddDOPropPage", "Kvldd DO Property Page", "Digital Output", 250, 110, 90},
    {platform::Guid::FromString("{31F1A262-0A04-11CF-8FBF-444553540000}"), "CKvlddCTPropPage",
     "CKvlddCTPropPage0.CKvlddCTPropPage", "Kvldd CT Property Page", "Counter/Timer", 250, 110, 91},
}};

// Entries of libkvxpages.so (C names, for DynamicLibrary::Function), run on
// the UI thread:
//   KvxShowPropertyFrame: shows the frame for the request modally (a
//     PropertyFrameService); kE_Pointer for null.
//   KvxShowAbout: shows the modal About dialog with that caption and text.
inline constexpr const char* kShowPropertyFrameExport = "KvxShowPropertyFrame";
inline constexpr const char* kShowAboutExport = "KvxShowAbout";
using ShowPropertyFrameFunction = platform::HResult (*)(const platform::PropertyFrameRequest* request);
using ShowAboutFunction = void (*)(const char* caption, const char* text);

// Entry of libkvxocx32.so, the controls' Properties verb: loads
// libkvxpages.so, opens its frame with the pages of the first control's class
// for all the selected controls, and returns once it is closed (the frame
// service is installed for that span only). ShowPropertyPages' results, or
// kCo_E_DllNotFound when the page module cannot be loaded.
inline constexpr const char* kShowPropertiesExport = "KvxShowProperties";
using ShowPropertiesFunction = platform::HResult (*)(const std::vector<std::shared_ptr<platform::Dispatch>>* controls);

// Everything libkvxocx32.so registers: the type library and the two controls
// as ModuleRegistrar gives them for the module holding anchor (the address of
// any object of that module), then the twelve page classes, whose module is
// kPagesModuleFile. DllRegisterServer hands this list to
// RegisterModuleEntries, DllUnregisterServer to UnregisterModuleEntries.
platform::ModuleEntries BuildModuleEntries(const void* anchor);

} // namespace zembra::kavonetctl
