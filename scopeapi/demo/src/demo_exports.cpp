// The exported Scope_* entry points of the simulated back end: the common
// export layer over DemoScope (it has no Scope_GetErrMsg).
#include "demo_scope.h"
#include "scopeapi.h"

#define ZEMBRA_SCOPE_DEVICE zembra::scopedemo::DemoScope
#include "scopeapi_exports.inc"
