#pragma once
// Progress bars on a terminal: one line per file being rendered (frames
// done, speed as a multiple of real time) and a count of finished files,
// redrawn a few times a second by a thread of its own. Does nothing when
// disabled (not a terminal, or --quiet).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvane::render {

class ProgressBoard {
public:
    explicit ProgressBoard(bool enabled);
    ~ProgressBoard();
    ProgressBoard(const ProgressBoard&) = delete;
    ProgressBoard& operator=(const ProgressBoard&) = delete;

    // Rows are added before start(); totalFrames 0 when unknown.
    std::size_t add(const std::string& name, std::int64_t totalFrames, int sampleRate);
    void start();
    // Clears the bars; the terminal is left as before.
    void stop();

    std::atomic<std::int64_t>& framesDone(std::size_t row) { return rows_[row]->framesDone; }
    void begin(std::size_t row);
    void end(std::size_t row);

private:
    enum class State { Waiting, Running, Finished };
    struct Row {
        std::string name;
        std::int64_t totalFrames = 0;
        int sampleRate = 0;
        std::atomic<std::int64_t> framesDone{0};
        std::atomic<State> state{State::Waiting};
        std::atomic<double> startedAt{0.0};
    };

    void loop();
    void draw();
    void clear();
    double now() const;

    bool enabled_;
    std::vector<std::unique_ptr<Row>> rows_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    int linesDrawn_ = 0;
    std::chrono::steady_clock::time_point epoch_;
};

} // namespace quorvane::render
