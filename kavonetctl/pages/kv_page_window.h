// The Qt windows of the property frame and the About dialogs: widgets for
// the forms of the pages, the frame shown modally, and the module's exports
// that libkvxocx32.so and hosts call. GUI thread only.
#pragma once

#include <functional>
#include <string>

#include "kv_page_frame.h"
#include "zembra/kavonetctl/kavonet_pages.h"
#include "zembra/platform/property_page.h"

class QWidget;

namespace zembra::kavonetctl::pages {

// The metrics of the application's font and style, which the windows are
// drawn with.
PageMetrics MeasurePageMetrics();

// Makes a widget for every control inside container (recursively, frames as
// group boxes) as children of parent, bound to the controls.
void BuildWidgets(forms::Container& container, QWidget* parent);

// Shows the frame for the request modally and returns when it is closed,
// having released every page's objects. whileShown, when given, runs once
// the window is up (tests drive the frame from there).
platform::HResult ShowPropertyFrameWindow(const platform::PropertyFrameRequest& request,
                                          const std::function<void(KvPropertyFrame&, QWidget&)>& whileShown = {});
// Shows an About dialog modally.
void ShowAboutWindow(const std::string& caption, const std::string& text,
                     const std::function<void(KvAboutDialog&, QWidget&)>& whileShown = {});

} // namespace zembra::kavonetctl::pages
