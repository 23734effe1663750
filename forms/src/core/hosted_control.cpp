// The hosted control's rules: tab order, user mode and site, the view
// object's extent and design picture.
#include "zembra/forms/hosted_control.h"

#include <algorithm>

#include "zembra/forms/form.h"

namespace zembra::forms {

// The client site handed to the hosted object. It reports the owner's user mode and recomputes the
// extent on any property change.
class HostedControl::HostSite : public platform::ContainerSite {
public:
    explicit HostSite(HostedControl& owner) : m_owner(owner) {}
    bool AmbientUserMode() const override { return m_owner.m_userMode; }
    void OnPropertyChanged(platform::DispId) override { m_owner.UpdateExtent(); }

private:
    HostedControl& m_owner;
};

HostedControl::HostedControl(std::string name, int index)
    : Control(std::move(name), index), m_site(std::make_unique<HostSite>(*this)) {}

// Detaches the site from the hosted object before the site is destroyed along with this control.
HostedControl::~HostedControl() { Host(nullptr); }

// The old object's site is cleared only while it is still ours. The new object may provide no
// control or view interface; the view object then becomes null.
void HostedControl::Host(std::shared_ptr<platform::Component> object) {
    if (object == m_hosted) return;
    if (auto old = platform::QueryInterface<platform::Control>(m_hosted); old && old->ClientSite() == m_site.get())
        old->SetClientSite(nullptr);
    m_hosted = std::move(object);
    if (auto control = platform::QueryInterface<platform::Control>(m_hosted)) control->SetClientSite(m_site.get());
    SetViewObject(platform::QueryInterface<platform::ViewObject>(m_hosted));
}

bool HostedControl::CanFocus() const {
    if (!m_takesFocus) return false;
    // With a view object, focus also needs a nonzero extent; without one, the flag alone decides.
    return !m_object || (m_extentWidth > 0 && m_extentHeight > 0);
}

void HostedControl::SetTakesFocus(bool takes) {
    if (takes == m_takesFocus) return;
    m_takesFocus = takes;
    // Losing the ability to take focus while focused clears the form's active control.
    if (!takes && HasFocus()) OwnerForm()->SetActiveControl(nullptr);
    Changed();
}

void HostedControl::SetTabStop(bool stop) {
    if (stop == m_tabStop) return;
    m_tabStop = stop;
    Changed();
}

void HostedControl::SetTabIndex(int index) {
    // -1 is allowed; anything lower raises 380.
    if (index < -1) RaiseControlError(380);
    if (index == m_tabIndex) return;
    m_tabIndex = index;
    Changed();
}

void HostedControl::SetUserMode(bool runTime) {
    if (runTime == m_userMode) return;
    m_userMode = runTime;
    UpdateExtent();
    Changed();
}

platform::ContainerSite& HostedControl::Site() { return *m_site; }

void HostedControl::SetViewObject(std::shared_ptr<platform::ViewObject> object) {
    m_object = std::move(object);
    m_extentWidth = m_extentHeight = 0;
    UpdateExtent();
    Changed();
}

// The extent is in pixels, clamped at 0 and sized in twips. For example, 32 by 16 pixels at 15
// twips per pixel gives 480 by 240. A zero extent also drops the focus.
void HostedControl::UpdateExtent() {
    if (!m_object) return;
    int w = 0, h = 0;
    m_object->Extent(w, h);
    m_extentWidth = std::max(0, w);
    m_extentHeight = std::max(0, h);
    if ((m_extentWidth == 0 || m_extentHeight == 0) && HasFocus()) OwnerForm()->SetActiveControl(nullptr);
    const ScreenMetrics& s = Application::Instance().Screen();
    SizeTo(m_extentWidth * s.twipsPerPixelX, m_extentHeight * s.twipsPerPixelY);
}

void HostedControl::SizeTo(int widthTwips, int heightTwips) {
    const bool resized = widthTwips != Width() || heightTwips != Height();
    Move(Left(), Top(), widthTwips, heightTwips);
    if (resized && OnResize) OnResize();
}

void HostedControl::WindowResized(int widthPixels, int heightPixels) {
    const ScreenMetrics& s = Application::Instance().Screen();
    const int px = std::max(1, s.twipsPerPixelX), py = std::max(1, s.twipsPerPixelY);
    widthPixels = std::max(0, widthPixels);
    heightPixels = std::max(0, heightPixels);
    // A size in twips that maps to the same pixels is kept as it was written.
    if (widthPixels == Width() / px && heightPixels == Height() / py) return;
    SizeTo(widthPixels * px, heightPixels * py);
}

void HostedControl::UserClick() {
    if (IsEffectivelyEnabled()) FireClick();
}

bool HostedControl::Drawn() const {
    if (!IsShown()) return false;
    return !m_object || (m_extentWidth > 0 && m_extentHeight > 0);
}

// Drawn only at design time with a view object, at the size in whole pixels. A size below one
// pixel draws nothing and returns false.
bool HostedControl::DrawDesign(platform::DesignCanvas& canvas) const {
    if (!m_object || m_userMode) return false;
    const ScreenMetrics& s = Application::Instance().Screen();
    const int w = Width() / std::max(1, s.twipsPerPixelX);
    const int h = Height() / std::max(1, s.twipsPerPixelY);
    if (w <= 0 || h <= 0) return false;
    return m_object->DrawDesign(canvas, w, h);
}

// Adds the focus and tab settings to the base snapshot, and the base restore refreshes once at the
// end.
std::function<void()> HostedControl::CaptureState() {
    return [this, base = Control::CaptureState(), takes = m_takesFocus, stop = m_tabStop, index = m_tabIndex] {
        m_takesFocus = takes;
        m_tabStop = stop;
        m_tabIndex = index;
        base();
    };
}

} // namespace zembra::forms
