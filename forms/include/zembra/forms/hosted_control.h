// A control of the forms layer whose drawing and input belong to something
// hosted in it: a window of another module (the chart) or a control that
// draws itself through platform::ViewObject (the scope-hardware control, the
// parser control, the driver-product controls). The forms layer gives it what
// every control has (position, size, visibility, focus, the common events,
// help context, key preview and shortcuts through its form) plus the tab
// order and the ambient user mode the hosted control reads from its site.
//
// Thread: the UI thread only. Errors are the runtime's (380 for a refused
// value) as platform::AutomationError.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "zembra/forms/controls.h"
#include "zembra/platform/dispatch.h"
#include "zembra/platform/view_object.h"

namespace zembra::forms {

class ZFORMS_API HostedControl : public Control {
public:
    explicit HostedControl(std::string name, int index = -1);
    ~HostedControl() override;

    // Whether the hosted window takes the keyboard focus (default true). A
    // hosted view object whose extent is 0 x 0 never does.
    bool CanFocus() const override;
    void SetTakesFocus(bool takes);
    bool TakesFocus() const { return m_takesFocus; }

    // Tab order: whether Tab stops here (a control without a tab stop still
    // takes the focus by a click or SetFocus), and its place among the tab
    // stops of its form, 0 first (-1, the default: where its window was made;
    // below -1 is error 380; past the end is the end).
    bool TabStop() const { return m_tabStop; }
    void SetTabStop(bool stop);
    int TabIndex() const { return m_tabIndex; }
    void SetTabIndex(int index);

    // The ambient user mode a hosted control reads through Site(): true at
    // run time (the default), false at design time. A change re-reads the
    // view object's extent.
    bool UserMode() const { return m_userMode; }
    void SetUserMode(bool runTime);
    // The container site to give a hosted control (SetClientSite). It lives
    // as long as this control; a property the control reports changed makes
    // the extent be read again.
    platform::ContainerSite& Site();

    // Hosts a control a module created (kept alive here; null hosts none):
    // a platform::Control gets Site() as its client site (taken back when it
    // leaves or this control goes), and its ViewObject, if it has one,
    // becomes the view object below.
    void Host(std::shared_ptr<platform::Component> object);
    const std::shared_ptr<platform::Component>& Hosted() const { return m_hosted; }

    // The object drawn here, or null (shared with whoever made it). Setting
    // one reads its extent.
    void SetViewObject(std::shared_ptr<platform::ViewObject> object);
    platform::ViewObject* ViewObject() const { return m_object.get(); }
    // Reads the view object's extent (pixels) and sizes the control to it in
    // twips; a 0 x 0 extent hides the hosted window and drops the focus.
    // Nothing without a view object.
    void UpdateExtent();
    int ExtentWidth() const { return m_extentWidth; }
    int ExtentHeight() const { return m_extentHeight; }

    // Whether the hosted window is shown: the control and its containers are
    // visible and, with a view object, its extent is not 0 x 0.
    bool Drawn() const;

    // The design picture over the control's size (pixels): drawn only at
    // design time and only by a view object; false when nothing was drawn.
    bool DrawDesign(platform::DesignCanvas& canvas) const;

    // The user clicked the hosted window (a left press and release over
    // it): Click, when the control is enabled.
    void UserClick();

    // The hosted window's size changed (by code or by its window).
    std::function<void()> OnResize;
    // The bound window was resized by itself (pixels): the control's size
    // follows without moving the window again.
    void WindowResized(int widthPixels, int heightPixels);

protected:
    std::function<void()> CaptureState() override;

private:
    class HostSite;
    void SizeTo(int widthTwips, int heightTwips);
    bool m_takesFocus = true;
    bool m_tabStop = true;
    int m_tabIndex = -1;
    bool m_userMode = true;
    std::shared_ptr<platform::ViewObject> m_object;
    int m_extentWidth = 0;
    int m_extentHeight = 0;
    std::unique_ptr<HostSite> m_site;
    std::shared_ptr<platform::Component> m_hosted;
};

} // namespace zembra::forms
