// Out-of-line destructors of the view interfaces, so that their type
// information lives once in the host layer and every module casts to them.
#include "zembra/platform/view_object.h"

namespace zembra::platform {

DesignCanvas::~DesignCanvas() = default;
ViewObject::~ViewObject() = default;

} // namespace zembra::platform
