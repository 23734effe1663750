// The multi-line text box's rules: line breaks typed as CR LF, the Enter key
// the window chose, scroll bars and lines.
#include "zembra/forms/text_box_multi.h"

#include "zembra/forms/form.h"

namespace zembra::forms {

void MultiLineTextBox::SetBars(ScrollBars bars) {
    if (bars == m_bars) return;
    m_bars = bars;
    Changed();
}

void MultiLineTextBox::SetScrollBars(int bars) {
    if (bars < 0 || bars > 3) RaiseControlError(380);
    SetBars(static_cast<ScrollBars>(bars));
}

bool MultiLineTextBox::WantsEnter(int shift) const {
    if (m_enter == EnterKey::NewLine) return true;
    return (shift & (kShiftMask | kCtrlMask)) != 0;
}

std::string MultiLineTextBox::TypedText(int keyAscii) const {
    // Enter reaches the text only when no Default button took it: it breaks
    // the line (Ctrl+Enter types a line feed, the same break).
    if (keyAscii == 13 || keyAscii == 10) return "\r\n";
    return TextBox::TypedText(keyAscii);
}

int MultiLineTextBox::LineCount() const {
    const std::string& t = Text();
    int lines = 1;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') ++i;
        if (t[i] == '\r' || t[i] == '\n') ++lines;
    }
    return lines;
}

std::string MultiLineTextBox::Line(int index) const {
    const std::string& t = Text();
    int line = 0;
    std::string out;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '\r' || t[i] == '\n') {
            if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') ++i;
            if (line == index) return out;
            ++line;
            continue;
        }
        if (line == index) out += t[i];
    }
    return line == index ? out : std::string();
}

std::string MultiLineTextBox::WithCrLf(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += "\r\n";
        } else {
            out += text[i];
        }
    }
    return out;
}

std::function<void()> MultiLineTextBox::CaptureState() {
    return [this, base = TextBox::CaptureState(), bars = m_bars, enter = m_enter] {
        m_bars = bars;
        m_enter = enter;
        base();
    };
}

} // namespace zembra::forms
