#pragma once
// Where quorvane-render speaks: its exit statuses and the three kinds of
// line it prints. Errors and warnings go to standard error, prefixed with
// the program's name; reports (settings, summaries, totals) go to standard
// output, or to standard error while standard output carries audio.

#include <string>

namespace quorvane::render {

enum ExitStatus : int {
    kExitDone = 0,
    kExitRenderFailed = 1, // a file could not be rendered; the others were
    kExitBadCall = 2,      // command line, input or plug-in wrong: nothing written
    kExitInterrupted = 130,
};

// "quorvane-render: MESSAGE".
void complain(const std::string& message);
// "quorvane-render: warning: MESSAGE".
void warn(const std::string& message);
// One line of report.
void report(const std::string& line);

// Reports go to standard error from now on (standard output carries audio).
void reportToStandardError();

// Ends every message about the command line.
inline constexpr const char* kTryHelp = "; see quorvane-render --help";

} // namespace quorvane::render
