// Everything of component objects and automation: values, errors,
// identifiers, type descriptions, dispatch, events, container site and
// persistence.
#pragma once

#include "zembra/platform/automation_error.h"
#include "zembra/platform/dispatch.h"
#include "zembra/platform/guid.h"
#include "zembra/platform/persist.h"
#include "zembra/platform/typelib.h"
#include "zembra/platform/variant.h"
