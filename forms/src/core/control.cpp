// The common control's rules: Enabled, Visible, colours, fonts, placing,
// stacking, focus, What's This help and the common events; the container.
#include "zembra/forms/control.h"

#include <algorithm>

#include "zembra/forms/buttons.h"
#include "zembra/forms/control_array.h"
#include "zembra/forms/form.h"
#include "zembra/forms/keys.h"
#include "zembra/forms/services.h"
#include "zembra/platform/ascii.h"
#include "zembra/platform/automation_error.h"

namespace zembra::forms {

void RaiseControlError(int number) { platform::RaiseError(number); }

ControlView::~ControlView() = default;

Control::Control(std::string name, int index) : m_name(std::move(name)), m_index(index) {}

Control::~Control() {
    if (m_view) m_view->Detach();
    if (Form* form = OwnerForm(); form && form->m_active == this) form->m_active = nullptr;
    SetParent(nullptr);
}

void Control::Changed() {
    if (m_view) m_view->Refresh();
}

void Control::FireClick() {
    if (OnClick) OnClick();
}

void Control::SetTag(std::string tag) {
    if (tag == m_tag) return;
    m_tag = std::move(tag);
    TagChanged();
}

void Control::SetEnabled(bool enabled) {
    if (enabled == m_enabled) return;
    m_enabled = enabled;
    if (!enabled && HasFocus()) OwnerForm()->SetActiveControl(nullptr);
    Changed();
    // What a child draws may follow the effective Enabled (a ribbon's picture).
    if (auto* box = dynamic_cast<Container*>(this)) {
        for (Control* child : box->Children()) child->Changed();
    }
    EnabledChanged();
}

void Control::SetVisible(bool visible) {
    if (visible == m_visible) return;
    m_visible = visible;
    if (!visible && HasFocus()) OwnerForm()->SetActiveControl(nullptr);
    Changed();
    if (auto* box = dynamic_cast<Container*>(this)) {
        for (Control* child : box->Children()) child->Changed();
    }
}

bool Control::IsShown() const {
    for (const Control* c = this; c; c = c->m_parent) {
        if (!c->m_visible) return false;
    }
    return true;
}

bool Control::IsEffectivelyEnabled() const {
    for (const Control* c = this; c; c = c->m_parent) {
        if (!c->m_enabled) return false;
    }
    return true;
}

void Control::SetForeColor(Color color) {
    color &= 0x00FFFFFFu;
    if (color == m_foreColor) return;
    m_foreColor = color;
    Changed();
}

void Control::SetBackColor(Color color) {
    color &= 0x00FFFFFFu;
    if (color == m_backColor) return;
    m_backColor = color;
    Changed();
}

void Control::SetToolTipText(std::string text) {
    if (text == m_toolTip) return;
    m_toolTip = std::move(text);
    Changed();
}

void Control::SetFontName(std::string name) {
    if (name == m_fontName) return;
    m_fontName = std::move(name);
    Changed();
}

void Control::SetFontSize(double points) {
    // (A NaN fails both comparisons and is refused with the rest.)
    if (!(points == 0 || (points > 0 && points <= 2160))) RaiseControlError(380);
    if (points == m_fontSize) return;
    m_fontSize = points;
    Changed();
}

void Control::SetFontBold(bool bold) {
    if (bold == m_fontBold) return;
    m_fontBold = bold;
    Changed();
}

void Control::Move(int left, int top, int width, int height) {
    if (width < -1 || height < -1) RaiseControlError(380);
    m_left = left;
    m_top = top;
    if (width >= 0) m_width = width;
    if (height >= 0) m_height = height;
    Changed();
}

namespace {
std::uint64_t g_treeVersion = 0;
} // namespace

std::uint64_t Control::TreeVersion() { return g_treeVersion; }

void Control::SetParent(Container* parent) {
    if (m_parent == parent) return;
    ++g_treeVersion;
    if (m_parent) {
        auto& kids = m_parent->m_children;
        kids.erase(std::remove(kids.begin(), kids.end(), this), kids.end());
    }
    if (m_parent) {
        auto& stack = m_parent->m_stack;
        stack.erase(std::remove(stack.begin(), stack.end(), this), stack.end());
    }
    m_parent = parent;
    if (parent) {
        parent->m_children.push_back(this);
        parent->m_stack.push_back(this);
    }
}

void Control::ZOrder(int position) {
    if (position != 0 && position != 1) RaiseControlError(5);
    const bool toFront = position == 0;
    if (m_parent) {
        auto& stack = m_parent->m_stack;
        stack.erase(std::remove(stack.begin(), stack.end(), this), stack.end());
        stack.insert(toFront ? stack.end() : stack.begin(), this);
    }
    if (m_view) m_view->Restack(toFront);
}

Form* Control::OwnerForm() const {
    for (Control* c = const_cast<Control*>(this); c; c = c->m_parent) {
        if (auto* form = dynamic_cast<Form*>(c)) return form;
    }
    return nullptr;
}

bool Control::HasFocus() const {
    Form* form = OwnerForm();
    return form && form->ActiveControl() == this;
}

void Control::SetFocus() {
    Form* form = OwnerForm();
    if (!CanFocus() || !form || !IsShown() || !IsEffectivelyEnabled()) RaiseControlError(5);
    form->Load();
    form->SetActiveControl(this);
    if (m_view) m_view->TakeFocus();
}

int Control::KeyDown(int keyCode, int shift) {
    Form* form = OwnerForm();
    const unsigned formHelpSets = form ? form->m_helpContextSets : 0;
    if (form && form->InWhatsThisMode() && keyCode == 27) {
        form->EndWhatsThisMode();
        return 0;
    }
    if (form && form->DispatchShortcut(keyCode, shift)) return 0;
    // Esc, and Enter on any other control, belong to the form's Cancel and
    // Default buttons before any handler sees them, as in a dialog. Enter on
    // a focused command button is that button's press, but only once the
    // form's preview has had the key: a form that previews keys sees Enter
    // whatever has the focus, and may swallow it.
    const bool buttonsEnter = keyCode == keys::kReturn && dynamic_cast<const CommandButton*>(this) != nullptr;
    if (!buttonsEnter && form && form->ButtonKey(this, keyCode, shift)) return 0;
    if (form && form->KeyPreview() && form->OnFormKeyDown) {
        form->OnFormKeyDown(keyCode, shift);
        if (keyCode == 0) return 0;
    }
    if (buttonsEnter && form && form->ButtonKey(this, keyCode, shift)) return 0;
    if (OnKeyDown) OnKeyDown(keyCode, shift);
    if (keyCode == kF1Key) {
        // Shift+F1 under the form's What's This help: the control's pop-up.
        const bool whatsThis = (shift & kShiftMask) && form && form->WhatsThisHelp();
        // The form's help context when a handler of this key set it.
        const int chosen = form && form->m_helpContextSets != formHelpSets ? form->m_helpContext : 0;
        if (!whatsThis || !ShowWhatsThis()) ShowHelpTopic(chosen);
        return 0;
    }
    return keyCode;
}

int Control::WhatsThisTopic() const {
    for (const Control* c = this; c; c = c->m_parent) {
        if (c->m_whatsThis != 0) return c->m_whatsThis;
    }
    return 0;
}

bool Control::ShowWhatsThis() const {
    const std::string& file = Application::Instance().HelpFile();
    const int topic = WhatsThisTopic();
    if (file.empty() || topic == 0) return false;
    if (!Services::Help().ShowPopup(file, topic)) Application::Instance().Beep();
    return true;
}

void Control::ShowHelpTopic(int chosen) const {
    const std::string& file = Application::Instance().HelpFile();
    if (file.empty()) return;
    // The nearest context: the control's own, else its containers' and form's.
    int context = chosen;
    for (const Control* c = this; c && context == 0; c = c->m_parent) context = c->m_helpContext;
    if (!Services::Help().ShowContext(file, context)) Application::Instance().Beep();
}

int Control::KeyPress(int keyAscii) {
    Form* form = OwnerForm();
    if (form && form->KeyPreview() && form->OnFormKeyPress) {
        form->OnFormKeyPress(keyAscii);
        if (keyAscii == 0) return 0;
    }
    if (OnKeyPress) OnKeyPress(keyAscii);
    return keyAscii;
}

int Control::KeyUp(int keyCode, int shift) {
    if (OnKeyUp) OnKeyUp(keyCode, shift);
    return keyCode;
}

void Control::MouseDown(int button, int shift, int x, int y) {
    // The press that ends the form's What's This mode asks for the topic only.
    if (Form* form = OwnerForm(); form && form->InWhatsThisMode()) {
        form->EndWhatsThisMode();
        ShowWhatsThis();
        return;
    }
    if (!IsEffectivelyEnabled()) return;
    // Under the form's What's This help a right press shows the topic and
    // goes no further; without a topic it is an ordinary press.
    if (button == kRightButton) {
        if (Form* form = OwnerForm(); form && form->WhatsThisHelp() && ShowWhatsThis()) return;
    }
    if (OnMouseDown) OnMouseDown(button, shift, x, y);
}

void Control::DblClick() {
    if (!IsEffectivelyEnabled()) return;
    if (OnDblClick) OnDblClick();
}

void Control::FocusIn() {
    if (Form* form = OwnerForm()) form->SetActiveControl(this);
}

void Control::FocusOut() {
    if (Form* form = OwnerForm(); form && form->ActiveControl() == this) form->SetActiveControl(nullptr);
}

void Control::SetView(ControlView* view) { m_view = view; }

Container::~Container() {
    for (Control* child : std::vector<Control*>(m_children)) child->SetParent(nullptr);
}

void Container::SetCaption(std::string caption) {
    if (caption == m_caption) return;
    m_caption = std::move(caption);
    Changed();
}

} // namespace zembra::forms
