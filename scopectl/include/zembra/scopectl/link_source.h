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
    // The link site's request with one argument; the control asks it with 0
    // (LinkSource::DdeRequestToSite).
    virtual std::int32_t LinkRequest(std::int32_t argument) = 0;
    // The link site's request with two arguments, which the control passes
    // on as it gets them (LinkSource::DdeForwardToSite).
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
    // A request of the link interface the control does not serve: does
    // nothing and answers 2 (not supported).
    virtual std::int32_t DdeUnsupported(std::int32_t first, std::int32_t second) = 0;
    // Passes both values to the container's link site (LinkSite::LinkForward)
    // and answers what it answers; 0 when the container has no link site.
    virtual std::int32_t DdeForwardToSite(std::int32_t first, std::int32_t second) = 0;
    // Asks the container's link site with 0 (LinkSite::LinkRequest) and
    // answers what it answers; 0 when the container has no link site.
    virtual std::int32_t DdeRequestToSite() = 0;
};

} // namespace zembra::scopectl
