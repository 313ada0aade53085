#pragma once
// Temporary, until the core's normalised mapping (plugin/core/parameters.h)
// is merged from the VST3 work: the same declaration, so that the calls are
// already written against it. Drop this commit (this file, its .cpp and the
// lines naming them in CMakeLists.txt and render.cpp) once the core has it.

#include "plugin/core/parameters.h"

namespace quorvane {

double normalizedForPlain(Parameter parameter, double plain);

} // namespace quorvane
