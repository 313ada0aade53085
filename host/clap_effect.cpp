// The CLAP backend of the format-neutral face.

#include "host/effect.h"

namespace quorvane::host {

std::unique_ptr<Plugin> openClapPlugin(const std::string& path, std::string& error) {
    error = "cannot load '" + path + "': this host library does not load CLAP plug-ins yet";
    return nullptr;
}

} // namespace quorvane::host
