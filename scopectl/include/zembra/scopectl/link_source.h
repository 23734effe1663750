// The scope-hardware control as a source of links to other programs, and
// what it asks of its container to serve them. The program's link server
// serves the control's item through LinkSource, which it gets from the
// hosted control with platform::QueryInterface<LinkSource>; a container that
// serves links implements LinkSite beside its ContainerSite, and the control
// finds it on its client site at each use. Window thread only.
#pragma once

#include <cstdint>
#include <string>

namespace zembra::scopectl {

// The container's link site.
class __attribute__((visibility("default"))) LinkSite {
public:
    virtual ~LinkSite() = default;
    // The control's linked data changed: push it to the links (result 0 done).
    virtual std::int32_t PostAdvise() = 0;
    // The container's sixth link-site request, with its argument.
    virtual std::int32_t LinkRequest(std::int32_t argument) = 0;
    // The container's seventh link-site request, with its two arguments.
    virtual std::int32_t LinkForward(std::int32_t first, std::int32_t second) = 0;
};

// What a link server asks of the control.
class __attribute__((visibility("default"))) LinkSource {
public:
    virtual ~LinkSource() = default;
    // Tells the container's link site that the linked data changed: 0 done,
    // -1 when the container has no link site.
    virtual std::int32_t VBLinkPostAdvise() = 0;
    // The clipboard format at `index` of the formats the control offers for
    // kind 2 (the link's data): 1 (text) at index 0, 2 (bitmap) at index 1,
    // 0 past the end and for any other kind.
    virtual std::int32_t DdeFormatAt(std::int32_t kind, std::int32_t index) = 0;
    // Fills *size and *data (the table's bytes) for a clipboard format: 0
    // done, 1 no data yet, 2 format not supported.
    virtual std::int32_t DdeGetData(std::uint32_t format, std::uint32_t* size, std::string* data) = 0;
    // The link interface's sixth request: always 2 (not supported).
    virtual std::int32_t DdeUnnamed6(std::int32_t first, std::int32_t second) = 0;
    // The seventh and eighth requests, forwarded to the container's link
    // site (0 when there is none).
    virtual std::int32_t DdeUnnamed7(std::int32_t first, std::int32_t second) = 0;
    virtual std::int32_t DdeUnnamed8() = 0;
};

} // namespace zembra::scopectl
