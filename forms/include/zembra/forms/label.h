// The label, and the hidden label that carries remote commands.
//
// Thread: every call is made on the UI thread. Errors are raised as
// platform::AutomationError with the runtime's number (380 for a value the
// control refuses); a refused change leaves the control as it was.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "zembra/forms/control.h"

namespace zembra::forms {

// A caption; Change fires when the caption changes.
class ZFORMS_API Label : public Control {
public:
    using Control::Control;
    const std::string& Caption() const { return m_caption; }
    void SetCaption(std::string caption);
    bool CanFocus() const override { return false; }
    std::function<void()> OnChange;

    // Watchers of the caption besides the window's own Change handler (the
    // link server watches captions): each runs, after Change and in the order
    // added, only when the caption really changes (also when a form loaded
    // again puts back its first caption, which fires no Change). An observer may add or
    // remove observers; one removed while the caption is being announced is
    // not called afterwards. Returns a non-zero id for RemoveCaptionObserver
    // (an unknown id is ignored).
    using CaptionObserver = std::function<void(const Label& label)>;
    int AddCaptionObserver(CaptionObserver observer);
    void RemoveCaptionObserver(int id);
    std::size_t CaptionObserverCount() const { return m_observers.size(); }

protected:
    void FireChange();
    std::function<void()> CaptureState() override;

private:
    void NotifyCaptionObservers();
    std::string m_caption;
    std::vector<std::pair<int, CaptionObserver>> m_observers;
    int m_nextObserver = 0;
};

// A label with no widget: code writes its caption and the Change handler runs,
// which lets remote commands reach a window's own code. The tag carries an
// argument for the next caption write: writing it alone fires no Change (it
// would run the command the caption still names once more).
class ZFORMS_API HiddenLabel : public Label {
public:
    using Label::Label;
};

} // namespace zembra::forms
