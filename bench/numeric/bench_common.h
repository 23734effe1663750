// The numeric benchmarks' comparison helper, now shared by every bench folder.
#pragma once

#include "zembra/benchsupport/compare.h"
