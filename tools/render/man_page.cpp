// quorvane-render-man-page TEMPLATE OUTPUT: writes quorvane-render's man
// page, the template filled from the option table and texts that --help
// shows, so that the page cannot fall behind the program. Run by the build.

#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>

#include "quorvane/version.h"
#include "tools/render/options.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: quorvane-render-man-page TEMPLATE OUTPUT\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    std::stringstream text;
    text << in.rdbuf();
    if (!in) {
        std::fprintf(stderr, "quorvane-render-man-page: cannot read %s\n", argv[1]);
        return 1;
    }
    try {
        const std::string page = quorvane::render::manPage(text.str(), quorvane::kVersionString);
        std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
        out << page;
        out.close();
        if (!out) {
            std::fprintf(stderr, "quorvane-render-man-page: cannot write %s\n", argv[2]);
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quorvane-render-man-page: %s\n", e.what());
        return 1;
    }
    return 0;
}
