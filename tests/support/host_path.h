#pragma once
// A path the build knows, as the test program must open it: under Wine the
// build's paths are Unix ones, and Wine's drive Z: is the Unix root, so the
// same file is Z: followed by it, whichever drive the working directory is
// on. Elsewhere the path as it is.

#include <string>

namespace quorvane::test {

inline std::string pathForThisHost(std::string path) {
#if defined(_WIN32)
    if (!path.empty() && path[0] == '/') {
        path = "Z:" + path;
    }
#endif
    return path;
}

} // namespace quorvane::test
