// The registry file's text form, under the name the host layer's sources
// have always included it by.
#pragma once

#include "zembra/platform/registry_file.h"
