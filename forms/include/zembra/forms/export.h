// Symbol visibility for the forms layer: everything is hidden unless marked.
#pragma once

#define ZFORMS_API __attribute__((visibility("default")))
