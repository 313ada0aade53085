#include "tools/render/sound_file.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/render/formats.h"
#include "tools/render/safe_write.h"

namespace quorvane::render {

namespace {

// libsndfile corrects a data length larger than the data that follows and
// says so only in its log ("data : 576000 (should be 109956)"; AIFF's
// "SSND : ..."): the ratio of the two gives the length the header promised.
sf_count_t promisedFrames(SNDFILE* file, sf_count_t found) {
    std::vector<char> log(16384);
    sf_command(file, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
    log.back() = '\0';
    const char* line = log.data();
    while (*line != '\0') {
        const char* end = std::strchr(line, '\n');
        const std::string text(line, end ? static_cast<std::size_t>(end - line) : std::strlen(line));
        const auto should = text.find("(should be ");
        const auto colon = text.find(':');
        if (should != std::string::npos && colon != std::string::npos && colon < should &&
            (text.rfind("data", 0) == 0 || text.rfind("SSND", 0) == 0)) {
            const double claimed = std::strtod(text.c_str() + colon + 1, nullptr);
            const double actual = std::strtod(text.c_str() + should + std::strlen("(should be "), nullptr);
            if (claimed > actual && actual > 0.0 && found > 0) {
                return static_cast<sf_count_t>(static_cast<double>(found) * claimed / actual + 0.5);
            }
        }
        if (end == nullptr) {
            break;
        }
        line = end + 1;
    }
    return found;
}

void putLittleEndian(std::vector<std::uint8_t>& bytes, std::uint32_t value, int size) {
    for (int k = 0; k < size; ++k) {
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
    }
}

int bitsOf(int subtype) {
    switch (subtype) {
    case SF_FORMAT_PCM_U8:
        return 8;
    case SF_FORMAT_PCM_16:
        return 16;
    case SF_FORMAT_PCM_24:
        return 24;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
        return 32;
    case SF_FORMAT_DOUBLE:
        return 64;
    default:
        return 0;
    }
}

// Standard output as libsndfile sees it: a file written front to back from
// where the header ends, whatever fd 1 is (a pipe, a terminal, a regular file
// at some offset, which sf_open_fd would take for an embedded file).
sf_count_t streamLength(void* user) { return *static_cast<sf_count_t*>(user); }
sf_count_t streamSeek(sf_count_t, int, void* user) {
    return *static_cast<sf_count_t*>(user); // headerless samples need no going back
}
sf_count_t streamRead(void*, sf_count_t, void*) { return 0; }
sf_count_t streamWrite(const void* data, sf_count_t count, void* user) {
    if (!writeAllTo(STDOUT_FILENO, data, static_cast<std::size_t>(count))) {
        return 0;
    }
    *static_cast<sf_count_t*>(user) += count;
    return count;
}
sf_count_t streamTell(void* user) { return *static_cast<sf_count_t*>(user); }

} // namespace

bool streamHolds(int subtype) { return bitsOf(subtype) != 0; }

int linearIntegerBits(int subtype) {
    switch (subtype) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        return 8;
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_ALAC_16:
        return 16;
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_ALAC_24:
        return 24;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_ALAC_32:
        return 32;
    default:
        return 0;
    }
}

int toLinearInteger(double x, int bits) {
    if (std::isnan(x)) {
        return 0;
    }
    // Scaling by a power of two is exact, and so is every bound here.
    const double limit = std::ldexp(1.0, bits - 1);
    const double clipped = std::fmin(std::fmax(std::ldexp(x, bits - 1), -limit), limit - 1.0);
    const auto rounded = static_cast<std::int64_t>(std::nearbyint(clipped));
    return static_cast<int>(rounded * (std::int64_t{1} << (32 - bits)));
}

template <typename Sample>
sf_count_t SoundFile::writeIntegers(const Sample* interleaved, sf_count_t frames) {
    const auto count = static_cast<std::size_t>(frames) * static_cast<std::size_t>(info_.channels);
    integers_.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        integers_[i] = toLinearInteger(static_cast<double>(interleaved[i]), integerBits_);
    }
    return sf_writef_int(file_, integers_.data(), frames);
}

template sf_count_t SoundFile::writeIntegers(const float*, sf_count_t);
template sf_count_t SoundFile::writeIntegers(const double*, sf_count_t);

SoundFile::~SoundFile() {
    if (file_) {
        sf_close(file_);
    }
}

bool SoundFile::openRead(const std::string& path, const RawLayout& raw, std::string& error) {
    info_ = SF_INFO{};
    if (raw.subtype != 0) {
        info_.samplerate = raw.sampleRate;
        info_.channels = raw.channels;
        info_.format = SF_FORMAT_RAW | raw.subtype | SF_ENDIAN_LITTLE;
    }
    file_ = path == kStandardStream ? sf_open_fd(STDIN_FILENO, SFM_READ, &info_, SF_FALSE)
                                    : sf_open(path.c_str(), SFM_READ, &info_);
    if (!file_) {
        error = sf_strerror(nullptr);
        return false;
    }
    promised_ = promisedFrames(file_, info_.frames);
    return true;
}

void SoundFile::turnOnWriteOptions() {
    integerBits_ = linearIntegerBits(info_.format & SF_FORMAT_SUBMASK);
    sf_command(file_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    if (isIntegerSubtype(info_.format & SF_FORMAT_SUBMASK)) {
        sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    }
}

bool SoundFile::openWrite(const std::string& path, const SF_INFO& info, std::string& error) {
    info_ = info;
    file_ = sf_open(path.c_str(), SFM_WRITE, &info_);
    if (!file_) {
        error = sf_strerror(nullptr);
        return false;
    }
    turnOnWriteOptions();
    return true;
}

bool SoundFile::openWriteStandardOutput(const SF_INFO& info, sf_count_t frames, std::string& error) {
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    const int bits = bitsOf(subtype);
    const auto blockAlign = static_cast<std::uint32_t>(bits / 8 * info.channels);
    const bool isFloat = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
    // A stream of unknown length says so with all ones, as other stream writers do.
    const double dataBytes = static_cast<double>(frames) * blockAlign;
    const bool known = frames > 0 && dataBytes + 36.0 <= 4294967295.0;
    const std::uint32_t dataSize = known ? static_cast<std::uint32_t>(dataBytes) : 0xFFFFFFFFu;
    const std::uint32_t riffSize = known ? dataSize + 36 : 0xFFFFFFFFu;
    std::vector<std::uint8_t> header;
    header.insert(header.end(), {'R', 'I', 'F', 'F'});
    putLittleEndian(header, riffSize, 4);
    header.insert(header.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    putLittleEndian(header, 16, 4);
    putLittleEndian(header, isFloat ? 3 : 1, 2);
    putLittleEndian(header, static_cast<std::uint32_t>(info.channels), 2);
    putLittleEndian(header, static_cast<std::uint32_t>(info.samplerate), 4);
    putLittleEndian(header, static_cast<std::uint32_t>(info.samplerate) * blockAlign, 4);
    putLittleEndian(header, blockAlign, 2);
    putLittleEndian(header, static_cast<std::uint32_t>(bits), 2);
    header.insert(header.end(), {'d', 'a', 't', 'a'});
    putLittleEndian(header, dataSize, 4);
    if (!writeAllTo(STDOUT_FILENO, header.data(), header.size())) {
        error = std::strerror(errno);
        return false;
    }
    info_ = info;
    info_.format = SF_FORMAT_RAW | subtype | SF_ENDIAN_LITTLE;
    static SF_VIRTUAL_IO io{streamLength, streamSeek, streamRead, streamWrite, streamTell};
    streamPosition_ = 0;
    file_ = sf_open_virtual(&io, SFM_WRITE, &info_, &streamPosition_);
    if (!file_) {
        error = sf_strerror(nullptr);
        return false;
    }
    turnOnWriteOptions();
    return true;
}

bool SoundFile::close(std::string& error) {
    if (!file_) {
        return true;
    }
    bool ok = true;
    if (sf_error(file_) != SF_ERR_NO_ERROR) {
        error = sf_strerror(file_);
        ok = false;
    }
    sf_write_sync(file_);
    const int closed = sf_close(file_);
    file_ = nullptr;
    if (ok && closed != 0) {
        error = sf_error_number(closed);
        ok = false;
    }
    return ok;
}

void SoundFile::copyStringsFrom(const SoundFile& source) {
    static constexpr int kFields[] = {SF_STR_TITLE,       SF_STR_COPYRIGHT, SF_STR_SOFTWARE, SF_STR_ARTIST,
                                      SF_STR_COMMENT,     SF_STR_DATE,      SF_STR_ALBUM,    SF_STR_LICENSE,
                                      SF_STR_TRACKNUMBER, SF_STR_GENRE};
    for (int field : kFields) {
        if (const char* text = sf_get_string(source.file_, field)) {
            sf_set_string(file_, field, text); // refused by formats without the field: fine
        }
    }
}

} // namespace quorvane::render
