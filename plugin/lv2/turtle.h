#pragma once
// The Turtle files of Quorvane.lv2, written from the port table, the shared
// parameter rows, the console table and the identity, so that what a host
// reads is what the binary does.

#include <string>

namespace quorvane::lv2 {

struct BundleFile {
    const char* name;
    std::string (*text)();
};

std::string manifestTurtle();
std::string pluginTurtle();
std::string presetsTurtle();

// Every Turtle file of the bundle, by file name.
inline constexpr BundleFile kBundleFiles[] = {
    {"manifest.ttl", manifestTurtle},
    {"quorvane.ttl", pluginTurtle},
    {"presets.ttl", presetsTurtle},
};

// A preset's URI: the plug-in's, then ":preset:" and the voicing's name in
// lower case ("urn:brightloom:quorvane:preset:neve").
std::string presetUri(int voicing);

} // namespace quorvane::lv2
