// The property frame's and the About dialogs' behaviour and layout.
#include "kv_page_frame.h"

#include "kv_pages.h"

#include "zembra/forms/dialog_units.h"
#include "zembra/forms/services.h"

namespace zembra::kavonetctl::pages {

namespace zp = zembra::platform;

namespace {
const forms::DialogUnits& Units() {
    static const forms::DialogUnits units(forms::DialogFont{6, 13});
    return units;
}
} // namespace

KvPropertyFrame::KvPropertyFrame(const zp::PropertyFrameRequest& request)
    : forms::Form("KvPropertyFrame"), m_objects(request.objects), m_pages(request.pages) {
    SetCaption(request.caption);
    SetBorder(forms::BorderStyle::FixedDialog);
    int width = 250, height = 110;
    for (const auto& page : m_pages) {
        int w = 0, h = 0;
        page->PageSize(w, h);
        width = std::max(width, w);
        height = std::max(height, h);
    }
    m_tabs.SetParent(this);
    Units().Place(m_tabs, {4, 4, width + 8, height + 20});
    for (const auto& page : m_pages) m_tabs.AddTab(page->PageCaption());
    const int buttonsY = height + 30;
    int x = width + 12 - 4 * 54;
    for (forms::CommandButton* button : {&m_ok, &m_cancel, &m_apply, &m_help}) {
        button->SetParent(this);
        Units().Place(*button, {x, buttonsY, 50, 14});
        x += 54;
    }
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
    m_tabs.OnClick = [this] {
        const int tab = m_tabs.Tab();
        if (tab >= 0 && !Page(tab).IsPageDirty()) Page(tab).SetObjects(m_objects);
    };
    MoveForm(0, 0, Units().ToTwipsX(width + 20), Units().ToTwipsY(buttonsY + 22) + 400);
}

KvPropertyFrame::~KvPropertyFrame() {
    for (forms::Control* c : std::initializer_list<forms::Control*>{&m_help, &m_apply, &m_cancel, &m_ok, &m_tabs})
        c->SetParent(nullptr);
}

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

bool KvPropertyFrame::Help() {
    const int tab = m_tabs.Tab();
    forms::Form* form = tab >= 0 ? PageForm(tab) : nullptr;
    const int context = form ? form->HelpContextID() : 0;
    if (context == 0) return false;
    return forms::Services::Help().ShowContext(PagesHelpFile(), context);
}

KvAboutDialog::KvAboutDialog(const std::string& caption, const std::string& text) : forms::Form("KvAboutDialog") {
    SetCaption(caption);
    SetBorder(forms::BorderStyle::FixedDialog);
    m_text.SetCaption(text);
    m_text.SetParent(this);
    Units().Place(m_text, {30, 10, 186, 8});
    m_ok.SetCaption("OK");
    m_ok.SetParent(this);
    Units().Place(m_ok, {220, 10, 32, 14});
    m_ok.SetDefault(true);
    m_ok.SetCancel(true);
    m_ok.OnClick = [this] { Unload(); };
    MoveForm(0, 0, Units().ToTwipsX(260), Units().ToTwipsY(55) + 400);
}

KvAboutDialog::~KvAboutDialog() {
    m_ok.SetParent(nullptr);
    m_text.SetParent(nullptr);
}

} // namespace zembra::kavonetctl::pages
