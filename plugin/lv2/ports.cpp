/*
 * Converts a control port's value to the one the engine takes, and works out a port's default from
 * its parameter row. Both functions switch on the row's display rule.
 */
#include "plugin/lv2/ports.h"

#include <cmath>

#include "engine/setup.h"

namespace quorvane::lv2 {

static_assert(kControlPorts[kConsoleType].maximum == static_cast<float>(kConsoleCount - 1),
              "one scale point per row of the console table");

float portDefault(const ControlPort& port) {
    const float value = kParameterRows[port.parameter].defaultValue;
    switch (kParameterRows[port.parameter].display) {
    case DisplayRule::ConsoleName:
        return static_cast<float>(consoleIndexFor(value));
    case DisplayRule::WholePercent:
        return static_cast<float>(drivePercentShown(value));
    case DisplayRule::Decimal:
        break;
    }
    return value;
}

float engineValueFor(const ControlPort& port, float portValue) {
    float value = portValue;
    if (std::isnan(value)) {
        // NaN must go before the clamp: fmax answers its other argument for NaN, which would turn
        // it into the minimum.
        value = portDefault(port);
    }
    value = std::fmin(std::fmax(value, port.minimum), port.maximum);
    switch (kParameterRows[port.parameter].display) {
    case DisplayRule::ConsoleName:
        // Rounds to the nearest index, halves upwards: 1.5 becomes floor(2.0), so index 2.
        return consoleValueFor(static_cast<int>(std::floor(value + 0.5f)));
    case DisplayRule::WholePercent:
        return driveValueFor(static_cast<double>(value));
    case DisplayRule::Decimal:
        break;
    }
    return value;
}

} // namespace quorvane::lv2
