/*
 * Writes a file under a temporary name and renames it once its bytes are written and the
 * descriptor is closed. Both writeFileSafely() overloads go through writeAll(), which takes the
 * name from a PendingFile, fills the file with writeAllTo() and commits last. Each early return
 * leaves the clean-up to the PendingFile destructor.
 */
#include "tools/render/safe_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace quorvane::render {

namespace {

std::string temporaryPathFor(const std::string& target) {
    // The process ID separates running processes and the counter separates threads and repeated
    // writes, so two writers of one target don't share a temporary.
    static std::atomic<unsigned> counter{0};
    const auto slash = target.find_last_of('/');
    // Staying in the target's folder keeps both names on one file system, which rename() needs.
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    return folder + "." + name + ".quorvane-" + std::to_string(getpid()) + "-" + std::to_string(counter++) +
           ".part";
}

bool writeAll(const std::string& target, const void* data, std::size_t size, std::string& error) {
    PendingFile file(target);
    const int fd = ::open(file.temporary().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    if (!writeAllTo(fd, data, size)) {
        // The reason is read before close(), which may change errno.
        error = std::strerror(errno);
        ::close(fd);
        return false;
    }
    // Some file systems report a failed write only at close, so this result decides too.
    if (::close(fd) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return file.commit(error);
}

} // namespace

bool writeAllTo(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t wrote = ::write(fd, bytes + done, size - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            if (wrote == 0) {
                errno = ENOSPC; // a descriptor that takes nothing more
            }
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

// temporary_ is built from target_, so target_ must stay declared first in the class.
PendingFile::PendingFile(std::string target)
    : target_(std::move(target)), temporary_(temporaryPathFor(target_)) {}

PendingFile::~PendingFile() {
    if (!committed_) {
        std::remove(temporary_.c_str()); // absent when nothing was written: fine
    }
}

bool PendingFile::commit(std::string& error) {
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        error = std::strerror(errno);
        return false;
    }
    // Set only after a successful rename; a failed one leaves the temporary to the destructor.
    committed_ = true;
    return true;
}

bool writeFileSafely(const std::string& target, const std::vector<std::uint8_t>& bytes, std::string& error) {
    return writeAll(target, bytes.data(), bytes.size(), error);
}

bool writeFileSafely(const std::string& target, const std::string& text, std::string& error) {
    return writeAll(target, text.data(), text.size(), error);
}

} // namespace quorvane::render
