// The picture box and the text printed on it.
//
// Thread: every call is made on the UI thread. Errors are raised as
// platform::AutomationError with the runtime's number (380 for a value the
// control refuses); a refused change leaves the control as it was.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "zembra/forms/control.h"

namespace zembra::forms {

// Text drawn on a picture box.
struct PrintedText {
    std::string text;
    bool centred = false;
};

// A picture box: takes the focus, a Paint hook the widget calls when it draws,
// and text printed on it (centred or at the left), kept until Cls. It holds
// other controls (labels in a readout pane), drawn over its printed text and
// hidden or disabled with it.
class ZFORMS_API PictureBox : public Container {
public:
    using Container::Container;
    bool CanFocus() const override { return true; }
    std::function<void()> OnPaint;
    void Paint();
    void Print(std::string text);
    void PrintCentred(std::string text);
    void Cls();
    const std::vector<PrintedText>& Printed() const { return m_printed; }

protected:
    std::function<void()> CaptureState() override;

private:
    std::vector<PrintedText> m_printed;
};

} // namespace zembra::forms
