// A desktop of one screen for a test: the forms layer's screen source reports
// a single width x height screen (twips) at the origin while the guard lives,
// and is removed when it goes.
#pragma once

#include <vector>

#include "zembra/forms/screens.h"

namespace zembra::testsupport {

class OneScreen {
public:
    OneScreen(int widthTwips, int heightTwips) {
        forms::SetScreenSource([widthTwips, heightTwips] {
            return std::vector<forms::ScreenArea>{{0, 0, widthTwips, heightTwips}};
        });
    }
    ~OneScreen() { forms::SetScreenSource({}); }
    OneScreen(const OneScreen&) = delete;
    OneScreen& operator=(const OneScreen&) = delete;
};

} // namespace zembra::testsupport
