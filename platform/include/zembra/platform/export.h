// Symbol visibility for the host layer: everything is hidden unless marked.
#pragma once

#define ZPLATFORM_API __attribute__((visibility("default")))
// For the flat C interfaces of any module (back ends, numeric exports, engine).
#define ZEMBRA_C_EXPORT extern "C" __attribute__((visibility("default")))
