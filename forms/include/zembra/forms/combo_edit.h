// An editable combo box: an edit field over a drop-down list, with a limit
// on what the user may type. Change fires on every change of the text made
// by typing or by code setting Text; Click fires when the chosen entry
// (ListIndex) changes, by code or by the user. Choosing an entry puts its
// text into the edit field without a Change.
//
// Thread: the UI thread. Errors are platform::AutomationError: 380 for a
// value refused, 381 for an entry index outside the list (5 for AddItem and
// RemoveItem), as for the other lists; a refused change changes nothing.
#pragma once

#include <cstdint>
#include <string>

#include "zembra/forms/controls.h"

namespace zembra::forms {

class ZFORMS_API ComboEdit : public Control {
public:
    explicit ComboEdit(std::string name, int index = -1);

    // The edit field. Setting it puts the caret at the start, fires Change
    // when it differs, and makes ListIndex the first entry equal to the new
    // text (case-sensitive), else -1, without a Click.
    const std::string& Text() const { return m_edit.Text(); }
    void SetText(std::string text);
    // Selection in bytes of the text, as for a text box.
    int SelStart() const { return m_edit.SelStart(); }
    void SetSelStart(int start);
    int SelLength() const { return m_edit.SelLength(); }
    void SetSelLength(int length);
    std::string SelText() const { return m_edit.SelText(); }
    // Longest text the user may type (0 = no limit; negative is 380). Code
    // and a chosen entry may still put a longer text in the field.
    int MaxLength() const { return m_edit.MaxLength(); }
    void SetMaxLength(int length);

    // The list. Filling chooses nothing and leaves the text alone.
    void AddItem(std::string item, int index = -1);
    // The chosen entry, if removed, becomes none without a Click; the text stays.
    void RemoveItem(int index);
    // Empties the list and the edit field, without an event.
    void Clear();
    int ListCount() const { return m_list.ListCount(); }
    std::string List(int index) const { return m_list.List(index); }
    // Changes an entry's text; the edit field keeps its own.
    void SetList(int index, std::string text);
    std::int32_t ItemData(int index) const { return m_list.ItemData(index); }
    void SetItemData(int index, std::int32_t value) { m_list.SetItemData(index, value); }
    int FindPrefix(const std::string& prefix) const { return m_list.FindPrefix(prefix); }

    // -1..ListCount-1, else 380. An entry puts its text into the field (all
    // of it selected); -1 empties the field. Click fires when it changed.
    int ListIndex() const { return m_list.ListIndex(); }
    void SetListIndex(int index);

    std::function<void()> OnChange;

    // The user typed a key: KeyDown, then KeyPress for a character; a key no
    // handler swallowed edits the field as in a text box (MaxLength applies).
    // Up and Down choose the entry before or after the chosen one. Returns
    // true when the key reached the control's own handling.
    bool Type(int keyCode, int shift, int keyAscii);
    void TypeText(const std::string& text);
    // The widget changed the text by itself (a paste, a delete key).
    void UserEdited(std::string text, int caret);
    // The user chose an entry from the list (the widget's drop-down).
    void UserSelect(int index);

protected:
    std::function<void()> CaptureState() override;

private:
    void EditChanged();
    void FollowText();
    // The edit field and the list: their rules, errors and storage; neither is
    // on a form, and neither's events reach the window (this control fires
    // its own).
    TextBox m_edit;
    ListControl m_list;
    bool m_quiet = false;
};

} // namespace zembra::forms
