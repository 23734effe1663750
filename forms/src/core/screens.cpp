// The desktop's screens and the placing of a window on them (see screens.h).
#include "zembra/forms/screens.h"

#include <algorithm>
#include <utility>

namespace zembra::forms {

namespace {

std::function<std::vector<ScreenArea>()>& Source() {
    // A function-local static, so the source exists on first use from any caller.
    static std::function<std::vector<ScreenArea>()> source;
    return source;
}

// Distance squared between a rectangle and a screen (0 when they touch).
long long GapSquared(int left, int top, int width, int height, const ScreenArea& s) {
    // The gap between two half-open ranges, 0 when they overlap or touch. For example, a window
    // spanning 0 to 100 and a screen spanning 150 to 250 are 50 apart. Edges are summed in 64 bits
    // so left + width cannot overflow.
    auto gap = [](long long a0, long long a1, long long b0, long long b1) -> long long {
        if (a1 <= b0) return b0 - a1;
        if (b1 <= a0) return a0 - b1;
        return 0;
    };
    const long long dx =
        gap(left, static_cast<long long>(left) + width, s.left, static_cast<long long>(s.left) + s.width);
    const long long dy =
        gap(top, static_cast<long long>(top) + height, s.top, static_cast<long long>(s.top) + s.height);
    return dx * dx + dy * dy;
}

bool Overlaps(int left, int top, int width, int height, const ScreenArea& s) {
    // A zero or negative size counts as 1, so an empty window at a point inside a screen still
    // counts as on it.
    const long long right = static_cast<long long>(left) + std::max(width, 1);
    const long long bottom = static_cast<long long>(top) + std::max(height, 1);
    return left < static_cast<long long>(s.left) + s.width && right > s.left &&
           top < static_cast<long long>(s.top) + s.height && bottom > s.top;
}

} // namespace

void PlaceOnNearestScreen(int& left, int& top, int width, int height, std::span<const ScreenArea> screens) {
    // With no screens the position is left alone, and the same holds for a window already
    // overlapping any screen.
    if (screens.empty()) return;
    for (const ScreenArea& s : screens)
        if (Overlaps(left, top, width, height, s)) return;
    const ScreenArea* nearest = &screens.front();
    long long best = GapSquared(left, top, width, height, *nearest);
    for (const ScreenArea& s : screens) {
        const long long gap = GapSquared(left, top, width, height, s);
        // The comparison is strict, so of two equally near screens the earlier one in the list
        // wins.
        if (gap < best) {
            best = gap;
            nearest = &s;
        }
    }
    // Inside the screen as far as it fits; a window larger than the screen
    // keeps its top left corner on it.
    left = std::max(nearest->left, std::min(left, nearest->left + nearest->width - width));
    top = std::max(nearest->top, std::min(top, nearest->top + nearest->height - height));
}

std::vector<ScreenArea> DesktopScreens() {
    std::vector<ScreenArea> screens;
    if (Source()) screens = Source()();
    // If no source is set, or the source returns nothing, the result is one screen at 0, 0 sized
    // from the application's screen metrics in twips.
    if (screens.empty()) {
        const ScreenMetrics& s = Application::Instance().Screen();
        screens.push_back({0, 0, s.widthTwips, s.heightTwips});
    }
    return screens;
}

void SetScreenSource(std::function<std::vector<ScreenArea>()> source) { Source() = std::move(source); }

void MoveToKeptPlace(Form& form, int left, int top) {
    // The form is loaded first so that Width and Height are those of the loaded form.
    form.Load();
    const std::vector<ScreenArea> screens = DesktopScreens();
    PlaceOnNearestScreen(left, top, form.Width(), form.Height(), screens);
    form.MoveForm(left, top);
}

} // namespace zembra::forms
