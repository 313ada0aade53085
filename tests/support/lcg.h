#pragma once
// The test signals' generator (tools/signals), under the tests' own name.

#include "tools/signals/signals.h"

namespace quorvane::test {

using qvsignals::Lcg;

} // namespace quorvane::test
