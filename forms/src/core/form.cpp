// Forms, menus and the application: loading, showing, modal loops, unloading,
// focus and the yields.
#include "zembra/forms/form.h"

#include "zembra/platform/ascii.h"
#include <algorithm>

#include "zembra/forms/guards.h"
#include "zembra/forms/main_loop.h"
#include "zembra/platform/automation_error.h"
#include "zembra/platform/messages.h"

namespace zembra::forms {

// ---- MenuItem --------------------------------------------------------------

MenuItem::MenuItem(std::string name, std::string caption, int index)
    : m_name(std::move(name)), m_caption(std::move(caption)), m_index(index) {}

// The view is detached before the item goes, so it is not left bound to a destroyed item.
MenuItem::~MenuItem() {
    if (m_view) m_view->Detach();
}

// Every state setter funnels into this, which refreshes the bound view when there is one.
void MenuItem::Changed() {
    if (m_view) m_view->Refresh();
}

void MenuItem::SetCaption(std::string caption) {
    // The caption, checked, enabled and visible setters return early on an unchanged value, so
    // they cause no redundant refresh.
    if (caption == m_caption) return;
    m_caption = std::move(caption);
    Changed();
}

// The first '&' not followed by another '&' marks the next character, which is returned
// upper-cased. A "&&" is a literal ampersand and is skipped. For example, "Save && &Quit" gives
// 'Q'. A trailing '&' or a caption with no marker gives 0.
char MenuItem::Mnemonic() const {
    for (std::size_t i = 0; i + 1 < m_caption.size(); ++i) {
        if (m_caption[i] != '&') continue;
        if (m_caption[i + 1] == '&') {
            ++i;
            continue;
        }
        return platform::ascii::Upper(m_caption[i + 1]);
    }
    return 0;
}

// Single '&' markers are dropped, "&&" becomes one '&', and a lone trailing '&' is kept. "&File"
// gives "File" and "A&&B" gives "A&B". After the ++i the second '&' of a pair is not copied again,
// because the check below skips '&'.
std::string MenuItem::DisplayCaption() const {
    std::string out;
    for (std::size_t i = 0; i < m_caption.size(); ++i) {
        if (m_caption[i] == '&') {
            if (i + 1 < m_caption.size() && m_caption[i + 1] == '&')
                out += '&';
            else if (i + 1 == m_caption.size())
                out += '&';
            ++i;
            if (i < m_caption.size() && m_caption[i] != '&') out += m_caption[i];
            continue;
        }
        out += m_caption[i];
    }
    return out;
}

void MenuItem::SetChecked(bool checked) {
    if (checked == m_checked) return;
    m_checked = checked;
    Changed();
}

void MenuItem::SetEnabled(bool enabled) {
    if (enabled == m_enabled) return;
    m_enabled = enabled;
    Changed();
}

void MenuItem::SetVisible(bool visible) {
    if (visible == m_visible) return;
    m_visible = visible;
    Changed();
}

// Unlike the other setters, this always refreshes, even when the key and shift are unchanged.
void MenuItem::SetShortcut(int keyCode, int shift) {
    m_shortcutKey = keyCode;
    m_shortcutShift = shift;
    Changed();
}

// The child is owned through unique_ptr, so the returned reference stays valid while the vector
// grows. The parent pointer set here is what Available and DispatchShortcut walk upward.
MenuItem& MenuItem::Add(std::string name, std::string caption, int index) {
    m_items.push_back(std::make_unique<MenuItem>(std::move(name), std::move(caption), index));
    m_items.back()->m_parent = this;
    Changed();
    return *m_items.back();
}

// Searches depth first in pre-order: each child is tested before its own subtree, and the first
// match wins.
MenuItem* MenuItem::Find(const std::string& name, int index) {
    for (auto& item : m_items) {
        if (item->m_name == name && item->m_index == index) return item.get();
        if (MenuItem* found = item->Find(name, index)) return found;
    }
    return nullptr;
}

// Walks from this item to the root. Any ancestor that is disabled or hidden makes the item
// unavailable.
bool MenuItem::Available() const {
    for (const MenuItem* m = this; m; m = m->m_parent) {
        if (!m->m_enabled || !m->m_visible) return false;
    }
    return true;
}

// Returns true for an available non-separator item even when it has no OnClick handler.
bool MenuItem::Choose() {
    if (!Available() || IsSeparator()) return false;
    if (OnClick) OnClick();
    return true;
}

// Opening a menu runs the same Choose, so DispatchShortcut triggers a menu's click handler as its
// opening rule.
bool MenuItem::Open() { return Choose(); }

// ---- Form ------------------------------------------------------------------

Form::Form(std::string name) : Container(name), m_menu(name + ".Menu") {
    // A new form starts hidden at 6000 by 4500 twips.
    SetVisible(false);
    Move(0, 0, 6000, 4500);
}

// Removes the form from the application's list, so End and UnloadAll never reach a destroyed form.
Form::~Form() {
    auto& forms = Application::Instance().m_forms;
    forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
    if (m_formView) m_formView->Unloaded();
}

// Does nothing while the form is loaded. The first load takes a snapshot, unless one was already
// kept; each later load restores that snapshot. The form joins the list before OnLoad runs, so the
// handler may unload it again.
void Form::Load() {
    if (m_loaded) return;
    m_loaded = true;
    if (m_everLoaded)
        RestoreInitialState();
    else if (!m_stateKept)
        KeepInitialState();
    m_everLoaded = true;
    Application::Instance().m_forms.push_back(this);
    if (OnLoad) OnLoad();
}

void Form::Show(bool modal) {
    Load();
    if (!m_loaded) return; // the Load handler unloaded it again
    Application& app = Application::Instance();
    // Error 400 is raised when a form that is already shown is shown again modally.
    if (modal && m_shown) RaiseControlError(400);
    m_shown = true;
    SetVisible(true);
    m_modal = modal;
    if (m_formView) m_formView->ShowWindow(modal);
    if (OnActivate) OnActivate();
    if (!modal) return;
    // The guard decrements the modal depth on any exit from this scope, including an exception out
    // of RunModal.
    ++app.m_modalDepth;
    struct Depth {
        Application& a;
        ~Depth() { --a.m_modalDepth; }
    } depth{app};
    // The modal loop ends when the form is unloaded or hidden, or when the application ends.
    app.RunModal([this] { return !m_loaded || !m_shown || Application::Instance().Ended(); });
    m_modal = false;
}

void Form::Hide() {
    // Hiding a form that is not loaded loads it first and returns while it is still hidden.
    if (!m_loaded) Load();
    if (!m_shown) return;
    m_shown = false;
    SetVisible(false);
    if (m_formView) m_formView->HideWindow();
}

bool Form::Unload() { return UnloadHonouring(true); }

void Form::ForceUnload() { (void)UnloadHonouring(false); }

// OnUnload may set cancel to a nonzero value: Unload respects it and ForceUnload ignores it. The
// form is marked unloaded before its timers halt and before its view and observers are told, so
// those calls see it already unloaded.
bool Form::UnloadHonouring(bool honourCancel) {
    if (!m_loaded) return true;
    int cancel = 0;
    if (OnUnload) OnUnload(cancel);
    if (cancel != 0 && honourCancel) return false;
    if (!m_loaded) return true; // the handler unloaded it itself
    m_shown = false;
    SetVisible(false);
    m_loaded = false;
    m_active = nullptr;
    EndWhatsThisMode();
    HaltTimers();
    auto& forms = Application::Instance().m_forms;
    forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
    if (m_formView) m_formView->Unloaded();
    NotifyUnloaded();
    return true;
}

// Ids start at 1 and only increase within the form, so a removed id is never reused.
int Form::AddUnloadObserver(std::function<void()> observer) {
    m_unloadObservers.emplace_back(++m_nextUnloadObserver, std::move(observer));
    return m_nextUnloadObserver;
}

void Form::RemoveUnloadObserver(int id) {
    std::erase_if(m_unloadObservers, [id](const auto& entry) { return entry.first == id; });
}

void Form::NotifyUnloaded() {
    // By id: an observer may remove itself or another one.
    std::vector<int> ids;
    for (const auto& entry : m_unloadObservers) ids.push_back(entry.first);
    for (int id : ids) {
        auto it = std::find_if(m_unloadObservers.begin(), m_unloadObservers.end(),
                               [id](const auto& entry) { return entry.first == id; });
        if (it == m_unloadObservers.end()) continue;
        // Copied so the running function survives even if the observer removes its own entry.
        auto observer = it->second;
        if (observer) observer();
    }
}

// On a screen 19200 twips wide, a form 6000 wide goes to (19200 - 6000) / 2 = 6600. A form wider
// than the screen gets a negative value, which is clamped to 0.
void Form::Centre() {
    Load();
    const ScreenMetrics& s = Application::Instance().Screen();
    Control::Move(std::max(0, (s.widthTwips - Width()) / 2), std::max(0, (s.heightTwips - Height()) / 2));
}

// Falls back to centring on the screen when asked to centre over itself or over a form that is not
// loaded.
void Form::Centre(const Form& over) {
    if (&over == this) {
        Centre();
        return;
    }
    if (!over.Loaded()) {
        Centre();
        return;
    }
    Load();
    const ScreenMetrics& s = Application::Instance().Screen();
    // On the screen where it fits; a form larger than the screen keeps its
    // top left corner on it.
    auto place = [](int start, int outer, int size, int screen) {
        // For example, over a form at 1000 that is 8000 wide, a form 6000 wide goes to 1000 + 1000
        // = 2000, which min(2000, 19200 - 6000) keeps.
        const int centred = start + (outer - size) / 2;
        return std::max(0, std::min(centred, screen - size));
    };
    Control::Move(place(over.Left(), over.Width(), Width(), s.widthTwips),
                  place(over.Top(), over.Height(), Height(), s.heightTwips));
}

namespace {
// Walks depth first in tree order and returns the first button with the flag that is both shown
// and enabled. Once one is found, every remaining call returns at once.
void FindButton(Control& control, bool cancel, CommandButton*& found) {
    if (found) return;
    if (auto* button = dynamic_cast<CommandButton*>(&control)) {
        if ((cancel ? button->Cancel() : button->Default()) && button->IsShown() && button->IsEffectivelyEnabled()) {
            found = button;
            return;
        }
    }
    if (auto* box = dynamic_cast<Container*>(&control)) {
        for (Control* child : box->Children()) FindButton(*child, cancel, found);
    }
}
} // namespace

CommandButton* Form::DefaultButton() const {
    CommandButton* found = nullptr;
    // The cast is needed because the traversal takes non-const controls; the search only reads
    // them.
    FindButton(const_cast<Form&>(*this), false, found);
    return found;
}

CommandButton* Form::CancelButton() const {
    CommandButton* found = nullptr;
    FindButton(const_cast<Form&>(*this), true, found);
    return found;
}

// Returns true when the key was consumed. Key 27 presses the cancel button. Key 13 presses the
// focused command button, or, unless the focused control wants Enter, the default button.
bool Form::ButtonKey(Control* from, int keyCode, int shift) {
    if (keyCode == 27) {
        CommandButton* cancel = CancelButton();
        if (!cancel) return false;
        cancel->Press();
        return true;
    }
    if (keyCode != 13) return false;
    if (auto* focused = dynamic_cast<CommandButton*>(from)) {
        // A disabled focused button swallows nothing, and in that case the default button is not
        // tried.
        if (!focused->IsEffectivelyEnabled()) return false;
        focused->Press();
        return true;
    }
    if (from && from->WantsEnter(shift)) return false;
    CommandButton* button = DefaultButton();
    if (!button) return false;
    button->Press();
    return true;
}

// Loads the form first, and does nothing when the mode is already on.
void Form::WhatsThisMode() {
    Load();
    if (m_whatsThisMode) return;
    m_whatsThisMode = true;
    if (m_formView) m_formView->WhatsThisPointer(true);
}

void Form::EndWhatsThisMode() {
    if (!m_whatsThisMode) return;
    m_whatsThisMode = false;
    if (m_formView) m_formView->WhatsThisPointer(false);
}

// OnResize fires on every call, even when the size did not change.
void Form::MoveForm(int left, int top, int width, int height) {
    Load();
    Control::Move(left, top, width, height);
    if (OnResize) OnResize();
}

// The old control's LostFocus runs before the new control's GotFocus.
void Form::SetActiveControl(Control* control) {
    if (control == m_active) return;
    Control* old = m_active;
    m_active = control;
    if (old && old->OnLostFocus) old->OnLostFocus();
    // A LostFocus handler may have moved the focus elsewhere: that move wins.
    if (m_active != control) return;
    if (control && control->OnGotFocus) control->OnGotFocus();
}

namespace {
// Only leaf items, those with no children, can match a shortcut. The search is depth first and the
// first match wins.
MenuItem* FindShortcut(MenuItem& menu, int keyCode, int shift) {
    for (auto& item : menu.Items()) {
        if (item->ShortcutKey() == keyCode && item->ShortcutShift() == shift && item->Items().empty()) {
            return item.get();
        }
        if (MenuItem* found = FindShortcut(*item, keyCode, shift)) return found;
    }
    return nullptr;
}
} // namespace

// Key code 0 never matches a shortcut.
bool Form::DispatchShortcut(int keyCode, int shift) {
    if (keyCode == 0) return false;
    MenuItem* item = FindShortcut(m_menu, keyCode, shift);
    if (!item) return false;
    // As when the user opens the menus with the mouse: each menu above the
    // item runs its opening rule, outermost first, before the item's state
    // is tested (the rule may enable the item). A menu that cannot be opened
    // (disabled or hidden) stops there.
    std::vector<MenuItem*> menus;
    // Collects the enclosing menus innermost first, stopping below the form's root menu. They are
    // then opened in reverse.
    for (MenuItem* m = item->Parent(); m && m != &m_menu; m = m->Parent()) menus.push_back(m);
    for (auto it = menus.rbegin(); it != menus.rend(); ++it) {
        if (!(*it)->Open()) return false;
    }
    if (!item->Available()) return false;
    return item->Choose();
}

// ---- Event loops -----------------------------------------------------------

EventLoop::~EventLoop() = default;

void HostEventLoop::ProcessPending() { platform::PumpMessages(); }

// Waits up to the timeout and pumps messages only when one arrived.
void HostEventLoop::WaitForEvents(std::chrono::milliseconds timeout) {
    if (platform::WaitForMessage(timeout)) platform::PumpMessages();
}

// ---- Application -----------------------------------------------------------

Application::Application() : m_hostLoop(std::make_unique<HostEventLoop>()) {}

// One application per process, made on first use.
Application& Application::Instance() {
    static Application app;
    return app;
}

void Application::SetEventLoop(EventLoop* loop) { m_loop = loop; }

// A loop installed with SetEventLoop takes precedence over the built-in host loop. It is not owned
// here, so it must outlive its use.
EventLoop& Application::Loop() { return m_loop ? *m_loop : *m_hostLoop; }

// Processes pending events once, inside a Yield scope.
void Application::DoEvents() {
    const LoopScope yield(LoopKind::Yield);
    Loop().ProcessPending();
}

// Returns false when the application had already ended or ended during this pass.
bool Application::MainLoopYield(std::chrono::milliseconds timeout) {
    if (m_ended) return false;
    RunMainLoopPass(Loop(), timeout);
    return !m_ended;
}

void Application::Beep() { Loop().Beep(); }

void Application::SetPointer(MousePointer pointer) {
    m_pointer = pointer;
    Loop().SetMousePointer(pointer);
}

// No OnUnload runs and nothing can cancel. Forms are marked unloaded newest first and their views
// are told. The list is cleared before any observer runs, so observers see no loaded forms.
// Observers run over a copy, newest form first.
void Application::End() {
    m_ended = true;
    for (auto it = m_forms.rbegin(); it != m_forms.rend(); ++it) {
        Form* f = *it;
        f->m_loaded = false;
        f->m_shown = false;
        if (f->m_formView) f->m_formView->Unloaded();
    }
    const auto forms = m_forms;
    m_forms.clear();
    for (auto it = forms.rbegin(); it != forms.rend(); ++it) {
        (*it)->NotifyUnloaded();
    }
}

// Unloads newest first and returns false as soon as a form cancels.
bool Application::UnloadAll() {
    while (!m_forms.empty()) {
        Form* last = m_forms.back();
        if (!last->Unload()) return false;
        // A handler that loaded the form again keeps it: stop rather than loop.
        if (!m_forms.empty() && m_forms.back() == last) return false;
    }
    return true;
}

// Tests done at least every 100 ms, and after each batch of events.
void Application::RunModal(const std::function<bool()>& done) {
    const LoopScope modal(LoopKind::Modal);
    while (!done()) Loop().WaitForEvents(std::chrono::milliseconds(100));
}

// Forms are dropped without unloading or notification. The host loop is kept, and SetEventLoop
// must be called again for a custom loop.
void Application::Reset() {
    m_forms.clear();
    m_modalDepth = 0;
    m_ended = false;
    m_pointer = MousePointer::Default;
    m_helpFile.clear();
    m_command.clear();
    m_loop = nullptr;
    m_screen = ScreenMetrics{};
}

// ---- Guards ----------------------------------------------------------------

RedrawBatch::RedrawBatch(bool& suspended, std::function<void(bool)> command)
    : m_suspended(suspended), m_command(std::move(command)), m_owner(!suspended) {
    // Only a batch that finds redraw not yet suspended owns it, so nested batches issue no command
    // and only the outermost resumes redraw.
    if (!m_owner) return;
    if (m_command) m_command(true);
    m_suspended = true;
}

RedrawBatch::~RedrawBatch() {
    if (!m_owner) return;
    // The flag is cleared before the command runs, so redraw counts as resumed even if the command
    // throws.
    m_suspended = false;
    if (m_command) {
        try {
            m_command(false);
        } catch (...) {
            // A destructor must not throw; the next batch redraws anyway.
        }
    }
}

} // namespace zembra::forms
