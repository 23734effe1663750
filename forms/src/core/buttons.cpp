// The buttons' rules: Default and Cancel, latching ribbons and their groups,
// check boxes and option buttons.
#include "zembra/forms/buttons.h"

#include <algorithm>

#include "zembra/forms/form.h"
#include "zembra/forms/services.h"
#include "zembra/platform/ascii.h"
#include "zembra/platform/automation_error.h"

namespace zembra::forms {

void CommandButton::SetCaption(std::string caption) {
    // An equal caption returns before Changed, so the view is not refreshed.
    if (caption == m_caption) return;
    m_caption = std::move(caption);
    Changed();
}

namespace {
// Every command button on the form (frames and panels included), in order.
void ButtonsOf(Control& control, std::vector<CommandButton*>& out) {
    // Walks depth first: a control is listed before the buttons inside it, and children come in
    // their container's order.
    if (auto* button = dynamic_cast<CommandButton*>(&control)) out.push_back(button);
    if (auto* box = dynamic_cast<Container*>(&control)) {
        for (Control* child : box->Children()) ButtonsOf(*child, out);
    }
}
std::vector<CommandButton*> FormButtons(const Control& control) {
    std::vector<CommandButton*> out;
    // A control on no form gets an empty list, so SetDefault and SetCancel then touch only the
    // button itself.
    if (Form* form = control.OwnerForm()) ButtonsOf(*form, out);
    return out;
}
} // namespace

void CommandButton::SetDefault(bool isDefault) {
    if (isDefault) {
        // This keeps one Default button per form: any other that held it is cleared and redrawn.
        // Passing false clears only this button.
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
        // This keeps one Cancel button per form in the same way, clearing the flag on every other
        // button of the form.
        for (CommandButton* other : FormButtons(*this)) {
            if (other != this) other->m_cancel = false;
        }
    }
    m_cancel = isCancel;
}

void CommandButton::Press() {
    // A button disabled itself, or inside a disabled container, ignores the press without firing
    // Click.
    if (!IsEffectivelyEnabled()) return;
    FireClick();
}

Ribbon::~Ribbon() {
    // Leaving the group stops it from holding a pointer to a destroyed ribbon.
    if (m_group) m_group->Remove(*this);
}

void Ribbon::SetCaption(std::string caption) {
    if (caption == m_caption) return;
    m_caption = std::move(caption);
    Changed();
}

void Ribbon::Assign(bool value) {
    // The value is set and the view refreshed before the handlers run, so Click sees the new
    // value. OnClickValue gets -1 for pressed and 0 for released.
    m_value = value;
    Changed();
    FireClick();
    if (OnClickValue) OnClickValue(value ? -1 : 0);
}

void Ribbon::SetValue(bool value) {
    if (value == m_value) return;
    if (value && m_group) {
        // Copy: a handler may change the group.
        for (Ribbon* other : std::vector<Ribbon*>(m_group->m_members)) {
            if (other != this && other->m_value) other->Assign(false);
        }
    }
    if (value == m_value) return; // a release handler pressed this one already
    Assign(value);
}

void Ribbon::UserClick() {
    if (!IsEffectivelyEnabled()) return;
    // In a group without AllowAllUp, a pressed ribbon cannot be released by the user; only
    // pressing another member releases it. Outside a group it toggles freely.
    if (m_value && m_group && !m_group->m_allowAllUp) return;
    SetValue(!m_value);
}

RibbonGroup::~RibbonGroup() {
    // Clearing the members' back pointers keeps their destructors from calling Remove on this
    // destroyed group.
    for (Ribbon* r : m_members) r->m_group = nullptr;
}

void RibbonGroup::Add(Ribbon& ribbon) {
    // Adding a ribbon that is already a member does nothing, so no duplicate entries form. A
    // ribbon moving from another group leaves that group first.
    if (ribbon.m_group == this) return;
    if (ribbon.m_group) ribbon.m_group->Remove(ribbon);
    ribbon.m_group = this;
    m_members.push_back(&ribbon);
}

void RibbonGroup::Remove(Ribbon& ribbon) {
    m_members.erase(std::remove(m_members.begin(), m_members.end(), &ribbon), m_members.end());
    if (ribbon.m_group == this) ribbon.m_group = nullptr;
}

Ribbon* RibbonGroup::Pressed() const {
    // Returns the first pressed member in the order they were added, or null when none is pressed.
    for (Ribbon* r : m_members) {
        if (r->Value()) return r;
    }
    return nullptr;
}

void CheckBox::SetValue(int value) {
    // The error is raised before anything changes, so a value outside 0..2 leaves the box as it
    // was.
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
    // For example, 0 becomes 1, 1 becomes 0 and 2 becomes 0.
    SetValue(m_value == 0 ? 1 : 0); // checked and greyed both go to unchecked
}

void OptionButton::SetValue(bool value) {
    if (value == m_value) return;
    // The option buttons with the same direct parent form one group. The others are switched off
    // with a redraw but no Click, and only the button turned on fires Click.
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

} // namespace zembra::forms
