// Lists of entries: the list box and the drop-down list.
//
// Thread: every call is made on the UI thread. Errors are raised as
// platform::AutomationError with the runtime's number (380 for a value the
// control refuses); a refused change leaves the control as it was.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zembra/forms/control.h"

namespace zembra::forms {

// A list of entries with a current index (-1 none). Filling selects nothing;
// setting ListIndex fires Click when, and only when, it changes.
class ZFORMS_API ListControl : public Control {
public:
    using Control::Control;
    // Adds an entry at the end, or before index 0..ListCount (error 5 beyond).
    void AddItem(std::string item, int index = -1);
    // Removes entry 0..ListCount-1 (error 5 beyond); the current entry, if it
    // is the one removed, becomes none without a Click.
    void RemoveItem(int index);
    // Removes every entry; the index becomes -1 without a Click.
    void Clear();
    int ListCount() const { return static_cast<int>(m_items.size()); }
    // Entry text; an index outside the list gives "" as the runtime does.
    std::string List(int index) const;
    void SetList(int index, std::string text);
    int ListIndex() const { return m_listIndex; }
    // -1..ListCount-1; anything else is error 380 and changes nothing.
    void SetListIndex(int index);
    // The current entry's text, "" for none.
    std::string Text() const { return List(m_listIndex); }
    // A number kept with each entry.
    std::int32_t ItemData(int index) const;
    void SetItemData(int index, std::int32_t value);
    // Entry that starts with the text (case-blind), -1 for none.
    int FindPrefix(const std::string& prefix) const;
    // The user chose an entry.
    void UserSelect(int index) { SetListIndex(index); }

protected:
    std::function<void()> CaptureState() override;

private:
    std::vector<std::string> m_items;
    std::vector<std::int32_t> m_data;
    int m_listIndex = -1;
};

class ZFORMS_API ComboBox : public ListControl {
public:
    using ListControl::ListControl;
};

class ZFORMS_API ListBox : public ListControl {
public:
    using ListControl::ListControl;
};

} // namespace zembra::forms
