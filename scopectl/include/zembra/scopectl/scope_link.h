// The scope-hardware control's own link item "ZMBHScope", as a link server
// serves it on its container's topic: what a client receives is the
// control's link data (LinkSource::DdeGetData): the first two acquisition
// channels as a text table (format "Text", the item's own) or as an
// "XlTable", and the control's link picture (PNG bytes) for "Bitmap" and
// "DIB" alike. The control's Done and Change events (a record complete, new
// samples, a stop) say the item may have changed; the server decides whether
// the data differ. Header only, host layer, no Qt. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zembra/platform/ascii.h"
#include "zembra/platform/clipboard.h"
#include "zembra/platform/dispatch.h"
#include "zembra/scopectl/link_source.h"
#include "zembra/scopectl/scope_interface.h"

namespace zembra::scopectl {

// The item's name on the topic (the control's name on the main window).
inline constexpr std::string_view kScopeLinkItemName = "ZMBHScope";

class ScopeLinkItem {
public:
    // The formats served, the item's own first.
    static std::vector<std::string> Formats() { return {"Text", "XlTable", "Bitmap", "DIB"}; }

    // The control's clipboard format for a link format name (case-blind);
    // 0 for a name the item does not serve.
    static platform::ClipboardFormat ClipboardFormatOf(std::string_view format) {
        namespace ascii = platform::ascii;
        if (ascii::EqualNoCase(format, "Text")) return platform::CF_TEXT;
        if (ascii::EqualNoCase(format, "Bitmap") || ascii::EqualNoCase(format, "DIB")) return platform::CF_BITMAP;
        // The process's one "XlTable" format, the one the control registers.
        if (ascii::EqualNoCase(format, "XlTable")) return platform::RegisterClipboardFormat("XlTable");
        return 0;
    }

    // Serves the hosted control `control` (not kept alive here: once it is
    // gone the item has no data). `changed` runs on each Done and Change
    // event of the control. A control that is no link source serves nothing.
    ScopeLinkItem(const std::shared_ptr<platform::Component>& control, std::function<void()> changed)
        : m_control(control), m_source(platform::QueryInterface<LinkSource>(control)), m_changed(std::move(changed)) {
        auto dispatch = platform::QueryInterface<platform::Dispatch>(control);
        platform::EventSource* events = dispatch ? dispatch->Events() : nullptr;
        if (events == nullptr) return;
        m_cookie = events->Connect([this](platform::DispId id, std::span<platform::Variant>) {
            if ((id == eventid::Done || id == eventid::Change) && m_changed) m_changed();
        });
    }
    ~ScopeLinkItem() {
        if (m_cookie == 0) return;
        if (auto dispatch = platform::QueryInterface<platform::Dispatch>(m_control.lock())) {
            if (platform::EventSource* events = dispatch->Events()) events->Disconnect(m_cookie);
        }
    }
    ScopeLinkItem(const ScopeLinkItem&) = delete;
    ScopeLinkItem& operator=(const ScopeLinkItem&) = delete;

    // True while the control lives and is a link source.
    bool Serving() const { return !m_source.expired(); }

    // The item's data in a format: nullopt when the format is not served or
    // the control has none now (no back end, neither channel 1 nor 2 enabled
    // with samples); empty when the control could not make the table.
    std::optional<std::string> Data(std::string_view format) const {
        const platform::ClipboardFormat clip = ClipboardFormatOf(format);
        std::shared_ptr<LinkSource> source = m_source.lock();
        if (clip == 0 || !source) return std::nullopt;
        std::uint32_t size = 0;
        std::string data;
        if (source->DdeGetData(clip, &size, &data) != 0) return std::nullopt;
        if (data.size() > size) data.resize(size);
        return data;
    }

private:
    std::weak_ptr<platform::Component> m_control;
    std::weak_ptr<LinkSource> m_source;
    std::function<void()> m_changed;
    platform::EventSource::Cookie m_cookie = 0;
};

} // namespace zembra::scopectl
