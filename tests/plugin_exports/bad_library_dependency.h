#pragma once
// The one function of the bad library's own dependency.

#if defined(_WIN32)
#define BAD_DEPENDENCY_API __declspec(dllexport)
#else
#define BAD_DEPENDENCY_API __attribute__((visibility("default")))
#endif

extern "C" BAD_DEPENDENCY_API int badLibraryDependency(int value);
