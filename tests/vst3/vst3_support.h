#pragma once
// What the VST3 tests share: the bundle this build made and the VST 2.4
// library beside it, loaded once each through the host library, and a raw
// instance of the bundle's effect for the tests that speak to its
// interfaces directly.

#include <cstdint>
#include <memory>
#include <string>

#include "host/effect.h"
#include "host/vst3_host.h"

namespace quorvane::test::vst3test {

using namespace quorvane::vst3;
using quorvane::host::vst3host::MemoryStream;
using quorvane::host::vst3host::Module;
using quorvane::host::vst3host::ParameterChangeList;

// The build's paths, as this program must name them (Z: under Wine).
std::string bundlePath();
std::string vst2LibraryPath();

// Loaded on first use; null, with a failure reported, when they cannot be.
quorvane::host::Plugin* vst3Plugin();
quorvane::host::Plugin* vst2Plugin();
const Module* vst3Module();

// A new instance through the face, or null with a failure reported.
std::unique_ptr<quorvane::host::Effect> newEffect(quorvane::host::Plugin* plugin);

// One instance of the bundle's effect and its three interfaces, created
// and initialised as a host does (component, then controller); released on
// destruction.
struct RawInstance {
    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    IEditController* controller = nullptr;

    static std::unique_ptr<RawInstance> create();
    ~RawInstance();

    tresult setUp(double rate, int32 maxBlock, int32 sampleSize);
    // One block of two channels (in place when inputs == outputs), with the
    // given changes (or none).
    template <typename Sample>
    tresult process(Sample** inputs, Sample** outputs, int32 frames, IParameterChanges* changes = nullptr);
    // The component's state, and the engine values in it.
    std::string stateBytes();
    float engineValue(int parameter);
    // Sends one value at offset 0 in a block of no frames.
    void flush(ParamID id, double normalized);
    // What the controller shows for a normalised value.
    std::string text(ParamID id, double normalized);
};

} // namespace quorvane::test::vst3test
