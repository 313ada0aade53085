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

// The folders a call made, so that a call refused after making them can
// take them away again: removed (when still empty), innermost first, unless
// kept.
class MadeFolders {
public:
    MadeFolders() = default;
    ~MadeFolders();
    MadeFolders(const MadeFolders&) = delete;
    MadeFolders& operator=(const MadeFolders&) = delete;

    void add(const std::string& folder) { folders_.push_back(folder); }
    void keep() { folders_.clear(); }
    void undo();

private:
    std::vector<std::string> folders_; // in the order made
};

// Creates the output folders when missing and makes sure each takes a new
// file, by making and removing one; false with a message when not. The
// folders it makes are added to made.
bool prepareFolders(const std::vector<PlannedJob>& planned, MadeFolders& made);

// Whether a new file can be made at path (its folder exists and takes one),
// before anything else is made; false with a message naming what when not.
bool canCreateFile(const std::string& path, const std::string& what);

} // namespace quorvane::render
