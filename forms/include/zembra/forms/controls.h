// Controls of the forms layer: state and events kept in plain C++ by the
// runtime's rules (handlers run for changes made by code as well as by the
// user, and only when a value really changes), each optionally drawn by one
// bound widget through a ControlView.
//
// Thread: every call is made on the UI thread. Errors are raised as
// platform::AutomationError with the runtime's number (380 for a value the
// control refuses); a refused change leaves the control as it was.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zembra/forms/export.h"
#include "zembra/forms/picture.h"

namespace zembra::forms {

class Container;
class Form;

// Colours are 0x00BBGGRR.
using Color = std::uint32_t;
constexpr Color kBlack = 0x000000;
constexpr Color kWhite = 0xFFFFFF;
constexpr Color kGreen = 0x00FF00;
constexpr Color kLightGrey = 0xC0C0C0;
constexpr Color kButtonFace = 0xC0C0C0;

// Mouse buttons and shift states as the events report them.
constexpr int kLeftButton = 1;
constexpr int kRightButton = 2;
constexpr int kMiddleButton = 4;
constexpr int kShiftMask = 1;
constexpr int kCtrlMask = 2;
constexpr int kAltMask = 4;
constexpr int kF1Key = 112;

// What a bound widget implements: the control calls Refresh after any change
// of its state so the widget shows it, and SetFocus when code moves the focus.
class ZFORMS_API ControlView {
public:
    virtual ~ControlView();
    virtual void Refresh() = 0;
    virtual void TakeFocus() {}
    // The control went to the front (true) or the back of its container's
    // stacking order; the widget follows.
    virtual void Restack(bool /*toFront*/) {}
    // The control is going away; the view must not use it any more.
    virtual void Detach() = 0;
};

// The common base: name, array index, tag, own Enabled and Visible, colours,
// tool tip, help context, focus and the common events.
class ZFORMS_API Control {
public:
    explicit Control(std::string name, int index = -1);
    virtual ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    const std::string& Name() const { return m_name; }
    // Index in its control array; -1 when the control is not in one.
    int Index() const { return m_index; }

    const std::string& Tag() const { return m_tag; }
    void SetTag(std::string tag);
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled);
    // The control's own flag: it stays true while a hidden parent hides it.
    bool Visible() const { return m_visible; }
    void SetVisible(bool visible);
    // True when the control and every container above it are visible.
    bool IsShown() const;
    // Enabled here and in every container above it.
    bool IsEffectivelyEnabled() const;
    Color ForeColor() const { return m_foreColor; }
    void SetForeColor(Color color);
    Color BackColor() const { return m_backColor; }
    void SetBackColor(Color color);
    const std::string& ToolTipText() const { return m_toolTip; }
    void SetToolTipText(std::string text);
    int HelpContextID() const { return m_helpContext; }
    void SetHelpContextID(int id) {
        m_helpContext = id;
        ++m_helpContextSets;
    }
    // The What's This topic: a context id of the help file (0 none), shown as
    // a pop-up by ShowWhatsThis and by the form's What's This help.
    int WhatsThisHelpID() const { return m_whatsThis; }
    void SetWhatsThisHelpID(int id) { m_whatsThis = id; }
    // The font: a family name ("" the desktop's), a size in points (0 the
    // desktop's; otherwise above 0 and at most 2160, else error 380) and bold.
    // A control whose name or size is left at "" or 0 shows its container's.
    const std::string& FontName() const { return m_fontName; }
    void SetFontName(std::string name);
    double FontSize() const { return m_fontSize; }
    void SetFontSize(double points);
    bool FontBold() const { return m_fontBold; }
    void SetFontBold(bool bold);
    // Position and size in twips, relative to the container.
    int Left() const { return m_left; }
    int Top() const { return m_top; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    void Move(int left, int top, int width = -1, int height = -1);

    Container* Parent() const { return m_parent; }
    // Places the control in a container (a form or a frame); null takes it out.
    void SetParent(Container* parent);
    // The form the control lives on, if any.
    Form* OwnerForm() const;
    // Brings the control to the front (0) or sends it to the back (1) of its
    // container's stacking order (error 5 for anything else); on a form, its
    // window goes in front of or behind the other windows.
    void ZOrder(int position = 0);

    // Whether this kind of control takes the keyboard focus at all.
    virtual bool CanFocus() const { return true; }
    // Whether Enter with this shift state is the control's own key (a line
    // break in a multi-line box) rather than the form's Default button's.
    virtual bool WantsEnter(int /*shift*/) const { return false; }
    bool HasFocus() const;
    // Moves the focus here; error 5 when the control cannot take it now
    // (hidden, disabled, or a kind that never takes it).
    void SetFocus();

    // Events. KeyDown and KeyPress receive the key by reference: a handler
    // that sets it to 0 swallows the key.
    std::function<void()> OnGotFocus;
    std::function<void()> OnLostFocus;
    std::function<void(int button, int shift, int x, int y)> OnMouseDown;
    std::function<void()> OnClick;
    std::function<void()> OnDblClick;
    std::function<void(int& keyCode, int shift)> OnKeyDown;
    std::function<void(int& keyAscii)> OnKeyPress;
    std::function<void(int& keyCode, int shift)> OnKeyUp;

    // Input from the user (the bound widget or a test): the control's form
    // sees keys first when its key preview is on. Each returns the key left
    // after the handlers (0 when swallowed).
    // F1 that no handler swallowed opens the help topic (ShowHelpTopic). A
    // non-zero help context that a handler of this key (the form's key
    // preview or the control's own) gives the form is the topic then: the
    // form chose it for the control with the focus.
    int KeyDown(int keyCode, int shift);
    int KeyPress(int keyAscii);
    int KeyUp(int keyCode, int shift);
    void MouseDown(int button, int shift, int x, int y);
    void DblClick();
    // The widget reports a focus change made by the user.
    void FocusIn();
    void FocusOut();

    // The nearest non-zero What's This topic: the control's own, else its
    // containers' (0 when none has one).
    int WhatsThisTopic() const;
    // Shows that topic as a pop-up (ShowPopup of the help service); a beep
    // when it cannot be shown. False, doing nothing, without a topic or a
    // help file.
    bool ShowWhatsThis() const;

    // Shows the topic of the nearest non-zero help context (the control's, else
    // its containers' and form's) from the application's help file; a beep
    // when the topic cannot be shown, nothing without a help file. A non-zero
    // `chosen` is shown instead of the nearest one.
    void ShowHelpTopic(int chosen = 0) const;

    // The bound widget, if any (not owned).
    void SetView(ControlView* view);
    ControlView* View() const { return m_view; }

protected:
    void Changed();
    void FireClick();
    virtual void TagChanged() {}
    virtual void EnabledChanged() {}
    // The control's properties now, as a restorer that puts them back without
    // firing any event and refreshes the view. A form keeps what its first
    // load found, so a form loaded again after an unload starts from it.
    // Each kind adds its own properties to its base's.
    virtual std::function<void()> CaptureState();

private:
    friend class Container;
    friend class Form;
    std::function<void()> m_initialState;
    std::string m_name;
    int m_index;
    std::string m_tag;
    bool m_enabled = true;
    bool m_visible = true;
    Color m_foreColor = kBlack;
    Color m_backColor = kWhite;
    std::string m_toolTip;
    int m_helpContext = 0;
    unsigned m_helpContextSets = 0; // how often SetHelpContextID ran (wraps)
    int m_whatsThis = 0;
    std::string m_fontName;
    double m_fontSize = 0;
    bool m_fontBold = false;
    int m_left = 0;
    int m_top = 0;
    int m_width = 1200;
    int m_height = 360;
    Container* m_parent = nullptr;
    ControlView* m_view = nullptr;
};

// A control that holds others: a form, a frame, a 3-D panel.
class ZFORMS_API Container : public Control {
public:
    using Control::Control;
    ~Container() override;
    const std::vector<Control*>& Children() const { return m_children; }
    // The children in stacking order, back to front (a control placed in the
    // container goes to the front; ZOrder moves it).
    const std::vector<Control*>& StackingOrder() const { return m_stack; }
    const std::string& Caption() const { return m_caption; }
    void SetCaption(std::string caption);
    bool CanFocus() const override { return false; }

protected:
    std::function<void()> CaptureState() override;

private:
    friend class Control;
    std::vector<Control*> m_children;
    std::vector<Control*> m_stack;
    std::string m_caption;
};

// A caption; Change fires when the caption changes.
class ZFORMS_API Label : public Control {
public:
    using Control::Control;
    const std::string& Caption() const { return m_caption; }
    void SetCaption(std::string caption);
    bool CanFocus() const override { return false; }
    std::function<void()> OnChange;

    // Watchers of the caption besides the window's own Change handler (the
    // link server watches captions): each runs, after Change and in the order
    // added, only when the caption really changes (also when a form loaded
    // again puts back its first caption, which fires no Change). An observer may add or
    // remove observers; one removed while the caption is being announced is
    // not called afterwards. Returns a non-zero id for RemoveCaptionObserver
    // (an unknown id is ignored).
    using CaptionObserver = std::function<void(const Label& label)>;
    int AddCaptionObserver(CaptionObserver observer);
    void RemoveCaptionObserver(int id);
    std::size_t CaptionObserverCount() const { return m_observers.size(); }

protected:
    void FireChange();
    std::function<void()> CaptureState() override;

private:
    void NotifyCaptionObservers();
    std::string m_caption;
    std::vector<std::pair<int, CaptionObserver>> m_observers;
    int m_nextObserver = 0;
};

// A label with no widget: code writes its caption and the Change handler runs,
// which lets remote commands reach a window's own code. The tag carries an
// argument for the next caption write: writing it alone fires no Change (it
// would run the command the caption still names once more).
class ZFORMS_API HiddenLabel : public Label {
public:
    using Label::Label;
};

// A one-line text box. Change fires on every change of the text, from code or
// the user.
class ZFORMS_API TextBox : public Control {
public:
    using Control::Control;
    const std::string& Text() const { return m_text; }
    // Sets the text; the caret goes to the start as the runtime does.
    void SetText(std::string text);
    // Selection in bytes of the text: SelStart 0..length (larger is put at the
    // end), SelLength clipped to what follows; a negative value is error 380.
    int SelStart() const { return m_selStart; }
    void SetSelStart(int start);
    int SelLength() const { return m_selLength; }
    void SetSelLength(int length);
    std::string SelText() const;
    // Replaces the selection and leaves the caret after the new text.
    void SetSelText(const std::string& text);
    // Longest text the user may type (0 = no limit).
    int MaxLength() const { return m_maxLength; }
    void SetMaxLength(int length);
    // Read-only: the user may select and copy but not change the text; the
    // key events still fire. Code may still set the text.
    bool Locked() const { return m_locked; }
    void SetLocked(bool locked);
    // Where the text sits: 0 left, 1 right, 2 centred (else error 380).
    int Alignment() const { return m_alignment; }
    void SetAlignment(int alignment);
    std::function<void()> OnChange;

    // The user typed a key: KeyDown, then KeyPress for a character key; a key
    // neither handler swallowed is typed into the text (printable characters
    // replace the selection, 8 deletes backwards). Returns true when the key
    // reached the text.
    bool Type(int keyCode, int shift, int keyAscii);
    // Types each character of a text (a test's or a paste's typing); a line
    // break ("\n" or "\r\n") is the Enter key.
    void TypeText(const std::string& text);
    // The widget changed the text by itself (a paste, a delete key); refused
    // while Locked (the view is put back).
    void UserEdited(std::string text, int caret);
    // Types a character the key events let through: 8 deletes backwards,
    // others replace the selection with TypedText. False when nothing could
    // be typed (Locked, MaxLength reached).
    bool TypeCharacter(int keyAscii);

protected:
    // What a character types: printable ones themselves, control characters
    // (Enter, Escape, Tab) nothing in a one-line box.
    virtual std::string TypedText(int keyAscii) const;
    std::function<void()> CaptureState() override;

private:
    void Assign(std::string text, int caret);
    std::string m_text;
    int m_selStart = 0;
    int m_selLength = 0;
    int m_maxLength = 0;
    bool m_locked = false;
    int m_alignment = 0;
};

// A list of entries with a current index (-1 none). Filling selects nothing;
// setting ListIndex fires Click when, and only when, it changes.
class ZFORMS_API ListControl : public Control {
public:
    using Control::Control;
    // Adds an entry at the end, or before index 0..ListCount (error 5 beyond).
    void AddItem(std::string item, int index = -1);
    // Removes entry 0..ListCount-1 (error 5 beyond); the current entry, if it
    // is the one removed, becomes none without a Click.
    void RemoveItem(int index);
    // Removes every entry; the index becomes -1 without a Click.
    void Clear();
    int ListCount() const { return static_cast<int>(m_items.size()); }
    // Entry text; an index outside the list gives "" as the runtime does.
    std::string List(int index) const;
    void SetList(int index, std::string text);
    int ListIndex() const { return m_listIndex; }
    // -1..ListCount-1; anything else is error 380 and changes nothing.
    void SetListIndex(int index);
    // The current entry's text, "" for none.
    std::string Text() const { return List(m_listIndex); }
    // A number kept with each entry.
    std::int32_t ItemData(int index) const;
    void SetItemData(int index, std::int32_t value);
    // Entry that starts with the text (case-blind), -1 for none.
    int FindPrefix(const std::string& prefix) const;
    // The user chose an entry.
    void UserSelect(int index) { SetListIndex(index); }

protected:
    std::function<void()> CaptureState() override;

private:
    std::vector<std::string> m_items;
    std::vector<std::int32_t> m_data;
    int m_listIndex = -1;
};

class ZFORMS_API ComboBox : public ListControl {
public:
    using ListControl::ListControl;
};

class ZFORMS_API ListBox : public ListControl {
public:
    using ListControl::ListControl;
};

// A push button whose caption may carry state ("Run" / "Stop").
class ZFORMS_API CommandButton : public Control {
public:
    using Control::Control;
    const std::string& Caption() const { return m_caption; }
    void SetCaption(std::string caption);
    // A press by the user, or code setting the button's value: fires Click
    // when the button is enabled.
    void Press();
    // The Default button takes Enter, the Cancel button Esc, on its form
    // (Form::ButtonKey). Making a button the Default (or Cancel) one of its
    // form takes that role from the form's other buttons.
    bool Default() const { return m_default; }
    void SetDefault(bool isDefault);
    bool Cancel() const { return m_cancel; }
    void SetCancel(bool isCancel);

protected:
    std::function<void()> CaptureState() override;

private:
    std::string m_caption;
    bool m_default = false;
    bool m_cancel = false;
};

class RibbonGroup;

// A two-state (latching) button. Click fires on each change of Value, from
// code or the user, and OnClickValue receives the new value (-1 or 0).
class ZFORMS_API Ribbon : public Control {
public:
    using Control::Control;
    ~Ribbon() override;
    bool Value() const { return m_value; }
    // Within a group, pressing releases the others first (their Click comes
    // before this one's).
    void SetValue(bool value);
    const std::string& Caption() const { return m_caption; }
    void SetCaption(std::string caption);
    // A click by the user: toggles, except that a pressed member of a group
    // that does not allow all up stays down.
    void UserClick();
    RibbonGroup* Group() const { return m_group; }
    std::function<void(int value)> OnClickValue;
    // The pictures drawn when released, pressed and disabled (each may be
    // empty). The one shown follows Value and the effective Enabled.
    const Picture& PictureUp() const { return m_pictureUp; }
    const Picture& PictureDn() const { return m_pictureDn; }
    const Picture& PictureDisabled() const { return m_pictureDisabled; }
    void SetPictureUp(Picture picture);
    void SetPictureDn(Picture picture);
    void SetPictureDisabled(Picture picture);
    const Picture& ShownPicture() const;

protected:
    std::function<void()> CaptureState() override;

private:
    friend class RibbonGroup;
    void Assign(bool value);
    bool m_value = false;
    std::string m_caption;
    RibbonGroup* m_group = nullptr;
    Picture m_pictureUp;
    Picture m_pictureDn;
    Picture m_pictureDisabled;
};

// Ribbons of which at most one is down.
class ZFORMS_API RibbonGroup {
public:
    explicit RibbonGroup(bool allowAllUp = false) : m_allowAllUp(allowAllUp) {}
    ~RibbonGroup();
    RibbonGroup(const RibbonGroup&) = delete;
    RibbonGroup& operator=(const RibbonGroup&) = delete;
    void Add(Ribbon& ribbon);
    void Remove(Ribbon& ribbon);
    bool AllowAllUp() const { return m_allowAllUp; }
    void SetAllowAllUp(bool allow) { m_allowAllUp = allow; }
    // The member that is down, or null.
    Ribbon* Pressed() const;
    const std::vector<Ribbon*>& Members() const { return m_members; }

private:
    friend class Ribbon;
    std::vector<Ribbon*> m_members;
    bool m_allowAllUp;
};

// A check box: Value 0 unchecked, 1 checked, 2 greyed (else error 380). Click
// fires when the value changes.
class ZFORMS_API CheckBox : public Control {
public:
    using Control::Control;
    int Value() const { return m_value; }
    void SetValue(int value);
    const std::string& Caption() const { return m_caption; }
    void SetCaption(std::string caption);
    // The user clicked: unchecked <-> checked (greyed goes to unchecked).
    void UserClick();

protected:
    std::function<void()> CaptureState() override;

private:
    int m_value = 0;
    std::string m_caption;
};

// An option button: among the option buttons of one container, at most one is
// on; setting one on turns the others off. Click fires on the one turned on.
class ZFORMS_API OptionButton : public Control {
public:
    using Control::Control;
    bool Value() const { return m_value; }
    void SetValue(bool value);
    const std::string& Caption() const { return m_caption; }
    void SetCaption(std::string caption);
    void UserClick() { SetValue(true); }

protected:
    std::function<void()> CaptureState() override;

private:
    bool m_value = false;
    std::string m_caption;
};

// A scroll bar. Min and Max may be given in either order; Value must lie
// between them (error 380 and no change otherwise). Change fires when Value
// changes by code or on a user's step; Scroll while the user drags the thumb.
class ZFORMS_API ScrollBar : public Control {
public:
    explicit ScrollBar(std::string name, int index = -1, bool vertical = false)
        : Control(std::move(name), index), m_vertical(vertical) {}
    bool Vertical() const { return m_vertical; }
    int Min() const { return m_min; }
    int Max() const { return m_max; }
    // -32768..32767 (error 380 beyond); a Value left outside the new range is
    // moved to its nearest end, with a Change.
    void SetMin(int value);
    void SetMax(int value);
    int SmallChange() const { return m_smallChange; }
    int LargeChange() const { return m_largeChange; }
    // 1..32767, else error 380.
    void SetSmallChange(int value);
    void SetLargeChange(int value);
    int Value() const { return m_value; }
    void SetValue(int value);
    std::function<void()> OnChange;
    std::function<void()> OnScroll;

    // The user: an arrow (+-1 small steps) or the track (+-1 large steps),
    // clipped to the range; the thumb dragged to a value (Scroll) and
    // released there (Change).
    void UserStep(int smallSteps, int largeSteps = 0);
    void UserTrack(int value);
    // The widget moved to a value by an arrow, the track or a key (clipped).
    void UserSet(int value);
    void UserRelease(int value);
    bool Tracking() const { return m_tracking; }

protected:
    std::function<void()> CaptureState() override;

private:
    int Low() const { return m_min < m_max ? m_min : m_max; }
    int High() const { return m_min < m_max ? m_max : m_min; }
    int Clip(int value) const;
    void Assign(int value, bool fireChange);
    bool m_vertical;
    int m_min = 0;
    int m_max = 32767;
    int m_smallChange = 1;
    int m_largeChange = 1;
    int m_value = 0;
    bool m_tracking = false;
    bool m_changedWhileTracking = false;
};

// A spin button: up and down arrows that never take the focus; holding an
// arrow repeats it every Interval ms after a first Delay.
class ZFORMS_API SpinButton : public Control {
public:
    using Control::Control;
    bool CanFocus() const override { return false; }
    int Delay() const { return m_delay; }
    int Interval() const { return m_interval; }
    // 1..32767 ms, else error 380.
    void SetDelay(int ms);
    void SetInterval(int ms);
    std::function<void()> OnSpinUp;
    std::function<void()> OnSpinDown;
    // An arrow pressed (+1 up, -1 down): fires once and arms the repeat.
    void BeginPress(int direction);
    // The repeat timer ran out while the arrow is held: fires again.
    void RepeatTick();
    void EndPress();
    int Held() const { return m_held; }

protected:
    std::function<void()> CaptureState() override;

private:
    void Fire();
    int m_delay = 250;
    int m_interval = 50;
    int m_held = 0;
};

// A frame or 3-D panel: a container with a caption (and, for the panel, a
// bevel); Click, DblClick and MouseDown as for any control.
class ZFORMS_API Frame : public Container {
public:
    using Container::Container;
};

class ZFORMS_API Panel3D : public Container {
public:
    using Container::Container;
    int BevelWidth() const { return m_bevel; }
    void SetBevelWidth(int width) {
        m_bevel = width;
        Changed();
    }

protected:
    std::function<void()> CaptureState() override;

private:
    int m_bevel = 1;
};

// Text drawn on a picture box.
struct PrintedText {
    std::string text;
    bool centred = false;
};

// A picture box: takes the focus, a Paint hook the widget calls when it draws,
// and text printed on it (centred or at the left), kept until Cls. It holds
// other controls (labels in a readout pane), drawn over its printed text and
// hidden or disabled with it.
class ZFORMS_API PictureBox : public Container {
public:
    using Container::Container;
    bool CanFocus() const override { return true; }
    std::function<void()> OnPaint;
    void Paint();
    void Print(std::string text);
    void PrintCentred(std::string text);
    void Cls();
    const std::vector<PrintedText>& Printed() const { return m_printed; }

protected:
    std::function<void()> CaptureState() override;

private:
    std::vector<PrintedText> m_printed;
};

class Timer;

// What runs timers: a manual driver serves tests (Advance), the Qt one the
// program. Start is called whenever a timer must (re)start counting from now.
class ZFORMS_API TimerDriver {
public:
    virtual ~TimerDriver();
    virtual void Start(Timer& timer, int intervalMs) = 0;
    virtual void Stop(Timer& timer) = 0;
};

// A timer: Timer fires every Interval ms (0 stops it) while Enabled; changing
// Interval restarts the count. A handler still running is never re-entered.
class ZFORMS_API Timer : public Control {
public:
    explicit Timer(std::string name, int index = -1);
    ~Timer() override;
    bool CanFocus() const override { return false; }
    int Interval() const { return m_interval; }
    // 0..65535 ms, else error 380.
    void SetInterval(int ms);
    bool Running() const { return m_running; }
    std::function<void()> OnTimer;
    // Called by the driver when the interval has passed.
    void Elapsed();

    // The driver used by every timer (not owned); null puts the manual one back.
    static void SetDriver(TimerDriver* driver);
    static TimerDriver& Driver();

protected:
    void EnabledChanged() override { Update(); }
    std::function<void()> CaptureState() override;

private:
    friend class Form;
    // Stops counting without changing Enabled or Interval (its form unloads).
    void Halt();
    void Update();
    int m_interval = 0;
    bool m_running = false;
    bool m_inHandler = false;
};

// A driver that runs on a clock the test advances.
class ZFORMS_API ManualTimerDriver : public TimerDriver {
public:
    void Start(Timer& timer, int intervalMs) override;
    void Stop(Timer& timer) override;
    // Moves the clock and fires each due timer in time order.
    void Advance(int ms);
    static ManualTimerDriver& Instance();

private:
    struct Entry {
        int interval;
        long long due;
    };
    std::map<Timer*, Entry> m_timers;
    long long m_now = 0;
};

// A control array: elements of one kind sharing a name, found by index.
template <class T>
class ControlArray {
public:
    explicit ControlArray(std::string name) : m_name(std::move(name)) {}
    // Creates the element with that index (error 360 when it exists).
    T& Load(int index);
    // Removes an element (error 340 when it does not exist).
    void Unload(int index);
    // The element (error 340 when it does not exist).
    T& operator()(int index) const;
    bool Exists(int index) const { return m_items.count(index) != 0; }
    int Count() const { return static_cast<int>(m_items.size()); }
    int LBound() const { return m_items.empty() ? 0 : m_items.begin()->first; }
    int UBound() const { return m_items.empty() ? -1 : m_items.rbegin()->first; }
    template <class F>
    void ForEach(F&& fn) {
        for (auto& [i, item] : m_items) fn(*item);
    }
    // Run for each element as it is loaded (to wire shared handlers).
    std::function<void(T&)> OnLoadElement;
    const std::string& Name() const { return m_name; }

private:
    std::string m_name;
    std::map<int, std::unique_ptr<T>> m_items;
};

// Raises the runtime error; kept out of line so the template needs no more.
[[noreturn]] ZFORMS_API void RaiseControlError(int number);

template <class T>
T& ControlArray<T>::Load(int index) {
    if (index < 0 || index > 32767) RaiseControlError(340);
    if (Exists(index)) RaiseControlError(360);
    auto item = std::make_unique<T>(m_name, index);
    T& ref = *item;
    m_items.emplace(index, std::move(item));
    if (OnLoadElement) OnLoadElement(ref);
    return ref;
}

template <class T>
void ControlArray<T>::Unload(int index) {
    auto it = m_items.find(index);
    if (it == m_items.end()) RaiseControlError(340);
    m_items.erase(it);
}

template <class T>
T& ControlArray<T>::operator()(int index) const {
    auto it = m_items.find(index);
    if (it == m_items.end()) RaiseControlError(340);
    return *it->second;
}

} // namespace zembra::forms
