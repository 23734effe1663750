// The tab control's rules: tabs, the selected tab and its page, the focus
// leaving a hidden page, and Click on each change of the selection.
#include "zembra/forms/tab_control.h"

#include "zembra/forms/form.h"

namespace zembra::forms {

// Each page is a container named after its owner with ".Page" appended, indexed by its tab, and
// keeps a pointer back to the owner.
TabPage::TabPage(TabControl& owner, int tab) : Container(owner.Name() + ".Page", tab), m_owner(&owner), m_tab(tab) {}

TabControl::~TabControl() {
    // The pages go while this control is still whole.
    m_pages.clear();
}

void TabControl::CheckTab(int tab) const {
    if (tab < 0 || tab >= Tabs()) RaiseControlError(381);
}

// The new index is the count before the push, so m_tabs and m_pages stay parallel by index. The
// first tab added becomes selected when none was.
int TabControl::AddTab(std::string caption) {
    const int tab = Tabs();
    m_tabs.push_back({std::move(caption), true});
    m_pages.push_back(std::make_unique<TabPage>(*this, tab));
    m_pages.back()->SetParent(this);
    if (m_selected < 0) m_selected = tab;
    ShowSelectedPage();
    Changed();
    return tab;
}

std::string TabControl::TabCaption(int tab) const {
    CheckTab(tab);
    return m_tabs[static_cast<std::size_t>(tab)].caption;
}

void TabControl::SetTabCaption(int tab, std::string caption) {
    CheckTab(tab);
    auto& entry = m_tabs[static_cast<std::size_t>(tab)];
    if (entry.caption == caption) return;
    entry.caption = std::move(caption);
    Changed();
}

bool TabControl::TabEnabled(int tab) const {
    CheckTab(tab);
    return m_tabs[static_cast<std::size_t>(tab)].enabled;
}

void TabControl::SetTabEnabled(int tab, bool enabled) {
    CheckTab(tab);
    auto& entry = m_tabs[static_cast<std::size_t>(tab)];
    if (entry.enabled == enabled) return;
    entry.enabled = enabled;
    Changed();
}

TabPage& TabControl::Page(int tab) const {
    CheckTab(tab);
    return *m_pages[static_cast<std::size_t>(tab)];
}

void TabControl::PlaceOnTab(Control& control, int tab) { control.SetParent(&Page(tab)); }

// The walk starts at the control itself and climbs through its parents, so a control nested in a
// container on a page still counts. It returns the tab of the first page this control owns, or -1
// if there is none.
int TabControl::TabOf(const Control& control) const {
    for (const Control* c = &control; c; c = c->Parent()) {
        if (auto* page = dynamic_cast<const TabPage*>(c); page && &page->Owner() == this) return page->TabIndex();
    }
    return -1;
}

void TabControl::ShowSelectedPage() {
    for (auto& page : m_pages) page->SetVisible(page->TabIndex() == m_selected);
}

void TabControl::SetTab(int tab) {
    if (tab < 0 || tab >= Tabs()) RaiseControlError(380);
    if (tab == m_selected) return;
    // The focus leaves the page before it is hidden.
    if (Form* form = OwnerForm()) {
        Control* active = form->ActiveControl();
        // Focus moves only when the active control sits on the page being left. It goes to the tab
        // control when that is shown and enabled; otherwise the form is left with no active
        // control.
        if (active && active != this && TabOf(*active) == m_selected) {
            if (IsShown() && IsEffectivelyEnabled())
                SetFocus();
            else
                form->SetActiveControl(nullptr);
        }
    }
    // m_previous keeps the tab just left, and Click fires only after the new page is shown, so
    // handlers see the new selection.
    m_previous = m_selected;
    m_selected = tab;
    ShowSelectedPage();
    Changed();
    FireClick();
}

void TabControl::UserSelect(int tab) {
    // A user selection of a disabled control, a disabled tab or an out-of-range index is dropped
    // silently, where SetTab would raise.
    if (!IsEffectivelyEnabled() || tab < 0 || tab >= Tabs() || !TabEnabled(tab)) return;
    if (!HasFocus() && IsShown() && OwnerForm()) SetFocus();
    SetTab(tab);
}

// The closure restores the first tabs.size() tab entries, the selection and the base container
// state, then re-shows pages so visibility matches the restored selection.
std::function<void()> TabControl::CaptureState() {
    return [this, base = Container::CaptureState(), tabs = m_tabs, selected = m_selected, previous = m_previous] {
        // Tabs added since keep their own state (pages are never taken away).
        for (std::size_t i = 0; i < tabs.size() && i < m_tabs.size(); ++i) m_tabs[i] = tabs[i];
        m_selected = selected;
        m_previous = previous;
        base();
        ShowSelectedPage();
    };
}

} // namespace zembra::forms
