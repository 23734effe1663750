// The catalogue, under the name the engine's sources have always included it by.
#pragma once

#include "zembra/engine/catalogue.h"
