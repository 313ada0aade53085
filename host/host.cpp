#include "host/host.h"

#include "host/dynamic_library.h"

#include <cstring>
#include <exception>
#include <new>

namespace quorvane::host {

using vst2::AEffect;
using vst2::VstInt32;
using vst2::VstIntPtr;

namespace {

// Far larger than any text limit of the interface (64 at most), so that a
// plug-in that writes past its limit still writes into our buffer.
constexpr std::size_t kTextBufferSize = 1024;

// The instance whose entry call is running on this thread. A plug-in may call
// back before the entry returns its record (it asks for the host's version
// first, without an effect), and before the record's user field is ours.
thread_local Instance* instanceBeingCreated = nullptr;

// Sets instanceBeingCreated for the length of one entry call.
class CreationScope {
public:
    explicit CreationScope(Instance* instance) : previous_(instanceBeingCreated) {
        instanceBeingCreated = instance;
    }
    ~CreationScope() { instanceBeingCreated = previous_; }
    CreationScope(const CreationScope&) = delete;
    CreationScope& operator=(const CreationScope&) = delete;

private:
    Instance* previous_;
};

} // namespace

// The one host callback of every instance. It must never let an exception
// reach the plug-in, which is not ours and may not be C++.
struct CallbackAccess {
    static Instance* instanceFor(AEffect* effect) {
        if (instanceBeingCreated != nullptr) {
            return instanceBeingCreated;
        }
        return effect != nullptr ? static_cast<Instance*>(effect->user) : nullptr;
    }

    static VstIntPtr VSTCALLBACK callback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                          void* ptr, float opt) noexcept {
        (void)ptr;
        Instance* instance = instanceFor(effect);
        if (instance != nullptr) {
            try {
                instance->log_.push_back(CallbackRecord{opcode, index, value, opt});
            } catch (...) {
                // Out of memory: the request goes unlogged but is still answered.
            }
        }
        if (opcode == vst2::audioMasterVersion) {
            return instance != nullptr ? instance->hostVersion_ : vst2::kVstVersion;
        }
        return 0;
    }
};

std::unique_ptr<Library> Library::open(const std::string& path, std::string& error) {
    std::unique_ptr<Library> library(new Library());
    library->path_ = path;
    library->module_ = DynamicLibrary::open(path, error);
    if (!library->module_) {
        return nullptr;
    }
    library->entry_ = library->module_->function<Entry>("VSTPluginMain");
    if (library->entry_ == nullptr) {
        library->entry_ = library->module_->function<Entry>("main");
    }
    if (library->entry_ == nullptr) {
        error = "'" + path + "' exports neither VSTPluginMain nor main; is it a VST 2.4 plug-in?";
        return nullptr;
    }
    return library;
}

Library::~Library() = default;

std::unique_ptr<Instance> Instance::create(const Library& library, std::string& error,
                                           VstIntPtr hostVersion) {
    std::unique_ptr<Instance> instance(new Instance());
    instance->hostVersion_ = hostVersion;
    AEffect* effect = nullptr;
    {
        CreationScope scope(instance.get());
        effect = library.entry()(&CallbackAccess::callback);
    }
    if (effect == nullptr) {
        error = "the entry of '" + library.path() + "' made no instance (it answered null)";
        return nullptr;
    }
    if (effect->magic != vst2::kEffectMagic) {
        // Not a record we know: nothing of it may be called, not even effClose.
        error = "the entry of '" + library.path() + "' answered a record without the VstP magic";
        return nullptr;
    }
    effect->user = instance.get();
    instance->effect_ = effect;
    return instance;
}

Instance::~Instance() { close(); }

VstIntPtr Instance::close() {
    if (effect_ == nullptr) {
        return 0;
    }
    AEffect* effect = effect_;
    const VstIntPtr result = effect->dispatcher(effect, vst2::effClose, 0, 0, nullptr, 0.0f);
    // The record is gone with the object now.
    effect_ = nullptr;
    return result;
}

VstIntPtr Instance::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    if (effect_ == nullptr) {
        return 0;
    }
    if (opcode == vst2::effClose) {
        return close();
    }
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

void Instance::start(float sampleRate, VstInt32 blockSize) {
    setSampleRate(sampleRate);
    setBlockSize(blockSize);
    resume();
}

void Instance::setSampleRate(float rate) { dispatch(vst2::effSetSampleRate, 0, 0, nullptr, rate); }

void Instance::setBlockSize(VstInt32 size) { dispatch(vst2::effSetBlockSize, 0, size); }

void Instance::resume() { dispatch(vst2::effMainsChanged, 0, 1); }

void Instance::suspend() { dispatch(vst2::effMainsChanged, 0, 0); }

void Instance::setParameter(VstInt32 index, float value) {
    if (effect_ != nullptr && effect_->setParameter != nullptr) {
        effect_->setParameter(effect_, index, value);
    }
}

float Instance::getParameter(VstInt32 index) {
    if (effect_ == nullptr || effect_->getParameter == nullptr) {
        return 0.0f;
    }
    return effect_->getParameter(effect_, index);
}

std::string Instance::textAnswer(VstInt32 opcode, VstInt32 index) {
    char buffer[kTextBufferSize] = {};
    dispatch(opcode, index, 0, buffer);
    // A plug-in that wrote no terminator still ends inside our buffer.
    buffer[kTextBufferSize - 1] = '\0';
    return std::string(buffer);
}

std::string Instance::parameterName(VstInt32 index) { return textAnswer(vst2::effGetParamName, index); }

std::string Instance::parameterLabel(VstInt32 index) { return textAnswer(vst2::effGetParamLabel, index); }

std::string Instance::parameterDisplay(VstInt32 index) { return textAnswer(vst2::effGetParamDisplay, index); }

std::string Instance::effectName() { return textAnswer(vst2::effGetEffectName, 0); }

std::string Instance::vendorString() { return textAnswer(vst2::effGetVendorString, 0); }

std::string Instance::productString() { return textAnswer(vst2::effGetProductString, 0); }

std::string Instance::programName() { return textAnswer(vst2::effGetProgramName, 0); }

VstInt32 Instance::canDo(const char* text) {
    return static_cast<VstInt32>(dispatch(vst2::effCanDo, 0, 0, const_cast<char*>(text)));
}

std::vector<std::uint8_t> Instance::getChunk(bool preset) {
    void* data = nullptr;
    const VstIntPtr size = dispatch(vst2::effGetChunk, preset ? 1 : 0, 0, &data);
    if (size <= 0 || data == nullptr) {
        return {};
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    return std::vector<std::uint8_t>(bytes, bytes + size);
}

VstIntPtr Instance::setChunk(const void* data, VstInt32 size, bool preset) {
    // The interface's request takes a mutable pointer; a plug-in only reads it.
    return dispatch(vst2::effSetChunk, preset ? 1 : 0, size, const_cast<void*>(data));
}

void Instance::process(float** inputs, float** outputs, VstInt32 frames) {
    if (effect_ != nullptr && effect_->processReplacing != nullptr) {
        effect_->processReplacing(effect_, inputs, outputs, frames);
    }
}

void Instance::processDouble(double** inputs, double** outputs, VstInt32 frames) {
    if (effect_ != nullptr && effect_->processDoubleReplacing != nullptr) {
        effect_->processDoubleReplacing(effect_, inputs, outputs, frames);
    }
}

} // namespace quorvane::host
