#include "tests/plugin_exports/bad_library_dependency.h"

extern "C" int badLibraryDependency(int value) { return 2 * value; }
