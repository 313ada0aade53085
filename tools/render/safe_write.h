#pragma once
// Write-then-rename, the one way every file of quorvane-render is written:
// the bytes go to a hidden temporary beside the target, which is renamed
// onto the target only when complete. Every other way out (an error, an
// exception, an interrupt that ends the render) removes the temporary, so
// a failed write leaves the target as it was and nothing beside it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvane::render {

class PendingFile {
public:
    explicit PendingFile(std::string target);
    ~PendingFile(); // removes the temporary unless committed
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    const std::string& target() const { return target_; }
    // Where to write: ".NAME.quorvane-PID-N.part" beside the target.
    const std::string& temporary() const { return temporary_; }

    // Renames the temporary onto the target; false with the reason.
    bool commit(std::string& error);

private:
    std::string target_;
    std::string temporary_;
    bool committed_ = false;
};

// Every byte to an open descriptor, through short writes and interrupted
// ones; false (errno says why) when the descriptor takes no more.
bool writeAllTo(int fd, const void* data, std::size_t size);

// The whole of bytes as the file at target, through a PendingFile.
bool writeFileSafely(const std::string& target, const std::vector<std::uint8_t>& bytes, std::string& error);
bool writeFileSafely(const std::string& target, const std::string& text, std::string& error);

} // namespace quorvane::render
