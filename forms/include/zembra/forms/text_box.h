// The one-line text box.
//
// Thread: every call is made on the UI thread. Errors are raised as
// platform::AutomationError with the runtime's number (380 for a value the
// control refuses); a refused change leaves the control as it was.
#pragma once

#include <string>

#include "zembra/forms/control.h"

namespace zembra::forms {

// A one-line text box. Change fires on every change of the text, from code or
// the user.
class ZFORMS_API TextBox : public Control {
public:
    using Control::Control;
    const std::string& Text() const { return m_text; }
    // Sets the text; the caret goes to the start as the runtime does.
    void SetText(std::string text);
    // Selection in bytes of the text: SelStart 0..length (larger is put at the
    // end), SelLength clipped to what follows; a negative value is error 380.
    int SelStart() const { return m_selStart; }
    void SetSelStart(int start);
    int SelLength() const { return m_selLength; }
    void SetSelLength(int length);
    std::string SelText() const;
    // Replaces the selection and leaves the caret after the new text.
    void SetSelText(const std::string& text);
    // Longest text the user may type (0 = no limit).
    int MaxLength() const { return m_maxLength; }
    void SetMaxLength(int length);
    // Read-only: the user may select and copy but not change the text; the
    // key events still fire. Code may still set the text.
    bool Locked() const { return m_locked; }
    void SetLocked(bool locked);
    // Where the text sits: 0 left, 1 right, 2 centred (else error 380).
    int Alignment() const { return m_alignment; }
    void SetAlignment(int alignment);
    std::function<void()> OnChange;

    // The user typed a key: KeyDown, then KeyPress for a character key; a key
    // neither handler swallowed is typed into the text (printable characters
    // replace the selection, 8 deletes backwards). Returns true when the key
    // reached the text.
    bool Type(int keyCode, int shift, int keyAscii);
    // Types each character of a text (a test's or a paste's typing); a line
    // break ("\n" or "\r\n") is the Enter key.
    void TypeText(const std::string& text);
    // The widget changed the text by itself (a paste, a delete key); refused
    // while Locked (the view is put back).
    void UserEdited(std::string text, int caret);
    // Types a character the key events let through: 8 deletes backwards,
    // others replace the selection with TypedText. False when nothing could
    // be typed (Locked, MaxLength reached).
    bool TypeCharacter(int keyAscii);

protected:
    // What a character types: printable ones themselves, control characters
    // (Enter, Escape, Tab) nothing in a one-line box.
    virtual std::string TypedText(int keyAscii) const;
    std::function<void()> CaptureState() override;

private:
    void Assign(std::string text, int caret);
    std::string m_text;
    int m_selStart = 0;
    int m_selLength = 0;
    int m_maxLength = 0;
    bool m_locked = false;
    int m_alignment = 0;
};

} // namespace zembra::forms
