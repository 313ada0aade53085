#pragma once
// A small VST 2.4 host: loads a plug-in library by its exported entry, answers
// the host callback, and drives an instance only through the AEffect record
// and its dispatcher. Knows the binary interface, nothing of any one plug-in.
// Used by the tests, the validation suite and quorvane-render.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vst2abi/aeffect.h"

namespace quorvane::host {

class DynamicLibrary;

// What the plug-in asked of the host, in order (for tests and for logs).
struct CallbackRecord {
    vst2::VstInt32 opcode;
    vst2::VstInt32 index;
    vst2::VstIntPtr value;
    float opt;
};

// One loaded library. Unloads it on destruction; every Instance made from it
// must be gone by then.
class Library {
public:
    // Loads the library at path (dlopen or LoadLibrary) and finds its entry
    // ("VSTPluginMain", else "main"). On failure returns null and says why in
    // error, naming the file.
    static std::unique_ptr<Library> open(const std::string& path, std::string& error);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    using Entry = vst2::AEffect*(VSTCALLBACK*)(vst2::AudioMasterCallback);
    Entry entry() const { return entry_; }
    const std::string& path() const { return path_; }

private:
    Library() = default;
    std::unique_ptr<DynamicLibrary> module_;
    Entry entry_ = nullptr;
    std::string path_;
};

// One plug-in instance. Closes it (effClose) on destruction.
class Instance {
public:
    // Calls the entry with this host's callback; null (with a reason) when
    // the entry answers null or the record's magic is wrong. hostVersion is
    // what the callback answers to audioMasterVersion.
    static std::unique_ptr<Instance> create(const Library& library, std::string& error,
                                            vst2::VstIntPtr hostVersion = vst2::kVstVersion);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    vst2::AEffect* effect() const { return effect_; }
    vst2::VstIntPtr dispatch(vst2::VstInt32 opcode, vst2::VstInt32 index = 0, vst2::VstIntPtr value = 0,
                             void* ptr = nullptr, float opt = 0.0f);

    // The usual start: sample rate, block size, effect switched on.
    void start(float sampleRate, vst2::VstInt32 blockSize);
    void setSampleRate(float rate);
    void setBlockSize(vst2::VstInt32 size);
    void resume();  // effMainsChanged 1
    void suspend(); // effMainsChanged 0

    void setParameter(vst2::VstInt32 index, float value);
    float getParameter(vst2::VstInt32 index);
    // Text answers, read from a buffer far larger than the limit.
    std::string parameterName(vst2::VstInt32 index);
    std::string parameterLabel(vst2::VstInt32 index);
    std::string parameterDisplay(vst2::VstInt32 index);
    std::string effectName();
    std::string vendorString();
    std::string productString();
    std::string programName();
    vst2::VstInt32 canDo(const char* text);

    // The plug-in's chunk, copied out of its buffer.
    std::vector<std::uint8_t> getChunk(bool preset = false);
    vst2::VstIntPtr setChunk(const void* data, vst2::VstInt32 size, bool preset = false);

    // Two channels, through processReplacing / processDoubleReplacing.
    void process(float** inputs, float** outputs, vst2::VstInt32 frames);
    void processDouble(double** inputs, double** outputs, vst2::VstInt32 frames);

    // Everything the plug-in asked through the callback so far.
    const std::vector<CallbackRecord>& callbackLog() const { return log_; }

    // Closes now (effClose) instead of at destruction; answers the dispatcher's result.
    vst2::VstIntPtr close();

private:
    Instance() = default;
    // One text request (opcode, index) read back from a zeroed buffer far
    // larger than any of the interface's text limits.
    std::string textAnswer(vst2::VstInt32 opcode, vst2::VstInt32 index);

    vst2::AEffect* effect_ = nullptr;
    vst2::VstIntPtr hostVersion_ = vst2::kVstVersion;
    std::vector<CallbackRecord> log_;
    friend struct CallbackAccess;
};

} // namespace quorvane::host
