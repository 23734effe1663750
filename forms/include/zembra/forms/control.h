// The base of the forms layer's controls: colours, mouse buttons and shift
// states, the view a bound widget implements, the common control and the
// container. State and events are kept in plain C++ by the runtime's rules
// (handlers run for changes made by code as well as by the user, and only
// when a value really changes), each control optionally drawn by one bound
// widget through a ControlView.
//
// Thread: every call is made on the UI thread. Errors are raised as
// platform::AutomationError with the runtime's number (380 for a value the
// control refuses); a refused change leaves the control as it was.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "zembra/forms/export.h"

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
    // Counts the changes of every container's children in the process (a
    // control placed, moved to another container, taken out or destroyed
    // while placed): what was found by walking a tree still holds while the
    // count is what it was then.
    static std::uint64_t TreeVersion();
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

} // namespace zembra::forms
