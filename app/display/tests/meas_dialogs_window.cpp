// The two measurement dialogs in their Qt windows, offscreen.
#include <gtest/gtest.h>
