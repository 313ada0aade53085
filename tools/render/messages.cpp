/*
 * Prints the tool's lines to the standard streams; one atomic flag, read at each report, decides
 * whether reports share standard error with the complaints and warnings.
 */
#include "tools/render/messages.h"

#include <atomic>
#include <cstdio>

namespace quorvane::render {

namespace {
std::atomic<bool> gReportsToError{false};
}

void complain(const std::string& message) { std::fprintf(stderr, "quorvane-render: %s\n", message.c_str()); }

void warn(const std::string& message) {
    std::fprintf(stderr, "quorvane-render: warning: %s\n", message.c_str());
}

void report(const std::string& line) {
    std::FILE* stream = gReportsToError.load() ? stderr : stdout;
    std::fprintf(stream, "%s\n", line.c_str());
    // Flushed so each line appears at once, even down a pipe.
    std::fflush(stream);
}

void reportToStandardError() { gReportsToError.store(true); }

} // namespace quorvane::render
