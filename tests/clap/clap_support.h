#pragma once
// What the CLAP tests share: Quorvane.clap as this build made it, driven
// through its binary interface only (raw, with clapabi/clap.h, or through
// the host library's face), a host record that counts what the plug-in asks
// of it, event lists of any events, streams that move a few bytes at a time
// or fail, and the engine beside it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "clapabi/clap.h"
#include "engine/state.h"
#include "host/dynamic_library.h"
#include "host/effect.h"
#include "tests/support/stereo.h"

namespace quorvane::test {

// The files under test: this build's Quorvane.clap and its VST 2.4 library.
std::string clapPath();
std::string vst2Path();

// The host record the raw tests give the plug-in: every call CLAP requires,
// each counting its calls.
struct CountingHost {
    clap::Host record;
    int extensionQueries = 0;
    int requests = 0;
    CountingHost();
};

// The library loaded and its entry initialised, for the tests' lifetime.
class ClapLibrary {
public:
    // Null, with a failure reported to GoogleTest, if it cannot be loaded.
    static ClapLibrary* get();
    const clap::PluginEntry& entry() const { return *entry_; }
    const void* entryAddress() const { return entry_; }
    const clap::PluginFactory* factory() const;

private:
    std::unique_ptr<host::DynamicLibrary> library_;
    const clap::PluginEntry* entry_ = nullptr;
    friend struct LoadedClap;
};

// One plug-in instance, created and initialised, and its extensions.
struct RawPlugin {
    explicit RawPlugin(const clap::Host* host);
    ~RawPlugin();
    RawPlugin(const RawPlugin&) = delete;
    RawPlugin& operator=(const RawPlugin&) = delete;

    const clap::Plugin* plugin = nullptr;
    const clap::PluginParams* params = nullptr;
    const clap::PluginState* state = nullptr;
    const clap::PluginAudioPorts* ports = nullptr;

    bool activate(double rate = 48000.0, std::uint32_t maxFrames = 4096);
    double value(clap::Id id) const;
    std::vector<std::uint8_t> saveState() const;
};

// Any events, in the order added: each is stored whole in a slot of its own.
class EventList {
public:
    void paramValue(std::uint32_t time, clap::Id id, double value);
    // A header of the given type and size (the rest zeros), as an event of
    // another kind or a damaged one.
    void raw(std::uint32_t time, std::uint16_t type, std::uint32_t size, std::uint16_t space = 0);
    void clear() { slots_.clear(); }
    const clap::InputEvents* input() { return &input_; }

private:
    struct Slot {
        alignas(8) unsigned char bytes[128];
    };
    static std::uint32_t CLAP_CALL size(const clap::InputEvents* list);
    static const clap::EventHeader* CLAP_CALL get(const clap::InputEvents* list, std::uint32_t index);
    std::vector<Slot> slots_;
    clap::InputEvents input_{this, size, get};
};

extern const clap::OutputEvents kDropEvents;

// Streams that move at most chunk bytes per call, and none beyond failAt:
// from there on each call answers failWith (-1: an error; 0: nothing moved, or the end);
// overclaim is added to what each call says it moved (a broken stream).
struct ChunkedSink {
    explicit ChunkedSink(std::size_t chunk);
    std::vector<std::uint8_t> bytes;
    std::size_t chunk;
    std::size_t failAt = SIZE_MAX;
    std::int64_t failWith = -1;
    std::int64_t overclaim = 0;
    clap::OutputStream stream;
};

struct ChunkedSource {
    ChunkedSource(std::vector<std::uint8_t> bytes, std::size_t chunk);
    std::vector<std::uint8_t> bytes;
    std::size_t chunk;
    std::size_t position = 0;
    std::size_t failAt = SIZE_MAX;
    std::int64_t failWith = -1;
    std::int64_t overclaim = 0;
    clap::InputStream stream;
};

// The engine in an instance's place: its noise words, values and rate, and
// the block calls, split wherever the test says.
struct EngineTwin {
    EngineTwin(std::uint32_t left, std::uint32_t right) : engine(left, right) {}
    EngineState engine;
    float values[3] = {0.0f, 0.0f, 1.0f};
    float rate = 48000.0f;
    // As the plug-in's activate does.
    void clearHistory();
    template <typename Sample>
    void process(const Sample* const* in, Sample* const* out, std::int32_t frames);
};

} // namespace quorvane::test
