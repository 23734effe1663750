// The list's rules: entries, their data and the current index.
#include "zembra/forms/list_control.h"

#include <algorithm>

#include "zembra/forms/form.h"
#include "zembra/forms/services.h"
#include "zembra/platform/ascii.h"
#include "zembra/platform/automation_error.h"

namespace zembra::forms {

// An index of -1 appends, and any index outside -1 through ListCount() raises error 5. The new
// entry's data is 0. A selection at or after the insertion point moves down by one, so with
// ListIndex 2, inserting at 1 or at 2 makes it 3.
void ListControl::AddItem(std::string item, int index) {
    const int count = ListCount();
    if (index < -1 || index > count) RaiseControlError(5);
    const int at = index == -1 ? count : index;
    m_items.insert(m_items.begin() + at, std::move(item));
    m_data.insert(m_data.begin() + at, 0);
    if (m_listIndex >= at && m_listIndex != -1) ++m_listIndex;
    Changed();
}

void ListControl::RemoveItem(int index) {
    if (index < 0 || index >= ListCount()) RaiseControlError(5);
    m_items.erase(m_items.begin() + index);
    m_data.erase(m_data.begin() + index);
    // Removing the selected entry leaves nothing selected (-1); a selection after the removed
    // entry shifts up by one.
    if (m_listIndex == index)
        m_listIndex = -1;
    else if (m_listIndex > index)
        --m_listIndex;
    Changed();
}

void ListControl::Clear() {
    m_items.clear();
    m_data.clear();
    m_listIndex = -1;
    Changed();
}

std::string ListControl::List(int index) const {
    // Unlike the other accessors, an out-of-range index gives an empty string instead of an error.
    if (index < 0 || index >= ListCount()) return {};
    return m_items[static_cast<std::size_t>(index)];
}

void ListControl::SetList(int index, std::string text) {
    if (index < 0 || index >= ListCount()) RaiseControlError(381);
    m_items[static_cast<std::size_t>(index)] = std::move(text);
    Changed();
}

// -1 clears the selection. Setting the current index again fires no Click, and a real change fires
// Click only after Changed.
void ListControl::SetListIndex(int index) {
    if (index < -1 || index >= ListCount()) RaiseControlError(380);
    if (index == m_listIndex) return;
    m_listIndex = index;
    Changed();
    FireClick();
}

std::int32_t ListControl::ItemData(int index) const {
    if (index < 0 || index >= ListCount()) RaiseControlError(381);
    return m_data[static_cast<std::size_t>(index)];
}

// Changing item data does not call Changed, since the shown text is unaffected.
void ListControl::SetItemData(int index, std::int32_t value) {
    if (index < 0 || index >= ListCount()) RaiseControlError(381);
    m_data[static_cast<std::size_t>(index)] = value;
}

// Returns the first entry whose text starts with prefix ignoring ASCII case, or -1 when none does.
int ListControl::FindPrefix(const std::string& prefix) const {
    for (int i = 0; i < ListCount(); ++i) {
        if (platform::ascii::StartsWithNoCase(m_items[static_cast<std::size_t>(i)], prefix)) return i;
    }
    return -1;
}

} // namespace zembra::forms
