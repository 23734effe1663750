// A module for the loader tests: one exported function, one exported value,
// and one function kept hidden.
#include "zembra/platform/export.h"

ZEMBRA_C_EXPORT int DynTestAdd(int a, int b) { return a + b; }

ZEMBRA_C_EXPORT const int DynTestValue = 1234;

extern "C" int DynTestHidden() { return 7; }
