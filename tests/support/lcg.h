#pragma once
// The test signals' generator (tools/signals), under the tests' own name.

#include "tools/signals/signals.h"

namespace qvtest {

using qvsignals::Lcg;

} // namespace qvtest
