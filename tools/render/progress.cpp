/*
 * Draws render progress on stderr from a thread that runs between start() and stop(). Render code
 * reports by writing the atomics of its row through begin(), framesDone() and end(), and draw()
 * only reads them, so neither side waits for the other. The row list itself has no lock, which is
 * why it must be complete before start(). Each redraw moves the cursor up by linesDrawn_ and
 * overwrites the previous block.
 */
#include "tools/render/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace quorvane::render {

namespace {

int terminalWidth() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= 40) {
        return size.ws_col;
    }
    return 80;
}

std::string fitName(const std::string& name, std::size_t width) {
    if (name.size() <= width) {
        return name + std::string(width - name.size(), ' ');
    }
    // Keeps the end of a long name, where files differ most often: at width 24 that is "..." and
    // the last 21 bytes. The width must be at least 3, or the subtraction wraps.
    return "..." + name.substr(name.size() - (width - 3));
}

} // namespace

ProgressBoard::ProgressBoard(bool enabled) : enabled_(enabled), epoch_(std::chrono::steady_clock::now()) {}

ProgressBoard::~ProgressBoard() { stop(); }

std::size_t ProgressBoard::add(const std::string& name, std::int64_t totalFrames, int sampleRate) {
    auto row = std::make_unique<Row>();
    row->name = name;
    row->totalFrames = totalFrames;
    row->sampleRate = sampleRate;
    rows_.push_back(std::move(row));
    return rows_.size() - 1;
}

double ProgressBoard::now() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - epoch_).count();
}

void ProgressBoard::begin(std::size_t row) {
    // The time goes in before the state, so a draw that sees Running also sees a valid start time.
    rows_[row]->startedAt.store(now());
    rows_[row]->state.store(State::Running);
}

void ProgressBoard::end(std::size_t row) { rows_[row]->state.store(State::Finished); }

void ProgressBoard::start() {
    if (enabled_) {
        thread_ = std::thread([this] { loop(); });
    }
}

void ProgressBoard::stop() {
    // No thread exists when the board is disabled or already stopped, so the destructor can call
    // this again after an explicit stop().
    if (!thread_.joinable()) {
        return;
    }
    {
        // loop() holds this mutex from its test of stopping_ until it waits, so the flag can't
        // change between the two and the wake-up isn't lost.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    // Only after the join, since linesDrawn_ is a plain int that the drawing thread writes.
    clear();
}

void ProgressBoard::loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        draw();
        wake_.wait_for(lock, std::chrono::milliseconds(150));
    }
}

void ProgressBoard::clear() {
    if (linesDrawn_ > 0) {
        std::fprintf(stderr, "\x1b[%dA\r\x1b[J", linesDrawn_);
        std::fflush(stderr);
        linesDrawn_ = 0;
    }
}

void ProgressBoard::draw() {
    const int width = terminalWidth();
    std::string text;
    if (linesDrawn_ > 0) {
        text += "\x1b[" + std::to_string(linesDrawn_) + "A\r";
    }
    int lines = 0;
    std::size_t finished = 0;
    const double t = now();
    for (const auto& row : rows_) {
        const State state = row->state.load();
        if (state == State::Finished) {
            ++finished;
        }
        if (state != State::Running) {
            continue;
        }
        const auto done = row->framesDone.load(std::memory_order_relaxed);
        const double elapsed = t - row->startedAt.load();
        const double audioSeconds = static_cast<double>(done) / static_cast<double>(row->sampleRate);
        // For example, 480000 frames at 48000 Hz are 10 s of audio; rendered in 2 s, they show as
        // 5.0x.
        const double speed = elapsed > 0.0 ? audioSeconds / elapsed : 0.0; // × real time
        char tail[64];
        std::string bar;
        const int barWidth = width - 26 - 36;
        if (row->totalFrames > 0) {
            const double fraction = static_cast<double>(done) / static_cast<double>(row->totalFrames);
            const int filled = static_cast<int>(fraction * barWidth);
            bar = "[" + std::string(static_cast<std::size_t>(filled), '#') +
                  std::string(static_cast<std::size_t>(barWidth - filled), '-') + "]";
            std::snprintf(tail, sizeof(tail), " %3d%% %10lld frames %7.1fx",
                          static_cast<int>(fraction * 100.0), static_cast<long long>(done), speed);
        } else {
            std::snprintf(tail, sizeof(tail), " %10lld frames %7.1fx", static_cast<long long>(done), speed);
        }
        text += fitName(row->name, 24) + "  " + bar + tail + "\x1b[K\n";
        ++lines;
    }
    // The closing erase removes rows left below when fewer files are running than at the last
    // draw.
    text +=
        "files done: " + std::to_string(finished) + " of " + std::to_string(rows_.size()) + "\x1b[K\n\x1b[J";
    ++lines;
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    linesDrawn_ = lines;
}

} // namespace quorvane::render
