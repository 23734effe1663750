// Controls of the forms layer, one header per family: include the one a
// file needs; this header brings them all.
#pragma once

#include "zembra/forms/buttons.h"
#include "zembra/forms/control.h"
#include "zembra/forms/control_array.h"
#include "zembra/forms/frame.h"
#include "zembra/forms/label.h"
#include "zembra/forms/list_control.h"
#include "zembra/forms/picture_box.h"
#include "zembra/forms/scroll_bar.h"
#include "zembra/forms/spin_button.h"
#include "zembra/forms/text_box.h"
#include "zembra/forms/timer.h"
