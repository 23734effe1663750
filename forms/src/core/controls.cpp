// The controls' rules: property changes, refusals and the events they fire.
#include "zembra/forms/controls.h"

#include "zembra/platform/ascii.h"
#include <algorithm>

#include "zembra/forms/form.h"
#include "zembra/forms/services.h"
#include "zembra/platform/automation_error.h"

namespace zembra::forms {

void RaiseControlError(int number) { platform::RaiseError(number); }

ControlView::~ControlView() = default;

// ---- Control ---------------------------------------------------------------

Control::Control(std::string name, int index) : m_name(std::move(name)), m_index(index) {}

// Each of the three steps needs the parent chain still in place, so SetParent(nullptr) runs last.
// While ~Control runs, the object's dynamic type is already Control, so OwnerForm cannot match
// this object as a Form. Only a form reached through the parents has its active control cleared.
Control::~Control() {
    if (m_view) m_view->Detach();
    if (Form* form = OwnerForm(); form && form->m_active == this) form->m_active = nullptr;
    SetParent(nullptr);
}

// Refreshing is the view's job; a control with no view only keeps its new state.
void Control::Changed() {
    if (m_view) m_view->Refresh();
}

void Control::FireClick() {
    if (OnClick) OnClick();
}

// An equal tag returns early, so TagChanged fires only on a real change.
void Control::SetTag(std::string tag) {
    if (tag == m_tag) return;
    m_tag = std::move(tag);
    TagChanged();
}

// Disabling the focused control drops the form's focus before anything redraws. Direct children
// are refreshed because IsEffectivelyEnabled reads every ancestor's flag.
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

// Follows the same steps as SetEnabled, but fires no event afterwards.
void Control::SetVisible(bool visible) {
    if (visible == m_visible) return;
    m_visible = visible;
    if (!visible && HasFocus()) OwnerForm()->SetActiveControl(nullptr);
    Changed();
    if (auto* box = dynamic_cast<Container*>(this)) {
        for (Control* child : box->Children()) child->Changed();
    }
}

// A control counts as shown only if it and every ancestor are visible; one hidden container hides
// its whole subtree.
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
    // Only the low 24 bits are kept, so 0xFF0000FF is stored as 0x000000FF. The equality test runs
    // after masking, so high-byte differences never count as a change.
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
    // Accepted sizes are 0 or above 0 up to 2160: -1 and 2161 are refused, while 2160 passes.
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
    // -1 keeps the current width or height, and -2 or below is refused. Left and top take any
    // value. Changed fires even when nothing differs.
    if (width < -1 || height < -1) RaiseControlError(380);
    m_left = left;
    m_top = top;
    if (width >= 0) m_width = width;
    if (height >= 0) m_height = height;
    Changed();
}

// m_children and m_stack hold the same members. m_stack runs back to front, so a newly attached
// child goes on top, just as ZOrder(0) does.
void Control::SetParent(Container* parent) {
    if (m_parent == parent) return;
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
    // Position 0 moves the control to the end of the stack (the front), and 1 moves it to the
    // beginning (the back). Any other value is refused with error 5.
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
    // The walk starts at this control, so a Form is its own owner. const_cast lets a const query
    // return a mutable Form.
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
    // Focus is refused with error 5 unless the control can focus, has a form, is shown and is
    // effectively enabled. Load runs before the control becomes the form's active control.
    if (!CanFocus() || !form || !IsShown() || !IsEffectivelyEnabled()) RaiseControlError(5);
    form->Load();
    form->SetActiveControl(this);
    if (m_view) m_view->TakeFocus();
}

// Each stage returns 0 when it consumes the key, otherwise the possibly altered keyCode comes
// back. The order is: Esc in What's This mode, form shortcuts, Default/Cancel buttons, the form's
// KeyPreview handler, the control's own handler, then F1. The m_helpContextSets count is captured
// before any handler runs, so a later difference shows that a handler set the form's help context
// during this key.
int Control::KeyDown(int keyCode, int shift) {
    Form* form = OwnerForm();
    const unsigned formHelpSets = form ? form->m_helpContextSets : 0;
    if (form && form->InWhatsThisMode() && keyCode == 27) {
        form->EndWhatsThisMode();
        return 0;
    }
    if (form && form->DispatchShortcut(keyCode, shift)) return 0;
    // Enter and Esc belong to the form's Default and Cancel buttons before
    // any handler sees them, as in a dialog.
    if (form && form->ButtonKey(this, keyCode, shift)) return 0;
    if (form && form->KeyPreview() && form->OnFormKeyDown) {
        form->OnFormKeyDown(keyCode, shift);
        // A preview handler that clears the code swallows the key before the control's own
        // handler.
        if (keyCode == 0) return 0;
    }
    if (OnKeyDown) OnKeyDown(keyCode, shift);
    // The F1 test sees keyCode after OnKeyDown, so a handler that changes the code also changes
    // whether help is shown.
    if (keyCode == kF1Key) {
        // Shift+F1 under the form's What's This help: the control's pop-up.
        const bool whatsThis = (shift & kShiftMask) && form && form->WhatsThisHelp();
        // The form's help context when a handler of this key set it.
        const int chosen = form && form->m_helpContextSets != formHelpSets ? form->m_helpContext : 0;
        // If What's This is off, or no pop-up topic exists, the ordinary context help is shown
        // instead.
        if (!whatsThis || !ShowWhatsThis()) ShowHelpTopic(chosen);
        return 0;
    }
    return keyCode;
}

int Control::WhatsThisTopic() const {
    // The nearest nonzero topic wins, looking from the control up through its containers. 0 means
    // no topic exists anywhere.
    for (const Control* c = this; c; c = c->m_parent) {
        if (c->m_whatsThis != 0) return c->m_whatsThis;
    }
    return 0;
}

bool Control::ShowWhatsThis() const {
    const std::string& file = Application::Instance().HelpFile();
    const int topic = WhatsThisTopic();
    // A false result tells the caller that nothing was handled, so it can fall back. A pop-up that
    // fails to show only beeps, yet still counts as handled.
    if (file.empty() || topic == 0) return false;
    if (!Services::Help().ShowPopup(file, topic)) Application::Instance().Beep();
    return true;
}

void Control::ShowHelpTopic(int chosen) const {
    const std::string& file = Application::Instance().HelpFile();
    if (file.empty()) return;
    // The nearest context: the control's own, else its containers' and form's.
    int context = chosen;
    // Example: with chosen 0, a control context of 0 and a frame context of 42, the frame gives
    // 42. If nothing in the chain is set, ShowContext is still called with 0.
    for (const Control* c = this; c && context == 0; c = c->m_parent) context = c->m_helpContext;
    if (!Services::Help().ShowContext(file, context)) Application::Instance().Beep();
}

int Control::KeyPress(int keyAscii) {
    Form* form = OwnerForm();
    // The form's KeyPreview handler runs first, and a handler that clears keyAscii stops the key
    // there.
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
    // Both focus hooks only record the form's active control; FocusOut clears it only if this
    // control still holds it.
    if (Form* form = OwnerForm()) form->SetActiveControl(this);
}

void Control::FocusOut() {
    if (Form* form = OwnerForm(); form && form->ActiveControl() == this) form->SetActiveControl(nullptr);
}

void Control::SetView(ControlView* view) { m_view = view; }

// ---- Container, Label ------------------------------------------------------

Container::~Container() {
    // The loop runs over a copy because SetParent erases from m_children. This destructor runs
    // before ~Control, so the children are already orphaned when the container leaves its own
    // parent.
    for (Control* child : std::vector<Control*>(m_children)) child->SetParent(nullptr);
}

void Container::SetCaption(std::string caption) {
    if (caption == m_caption) return;
    m_caption = std::move(caption);
    Changed();
}

void Label::SetCaption(std::string caption) {
    if (caption == m_caption) return;
    m_caption = std::move(caption);
    Changed();
    // Unlike the other caption setters, a label also fires Change and notifies its observers, but
    // only when the text really differed.
    FireChange();
}

void Label::FireChange() {
    if (OnChange) OnChange();
    NotifyCaptionObservers();
}

void Label::NotifyCaptionObservers() {
    if (m_observers.empty()) return;
    // By id, on a copy: an observer may add or remove observers (or itself).
    std::vector<int> ids;
    // Each observer is looked up again by id before it runs. One removed by an earlier observer is
    // skipped, and one added during the pass is not called until the next change.
    for (const auto& [id, observer] : m_observers) ids.push_back(id);
    for (int id : ids) {
        auto it = std::find_if(m_observers.begin(), m_observers.end(), [id](const auto& o) { return o.first == id; });
        if (it == m_observers.end()) continue;
        CaptionObserver observer = it->second; // kept alive while it runs
        observer(*this);
    }
}

int Label::AddCaptionObserver(CaptionObserver observer) {
    // An empty observer is refused and gets id 0, which RemoveCaptionObserver never finds in the
    // list.
    if (!observer) return 0;
    m_observers.emplace_back(++m_nextObserver, std::move(observer));
    return m_nextObserver;
}

void Label::RemoveCaptionObserver(int id) {
    m_observers.erase(
        std::remove_if(m_observers.begin(), m_observers.end(), [id](const auto& o) { return o.first == id; }),
        m_observers.end());
}

// ---- TextBox ---------------------------------------------------------------

void TextBox::Assign(std::string text, int caret) {
    // Every text write passes through here. The caret is clamped, the selection collapses, and
    // Change fires only if the text differed. Example: caret 10 into "abc" lands at 3.
    const bool changed = text != m_text;
    m_text = std::move(text);
    m_selStart = std::clamp(caret, 0, static_cast<int>(m_text.size()));
    m_selLength = 0;
    Changed();
    if (changed && OnChange) OnChange();
}

void TextBox::SetText(std::string text) { Assign(std::move(text), 0); }

void TextBox::SetSelStart(int start) {
    if (start < 0) RaiseControlError(380);
    // A start past the end lands at the end, and any selection collapses to the caret.
    m_selStart = std::min(start, static_cast<int>(m_text.size()));
    m_selLength = 0;
    Changed();
}

void TextBox::SetSelLength(int length) {
    if (length < 0) RaiseControlError(380);
    // The length is cut to what lies after the start: with "hello" and start 2, a length of 10
    // becomes 3.
    m_selLength = std::min(length, static_cast<int>(m_text.size()) - m_selStart);
    Changed();
}

std::string TextBox::SelText() const {
    return m_text.substr(static_cast<std::size_t>(m_selStart), static_cast<std::size_t>(m_selLength));
}

void TextBox::SetSelText(const std::string& text) {
    std::string next = m_text;
    // Example: "hello" with start 1 and length 3 becomes "hXo" when the new text is "X", and the
    // caret moves to 2, after the inserted text.
    next.replace(static_cast<std::size_t>(m_selStart), static_cast<std::size_t>(m_selLength), text);
    Assign(std::move(next), m_selStart + static_cast<int>(text.size()));
}

void TextBox::SetMaxLength(int length) {
    if (length < 0) RaiseControlError(380);
    // 0 means no limit. Only TypeCharacter checks this; SetText and SetSelText store any length.
    m_maxLength = length;
}

void TextBox::SetLocked(bool locked) {
    if (locked == m_locked) return;
    m_locked = locked;
    Changed();
}

void TextBox::SetAlignment(int alignment) {
    // Only 0, 1 and 2 are accepted.
    if (alignment < 0 || alignment > 2) RaiseControlError(380);
    if (alignment == m_alignment) return;
    m_alignment = alignment;
    Changed();
}

std::string TextBox::TypedText(int keyAscii) const {
    // Codes 32 and above become one byte each, so a UTF-8 character arrives as several calls.
    if (keyAscii < 32) return {}; // Enter, Escape, Tab: no character in a one-line box
    return std::string(1, static_cast<char>(keyAscii));
}

// Returns false when the key is refused: a locked box, a code of 0 or less, or a result past
// MaxLength. Code 8 is Backspace, which deletes the selection if there is one, otherwise what lies
// before the caret.
bool TextBox::TypeCharacter(int keyAscii) {
    if (m_locked || keyAscii <= 0) return false;
    if (keyAscii == 8) {
        if (m_selLength > 0) {
            SetSelText({});
        } else if (m_selStart > 0) {
            // The character before the caret goes whole: a CR LF line break,
            // or every byte of a UTF-8 sequence.
            auto from = static_cast<std::size_t>(m_selStart - 1);
            // Example: in "a\r\nb" with the caret at 3, from starts at 2 ('\n'), steps back to 1
            // because '\r' precedes it, and both bytes go, leaving "ab" with the caret at 1.
            if (m_text[from] == '\n' && from > 0 && m_text[from - 1] == '\r') {
                --from;
            } else {
                while (from > 0 && (static_cast<unsigned char>(m_text[from]) & 0xC0) == 0x80) --from;
            }
            std::string next = m_text;
            next.erase(from, static_cast<std::size_t>(m_selStart) - from);
            Assign(std::move(next), static_cast<int>(from));
        }
        return true;
    }
    const std::string typed = TypedText(keyAscii);
    // A control character such as Enter is accepted but inserts nothing.
    if (typed.empty()) return true;
    // This is the length after the selection is replaced: 10 bytes with 2 selected plus 1 typed
    // gives 9. A MaxLength of 9 allows it, while 8 refuses it. long long keeps the sum from
    // overflowing int.
    const long long after = static_cast<long long>(m_text.size()) - m_selLength + static_cast<long long>(typed.size());
    if (m_maxLength > 0 && after > m_maxLength) return false;
    SetSelText(typed);
    return true;
}

bool TextBox::Type(int keyCode, int shift, int keyAscii) {
    if (!IsEffectivelyEnabled()) return false;
    // A key code of 0 skips KeyDown entirely. Otherwise a KeyDown stage that consumes the key
    // stops the character as well.
    if (keyCode != 0 && KeyDown(keyCode, shift) == 0) return false;
    if (keyAscii == 0) return true; // a key without a character (arrows, Delete)
    keyAscii = KeyPress(keyAscii);
    if (keyAscii == 0) return false;
    return TypeCharacter(keyAscii);
}

void TextBox::TypeText(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int ascii = static_cast<unsigned char>(text[i]);
        if (ascii == '\r' || ascii == '\n') {
            // A lone CR or LF also counts as one Enter, sent with code 13.
            if (ascii == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i; // CR LF is one Enter
            Type(13, 0, 13);
            continue;
        }
        namespace fold = platform::ascii;
        const char c = static_cast<char>(ascii);
        // Letters send their upper-case code, and upper-case letters add Shift. Digits send their
        // own code. Any other character sends key code 0, so only KeyPress sees it.
        const int code = fold::IsAlpha(c) ? fold::Upper(c) : (fold::IsDigit(c) ? ascii : 0);
        Type(code, fold::IsUpper(c) ? kShiftMask : 0, ascii);
    }
}

void TextBox::UserEdited(std::string text, int caret) {
    if (m_locked) {
        // A locked box keeps its text; refreshing pushes the stored text back to the widget over
        // the user's edit.
        Changed(); // the widget shows the text it must keep
        return;
    }
    Assign(std::move(text), caret);
}

// ---- Lists -----------------------------------------------------------------

void ListControl::AddItem(std::string item, int index) {
    const int count = ListCount();
    // An index of -1 appends; any index from 0 to ListCount is an insert position. Anything else
    // is refused with error 5.
    if (index < -1 || index > count) RaiseControlError(5);
    const int at = index == -1 ? count : index;
    m_items.insert(m_items.begin() + at, std::move(item));
    m_data.insert(m_data.begin() + at, 0);
    // The selection follows its item. With ListIndex 2, an insert at 1 moves it to 3, while an
    // insert at 3 leaves it at 2. m_data grows in step with a 0 entry.
    if (m_listIndex >= at && m_listIndex != -1) ++m_listIndex;
    Changed();
}

void ListControl::RemoveItem(int index) {
    if (index < 0 || index >= ListCount()) RaiseControlError(5);
    m_items.erase(m_items.begin() + index);
    m_data.erase(m_data.begin() + index);
    // Removing the selected item clears the selection. Removing an item before it shifts the index
    // down by one.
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
    // An out-of-range read returns an empty string, while a write to the same index is refused
    // with error 381.
    if (index < 0 || index >= ListCount()) return {};
    return m_items[static_cast<std::size_t>(index)];
}

void ListControl::SetList(int index, std::string text) {
    if (index < 0 || index >= ListCount()) RaiseControlError(381);
    m_items[static_cast<std::size_t>(index)] = std::move(text);
    Changed();
}

void ListControl::SetListIndex(int index) {
    if (index < -1 || index >= ListCount()) RaiseControlError(380);
    // Click fires only when the index really changes, including a change to -1.
    if (index == m_listIndex) return;
    m_listIndex = index;
    Changed();
    FireClick();
}

std::int32_t ListControl::ItemData(int index) const {
    if (index < 0 || index >= ListCount()) RaiseControlError(381);
    return m_data[static_cast<std::size_t>(index)];
}

void ListControl::SetItemData(int index, std::int32_t value) {
    if (index < 0 || index >= ListCount()) RaiseControlError(381);
    m_data[static_cast<std::size_t>(index)] = value;
}

int ListControl::FindPrefix(const std::string& prefix) const {
    for (int i = 0; i < ListCount(); ++i) {
        // Returns the first item that starts with the prefix, ignoring case, or -1 when none does.
        if (platform::ascii::StartsWithNoCase(m_items[static_cast<std::size_t>(i)], prefix)) return i;
    }
    return -1;
}

// ---- Buttons ---------------------------------------------------------------

void CommandButton::SetCaption(std::string caption) {
    if (caption == m_caption) return;
    m_caption = std::move(caption);
    Changed();
}

namespace {
// Every command button on the form (frames and panels included), in order.
void ButtonsOf(Control& control, std::vector<CommandButton*>& out) {
    // The walk is depth-first, so each button comes before the buttons inside any container that
    // follows it.
    if (auto* button = dynamic_cast<CommandButton*>(&control)) out.push_back(button);
    if (auto* box = dynamic_cast<Container*>(&control)) {
        for (Control* child : box->Children()) ButtonsOf(*child, out);
    }
}
std::vector<CommandButton*> FormButtons(const Control& control) {
    std::vector<CommandButton*> out;
    // A control with no form yields an empty list, so the Default and Cancel setters then affect
    // only this button.
    if (Form* form = control.OwnerForm()) ButtonsOf(*form, out);
    return out;
}
} // namespace

void CommandButton::SetDefault(bool isDefault) {
    if (isDefault) {
        // Setting Default keeps at most one default per form. Other buttons lose the flag and are
        // redrawn.
        for (CommandButton* other : FormButtons(*this)) {
            if (other != this && other->m_default) {
                other->m_default = false;
                other->Changed();
            }
        }
    }
    m_default = isDefault;
    Changed();
}

void CommandButton::SetCancel(bool isCancel) {
    if (isCancel) {
        for (CommandButton* other : FormButtons(*this)) {
            // Other buttons lose Cancel silently, with no redraw, since the setter calls no
            // Changed.
            if (other != this) other->m_cancel = false;
        }
    }
    m_cancel = isCancel;
}

void CommandButton::Press() {
    if (!IsEffectivelyEnabled()) return;
    FireClick();
}

Ribbon::~Ribbon() {
    // A group that is destroyed first clears m_group, so this step runs only while the group still
    // exists.
    if (m_group) m_group->Remove(*this);
}

void Ribbon::SetCaption(std::string caption) {
    if (caption == m_caption) return;
    m_caption = std::move(caption);
    Changed();
}

void Ribbon::Assign(bool value) {
    m_value = value;
    Changed();
    FireClick();
    // After Click, OnClickValue receives -1 for pressed and 0 for released.
    if (OnClickValue) OnClickValue(value ? -1 : 0);
}

void Ribbon::SetValue(bool value) {
    if (value == m_value) return;
    if (value && m_group) {
        // Copy: a handler may change the group.
        for (Ribbon* other : std::vector<Ribbon*>(m_group->m_members)) {
            // Pressed members are released first, and each release fires its own events. The loop
            // walks a copy so handlers can change the group.
            if (other != this && other->m_value) other->Assign(false);
        }
    }
    if (value == m_value) return; // a release handler pressed this one already
    Assign(value);
}

void Ribbon::UserClick() {
    if (!IsEffectivelyEnabled()) return;
    // In a group without AllowAllUp, clicking the pressed ribbon does nothing, so one member
    // always stays down.
    if (m_value && m_group && !m_group->m_allowAllUp) return;
    SetValue(!m_value);
}

RibbonGroup::~RibbonGroup() {
    // Clearing the back-pointers keeps each ribbon's destructor from calling Remove on a group
    // that is already gone.
    for (Ribbon* r : m_members) r->m_group = nullptr;
}

void RibbonGroup::Add(Ribbon& ribbon) {
    if (ribbon.m_group == this) return;
    // A ribbon belongs to at most one group, so adding it to this group first takes it out of its
    // old one.
    if (ribbon.m_group) ribbon.m_group->Remove(ribbon);
    ribbon.m_group = this;
    m_members.push_back(&ribbon);
}

void RibbonGroup::Remove(Ribbon& ribbon) {
    m_members.erase(std::remove(m_members.begin(), m_members.end(), &ribbon), m_members.end());
    if (ribbon.m_group == this) ribbon.m_group = nullptr;
}

Ribbon* RibbonGroup::Pressed() const {
    // Returns the first pressed member, or null when none is down.
    for (Ribbon* r : m_members) {
        if (r->Value()) return r;
    }
    return nullptr;
}

void CheckBox::SetValue(int value) {
    // 0, 1 and 2 are accepted, and Click fires on every real change.
    if (value < 0 || value > 2) RaiseControlError(380);
    if (value == m_value) return;
    m_value = value;
    Changed();
    FireClick();
}

void CheckBox::SetCaption(std::string caption) {
    if (caption == m_caption) return;
    m_caption = std::move(caption);
    Changed();
}

void CheckBox::UserClick() {
    if (!IsEffectivelyEnabled()) return;
    SetValue(m_value == 0 ? 1 : 0); // checked and greyed both go to unchecked
}

// Exclusion covers only sibling OptionButtons under the same parent. The released ones are redrawn
// but fire nothing, and Click fires only when this button becomes set.
void OptionButton::SetValue(bool value) {
    if (value == m_value) return;
    if (value && Parent()) {
        for (Control* c : Parent()->Children()) {
            auto* other = dynamic_cast<OptionButton*>(c);
            if (other && other != this && other->m_value) {
                other->m_value = false;
                other->Changed();
            }
        }
    }
    m_value = value;
    Changed();
    if (value) FireClick();
}

void OptionButton::SetCaption(std::string caption) {
    if (caption == m_caption) return;
    m_caption = std::move(caption);
    Changed();
}

// ---- ScrollBar -------------------------------------------------------------

namespace {
void CheckScrollRange(int value) {
    // The accepted range is that of a signed 16-bit value.
    if (value < -32768 || value > 32767) RaiseControlError(380);
}
} // namespace

// std::clamp needs Low() <= High().
int ScrollBar::Clip(int value) const { return std::clamp(value, Low(), High()); }

// An unchanged value fires nothing. Otherwise fireChange chooses between a Change event and a
// Scroll event.
void ScrollBar::Assign(int value, bool fireChange) {
    if (value == m_value) return;
    m_value = value;
    Changed();
    if (fireChange) {
        if (OnChange) OnChange();
    } else if (OnScroll) {
        OnScroll();
    }
}

void ScrollBar::SetMin(int value) {
    CheckScrollRange(value);
    m_min = value;
    Changed();
    // A new bound pulls the value inside the range, and Change fires only if that moved it.
    Assign(Clip(m_value), true);
}

void ScrollBar::SetMax(int value) {
    CheckScrollRange(value);
    m_max = value;
    Changed();
    Assign(Clip(m_value), true);
}

void ScrollBar::SetSmallChange(int value) {
    if (value < 1 || value > 32767) RaiseControlError(380);
    m_smallChange = value;
}

void ScrollBar::SetLargeChange(int value) {
    if (value < 1 || value > 32767) RaiseControlError(380);
    m_largeChange = value;
}

void ScrollBar::SetValue(int value) {
    // A program write outside the range is refused, whereas UserSet clips into it.
    if (value < Low() || value > High()) RaiseControlError(380);
    Assign(value, true);
}

void ScrollBar::UserStep(int smallSteps, int largeSteps) {
    if (!IsEffectivelyEnabled()) return;
    // When Min is above Max, steps run the other way. Example: with Min 100, Max 0, value 50 and
    // SmallChange 1, one small step gives 49.
    const int direction = m_min <= m_max ? 1 : -1;
    // A product such as 32767 steps times 32767 does not fit in int, so the sum is worked in long
    // long before clamping.
    const long long target =
        static_cast<long long>(m_value) + direction * (static_cast<long long>(smallSteps) * m_smallChange +
                                                       static_cast<long long>(largeSteps) * m_largeChange);
    Assign(static_cast<int>(std::clamp<long long>(target, Low(), High())), true);
}

void ScrollBar::UserSet(int value) {
    if (!IsEffectivelyEnabled()) return;
    Assign(Clip(value), true);
}

void ScrollBar::UserTrack(int value) {
    if (!IsEffectivelyEnabled()) return;
    m_tracking = true;
    const int before = m_value;
    // While dragging, moves fire Scroll rather than Change, and any move is remembered for the
    // release.
    Assign(Clip(value), false);
    if (m_value != before) m_changedWhileTracking = true;
}

// Example: a drag from 10 to 20 fires Scroll events, and releasing at 20 fires one Change.
// Releasing at 25 fires Change through Assign. A drag that went to 20 and back to 10 still fires
// Change, because moved stays true.
void ScrollBar::UserRelease(int value) {
    const bool moved = m_changedWhileTracking;
    m_tracking = false;
    m_changedWhileTracking = false;
    const int target = Clip(value);
    if (target != m_value) {
        Assign(target, true);
    } else if (moved && OnChange) {
        OnChange(); // the drag moved the value: one Change when the thumb is let go
    }
}

// ---- SpinButton ------------------------------------------------------------

void SpinButton::SetDelay(int ms) {
    // Delay and Interval both accept 1 to 32767 ms.
    if (ms < 1 || ms > 32767) RaiseControlError(380);
    m_delay = ms;
}

void SpinButton::SetInterval(int ms) {
    if (ms < 1 || ms > 32767) RaiseControlError(380);
    m_interval = ms;
}

void SpinButton::Fire() {
    // The sign of m_held picks the event, and 0 fires nothing.
    if (m_held > 0 && OnSpinUp) OnSpinUp();
    if (m_held < 0 && OnSpinDown) OnSpinDown();
}

void SpinButton::BeginPress(int direction) {
    // A direction of 0 is ignored. Any other value is reduced to +1 or -1.
    if (!IsEffectivelyEnabled() || direction == 0) return;
    m_held = direction > 0 ? 1 : -1;
    Fire();
}

void SpinButton::RepeatTick() {
    // A control disabled while held stops repeating, because m_held is cleared before Fire.
    if (!IsEffectivelyEnabled()) m_held = 0;
    Fire();
}

void SpinButton::EndPress() { m_held = 0; }

// ---- PictureBox ------------------------------------------------------------

void PictureBox::Paint() {
    if (OnPaint) OnPaint();
}

void PictureBox::Print(std::string text) {
    // Each printed line is kept with a flag for centring, and Cls clears the list.
    m_printed.push_back({std::move(text), false});
    Changed();
}

void PictureBox::PrintCentred(std::string text) {
    m_printed.push_back({std::move(text), true});
    Changed();
}

void PictureBox::Cls() {
    m_printed.clear();
    Changed();
}

// ---- Timer -----------------------------------------------------------------

TimerDriver::~TimerDriver() = default;

namespace {
// Shared by every Timer; null falls back to the ManualTimerDriver instance.
TimerDriver* g_timerDriver = nullptr;
} // namespace

Timer::Timer(std::string name, int index) : Control(std::move(name), index) {}

Timer::~Timer() {
    if (m_running) Driver().Stop(*this);
}

void Timer::SetDriver(TimerDriver* driver) { g_timerDriver = driver; }

TimerDriver& Timer::Driver() { return g_timerDriver ? *g_timerDriver : ManualTimerDriver::Instance(); }

void Timer::SetInterval(int ms) {
    // Intervals from 0 to 65535 are accepted. A running timer is stopped and started again, so the
    // new interval counts from now, and 0 leaves it stopped.
    if (ms < 0 || ms > 65535) RaiseControlError(380);
    m_interval = ms;
    if (m_running) {
        Driver().Stop(*this);
        m_running = false;
    }
    Update();
}

void Timer::Update() {
    // A timer runs only while Enabled() is true and its interval is above 0. Update starts or
    // stops it at the driver only when that state changes.
    const bool run = Enabled() && m_interval > 0;
    if (run && !m_running) {
        Driver().Start(*this, m_interval);
    } else if (!run && m_running) {
        Driver().Stop(*this);
    }
    m_running = run;
}

void Timer::Elapsed() {
    // Update runs first, so a timer that was disabled or given interval 0 stops instead of firing.
    // m_inHandler keeps OnTimer from running inside itself, and the catch clears the flag before
    // an exception passes on.
    Update();
    if (!m_running || m_inHandler || !OnTimer) return;
    m_inHandler = true;
    try {
        OnTimer();
    } catch (...) {
        m_inHandler = false;
        throw;
    }
    m_inHandler = false;
}

void ManualTimerDriver::Start(Timer& timer, int intervalMs) {
    // Starting again replaces the entry, so the first tick comes one interval from now.
    m_timers[&timer] = Entry{intervalMs, m_now + intervalMs};
}

void ManualTimerDriver::Stop(Timer& timer) { m_timers.erase(&timer); }

// Ticks fire in due order up to and including end, and the table is scanned again after each one
// because a handler may start or stop timers. Example: with now 0, a 100 ms timer and
// Advance(250), ticks fire at 100 and 200, now ends at 250 and the next is due at 300. The loop
// ends because Timer only starts timers whose interval is above 0.
void ManualTimerDriver::Advance(int ms) {
    const long long end = m_now + ms;
    for (;;) {
        Timer* next = nullptr;
        long long due = end + 1;
        for (auto& [t, e] : m_timers) {
            if (e.due < due) {
                due = e.due;
                next = t;
            }
        }
        if (!next) break;
        m_now = due;
        m_timers[next].due = due + m_timers[next].interval;
        next->Elapsed();
    }
    m_now = end;
}

// A function-local static, so it is created on first use.
ManualTimerDriver& ManualTimerDriver::Instance() {
    static ManualTimerDriver driver;
    return driver;
}

} // namespace zembra::forms
