// The label's rules: its caption, Change and the caption's observers.
#include "zembra/forms/label.h"

#include <algorithm>

#include "zembra/forms/form.h"
#include "zembra/forms/services.h"
#include "zembra/platform/ascii.h"
#include "zembra/platform/automation_error.h"

namespace zembra::forms {

void Label::SetCaption(std::string caption) {
    if (caption == m_caption) return;
    m_caption = std::move(caption);
    Changed();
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
    for (const auto& [id, observer] : m_observers) ids.push_back(id);
    for (int id : ids) {
        auto it = std::find_if(m_observers.begin(), m_observers.end(), [id](const auto& o) { return o.first == id; });
        if (it == m_observers.end()) continue;
        CaptionObserver observer = it->second; // kept alive while it runs
        observer(*this);
    }
}

int Label::AddCaptionObserver(CaptionObserver observer) {
    if (!observer) return 0;
    m_observers.emplace_back(++m_nextObserver, std::move(observer));
    return m_nextObserver;
}

void Label::RemoveCaptionObserver(int id) {
    m_observers.erase(
        std::remove_if(m_observers.begin(), m_observers.end(), [id](const auto& o) { return o.first == id; }),
        m_observers.end());
}

} // namespace zembra::forms
