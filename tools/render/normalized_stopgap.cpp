// Temporary: see normalized_stopgap.h.

#include "tools/render/normalized_stopgap.h"

#include <cmath>

namespace quorvane {

// NaN becomes the default and other values are clamped to the row's range. Stepped parameters
// snap: over 0 to 4 with stepCount 4, 2.6 gives 3 / 4 = 0.75.
double normalizedForPlain(Parameter parameter, double plain) {
    const ParameterRow& row = kParameterRows[parameter];
    double value = std::isnan(plain) ? plainDefault(parameter) : plain;
    value = std::fmin(std::fmax(value, row.plainMinimum), row.plainMaximum);
    if (row.stepCount > 0) {
        return std::nearbyint(value - row.plainMinimum) / row.stepCount;
    }
    return (value - row.plainMinimum) / (row.plainMaximum - row.plainMinimum);
}

} // namespace quorvane
