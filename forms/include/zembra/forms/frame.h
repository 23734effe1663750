// The frame and the 3-D panel.
//
// Thread: every call is made on the UI thread. Errors are raised as
// platform::AutomationError with the runtime's number (380 for a value the
// control refuses); a refused change leaves the control as it was.
#pragma once

#include "zembra/forms/control.h"

namespace zembra::forms {

// A frame or 3-D panel: a container with a caption (and, for the panel, a
// bevel); Click, DblClick and MouseDown as for any control.
class ZFORMS_API Frame : public Container {
public:
    using Container::Container;
};

class ZFORMS_API Panel3D : public Container {
public:
    using Container::Container;
    int BevelWidth() const { return m_bevel; }
    void SetBevelWidth(int width) {
        m_bevel = width;
        Changed();
    }

protected:
    std::function<void()> CaptureState() override;

private:
    int m_bevel = 1;
};

} // namespace zembra::forms
