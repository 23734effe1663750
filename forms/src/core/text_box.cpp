// The one-line text box's rules: text, selection, typing and its limits.
#include "zembra/forms/text_box.h"

#include <algorithm>

#include "zembra/forms/form.h"
#include "zembra/forms/services.h"
#include "zembra/platform/ascii.h"
#include "zembra/platform/automation_error.h"

namespace zembra::forms {

// Changed runs on every call, while OnChange fires only when the text differs. The caret is
// clamped to 0..size and the selection is cleared, e.g. "abc" with caret 9 gives caret 3.
void TextBox::Assign(std::string text, int caret) {
    const bool changed = text != m_text;
    m_text = std::move(text);
    m_selStart = std::clamp(caret, 0, static_cast<int>(m_text.size()));
    m_selLength = 0;
    Changed();
    if (changed && OnChange) OnChange();
}

void TextBox::SetText(std::string text) { Assign(std::move(text), 0); }

void TextBox::SetSelStart(int start) {
    if (start < 0) RaiseControlError(380);
    // A start past the end is pulled back to the end, and setting the start always clears the
    // selection.
    m_selStart = std::min(start, static_cast<int>(m_text.size()));
    m_selLength = 0;
    Changed();
}

void TextBox::SetSelLength(int length) {
    if (length < 0) RaiseControlError(380);
    // The length is cut to the bytes after the start, e.g. text "hello", start 3, length 10 gives
    // 2.
    m_selLength = std::min(length, static_cast<int>(m_text.size()) - m_selStart);
    Changed();
}

std::string TextBox::SelText() const {
    return m_text.substr(static_cast<std::size_t>(m_selStart), static_cast<std::size_t>(m_selLength));
}

void TextBox::SetSelText(const std::string& text) {
    std::string next = m_text;
    // The selection is replaced and the caret lands just after the inserted text, e.g. "hello"
    // with start 1, length 3 and "X" gives "hXo" with caret 2.
    next.replace(static_cast<std::size_t>(m_selStart), static_cast<std::size_t>(m_selLength), text);
    Assign(std::move(next), m_selStart + static_cast<int>(text.size()));
}

void TextBox::SetMaxLength(int length) {
    if (length < 0) RaiseControlError(380);
    m_maxLength = length;
}

void TextBox::SetLocked(bool locked) {
    if (locked == m_locked) return;
    m_locked = locked;
    Changed();
}

void TextBox::SetAlignment(int alignment) {
    if (alignment < 0 || alignment > 2) RaiseControlError(380);
    if (alignment == m_alignment) return;
    m_alignment = alignment;
    Changed();
}

std::string TextBox::TypedText(int keyAscii) const {
    if (keyAscii < 32) return {}; // Enter, Escape, Tab: no character in a one-line box
    return std::string(1, static_cast<char>(keyAscii));
}

// The result is false when the key is refused (locked, non-positive, or over MaxLength) and true
// when it is handled, even if the text did not change.
bool TextBox::TypeCharacter(int keyAscii) {
    if (m_locked || keyAscii <= 0) return false;
    // Backspace (8) deletes the selection if there is one; otherwise it deletes the character
    // before the caret, and at the start it does nothing.
    if (keyAscii == 8) {
        if (m_selLength > 0) {
            SetSelText({});
        } else if (m_selStart > 0) {
            // The character before the caret goes whole: a CR LF line break,
            // or every byte of a UTF-8 sequence.
            auto from = static_cast<std::size_t>(m_selStart - 1);
            if (m_text[from] == '\n' && from > 0 && m_text[from - 1] == '\r') {
                --from;
            } else {
                while (from > 0 && (static_cast<unsigned char>(m_text[from]) & 0xC0) == 0x80) --from;
            }
            std::string next = m_text;
            next.erase(from, static_cast<std::size_t>(m_selStart) - from);
            Assign(std::move(next), static_cast<int>(from));
        }
        return true;
    }
    const std::string typed = TypedText(keyAscii);
    if (typed.empty()) return true;
    // The length after typing is the current size, minus the selected bytes it replaces, plus the
    // typed bytes. A MaxLength of 0 means no limit.
    const long long after = static_cast<long long>(m_text.size()) - m_selLength + static_cast<long long>(typed.size());
    if (m_maxLength > 0 && after > m_maxLength) return false;
    SetSelText(typed);
    return true;
}

bool TextBox::Type(int keyCode, int shift, int keyAscii) {
    if (!IsEffectivelyEnabled()) return false;
    // A zero key code skips KeyDown. A KeyDown or KeyPress handler that returns 0 cancels the key.
    if (keyCode != 0 && KeyDown(keyCode, shift) == 0) return false;
    if (keyAscii == 0) return true; // a key without a character (arrows, Delete)
    keyAscii = KeyPress(keyAscii);
    if (keyAscii == 0) return false;
    return TypeCharacter(keyAscii);
}

void TextBox::TypeText(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Each byte goes through Type as its own key. Letters use their uppercase as the key code,
        // with the shift bit when they are uppercase; digits use their own code; anything else
        // uses key code 0, which skips KeyDown.
        const int ascii = static_cast<unsigned char>(text[i]);
        if (ascii == '\r' || ascii == '\n') {
            if (ascii == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i; // CR LF is one Enter
            // Enter goes through Type with code and character 13. This class's TypedText yields
            // nothing for it, while the multi-line box turns it into CR LF.
            Type(13, 0, 13);
            continue;
        }
        namespace fold = platform::ascii;
        const char c = static_cast<char>(ascii);
        const int code = fold::IsAlpha(c) ? fold::Upper(c) : (fold::IsDigit(c) ? ascii : 0);
        Type(code, fold::IsUpper(c) ? kShiftMask : 0, ascii);
    }
}

void TextBox::UserEdited(std::string text, int caret) {
    if (m_locked) {
        // A locked box keeps its text and does not fire OnChange.
        Changed(); // the widget shows the text it must keep
        return;
    }
    Assign(std::move(text), caret);
}

} // namespace zembra::forms
