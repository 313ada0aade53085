#pragma once
// Moved to vst2abi/aeffect.h. Kept only for the render tests' fake effects,
// until they include the new path; then this file goes.
#include "vst2abi/aeffect.h"
