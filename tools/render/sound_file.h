#pragma once
// libsndfile, in the few shapes quorvane-render needs: a file that closes
// itself, the container a file name asks for, and writing a finished file
// through a temporary beside it.

#include <sndfile.h>

#include <string>

namespace qvrender {

class SoundFile {
public:
    SoundFile() = default;
    ~SoundFile();
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    // On failure false, with libsndfile's reason in error.
    bool openRead(const std::string& path, std::string& error);
    // Opens for writing with info's rate, channels and format; turns on
    // clipping for integer formats and leaves out the float PEAK chunk
    // (it holds a time stamp, and renders must be byte-for-byte repeatable).
    bool openWrite(const std::string& path, const SF_INFO& info, std::string& error);
    // Flushes and closes; false with the reason when anything failed.
    bool close(std::string& error);

    SNDFILE* handle() const { return file_; }
    const SF_INFO& info() const { return info_; }

    sf_count_t readFrames(float* interleaved, sf_count_t frames) { return sf_readf_float(file_, interleaved, frames); }
    sf_count_t readFrames(double* interleaved, sf_count_t frames) { return sf_readf_double(file_, interleaved, frames); }
    sf_count_t writeFrames(const float* interleaved, sf_count_t frames) {
        return sf_writef_float(file_, interleaved, frames);
    }
    sf_count_t writeFrames(const double* interleaved, sf_count_t frames) {
        return sf_writef_double(file_, interleaved, frames);
    }

    // Title, artist and the other text fields, where both formats have them.
    void copyStringsFrom(const SoundFile& source);

private:
    SNDFILE* file_ = nullptr;
    SF_INFO info_{};
};

// The major format (SF_FORMAT_WAV, ...) that a file name's extension names,
// or 0 when it names none libsndfile writes.
int majorFormatForPath(const std::string& path);
std::string majorFormatName(int format);

// A hidden name beside target for writing into: ".NAME.quorvane-PID-N.part".
std::string temporaryPathFor(const std::string& target);

// true for subtypes stored as integers (where clipping applies).
bool isIntegerSubtype(int subtype);

} // namespace qvrender
