// Forms, their menus, and the application: loading on first use, modal and
// modeless showing, unloading (all of them in reverse order of loading), the
// yield, and the event loop the forms layer runs on (the host-message pump in
// tests, Qt's loop in the program).
//
// Thread: the UI thread only.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zembra/forms/controls.h"

namespace zembra::forms {

// A menu item: caption with an "&" mnemonic ("-" is a separator), a shortcut
// key, a check mark, Enabled and Visible. Click fires when the user chooses
// the item; for an item with children it fires as the menu opens, so the
// handler can set checks first.
class ZFORMS_API MenuItem {
public:
    explicit MenuItem(std::string name, std::string caption = {}, int index = -1);
    ~MenuItem();
    MenuItem(const MenuItem&) = delete;
    MenuItem& operator=(const MenuItem&) = delete;

    const std::string& Name() const { return m_name; }
    int Index() const { return m_index; }
    const std::string& Caption() const { return m_caption; }
    void SetCaption(std::string caption);
    // The letter after the first single "&" (upper case), 0 for none.
    char Mnemonic() const;
    // The caption with "&" markers removed ("&&" stays as one "&").
    std::string DisplayCaption() const;
    bool IsSeparator() const { return m_caption == "-"; }
    bool Checked() const { return m_checked; }
    void SetChecked(bool checked);
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled);
    bool Visible() const { return m_visible; }
    void SetVisible(bool visible);
    // Shortcut: a key code and shift state (keyCode 0 = none).
    int ShortcutKey() const { return m_shortcutKey; }
    int ShortcutShift() const { return m_shortcutShift; }
    void SetShortcut(int keyCode, int shift = 0);
    const std::string& Tag() const { return m_tag; }
    void SetTag(std::string tag) { m_tag = std::move(tag); }
    int HelpContextID() const { return m_helpContext; }
    void SetHelpContextID(int id) { m_helpContext = id; }

    // Adds a child item (owned) and returns it.
    MenuItem& Add(std::string name, std::string caption, int index = -1);
    const std::vector<std::unique_ptr<MenuItem>>& Items() const { return m_items; }
    MenuItem* Parent() const { return m_parent; }
    // Finds an item by name (and index) among the descendants.
    MenuItem* Find(const std::string& name, int index = -1);

    // The user chose the item (a leaf): fires Click when it can be chosen.
    bool Choose();
    // The menu opens (an item with children): fires Click first.
    bool Open();
    // True when it and every parent are enabled and visible.
    bool Available() const;

    std::function<void()> OnClick;
    // Bound widget (a menu or an action), refreshed after each change.
    void SetView(ControlView* view) { m_view = view; }
    ControlView* View() const { return m_view; }

private:
    void Changed();
    std::string m_name;
    std::string m_caption;
    int m_index;
    bool m_checked = false;
    bool m_enabled = true;
    bool m_visible = true;
    int m_shortcutKey = 0;
    int m_shortcutShift = 0;
    std::string m_tag;
    int m_helpContext = 0;
    std::vector<std::unique_ptr<MenuItem>> m_items;
    MenuItem* m_parent = nullptr;
    ControlView* m_view = nullptr;
};

enum class BorderStyle {
    None = 0,
    FixedSingle = 1,
    Sizable = 2,
    FixedDialog = 3,
    FixedToolWindow = 4,
    SizableToolWindow = 5
};
enum class WindowState { Normal = 0, Minimized = 1, Maximized = 2 };

// What a bound window implements on top of a control view.
class ZFORMS_API FormView : public ControlView {
public:
    // The form is shown (modal or not) or hidden.
    virtual void ShowWindow(bool modal) = 0;
    virtual void HideWindow() = 0;
    // The form is unloaded: the window and its widgets go.
    virtual void Unloaded() = 0;
    // The What's This mode began (true) or ended: the window shows the
    // What's This pointer meanwhile.
    virtual void WhatsThisPointer(bool /*on*/) {}
};

// A form: a top-level window. It loads on first use (Show, Load, a Move, a
// focus change), firing Load once; Unload fires Unload (a handler may cancel)
// and leaves it unloaded until it is used again. Loaded again, its controls
// and menu start from the state its first load found (the Load handler then
// runs as the first time); the form object's own data members stay.
class ZFORMS_API Form : public Container {
public:
    explicit Form(std::string name);
    ~Form() override;

    bool Loaded() const { return m_loaded; }
    void Load();
    // Keeps every control's (and the menu's) state now as the one the form
    // starts from when it is loaded again after an unload. A window calls it
    // at the end of its constructor, since setting it up there may load it
    // early (a MoveForm); without the call the first load keeps the state.
    void KeepInitialState();
    // Shows the form. A modal show returns only when the form has been hidden
    // or unloaded, running events meanwhile; showing modal a form that is
    // already visible is error 400 and changes nothing.
    void Show(bool modal = false);
    void Hide();
    // False when a handler cancelled.
    bool Unload();
    // The unload of a program that must end (a termination signal): the
    // Unload handler runs, but its cancel is not honoured; the form is
    // unloaded afterwards unless the handler unloaded it itself.
    void ForceUnload();
    bool IsModal() const { return m_modal; }

    BorderStyle Border() const { return m_border; }
    void SetBorder(BorderStyle style) {
        m_border = style;
        Changed();
    }
    bool KeyPreview() const { return m_keyPreview; }
    void SetKeyPreview(bool preview) { m_keyPreview = preview; }
    WindowState State() const { return m_state; }
    void SetState(WindowState state) {
        m_state = state;
        Changed();
    }
    // A fixed dialog border has no minimise button unless the form asks for
    // one (a program's main window); every other border has one unless the
    // form says otherwise.
    bool MinButton() const { return m_minButton.value_or(m_border != BorderStyle::FixedDialog); }
    void SetMinButton(bool on) {
        m_minButton = on;
        Changed();
    }
    // A fixed dialog border without a minimise button: what a window manager
    // takes for a dialog (its window type, owned by the window it was opened
    // over, fixed in size, without minimise or maximise).
    bool IsDialogFrame() const { return m_border == BorderStyle::FixedDialog && !MinButton(); }
    bool AlwaysOnTop() const { return m_onTop; }
    void SetAlwaysOnTop(bool onTop) {
        m_onTop = onTop;
        Changed();
    }
    // Places the form in the middle of the screen (twips).
    void Centre();
    // Places the form in the middle of another form, kept on the screen as far
    // as it fits; over the screen when that form is not loaded. Loads this
    // form (not the other).
    void Centre(const Form& over);
    // Positions in twips; loads the form.
    void MoveForm(int left, int top, int width = -1, int height = -1);

    // The control with the keyboard focus, or null.
    Control* ActiveControl() const { return m_active; }
    // Moves the focus (LostFocus on the old control, then GotFocus).
    void SetActiveControl(Control* control);

    // The buttons Enter and Esc press: the Default (Cancel) command button
    // of the form when it is shown and enabled, else null.
    CommandButton* DefaultButton() const;
    CommandButton* CancelButton() const;
    // Enter (13) or Esc (27), any shift, pressed with `from` focused (null
    // for the window itself): Enter presses a focused command button, else
    // the Default button unless `from` takes Enter itself (WantsEnter); Esc
    // presses the Cancel button. True when a button took the key.
    bool ButtonKey(Control* from, int keyCode, int shift);

    // What's This help: while on, a right press or Shift+F1 on a control with
    // a What's This topic shows that topic as a pop-up (Control::ShowWhatsThis).
    bool WhatsThisHelp() const { return m_whatsThisHelp; }
    void SetWhatsThisHelp(bool on) { m_whatsThisHelp = on; }
    // The What's This mode, once: the next mouse press on one of the form's
    // controls shows that control's topic (nothing without one) instead of
    // acting, and ends the mode; so does Esc, or a press on the window
    // itself (the form's own topic). Unloading ends it.
    void WhatsThisMode();
    bool InWhatsThisMode() const { return m_whatsThisMode; }
    void EndWhatsThisMode();

    MenuItem& Menu() { return m_menu; }
    // A shortcut key chooses an available menu item with it; true when one did.
    bool DispatchShortcut(int keyCode, int shift);

    std::function<void()> OnLoad;
    // Set cancel to non-zero to keep the form loaded.
    std::function<void(int& cancel)> OnUnload;
    std::function<void()> OnPaint;
    std::function<void()> OnActivate;
    std::function<void()> OnResize;
    void Paint() {
        if (OnPaint) OnPaint();
    }

    // The keys the form sees first while KeyPreview is on.
    std::function<void(int& keyCode, int shift)> OnFormKeyDown;
    std::function<void(int& keyAscii)> OnFormKeyPress;

    // Watchers of the form's unloading besides its Unload handler (a link
    // source stops serving its topic): each runs once the form has unloaded,
    // also when Application::End takes it down. Returns a non-zero id.
    int AddUnloadObserver(std::function<void()> observer);
    void RemoveUnloadObserver(int id);

    void SetFormView(FormView* view) {
        m_formView = view;
        SetView(view);
    }
    FormView* GetFormView() const { return m_formView; }

protected:
    std::function<void()> CaptureState() override;

private:
    friend class Control;
    friend class Application;
    // A load after an unload puts the kept state back, as the runtime makes
    // an unloaded form's controls afresh.
    void RestoreInitialState();
    bool m_stateKept = false;
    void NotifyUnloaded();
    bool UnloadHonouring(bool honourCancel);
    std::vector<std::pair<int, std::function<void()>>> m_unloadObservers;
    int m_nextUnloadObserver = 0;
    // An unloaded form's timers stop counting (they run again on reload).
    void HaltTimers();
    bool m_everLoaded = false;
    bool m_loaded = false;
    bool m_modal = false;
    bool m_shown = false;
    BorderStyle m_border = BorderStyle::Sizable;
    bool m_keyPreview = false;
    WindowState m_state = WindowState::Normal;
    bool m_onTop = false;
    std::optional<bool> m_minButton;
    bool m_whatsThisHelp = false;
    bool m_whatsThisMode = false;
    Control* m_active = nullptr;
    MenuItem m_menu;
    FormView* m_formView = nullptr;
};

enum class MousePointer { Default = 0, Arrow = 1, Hourglass = 11 };

// How events reach the forms layer: one pass of what is pending, or a wait
// for the next event. The host-message loop below serves tests; the Qt one
// the program.
class ZFORMS_API EventLoop {
public:
    virtual ~EventLoop();
    // Runs what is pending now and returns at once.
    virtual void ProcessPending() = 0;
    // Waits (without using the processor) until an event arrives or the
    // timeout passes, then runs what is pending.
    virtual void WaitForEvents(std::chrono::milliseconds timeout) = 0;
    virtual void Beep() {}
    virtual void SetMousePointer(MousePointer) {}
};

// The host-message loop: host-layer messages and the manual timers.
class ZFORMS_API HostEventLoop : public EventLoop {
public:
    void ProcessPending() override;
    void WaitForEvents(std::chrono::milliseconds timeout) override;
    void Beep() override { ++m_beeps; }
    int Beeps() const { return m_beeps; }

private:
    int m_beeps = 0;
};

// Screen size and scale in twips.
struct ScreenMetrics {
    int twipsPerPixelX = 15;
    int twipsPerPixelY = 15;
    int widthTwips = 1024 * 15;
    int heightTwips = 768 * 15;
};

// The process's application object.
class ZFORMS_API Application {
public:
    static Application& Instance();

    // The event loop (not owned); null puts the host-message loop back.
    void SetEventLoop(EventLoop* loop);
    EventLoop& Loop();

    // The yield inside a long operation: one pass of pending events.
    void DoEvents();
    // The main loop's yield: waits for the next event, so an idle program
    // sleeps. Returns false once End was called.
    bool MainLoopYield(std::chrono::milliseconds timeout = std::chrono::milliseconds(500));
    void Beep();
    MousePointer Pointer() const { return m_pointer; }
    void SetPointer(MousePointer pointer);

    const std::string& HelpFile() const { return m_helpFile; }
    void SetHelpFile(std::string file) { m_helpFile = std::move(file); }
    const std::string& Command() const { return m_command; }
    void SetCommand(std::string command) { m_command = std::move(command); }
    // Ends the program: every form goes without its Unload handler.
    void End();
    bool Ended() const { return m_ended; }

    ScreenMetrics& Screen() { return m_screen; }

    // Forms loaded now, in load order.
    const std::vector<Form*>& LoadedForms() const { return m_forms; }
    // Unloads every form, last loaded first; stops (false) at a cancel.
    bool UnloadAll();
    int ModalDepth() const { return m_modalDepth; }

    // Runs events until done() is true (a modal show).
    void RunModal(const std::function<bool()>& done);

    // Back to the start state (tests).
    void Reset();

private:
    friend class Form;
    Application();
    EventLoop* m_loop = nullptr;
    std::unique_ptr<HostEventLoop> m_hostLoop;
    MousePointer m_pointer = MousePointer::Default;
    std::string m_helpFile;
    std::string m_command;
    bool m_ended = false;
    ScreenMetrics m_screen;
    std::vector<Form*> m_forms;
    int m_modalDepth = 0;
};

} // namespace zembra::forms
