#include "tools/render/sound_file.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <vector>

namespace qvrender {

namespace {

// libsndfile's own list of the containers it knows, in its order.
std::vector<SF_FORMAT_INFO> majorFormats() {
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof(count));
    std::vector<SF_FORMAT_INFO> formats;
    for (int k = 0; k < count; ++k) {
        SF_FORMAT_INFO info{};
        info.format = k;
        sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof(info));
        formats.push_back(info);
    }
    return formats;
}

} // namespace

SoundFile::~SoundFile() {
    if (file_) {
        sf_close(file_);
    }
}

bool SoundFile::openRead(const std::string& path, std::string& error) {
    info_ = SF_INFO{};
    file_ = sf_open(path.c_str(), SFM_READ, &info_);
    if (!file_) {
        error = sf_strerror(nullptr);
        return false;
    }
    return true;
}

bool SoundFile::openWrite(const std::string& path, const SF_INFO& info, std::string& error) {
    info_ = info;
    file_ = sf_open(path.c_str(), SFM_WRITE, &info_);
    if (!file_) {
        error = sf_strerror(nullptr);
        return false;
    }
    sf_command(file_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    if (isIntegerSubtype(info.format & SF_FORMAT_SUBMASK)) {
        sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    }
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
    static constexpr int kFields[] = {SF_STR_TITLE,   SF_STR_COPYRIGHT, SF_STR_SOFTWARE,
                                      SF_STR_ARTIST,  SF_STR_COMMENT,   SF_STR_DATE,
                                      SF_STR_ALBUM,   SF_STR_LICENSE,   SF_STR_TRACKNUMBER,
                                      SF_STR_GENRE};
    for (int field : kFields) {
        if (const char* text = sf_get_string(source.file_, field)) {
            sf_set_string(file_, field, text); // refused by formats without the field: fine
        }
    }
}

int majorFormatForPath(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return 0;
    }
    std::string extension = path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Spellings in common use that libsndfile's own list does not carry.
    if (extension == "aif") {
        return SF_FORMAT_AIFF;
    }
    if (extension == "ogg" || extension == "opus") {
        return SF_FORMAT_OGG;
    }
    for (const SF_FORMAT_INFO& info : majorFormats()) {
        if (info.extension && extension == info.extension) {
            return info.format & SF_FORMAT_TYPEMASK;
        }
    }
    return 0;
}

std::string majorFormatName(int format) {
    for (const SF_FORMAT_INFO& info : majorFormats()) {
        if ((info.format & SF_FORMAT_TYPEMASK) == (format & SF_FORMAT_TYPEMASK) && info.name) {
            return info.name;
        }
    }
    return "this container";
}

std::string temporaryPathFor(const std::string& target) {
    static std::atomic<unsigned> counter{0};
    const auto slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    return folder + "." + name + ".quorvane-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".part";
}

bool isIntegerSubtype(int subtype) {
    return subtype != SF_FORMAT_FLOAT && subtype != SF_FORMAT_DOUBLE && subtype != SF_FORMAT_VORBIS &&
           subtype != SF_FORMAT_OPUS;
}

} // namespace qvrender
