#pragma once
// Two channels of samples and the pointer array a block call takes
// (tools/signals), under the tests' own name.

#include "tools/signals/signals.h"

namespace quorvane::test {

template <typename Sample>
using Stereo = qvsignals::Stereo<Sample>;

} // namespace quorvane::test
