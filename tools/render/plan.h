#pragma once
// From the command line to the list of files to render: every input opened
// and checked, every output named, its container and sample format chosen
// and tried, before anything is written. A bad call is told in full here,
// so it writes nothing.

#include <vector>

#include "tools/render/options.h"
#include "tools/render/render.h"

namespace quorvane::render {

struct PlannedJob {
    FileJob job;
    std::int64_t frames = 0; // 0 when unknown (standard input), for progress
    int sampleRate = 0;
};

// false, with every problem printed, when any input or output is wrong.
bool planJobs(const Options& options, std::vector<PlannedJob>& planned);

// Creates the output folders when missing and makes sure each takes a new
// file, by making and removing one; false with a message when not.
bool prepareFolders(const std::vector<PlannedJob>& planned);

} // namespace quorvane::render
