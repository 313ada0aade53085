// A library that breaks both rules on purpose: it lacks main, exports one
// name too many and needs a library of its own. The checker must say so.

#include "tests/plugin_exports/bad_library_dependency.h"

#if defined(_WIN32)
#define BAD_EXPORT __declspec(dllexport)
#else
#define BAD_EXPORT __attribute__((visibility("default")))
#endif

extern "C" BAD_EXPORT int VSTPluginMain(int value) { return badLibraryDependency(value); }
extern "C" BAD_EXPORT int extraExport(int value) { return value + 1; }
