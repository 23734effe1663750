// The editable combo box's rules: the edit field and the list kept by a text
// box's and a list's own rules, tied together, with this control's events.
#include "zembra/forms/combo_edit.h"

#include "zembra/platform/ascii.h"
#include <vector>

namespace zembra::forms {

namespace {
// Runs a change of the inner controls without this control's events.
struct Quiet {
    // The earlier flag is saved and put back on destruction, so nested Quiet scopes and a raised
    // error both restore it.
    explicit Quiet(bool& flag) : m_flag(flag), m_was(flag) { flag = true; }
    ~Quiet() { m_flag = m_was; }
    bool& m_flag;
    bool m_was;
};
} // namespace

ComboEdit::ComboEdit(std::string name, int index)
    : Control(name, index), m_edit(name + ".Edit"), m_list(name + ".List") {
    // Every change of the edit field, by code or by the user, reaches EditChanged.
    m_edit.OnChange = [this] { EditChanged(); };
}

void ComboEdit::EditChanged() {
    // A quiet change is one this control makes itself, so both the list match and the Change event
    // are skipped.
    if (m_quiet) return;
    FollowText();
    Changed();
    if (OnChange) OnChange();
}

void ComboEdit::FollowText() {
    // Takes the first exact match. With items "a" and "b", the text "b" selects index 1, while "c"
    // gives -1.
    int match = -1;
    for (int i = 0; i < m_list.ListCount() && match < 0; ++i) {
        if (m_list.List(i) == m_edit.Text()) match = i;
    }
    m_list.SetListIndex(match); // the inner list's Click goes nowhere
}

void ComboEdit::SetText(std::string text) {
    // This is not quiet: the edit field's OnChange runs EditChanged, which matches the list and
    // fires Change.
    m_edit.SetText(std::move(text));
    Changed();
}

void ComboEdit::SetSelStart(int start) {
    m_edit.SetSelStart(start);
    Changed();
}

void ComboEdit::SetSelLength(int length) {
    m_edit.SetSelLength(length);
    Changed();
}

void ComboEdit::SetMaxLength(int length) {
    m_edit.SetMaxLength(length);
    Changed();
}

void ComboEdit::AddItem(std::string item, int index) {
    m_list.AddItem(std::move(item), index);
    Changed();
}

void ComboEdit::RemoveItem(int index) {
    m_list.RemoveItem(index);
    Changed();
}

void ComboEdit::Clear() {
    m_list.Clear();
    {
        const Quiet quiet(m_quiet);
        // The list is already empty, so the blanked text needs no match, and no Change event
        // fires.
        m_edit.SetText({});
    }
    Changed();
}

void ComboEdit::SetList(int index, std::string text) {
    m_list.SetList(index, std::move(text));
    Changed();
}

void ComboEdit::SetListIndex(int index) {
    // The range is -1..ListCount()-1, else error 380. The same index returns early, so Click does
    // not fire.
    if (index < -1 || index >= m_list.ListCount()) RaiseControlError(380);
    if (index == m_list.ListIndex()) return;
    m_list.SetListIndex(index);
    {
        const Quiet quiet(m_quiet);
        m_edit.SetText(m_list.List(index));
        // SetText put the caret at the start, so this selects the whole text.
        m_edit.SetSelLength(static_cast<int>(m_edit.Text().size()));
    }
    Changed();
    FireClick();
}

void ComboEdit::UserSelect(int index) {
    // Unlike SetListIndex, a bad index or a disabled control is ignored silently instead of
    // raising an error.
    if (!IsEffectivelyEnabled() || index < -1 || index >= m_list.ListCount()) return;
    SetListIndex(index);
}

bool ComboEdit::Type(int keyCode, int shift, int keyAscii) {
    if (!IsEffectivelyEnabled()) return false;
    // A KeyDown result of 0 means the form or a handler swallowed the key.
    if (keyCode != 0 && KeyDown(keyCode, shift) == 0) return false;
    if (keyAscii == 0) {
        const int count = m_list.ListCount();
        const int at = m_list.ListIndex();
        // Down at index -1 selects item 0. Up at item 0 and Down at the last item do nothing, yet
        // the key still counts as handled.
        if (keyCode == 40 && at + 1 < count) UserSelect(at + 1); // Down
        if (keyCode == 38 && at > 0) UserSelect(at - 1);         // Up
        return true;
    }
    keyAscii = KeyPress(keyAscii);
    if (keyAscii == 0) return false;
    // The edit field applies the typing rules (its own handlers are unset, and
    // it is on no form, so the key is not seen twice).
    const bool typed = m_edit.Type(0, 0, keyAscii);
    Changed();
    return typed;
}

void ComboEdit::TypeText(const std::string& text) {
    for (char ch : text) {
        const int ascii = static_cast<unsigned char>(ch);
        namespace fold = platform::ascii;
        const char c = static_cast<char>(ascii);
        // A letter sends its upper-case code, with Shift when it is upper case, and a digit sends
        // its own code. Anything else sends 0, so it skips KeyDown. For example, "a" gives 65 with
        // no shift, "A" gives 65 with Shift, and "." gives 0.
        const int code = fold::IsAlpha(c) ? fold::Upper(c) : (fold::IsDigit(c) ? ascii : 0);
        Type(code, fold::IsUpper(c) ? kShiftMask : 0, ascii);
    }
}

void ComboEdit::UserEdited(std::string text, int caret) {
    // The edit field's OnChange carries this to EditChanged, unless the edit field refuses the
    // change.
    m_edit.UserEdited(std::move(text), caret);
    Changed();
}

std::function<void()> ComboEdit::CaptureState() {
    std::vector<std::string> items;
    std::vector<std::int32_t> data;
    for (int i = 0; i < m_list.ListCount(); ++i) {
        items.push_back(m_list.List(i));
        data.push_back(m_list.ItemData(i));
    }
    // The items, data and edit state are copied now. The closure holds this, so it must run while
    // the control still exists.
    return [this, base = Control::CaptureState(), items, data, index = m_list.ListIndex(), text = m_edit.Text(),
            start = m_edit.SelStart(), length = m_edit.SelLength(), maxLength = m_edit.MaxLength()] {
        const Quiet quiet(m_quiet);
        m_list.Clear();
        for (std::size_t i = 0; i < items.size(); ++i) {
            m_list.AddItem(items[i]);
            m_list.SetItemData(static_cast<int>(i), data[i]);
        }
        // The index is restored before the text, so the saved text wins over the item's own text.
        // SelStart is restored before SelLength because the length is clipped to what follows the
        // start.
        m_list.SetListIndex(index);
        m_edit.SetText(text);
        m_edit.SetMaxLength(maxLength);
        m_edit.SetSelStart(start);
        m_edit.SetSelLength(length);
        base();
    };
}

} // namespace zembra::forms
