// What the control asks of its container to serve links to other programs:
// the container's link site. A container that serves links implements it
// beside its ContainerSite; the control finds it on its client site at each
// use. Window thread only.
#pragma once

#include <cstdint>

namespace zembra::scopectl {

class LinkSite {
public:
    virtual ~LinkSite() = default;
    // The control's linked data changed: push it to the links (result 0 done).
    virtual std::int32_t PostAdvise() = 0;
    // The container's sixth link-site request, with its argument.
    virtual std::int32_t LinkRequest(std::int32_t argument) = 0;
    // The container's seventh link-site request, with its two arguments.
    virtual std::int32_t LinkForward(std::int32_t first, std::int32_t second) = 0;
};

} // namespace zembra::scopectl
