/*
 * Maps names and file extensions to libsndfile's containers and sample formats, and finds out by
 * trial which combinations can be written. The lookups by name or path only consult tables, while
 * the questions about what is writable end in canWrite. That remembers each answer for the life of
 * the process and asks tryOpen only once per combination, which opens a file held in memory. The
 * order of the tables shows through in the results, in the lists given to users and in the choice
 * of a fallback format.
 */
#include "tools/render/formats.h"

#include <sndfile.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

namespace quorvane::render {

namespace {

// Pairs a name with libsndfile's subtype bits alone, without container bits, so that it can be
// combined with any major format by OR.
struct SubtypeName {
    const char* name;
    int subtype;
};

// Both directions of the name lookup use this table, and subtypesHeld and writableSubtypes return
// their results in its order.
constexpr SubtypeName kSubtypes[] = {
    {"pcm8", SF_FORMAT_PCM_S8},    {"pcmu8", SF_FORMAT_PCM_U8},       {"pcm16", SF_FORMAT_PCM_16},
    {"pcm24", SF_FORMAT_PCM_24},   {"pcm32", SF_FORMAT_PCM_32},       {"float", SF_FORMAT_FLOAT},
    {"double", SF_FORMAT_DOUBLE},  {"ulaw", SF_FORMAT_ULAW},          {"alaw", SF_FORMAT_ALAW},
    {"vorbis", SF_FORMAT_VORBIS},  {"opus", SF_FORMAT_OPUS},          {"alac16", SF_FORMAT_ALAC_16},
    {"alac24", SF_FORMAT_ALAC_24}, {"mp3", SF_FORMAT_MPEG_LAYER_III},
};

// The extensions users type, and the containers they name. libsndfile's
// own list gives one extension per container (and .m1a for MPEG), so the
// common spellings are named here.
// Some extensions name the codec as well as the container (.opus: Ogg
// holding Opus).
struct Extension {
    const char* extension;
    int major;
    int subtype = 0; // the one sample format the extension means; 0 for any
};
// Several spellings may share a container, as .aif and .aiff do. The entries' order is the order
// writableExtensions prints.
constexpr Extension kExtensions[] = {
    {"wav", SF_FORMAT_WAV},   {"aiff", SF_FORMAT_AIFF},
    {"aif", SF_FORMAT_AIFF},  {"flac", SF_FORMAT_FLAC},
    {"caf", SF_FORMAT_CAF},   {"w64", SF_FORMAT_W64},
    {"rf64", SF_FORMAT_RF64}, {"ogg", SF_FORMAT_OGG},
    {"oga", SF_FORMAT_OGG},   {"opus", SF_FORMAT_OGG, SF_FORMAT_OPUS},
    {"mp3", SF_FORMAT_MPEG},  {"au", SF_FORMAT_AU},
    {"snd", SF_FORMAT_AU},
};

// The extension of path, in lower case; empty when it has none.
std::string extensionOf(const std::string& path) {
    // A dot before the last slash belongs to a folder: "take.1/mix" has no extension, and neither
    // has "mix.", while "Mix.WAV" gives "wav".
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == path.size()) {
        return "";
    }
    std::string extension = path.substr(dot + 1);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char from a non-ASCII name can hold.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// The preference when the input's sample format does not fit: lossless and
// widest first, the container's lossy codec last.
constexpr int kPreferred[] = {SF_FORMAT_FLOAT,  SF_FORMAT_PCM_24,         SF_FORMAT_PCM_16,
                              SF_FORMAT_VORBIS, SF_FORMAT_MPEG_LAYER_III, SF_FORMAT_OPUS};

// A file in memory for the trial open: libsndfile writes its header there.
struct MemoryFile {
    std::vector<char> bytes;
    sf_count_t position = 0;
};

sf_count_t memoryLength(void* user) {
    return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size());
}
// The start of the file is a hard stop, but a seek may go past the end; the gap is filled only
// when something is written there.
sf_count_t memorySeek(sf_count_t offset, int whence, void* user) {
    auto* file = static_cast<MemoryFile*>(user);
    const sf_count_t base = whence == SEEK_SET   ? 0
                            : whence == SEEK_CUR ? file->position
                                                 : static_cast<sf_count_t>(file->bytes.size());
    file->position = std::max<sf_count_t>(0, base + offset);
    return file->position;
}
sf_count_t memoryRead(void* data, sf_count_t count, void* user) {
    auto* file = static_cast<MemoryFile*>(user);
    // A read is cut to what remains: asking for 16 bytes at position 96 of 100 returns 4, and at
    // the end it returns 0.
    const sf_count_t available =
        std::max<sf_count_t>(0, static_cast<sf_count_t>(file->bytes.size()) - file->position);
    const sf_count_t got = std::min(count, available);
    std::memcpy(data, file->bytes.data() + file->position, static_cast<std::size_t>(got));
    file->position += got;
    return got;
}
sf_count_t memoryWrite(const void* data, sf_count_t count, void* user) {
    auto* file = static_cast<MemoryFile*>(user);
    // The file grows only when the write passes its end; otherwise bytes are overwritten in place,
    // as when a header is rewritten. With 10 bytes held and the position at 16, writing 4 makes 20
    // bytes, the six between being zero.
    const auto end = static_cast<std::size_t>(file->position + count);
    if (file->bytes.size() < end) {
        file->bytes.resize(end);
    }
    std::memcpy(file->bytes.data() + file->position, data, static_cast<std::size_t>(count));
    file->position += count;
    return count;
}
sf_count_t memoryTell(void* user) { return static_cast<MemoryFile*>(user)->position; }

// Checks the combination first, then really opens it, since a format libsndfile knows may still be
// refused on opening. On success why is left untouched.
bool tryOpen(int major, int subtype, int sampleRate, int channels, std::string& why) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = major | subtype;
    if (!sf_format_check(&info)) {
        why = "libsndfile has no such combination";
        return false;
    }
    SF_VIRTUAL_IO io{memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell};
    // The memory must outlive the handle, because sf_close may still write through these callbacks
    // to complete the header.
    MemoryFile memory;
    SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &memory);
    if (file == nullptr) {
        // There is no handle to ask after a failed open, so the null argument fetches libsndfile's
        // last global error.
        why = sf_strerror(nullptr);
        return false;
    }
    sf_close(file);
    return true;
}

} // namespace

int subtypeForName(const std::string& name) {
    for (const SubtypeName& s : kSubtypes) {
        // Case is ignored, so "PCM24" and "pcm24" give the same format.
        if (strcasecmp(name.c_str(), s.name) == 0) {
            return s.subtype;
        }
    }
    return 0;
}

// Tries the names of the table first, then libsndfile's own description, then the bare number, so
// there is always something to print. Only the table's names are sure to be accepted back by
// subtypeForName.
std::string subtypeName(int subtype) {
    for (const SubtypeName& s : kSubtypes) {
        if (s.subtype == subtype) {
            return s.name;
        }
    }
    SF_FORMAT_INFO info{};
    info.format = subtype;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof(info)) == 0 && info.name) {
        return info.name;
    }
    return "subtype " + std::to_string(subtype);
}

// Zero covers both an unknown extension and one that leaves the codec open: "a.opus" gives
// SF_FORMAT_OPUS, while "a.ogg" gives 0.
int subtypeForPath(const std::string& path) {
    const std::string extension = extensionOf(path);
    for (const Extension& e : kExtensions) {
        if (extension == e.extension) {
            return e.subtype;
        }
    }
    return 0;
}

// Tries each rate through canWrite, so the result is in ascending order and asking again costs
// only map lookups.
std::vector<int> ratesHolding(int major, int subtype, int channels) {
    std::vector<int> rates;
    for (const int rate : {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000, 176400,
                           192000, 352800, 384000, 705600, 768000}) {
        if (canWrite(major, subtype, rate, channels)) {
            rates.push_back(rate);
        }
    }
    return rates;
}

int majorFormatForPath(const std::string& path) {
    const std::string extension = extensionOf(path);
    if (extension.empty()) {
        return 0;
    }
    // A match here is returned without a trial, so whether this libsndfile can write the container
    // is still for canWrite to answer.
    for (const Extension& e : kExtensions) {
        if (extension == e.extension) {
            return e.major;
        }
    }
    // The rest of libsndfile's own list; headerless RAW is no file type to guess from a name.
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof(count));
    for (int k = 0; k < count; ++k) {
        SF_FORMAT_INFO info{};
        // The format field is both input and output: it carries the list index in and comes back
        // as the format code, so it must be set afresh on each pass.
        info.format = k;
        sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof(info));
        const int major = info.format & SF_FORMAT_TYPEMASK;
        if (info.extension != nullptr && extension == info.extension && major != SF_FORMAT_RAW) {
            return major;
        }
    }
    return 0;
}

std::string majorFormatName(int major) {
    // The mask lets callers pass a complete format with its subtype bits as well as a bare
    // container.
    switch (major & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
        return "WAV";
    case SF_FORMAT_AIFF:
        return "AIFF";
    case SF_FORMAT_FLAC:
        return "FLAC";
    case SF_FORMAT_CAF:
        return "CAF";
    case SF_FORMAT_W64:
        return "W64";
    case SF_FORMAT_RF64:
        return "RF64";
    case SF_FORMAT_OGG:
        return "Ogg";
    case SF_FORMAT_MPEG:
        return "MPEG";
    case SF_FORMAT_AU:
        return "AU";
    default:
        break;
    }
    SF_FORMAT_INFO info{};
    info.format = major & SF_FORMAT_TYPEMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof(info)) == 0 && info.name) {
        return info.name;
    }
    return "this container";
}

// Lists the extensions of the table above whose container takes at least one named format at 48
// kHz stereo. Extensions found only in libsndfile's own list do not appear.
std::string writableExtensions() {
    std::string list;
    for (const Extension& e : kExtensions) {
        bool any = false;
        for (const SubtypeName& s : kSubtypes) {
            // The short circuit ends the trials for a container after its first success.
            any = any || canWrite(e.major, s.subtype, 48000, 2);
        }
        if (any) {
            list += (list.empty() ? "." : ", .") + std::string(e.extension);
        }
    }
    return list;
}

bool canWrite(int major, int subtype, int sampleRate, int channels, std::string* why) {
    // Trials are cheap but not free, and planning asks the same question
    // for every file of a batch.
    static std::mutex mutex;
    static std::map<std::tuple<int, int, int, int>, std::pair<bool, std::string>> known;
    // The lock is held through the trial and the reading of the entry, so threads share the map
    // without racing and no combination is tried twice.
    std::lock_guard<std::mutex> lock(mutex);
    const auto key = std::make_tuple(major, subtype, sampleRate, channels);
    auto found = known.find(key);
    if (found == known.end()) {
        std::string reason;
        const bool ok = tryOpen(major, subtype, sampleRate, channels, reason);
        found = known.emplace(key, std::make_pair(ok, reason)).first;
    }
    // The stored reason is copied on success too, which clears any older text in the caller's
    // string.
    if (why != nullptr) {
        *why = found->second.second;
    }
    return found->second.first;
}

std::vector<int> subtypesHeld(int major, int sampleRate, int channels) {
    std::vector<int> held;
    for (const SubtypeName& s : kSubtypes) {
        if (canWrite(major, s.subtype, sampleRate, channels)) {
            held.push_back(s.subtype);
        }
    }
    return held;
}

std::string subtypeList(const std::vector<int>& subtypes) {
    std::string list;
    for (int subtype : subtypes) {
        list += (list.empty() ? "" : ", ") + subtypeName(subtype);
    }
    return list;
}

std::vector<int> writableSubtypes() {
    std::vector<int> writable;
    for (const SubtypeName& s : kSubtypes) {
        for (const Extension& e : kExtensions) {
            // Opus runs at 48 kHz, not at every rate; 48 kHz finds every format.
            if (canWrite(e.major, s.subtype, 48000, 2)) {
                writable.push_back(s.subtype);
                // One container is enough. Without the break a format would be listed once for
                // each extension that holds it.
                break;
            }
        }
    }
    return writable;
}

// The first entry of kPreferred that passes the trial wins: FLAC holds no float, so it gets 24-bit
// PCM.
int bestSubtypeFor(int major, int sampleRate, int channels) {
    for (int subtype : kPreferred) {
        if (canWrite(major, subtype, sampleRate, channels)) {
            return subtype;
        }
    }
    return 0;
}

// Works by exclusion, so A-law, u-law, ALAC and any unlisted code count as integer. It needs a
// bare subtype: with container bits still set, a float format would match none of these and come
// out true.
bool isIntegerSubtype(int subtype) {
    return subtype != SF_FORMAT_FLOAT && subtype != SF_FORMAT_DOUBLE && subtype != SF_FORMAT_VORBIS &&
           subtype != SF_FORMAT_OPUS && subtype != SF_FORMAT_MPEG_LAYER_III &&
           subtype != SF_FORMAT_MPEG_LAYER_II && subtype != SF_FORMAT_MPEG_LAYER_I;
}

} // namespace quorvane::render
