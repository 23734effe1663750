// The property frame's and the About dialogs' behaviour and layout.
#include "kv_page_frame.h"

#include <algorithm>

#include "kv_pages.h"

#include "zembra/forms/dialog_units.h"
#include "zembra/forms/services.h"

namespace zembra::kavonetctl::pages {

namespace zp = zembra::platform;

// The frame shares the request's objects and pages through shared_ptr copies; m_objects is what a
// clean page reloads from when its tab is chosen.
KvPropertyFrame::KvPropertyFrame(const zp::PropertyFrameRequest& request, const PageMetrics& metrics)
    : forms::Form("KvPropertyFrame"), m_metrics(metrics), m_objects(request.objects), m_pages(request.pages) {
    SetCaption(request.caption);
    SetBorder(forms::BorderStyle::FixedDialog);
    m_tabs.SetParent(this);
    for (const auto& page : m_pages) {
        // Only KvPage pages are laid out with the frame's metrics, and other pages keep the size
        // they report. This runs before the final Fit, which reads every page's PageSize.
        if (auto* own = dynamic_cast<KvPage*>(page.get())) own->LayOut(m_metrics);
        m_tabs.AddTab(page->PageCaption());
    }
    for (forms::CommandButton* button : {&m_ok, &m_cancel, &m_apply, &m_help}) button->SetParent(this);
    m_ok.SetCaption("OK");
    m_ok.SetDefault(true);
    m_cancel.SetCaption("Cancel");
    m_cancel.SetCancel(true);
    m_apply.SetCaption("&Apply");
    m_help.SetCaption("Help");
    m_ok.OnClick = [this] { Ok(); };
    m_cancel.OnClick = [this] { Cancel(); };
    m_apply.OnClick = [this] { ApplyCurrent(); };
    m_help.OnClick = [this] { Help(); };
    // Tab() is negative when no tab is selected. Reloading a page can change its size, so the
    // frame fits again.
    m_tabs.OnClick = [this] {
        const int tab = m_tabs.Tab();
        if (tab >= 0 && !Page(tab).IsPageDirty()) Page(tab).SetObjects(m_objects);
        Fit();
    };
    Fit();
}

void KvPropertyFrame::Fit() {
    const forms::DialogUnits& units = m_metrics.units;
    int width = 250, height = 110;
    for (const auto& page : m_pages) {
        int w = 0, h = 0;
        page->PageSize(w, h);
        width = std::max(width, w);
        height = std::max(height, h);
    }
    int buttonWidth = 50;
    // All buttons share one width: the widest caption plus buttonPixels, never under 50 units.
    for (forms::CommandButton* button : {&m_ok, &m_cancel, &m_apply, &m_help})
        buttonWidth = std::max(buttonWidth, m_metrics.TextUnits(button->Caption(), m_metrics.buttonPixels));
    // The tabs' row above the pages and the pane's frame around them.
    const int tabRow = m_metrics.UnitsY(m_metrics.tabRowPixels);
    const int paneX = m_metrics.UnitsX(4), paneY = m_metrics.UnitsY(4);
    // The buttons in a row under the tabs, flush with their right edge.
    width = std::max(width, 4 * (buttonWidth + 4) - 4 - paneX);
    // Every tab's caption whole in one row (no caption half under the
    // scroll arrows), as far as the screen's width allows; where the usual
    // spacing is too wide for the screen, the tight one.
    auto tabsWidth = [this](int extraPixels) {
        int sum = 0;
        for (int i = 0; i < m_tabs.Tabs(); ++i) sum += m_metrics.TextUnits(m_tabs.TabCaption(i), extraPixels);
        return sum;
    };
    const int screenWidth = units.FromTwipsX(forms::Application::Instance().Screen().widthTwips);
    // room is the screen width in dialog units less 24. The tight spacing is tried only when the
    // usual one overflows room and is really narrower: usual tabs of 300 units against a room of
    // 280 switch to it, and the width then grows to at most 280 minus paneX.
    const int room = screenWidth - 8 - 16;
    int tabs = tabsWidth(m_metrics.tabPixels);
    m_compactTabs = tabs > room && m_metrics.compactTabPixels < m_metrics.tabPixels;
    if (m_compactTabs) tabs = tabsWidth(m_metrics.compactTabPixels);
    width = std::max(width, std::min(tabs, room) - paneX);
    units.Place(m_tabs, {4, 4, width + paneX, height + tabRow + paneY});
    const int buttonsY = 4 + height + tabRow + paneY + 6;
    // The four buttons, 4 units apart, end at the tab control's right edge. With width + paneX =
    // 212 and buttonWidth 50, x starts at 4 and the buttons sit at 4, 58, 112 and 166. The width
    // floor set earlier keeps x at 4 or more.
    int x = 4 + width + paneX - (4 * (buttonWidth + 4) - 4);
    for (forms::CommandButton* button : {&m_ok, &m_cancel, &m_apply, &m_help}) {
        units.Place(*button, {x, buttonsY, buttonWidth, 14});
        x += buttonWidth + 4;
    }
    // The form keeps its position; its size adds a 4-unit margin on each side and 6 units under
    // the buttons, in twips.
    MoveForm(Left(), Top(), units.ToTwipsX(width + paneX + 8), units.ToTwipsY(buttonsY + 14 + 6));
}

// Members are destroyed before the forms::Form base, so each control is detached from this form
// first.
KvPropertyFrame::~KvPropertyFrame() {
    for (forms::Control* c : std::initializer_list<forms::Control*>{&m_help, &m_apply, &m_cancel, &m_ok, &m_tabs})
        c->SetParent(nullptr);
}

// at() throws std::out_of_range for a tab outside the pages; the cast yields null for a page that
// is not a forms::Form.
forms::Form* KvPropertyFrame::PageForm(int tab) const {
    return dynamic_cast<forms::Form*>(m_pages.at(static_cast<std::size_t>(tab)).get());
}

void KvPropertyFrame::ShowFailure(const std::string& error) {
    forms::Services::Messages().Show(error.empty() ? "The value could not be applied." : error, forms::mb::kExclamation,
                                     Caption());
}

zp::HResult KvPropertyFrame::ApplyCurrent() {
    if (m_tabs.Tab() < 0) return zp::kS_OK;
    std::string error;
    const zp::HResult hr = Page(m_tabs.Tab()).Apply(&error);
    // A page that refused shows its own message; others get the frame's.
    if (hr != zp::kS_OK && error.empty()) ShowFailure(error);
    return hr;
}

// Dirty pages are applied in tab order. The first failure selects its tab and returns with the
// frame still open, while pages before it stay applied.
void KvPropertyFrame::Ok() {
    for (int i = 0; i < PageCount(); ++i) {
        if (!Page(i).IsPageDirty()) continue;
        std::string error;
        if (Page(i).Apply(&error) != zp::kS_OK) {
            m_tabs.SetTab(i);
            if (error.empty()) ShowFailure(error);
            return;
        }
    }
    Unload();
}

void KvPropertyFrame::Cancel() { Unload(); }

// Returns false when no tab is selected, when the page is not a form, or when its help context is
// 0.
bool KvPropertyFrame::Help() {
    const int tab = m_tabs.Tab();
    forms::Form* form = tab >= 0 ? PageForm(tab) : nullptr;
    const int context = form ? form->HelpContextID() : 0;
    if (context == 0) return false;
    return forms::Services::Help().ShowContext(PagesHelpFile(), context);
}

KvAboutDialog::KvAboutDialog(const std::string& caption, const std::string& text, const PageMetrics& metrics)
    : forms::Form("KvAboutDialog") {
    const forms::DialogUnits& units = metrics.units;
    SetCaption(caption);
    SetBorder(forms::BorderStyle::FixedDialog);
    m_icon.SetPicture(DriverIcon(IconForAbout(caption)));
    m_icon.SetParent(this);
    const int side = m_icon.Picture().Width();
    units.Place(m_icon, {13, 14, metrics.UnitsX(side), metrics.UnitsY(side)});
    m_text.SetCaption(text);
    m_text.SetParent(this);
    const int textWidth = std::max(170, metrics.TextUnits(text));
    units.Place(m_text, {40, 10, textWidth, 8});
    m_ok.SetCaption("OK");
    m_ok.SetParent(this);
    const int okWidth = std::max(32, metrics.TextUnits(m_ok.Caption(), metrics.buttonPixels));
    // Example: a text 100 units wide takes the 170 minimum, so OK stays at 220 (40 + 170 + 6 = 216
    // is less) and a 32-unit OK gives a 260-wide form. A 200-unit text moves OK to 246 and the
    // form to 286 units.
    const int okX = std::max(220, 40 + textWidth + 6);
    units.Place(m_ok, {okX, 10, okWidth, 14});
    m_ok.SetDefault(true);
    m_ok.SetCancel(true);
    m_ok.OnClick = [this] { Unload(); };
    const int height = std::max(55, 14 + metrics.UnitsY(side) + 8);
    MoveForm(0, 0, units.ToTwipsX(std::max(260, okX + okWidth + 8)), units.ToTwipsY(height));
}

KvAboutDialog::~KvAboutDialog() {
    m_ok.SetParent(nullptr);
    m_text.SetParent(nullptr);
    m_icon.SetParent(nullptr);
}

} // namespace zembra::kavonetctl::pages
