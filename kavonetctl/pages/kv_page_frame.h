// The property frame and the About dialogs of the driver-product controls,
// as forms-layer forms: the frame holds a tab per page and OK, Cancel, Apply
// and Help; the About dialogs a line of text and a default OK button. The
// logic is here, without a display; kv_page_window.h shows them with Qt.
// UI thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kv_page_metrics.h"
#include "zembra/forms/controls.h"
#include "zembra/forms/form.h"
#include "zembra/forms/pictures.h"
#include "zembra/forms/tab_control.h"
#include "zembra/platform/property_page.h"

namespace zembra::kavonetctl::pages {

class KvPropertyFrame final : public forms::Form {
public:
    // The pages stay the request's; the frame only shows and applies them,
    // laid out for metrics (the font its window is drawn with).
    explicit KvPropertyFrame(const platform::PropertyFrameRequest& request, const PageMetrics& metrics = {});
    ~KvPropertyFrame() override;

    forms::TabControl& Tabs() { return m_tabs; }
    forms::CommandButton& OkButton() { return m_ok; }
    forms::CommandButton& CancelButton() { return m_cancel; }
    forms::CommandButton& ApplyButton() { return m_apply; }
    forms::CommandButton& HelpButton() { return m_help; }
    // The page of a tab and its form (null when the page draws no form).
    platform::PropertyPage& Page(int tab) const { return *m_pages.at(static_cast<std::size_t>(tab)); }
    forms::Form* PageForm(int tab) const;
    int PageCount() const { return static_cast<int>(m_pages.size()); }

    // Choosing a tab shows its page's values again unless the page holds
    // unapplied edits (another page's apply may have changed what it shows).
    // The buttons. Apply runs the current page's exchange; OK applies every
    // dirty page and closes when all succeeded (a failure shows its message
    // and selects that page); Cancel closes; Help opens the help file at the
    // current page's context
    // (PagesHelpFile()).
    platform::HResult ApplyCurrent();
    void Ok();
    void Cancel();
    bool Help();
    // Sizes the tabs, the buttons and the frame for the largest page as the
    // pages are laid out now (a page widens when its entries need it).
    void Fit();
    // True when the tabs are drawn with the tight spacing: the screen is too
    // narrow for every caption whole at the usual one.
    bool CompactTabs() const { return m_compactTabs; }

private:
    void ShowFailure(const std::string& error);
    PageMetrics m_metrics;
    bool m_compactTabs = false;
    std::vector<std::shared_ptr<platform::Dispatch>> m_objects;
    std::vector<std::shared_ptr<platform::PropertyPage>> m_pages;
    forms::TabControl m_tabs{"tabPages"};
    forms::CommandButton m_ok{"cmdOK"};
    forms::CommandButton m_cancel{"cmdCancel"};
    forms::CommandButton m_apply{"cmdApply"};
    forms::CommandButton m_help{"cmdHelp"};
};

// The modal About dialog of a control: caption, its icon, one line of text,
// OK as the default (Enter) and cancel (Esc) button; as wide as the text
// needs in metrics' font.
class KvAboutDialog final : public forms::Form {
public:
    KvAboutDialog(const std::string& caption, const std::string& text, const PageMetrics& metrics = {});
    ~KvAboutDialog() override;
    const forms::Label& Text() const { return m_text; }
    const forms::Image& Icon() const { return m_icon; }
    forms::CommandButton& OkButton() { return m_ok; }

private:
    forms::Image m_icon{"imgIcon"};
    forms::Label m_text{"lblText"};
    forms::CommandButton m_ok{"cmdOK"};
};

} // namespace zembra::kavonetctl::pages
