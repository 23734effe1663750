// The Properties verb: the pages a control's class lists, created through the
// registry and handed to the frame the window layer installed.
#include "zembra/platform/property_page.h"

#include <algorithm>
#include <mutex>

#include "zembra/platform/registry.h"

namespace zembra::platform {

namespace {

// FrameMutex guards every read and write of the function-local Frame below.
std::mutex& FrameMutex() {
    static std::mutex mutex;
    return mutex;
}

PropertyFrameService& Frame() {
    static PropertyFrameService frame;
    return frame;
}

// Sets *error only when a pointer was given, and returns code so callers can write return
// Fail(...).
HResult Fail(std::string* error, HResult code, std::string text) {
    if (error) *error = std::move(text);
    return code;
}

} // namespace

PropertyPage::~PropertyPage() = default;

void SetPropertyFrameService(PropertyFrameService service) {
    std::lock_guard lock(FrameMutex());
    Frame() = std::move(service);
}

HResult ShowPropertyPages(const std::shared_ptr<Dispatch>& control, std::string* error) {
    return ShowPropertyPages(std::vector<std::shared_ptr<Dispatch>>{control}, error);
}

HResult ShowPropertyPages(const std::vector<std::shared_ptr<Dispatch>>& controls, std::string* error) {
    // An empty list or any null entry is refused before the frame or the registry is consulted.
    if (controls.empty() || std::find(controls.begin(), controls.end(), nullptr) != controls.end())
        return Fail(error, kE_Pointer, "no control to show the properties of");
    // The pages come from the first control's class only; all controls are passed as the frame's
    // objects.
    const std::shared_ptr<Dispatch>& control = controls.front();
    PropertyFrameService frame;
    {
        std::lock_guard lock(FrameMutex());
        // Copied under the lock so the frame is called without holding the mutex.
        frame = Frame();
    }
    if (!frame) return Fail(error, kE_NotImpl, "no property frame is installed");
    const ClassInfo* info = control->TypeInfo();
    std::optional<ClassRegistration> entry = info ? FindClass(info->classId) : std::nullopt;
    if (!entry) return Fail(error, kRegDb_E_ClassNotReg, "the control's class is not registered");
    if (entry->propertyPages.empty())
        return Fail(error, kE_Fail, "the class \"" + entry->name + "\" has no property pages");

    PropertyFrameRequest request;
    request.caption = entry->name + " Properties";
    request.objects = controls;
    // Every listed page must be created and must expose PropertyPage. The first failure aborts
    // before any page is given the controls.
    for (const Guid& pageId : entry->propertyPages) {
        HResult made = kE_Fail;
        std::string why;
        std::shared_ptr<Component> object = CreateObject(pageId.ToString(), &made, &why);
        if (!object) return Fail(error, made, "property page " + pageId.ToString() + ": " + why);
        std::shared_ptr<PropertyPage> page = QueryInterface<PropertyPage>(object);
        if (!page)
            return Fail(error, kE_NoInterface, "the object made for " + pageId.ToString() + " is not a property page");
        request.pages.push_back(std::move(page));
    }
    HResult shown = kE_Fail;
    try {
        for (const auto& page : request.pages) page->SetObjects(request.objects);
        // Every page is given the full control list before the frame runs.
        shown = frame(request);
    } catch (...) {
        shown = kE_Unexpected; // neither a page nor a frame may throw
    }
    // Whatever the frame did, no page keeps the control.
    for (const auto& page : request.pages) page->SetObjects({});
    if (Failed(shown)) return Fail(error, shown, "the property frame failed");
    // On success the error text is cleared, not left from an earlier call.
    if (error) error->clear();
    return kS_OK;
}

} // namespace zembra::platform
