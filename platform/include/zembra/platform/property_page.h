// Property pages of controls and the Properties verb. A page is an object of
// a class registered as a property page; a control's class lists its pages
// (ClassRegistration::propertyPages). The verb creates the pages, gives them
// the control they edit, and hands them to the property frame that the
// program's window layer installs (a dialog with a tab for each page and OK,
// Cancel and Apply). A page's window is the window layer's business: a page
// drawn on the forms layer is also a forms::Form, which the frame finds by a
// dynamic cast. Everything here runs on the UI thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zembra/platform/automation_error.h"
#include "zembra/platform/dispatch.h"
#include "zembra/platform/export.h"

namespace zembra::platform {

class ZPLATFORM_API PropertyPage : public virtual Component {
public:
    ~PropertyPage() override;
    // The caption of the page's tab ("General").
    virtual std::string PageCaption() const = 0;
    // The page's size in dialog units, for the frame to lay it out.
    virtual void PageSize(int& widthDialogUnits, int& heightDialogUnits) const = 0;
    // The controls the page edits (one or several selected); the page shows
    // their values now. An empty list lets them go (the frame does so before
    // it closes); the page holds nothing between frames.
    virtual void SetObjects(std::vector<std::shared_ptr<Dispatch>> objects) = 0;
    // True while a field differs from what was read or last applied.
    virtual bool IsPageDirty() const = 0;
    // Writes the changed fields to every object. kS_OK, or a failure with
    // error saying why; the page then stays dirty. Never throws.
    virtual HResult Apply(std::string* error = nullptr) = 0;
};

// What the Properties verb hands to the frame: the pages in the order the
// control's class lists them, each already given the objects.
struct PropertyFrameRequest {
    std::string caption; // "<the class's user type name> Properties"
    std::vector<std::shared_ptr<Dispatch>> objects;
    std::vector<std::shared_ptr<PropertyPage>> pages;
};
// Shows the pages (usually modal) and returns once the frame is closed, with
// kS_OK or the failure it met; it releases each page's objects before it
// returns.
using PropertyFrameService = std::function<HResult(const PropertyFrameRequest&)>;
// Installs the frame (an empty function removes it).
ZPLATFORM_API void SetPropertyFrameService(PropertyFrameService service);

// The Properties verb of a control: creates the pages its registered class
// lists, gives each the control and shows them in the frame. Returns the
// frame's result; or, with nothing shown, kE_NotImpl when no frame is
// installed, kE_Pointer for a null control, kRegDb_E_ClassNotReg when the
// control has no registered class, kE_Fail when its class lists no pages,
// a page's creation failure (CreateObject's codes) or kE_NoInterface when an
// object made for a page is not one. error, when given, says why.
ZPLATFORM_API HResult ShowPropertyPages(const std::shared_ptr<Dispatch>& control, std::string* error = nullptr);
// The same for several selected controls of one class: the pages of the
// first control's class, each given all of them (kE_Pointer for an empty
// list or a null control).
ZPLATFORM_API HResult ShowPropertyPages(const std::vector<std::shared_ptr<Dispatch>>& controls,
                                        std::string* error = nullptr);

} // namespace zembra::platform
