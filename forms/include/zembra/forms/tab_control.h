// A tab control: a row of tabs with captions over one page per tab. The
// controls placed on a tab's page are shown only while that tab is selected
// (their own Visible stays as set); Click fires when the selected tab
// changes, by code or by the user.
//
// Thread: the UI thread. Errors are platform::AutomationError: 380 for a
// value refused, 381 for a tab index outside the tabs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "zembra/forms/controls.h"

namespace zembra::forms {

class TabControl;

// One tab's page: a container whose visibility follows the selection.
class ZFORMS_API TabPage : public Container {
public:
    TabPage(TabControl& owner, int tab);
    TabControl& Owner() const { return *m_owner; }
    // The tab it belongs to, 0..Tabs()-1.
    int TabIndex() const { return m_tab; }

private:
    TabControl* m_owner;
    int m_tab;
};

class ZFORMS_API TabControl : public Container {
public:
    using Container::Container;
    ~TabControl() override;
    bool CanFocus() const override { return true; }

    int Tabs() const { return static_cast<int>(m_pages.size()); }
    // Appends a tab and returns its index. The first tab added is selected
    // (the control's starting state: no Click).
    int AddTab(std::string caption);
    // Caption with an "&" mnemonic; 381 outside 0..Tabs()-1.
    std::string TabCaption(int tab) const;
    void SetTabCaption(int tab, std::string caption);
    // A disabled tab cannot be chosen by the user; code may still select it.
    bool TabEnabled(int tab) const;
    void SetTabEnabled(int tab, bool enabled);

    // The selected tab, -1 only while there are no tabs.
    int Tab() const { return m_selected; }
    // 0..Tabs()-1 (else 380, nothing changes). Shows that tab's page, hides
    // the one before, then fires Click when the selection changed. The focus,
    // when it was on a control of the page being hidden, moves to the tab
    // control itself (or nowhere when the tab control cannot take it).
    void SetTab(int tab);
    // The tab selected before the last change (the one Click left).
    int PreviousTab() const { return m_previous; }

    // The page of a tab (381 outside): parent of the controls shown with it.
    TabPage& Page(int tab) const;
    // Puts a control on a tab's page (381 outside).
    void PlaceOnTab(Control& control, int tab);
    // The tab a control is on, through the containers above it; -1 when it
    // is on none of this control's pages.
    int TabOf(const Control& control) const;

    // The user clicked a tab: selects it when the control and the tab are
    // enabled; the control takes the focus first, as a click gives it.
    void UserSelect(int tab);

protected:
    std::function<void()> CaptureState() override;

private:
    void CheckTab(int tab) const;
    void ShowSelectedPage();
    struct Entry {
        std::string caption;
        bool enabled = true;
    };
    std::vector<Entry> m_tabs;
    std::vector<std::unique_ptr<TabPage>> m_pages;
    int m_selected = -1;
    int m_previous = -1;
};

} // namespace zembra::forms
