// The multi-line text box: a text box whose text holds line breaks (CR LF),
// with scroll bars, and an Enter key whose meaning the window chooses: a
// line break, or the form's Default button with Shift+Enter (or Ctrl+Enter)
// for the line break. Read-only is the text box's Locked.
//
// Thread: the UI thread only. Errors as for the other controls (380 for a
// refused value).
#pragma once

#include <string>

#include "zembra/forms/controls.h"

namespace zembra::forms {

// Which scroll bars the box shows (the runtime's numbering). Without a
// horizontal bar long lines wrap at the box's width.
enum class ScrollBars { None = 0, Horizontal = 1, Vertical = 2, Both = 3 };

// What a plain Enter does in the box.
enum class EnterKey {
    NewLine = 0,       // Enter, with any shift, breaks the line
    DefaultButton = 1, // Enter presses the form's Default button (a line
                       // break when the form has none); Shift+Enter or
                       // Ctrl+Enter breaks the line
};

class ZFORMS_API MultiLineTextBox : public TextBox {
public:
    using TextBox::TextBox;
    ScrollBars Bars() const { return m_bars; }
    void SetBars(ScrollBars bars);
    // The runtime's number, 0..3 (else error 380).
    void SetScrollBars(int bars);
    bool WordWrap() const { return m_bars == ScrollBars::None || m_bars == ScrollBars::Vertical; }
    EnterKey EnterRule() const { return m_enter; }
    void SetEnterRule(EnterKey rule) { m_enter = rule; }

    // The number of lines (1 for an empty text) and line i (0-based, without
    // its break; "" beyond the last). A break is CR LF, a lone CR or a lone LF.
    int LineCount() const;
    std::string Line(int index) const;

    bool WantsEnter(int shift) const override;

    // Line breaks as the box keeps them: every "\n", "\r" and "\r\n" of the
    // text becomes "\r\n".
    static std::string WithCrLf(const std::string& text);

protected:
    std::string TypedText(int keyAscii) const override;
    std::function<void()> CaptureState() override;

private:
    ScrollBars m_bars = ScrollBars::None;
    EnterKey m_enter = EnterKey::NewLine;
};

} // namespace zembra::forms
