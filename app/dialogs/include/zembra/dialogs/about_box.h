// The about box, which is also the splash shown during start-up: the
// program's name and version beside a small animated trace picture. As the
// splash its OK key is hidden and it ignores clicks, keys and the window
// manager's close until start-up dismisses it; as the about box it is
// centred over the main window, modal, and closes on OK, a click, space or
// Escape. The picture's frame number is kept by the caller across loads
// (the shell's state). Owns its Qt window; UI thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "zembra/forms/controls.h"
#include "zembra/forms/form.h"
#include "zembra/forms/pictures.h"

class QWidget;

namespace zembra::dialogs {

inline constexpr int kAboutWidthTwips = 6345;
inline constexpr int kAboutHeightTwips = 2340;

class AboutBox : public forms::Form {
public:
    explicit AboutBox(std::int16_t& splashFrame);
    ~AboutBox() override;

    // Start-up: loaded with OK hidden, shown modeless, painted once.
    void ShowSplash();
    // Start-up's end: the splash goes (the only way it closes).
    void Dismiss();
    // The Help menu's About item: OK shown, centred over `over`, modal.
    void ShowAbout(const forms::Form& over);
    bool IsSplash() const { return !AboutBoxOk.Visible(); }

    QWidget* Window() const { return m_window.get(); }

    forms::CommandButton AboutBoxOk{"AboutBoxOk"};
    forms::Image Image2{"Image2"};
    forms::PictureClip PicClip1{"PicClip1"};
    forms::Timer Timer1{"Timer1"};
    forms::Label lblTitle{"lblTitle"};
    forms::Label lblVersion{"lblVersion"};
    forms::Label lblNote{"lblNote"};

private:
    void CloseIfAbout();
    std::int16_t& m_splashFrame;
    bool m_dismissing = false;
    std::unique_ptr<QWidget> m_window;
};

} // namespace zembra::dialogs
