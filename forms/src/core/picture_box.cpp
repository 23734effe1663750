// The picture box's rules: printed text and Paint.
#include "zembra/forms/picture_box.h"

#include <algorithm>

#include "zembra/forms/form.h"
#include "zembra/forms/services.h"
#include "zembra/platform/ascii.h"
#include "zembra/platform/automation_error.h"

namespace zembra::forms {

// Only the Paint handler runs; printed text is not drawn here.
void PictureBox::Paint() {
    if (OnPaint) OnPaint();
}

// Each call stores one line, flagged as not centred; Cls removes all of them.
void PictureBox::Print(std::string text) {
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

} // namespace zembra::forms
