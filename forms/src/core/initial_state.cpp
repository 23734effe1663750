// What each kind of control keeps of its state for a form loaded again after
// an unload: every restorer assigns the properties directly (no event fires,
// as for a control made afresh) and refreshes the bound widget.
#include "zembra/forms/controls.h"
#include "zembra/forms/form.h"
#include "zembra/forms/pictures.h"

namespace zembra::forms {

// Values are copied at capture time and assigned back on restore, followed by a single Changed.
// The restorer holds this, so it may only run while the control exists.
std::function<void()> Control::CaptureState() {
    return [this, tag = m_tag, enabled = m_enabled, visible = m_visible, fore = m_foreColor, back = m_backColor,
            tip = m_toolTip, help = m_helpContext, left = m_left, top = m_top, width = m_width, height = m_height,
            whatsThis = m_whatsThis, fontName = m_fontName, fontSize = m_fontSize, fontBold = m_fontBold] {
        m_tag = tag;
        m_enabled = enabled;
        m_visible = visible;
        m_foreColor = fore;
        m_backColor = back;
        m_toolTip = tip;
        m_helpContext = help;
        m_whatsThis = whatsThis;
        m_fontName = fontName;
        m_fontSize = fontSize;
        m_fontBold = fontBold;
        m_left = left;
        m_top = top;
        m_width = width;
        m_height = height;
        Changed();
    };
}

std::function<void()> Container::CaptureState() {
    return [this, base = Control::CaptureState(), caption = m_caption] {
        m_caption = caption;
        base();
    };
}

std::function<void()> Label::CaptureState() {
    return [this, base = Control::CaptureState(), caption = m_caption] {
        // Compared before the assignment, because afterwards the two would always be equal.
        const bool changed = caption != m_caption;
        m_caption = caption;
        base();
        // No Change, as for a label made afresh; but whoever watches the
        // caption must not keep the one that went.
        if (changed) NotifyCaptionObservers();
    };
}

std::function<void()> TextBox::CaptureState() {
    return [this, base = Control::CaptureState(), text = m_text, start = m_selStart, length = m_selLength,
            maxLength = m_maxLength, locked = m_locked, alignment = m_alignment] {
        m_text = text;
        m_locked = locked;
        m_alignment = alignment;
        m_selStart = start;
        m_selLength = length;
        m_maxLength = maxLength;
        base();
    };
}

std::function<void()> ListControl::CaptureState() {
    // Restores the items, their data and the selected index as one set.
    return [this, base = Control::CaptureState(), items = m_items, data = m_data, index = m_listIndex] {
        m_items = items;
        m_data = data;
        m_listIndex = index;
        base();
    };
}

std::function<void()> CommandButton::CaptureState() {
    return [this, base = Control::CaptureState(), caption = m_caption, isDefault = m_default, isCancel = m_cancel] {
        m_caption = caption;
        m_default = isDefault;
        m_cancel = isCancel;
        base();
    };
}

std::function<void()> Ribbon::CaptureState() {
    return [this, base = Control::CaptureState(), value = m_value, caption = m_caption, up = m_pictureUp,
            down = m_pictureDn, disabled = m_pictureDisabled] {
        m_value = value;
        m_caption = caption;
        m_pictureUp = up;
        m_pictureDn = down;
        m_pictureDisabled = disabled;
        base();
    };
}

std::function<void()> CheckBox::CaptureState() {
    return [this, base = Control::CaptureState(), value = m_value, caption = m_caption] {
        m_value = value;
        m_caption = caption;
        base();
    };
}

std::function<void()> OptionButton::CaptureState() {
    return [this, base = Control::CaptureState(), value = m_value, caption = m_caption] {
        m_value = value;
        m_caption = caption;
        base();
    };
}

std::function<void()> ScrollBar::CaptureState() {
    return [this, base = Control::CaptureState(), lo = m_min, hi = m_max, small = m_smallChange, large = m_largeChange,
            value = m_value] {
        m_min = lo;
        m_max = hi;
        m_smallChange = small;
        m_largeChange = large;
        m_value = value;
        // The scroll-bar tracking flags are cleared, so a drag under way at unload is not carried
        // into the next load.
        m_tracking = false;
        m_changedWhileTracking = false;
        base();
    };
}

std::function<void()> SpinButton::CaptureState() {
    return [this, base = Control::CaptureState(), delay = m_delay, interval = m_interval] {
        m_delay = delay;
        m_interval = interval;
        // The count of held steps is reset to 0.
        m_held = 0;
        base();
    };
}

std::function<void()> Panel3D::CaptureState() {
    // Chains to Container, so the caption is restored as well.
    return [this, base = Container::CaptureState(), bevel = m_bevel] {
        m_bevel = bevel;
        base();
    };
}

std::function<void()> PictureBox::CaptureState() {
    return [this, base = Container::CaptureState(), printed = m_printed] {
        m_printed = printed;
        base();
    };
}

std::function<void()> Timer::CaptureState() {
    return [this, base = Control::CaptureState(), interval = m_interval] {
        m_interval = interval;
        base();
        Update(); // runs again when it ran at the first load
    };
}

// The driver is stopped only when the timer is running; the flag ends false either way.
void Timer::Halt() {
    if (m_running) Driver().Stop(*this);
    m_running = false;
}

std::function<void()> PictureClip::CaptureState() {
    return [this, base = Control::CaptureState(), picture = m_picture, rows = m_rows, cols = m_cols] {
        m_picture = picture;
        m_rows = rows;
        m_cols = cols;
        base();
    };
}

std::function<void()> Image::CaptureState() {
    return [this, base = Control::CaptureState(), picture = m_picture] {
        m_picture = picture;
        base();
    };
}

std::function<void()> AnimatedButton::CaptureState() {
    return [this, base = Control::CaptureState(), caption = m_caption, cycle = m_cycle, speed = m_speed,
            frames = m_frames, value = m_value] {
        // The animation timer is stopped with interval 0 and the pending steps are zeroed. The
        // shown frame is then set to the restored value.
        m_timer->SetInterval(0);
        m_stepsLeft = 0;
        m_caption = caption;
        m_cycle = cycle;
        m_speed = speed;
        m_frames = frames;
        m_value = m_shown = value;
        base();
    };
}

namespace {
// The menu's captions, checks, Enabled, Visible and shortcuts.
std::function<void()> CaptureMenu(MenuItem& item) {
    // Children are captured first and restored after their parent. Restoring goes through the
    // setters, so unchanged values cause no refresh, except the shortcut. Items added after
    // capture are not touched.
    std::vector<std::function<void()>> children;
    for (auto& child : item.Items()) children.push_back(CaptureMenu(*child));
    return
        [&item, caption = item.Caption(), checked = item.Checked(), enabled = item.Enabled(), visible = item.Visible(),
         key = item.ShortcutKey(), shift = item.ShortcutShift(), tag = item.Tag(), children] {
            item.SetCaption(caption);
            item.SetChecked(checked);
            item.SetEnabled(enabled);
            item.SetVisible(visible);
            item.SetShortcut(key, shift);
            item.SetTag(tag);
            for (const auto& restore : children) restore();
        };
}

// Visits controls in pre-order over a copy of each child list, so fn may add or remove children.
void ForEachControl(Control& control, const std::function<void(Control&)>& fn) {
    fn(control);
    if (auto* box = dynamic_cast<Container*>(&control)) {
        for (Control* child : std::vector<Control*>(box->Children())) ForEachControl(*child, fn);
    }
}
} // namespace

std::function<void()> Form::CaptureState() {
    // The menu is restored before the base restore, and the form's own visibility is kept across
    // it.
    return [this, base = Container::CaptureState(), border = m_border, preview = m_keyPreview, state = m_state,
            onTop = m_onTop, minButton = m_minButton, whatsThis = m_whatsThisHelp, menu = CaptureMenu(m_menu)] {
        m_border = border;
        m_minButton = minButton;
        m_whatsThisHelp = whatsThis;
        m_keyPreview = preview;
        m_state = state;
        m_onTop = onTop;
        menu();
        // Shown or hidden is the form's own business (Show, Hide, Unload).
        const bool visible = m_visible;
        base();
        m_visible = visible;
    };
}

void Form::KeepInitialState() {
    m_stateKept = true;
    // Each control keeps its own restorer, which RestoreInitialState runs later.
    ForEachControl(*this, [](Control& c) { c.m_initialState = c.CaptureState(); });
}

void Form::RestoreInitialState() {
    // Controls added since the first load (none of their own snapshot) stay
    // as they are.
    ForEachControl(*this, [](Control& c) {
        if (c.m_initialState) c.m_initialState();
    });
}

void Form::HaltTimers() {
    // Halts every timer anywhere in the form's tree.
    ForEachControl(*this, [](Control& c) {
        if (auto* timer = dynamic_cast<Timer*>(&c)) timer->Halt();
    });
}

} // namespace zembra::forms
