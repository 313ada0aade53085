#pragma once
// A shared library opened by path, and the symbols in it: the one place the
// host library calls dlopen or LoadLibrary for the VST3 and CLAP formats.

#include <cstring>
#include <memory>
#include <string>

namespace quorvane::host {

class DynamicLibrary {
public:
    // Null (with a reason that names the file) when it cannot be loaded.
    static std::unique_ptr<DynamicLibrary> open(const std::string& path, std::string& error);
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // The address of an exported symbol, or null.
    void* symbol(const char* name) const;
    // The same, as a function pointer of type Function.
    template <typename Function>
    Function function(const char* name) const {
        void* address = symbol(name);
        Function f = nullptr;
        static_assert(sizeof f == sizeof address, "object and function pointers of one size");
        std::memcpy(&f, &address, sizeof f);
        return f;
    }
    const std::string& path() const { return path_; }

private:
    DynamicLibrary() = default;
    void* handle_ = nullptr;
    std::string path_;
};

} // namespace quorvane::host
