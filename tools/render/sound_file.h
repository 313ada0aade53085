#pragma once
// libsndfile, in the few shapes quorvane-render needs: a file that closes
// itself, read from a path or standard input, written to a path or, as a
// WAV stream, to standard output.

#include <sndfile.h>

#include <string>
#include <vector>

namespace quorvane::render {

// The name that stands for standard input (as IN) and standard output (as -o).
inline constexpr const char* kStandardStream = "-";

// A headerless input: what it holds, as --raw gives it.
struct RawLayout {
    int sampleRate = 0;
    int channels = 0;
    int subtype = 0; // 0: the input has a header
};

class SoundFile {
public:
    SoundFile() = default;
    ~SoundFile();
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    // path "-" reads standard input. With raw.subtype set, the input is
    // headerless samples in that layout (little-endian). On failure false,
    // with the reason in error.
    bool openRead(const std::string& path, const RawLayout& raw, std::string& error);
    // Opens for writing with info's rate, channels and format; turns on
    // clipping for integer formats and leaves out the float PEAK chunk
    // (it holds a time stamp, and renders must be byte-for-byte repeatable).
    bool openWrite(const std::string& path, const SF_INFO& info, std::string& error);
    // Standard output as a WAV stream: the header (for frames frames, or
    // "length unknown" when frames is 0) written here, the samples through
    // libsndfile's own conversion, as a WAV file would get them.
    bool openWriteStandardOutput(const SF_INFO& info, sf_count_t frames, std::string& error);
    // Flushes and closes; false with the reason when anything failed.
    bool close(std::string& error);

    SNDFILE* handle() const { return file_; }
    const SF_INFO& info() const { return info_; }
    bool seekable() const { return info_.seekable != 0; }
    // The frames libsndfile found, or, where the header promises more than
    // the file holds, the frames the header promises.
    sf_count_t framesPromised() const { return promised_; }

    sf_count_t readFrames(float* interleaved, sf_count_t frames) {
        return sf_readf_float(file_, interleaved, frames);
    }
    sf_count_t readFrames(double* interleaved, sf_count_t frames) {
        return sf_readf_double(file_, interleaved, frames);
    }
    // Integer formats get the nearest integer (ties to even), clipped at
    // full scale, made here: libsndfile's own conversion rounds in some
    // containers and truncates toward minus infinity in others.
    sf_count_t writeFrames(const float* interleaved, sf_count_t frames) {
        return integerBits_ != 0 ? writeIntegers(interleaved, frames)
                                 : sf_writef_float(file_, interleaved, frames);
    }
    sf_count_t writeFrames(const double* interleaved, sf_count_t frames) {
        return integerBits_ != 0 ? writeIntegers(interleaved, frames)
                                 : sf_writef_double(file_, interleaved, frames);
    }
    bool rewind() { return sf_seek(file_, 0, SEEK_SET) == 0; }

    // Title, artist and the other text fields, where both formats have them.
    void copyStringsFrom(const SoundFile& source);

private:
    void turnOnWriteOptions();
    template <typename Sample>
    sf_count_t writeIntegers(const Sample* interleaved, sf_count_t frames);

    SNDFILE* file_ = nullptr;
    SF_INFO info_{};
    sf_count_t promised_ = 0;
    sf_count_t streamPosition_ = 0; // bytes written to standard output
    int integerBits_ = 0;           // of a linear integer output format; else 0
    std::vector<int> integers_;     // the block in that format, left-justified
};

// The bits of a linear integer sample format (pcm16: 16, ...); 0 for the others.
int linearIntegerBits(int subtype);

// x as the nearest integer of a format of bits bits (ties to even),
// clipped at full scale, left-justified in 32 bits as libsndfile takes it.
int toLinearInteger(double x, int bits);

// The sample formats a WAV stream on standard output carries.
bool streamHolds(int subtype);

} // namespace quorvane::render
