// Buttons: the command button, the ribbon (a latching button) and its group,
// the check box and the option button.
//
// Thread: every call is made on the UI thread. Errors are raised as
// platform::AutomationError with the runtime's number (380 for a value the
// control refuses); a refused change leaves the control as it was.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "zembra/forms/control.h"
#include "zembra/forms/picture.h"

namespace zembra::forms {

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

} // namespace zembra::forms
