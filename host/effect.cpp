/*
 * Picks the backend for a plug-in path and supplies the answers an Effect gives when its backend
 * overrides nothing. Plugin::open() judges by the ending of the path alone, through formatOf(),
 * and passes path and error on to the matching opener.
 */
#include "host/effect.h"

namespace quorvane::host {

namespace {

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

const char* formatName(Format format) {
    switch (format) {
    case Format::Vst2:
        return "VST 2.4";
    case Format::Vst3:
        return "VST3";
    case Format::Clap:
        return "CLAP";
    }
    return "?";
}

EffectInfo Effect::info() {
    EffectInfo info;
    // Makes a full save just to see whether any bytes come out, so the call costs as much as
    // saveState().
    info.hasState = !saveState().empty();
    return info;
}

std::string Effect::parameterLabel(std::int32_t) { return {}; }

double Effect::valueForNormalized(std::int32_t, double normalized) { return normalized; }

Format Plugin::formatOf(const std::string& path) {
    std::string name = path;
    // A bundle directory may be given with a trailing separator: "Gain.vst3/" is cut to
    // "Gain.vst3" before the endings are compared.
    while (name.size() > 1 && (name.back() == '/' || name.back() == '\\')) {
        name.pop_back();
    }
    if (endsWith(name, ".vst3")) {
        return Format::Vst3;
    }
    if (endsWith(name, ".clap")) {
        return Format::Clap;
    }
    return Format::Vst2;
}

std::unique_ptr<Plugin> Plugin::open(const std::string& path, std::string& error) {
    switch (formatOf(path)) {
    case Format::Vst2:
        return openVst2Plugin(path, error);
    case Format::Vst3:
        return openVst3Plugin(path, error);
    case Format::Clap:
        return openClapPlugin(path, error);
    }
    return nullptr;
}

} // namespace quorvane::host
