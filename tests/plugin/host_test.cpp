// The host library's own failures: what it says when a library can't be
// used, so that a person knows which file and why.

#include <string>

#include <gtest/gtest.h>

#include "host/host.h"

TEST(HostLibrary, MissingFileIsNamedInTheError) {
    std::string error;
    EXPECT_EQ(quorvane::host::Library::open("no-such-plug-in-library.dll", error), nullptr);
    EXPECT_NE(error.find("no-such-plug-in-library.dll"), std::string::npos) << error;
}

TEST(HostLibrary, LibraryWithoutAnEntryIsRefused) {
    // A system library that every process has, with neither entry name.
#if defined(_WIN32)
    const std::string path = "kernel32.dll";
#else
    const std::string path = "libm.so.6";
#endif
    std::string error;
    EXPECT_EQ(quorvane::host::Library::open(path, error), nullptr);
    EXPECT_NE(error.find("VSTPluginMain"), std::string::npos) << error;
    EXPECT_NE(error.find(path), std::string::npos) << error;
}
