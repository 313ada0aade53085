// Build step: writes the Turtle files of Quorvane.lv2 into the folder given.
// Usage: quorvane-lv2-turtle FOLDER

#include <cstdio>
#include <fstream>
#include <string>

#include "plugin/lv2/turtle.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quorvane-lv2-turtle FOLDER (the bundle's folder, which must exist)\n");
        return 2;
    }
    for (const quorvane::lv2::BundleFile& file : quorvane::lv2::kBundleFiles) {
        const std::string path = std::string(argv[1]) + "/" + file.name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << file.text();
        // Closing flushes what is still buffered, so a write that fails only at this point also
        // sets the stream's error state. The test below then catches it together with a failed
        // open.
        out.close();
        if (!out) {
            std::fprintf(stderr,
                         "quorvane-lv2-turtle: could not write %s; is the folder there and writable?\n",
                         path.c_str());
            // The first failure ends the run; files written before it stay in the folder.
            return 1;
        }
    }
    return 0;
}
