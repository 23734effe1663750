// Helpers shared by the configuration dialogs (see dialog_support.h).
#include "zembra/config/dialog_support.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "zembra/forms/screens.h"
#include "zembra/forms/services.h"

namespace zembra::config {

// Hands the help service the application's help file together with the context number, and returns
// whatever the service reports.
bool ShowHelpContext(int contextId) {
    return forms::Services::Help().ShowContext(forms::Application::Instance().HelpFile(), contextId);
}

void FocusIfPossible(forms::Control& control) {
    forms::Form* form = control.OwnerForm();
    // The form must exist and be loaded before the control's own state is asked; a form that was
    // never loaded, as in a test, gets no focus move at all.
    if (!form || !form->Loaded() || !control.CanFocus() || !control.IsShown() || !control.IsEffectivelyEnabled())
        return;
    control.SetFocus();
}

void SelectAllText(forms::TextBox& box) {
    box.SetSelStart(0);
    // The selection length is the text's size in characters, so the whole text ends up selected,
    // from the first character to the last.
    box.SetSelLength(static_cast<int>(box.Text().size()));
}

void PlaceFromPositions(const core::FormPositionTable& positions, forms::Form& form, int window) {
    const core::FormPosition& p = positions.at(static_cast<std::size_t>(window));
    forms::MoveToKeptPlace(form, p.Left, p.Top);
}

void StorePosition(core::FormPositionTable& positions, const forms::Form& form, int window) {
    // The position table holds 16-bit twips, so out-of-range values are pinned rather than
    // wrapped: a Left of 40000 is stored as 32767, and -40000 as -32768.
    auto clamp16 = [](int v) {
        return static_cast<std::int16_t>(std::clamp(v, static_cast<int>(std::numeric_limits<std::int16_t>::min()),
                                                    static_cast<int>(std::numeric_limits<std::int16_t>::max())));
    };
    positions.at(static_cast<std::size_t>(window)) = {clamp16(form.Left()), clamp16(form.Top())};
}

} // namespace zembra::config
