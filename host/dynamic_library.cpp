/*
 * Loads a shared library by path and looks up symbols in it, through the Windows calls or the
 * dlopen family. open() returns either an object that holds a loaded handle or null with the
 * system's reason in error. The handle lives as long as the object, so an address from symbol()
 * must not be used once the object is gone.
 */
#include "host/dynamic_library.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace quorvane::host {

#if defined(_WIN32)
namespace {

std::string lastErrorText() {
    const DWORD code = GetLastError();
    char* message = nullptr;
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<char*>(&message), 0, nullptr);
    // The number stands even when the system has no text for it.
    std::string text = "Windows error " + std::to_string(code);
    if (length != 0 && message != nullptr) {
        std::string detail(message, length);
        while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r' || detail.back() == ' ')) {
            detail.pop_back();
        }
        text += ": " + detail;
    }
    if (message != nullptr) {
        // FormatMessageA allocated this buffer itself, and LocalFree is its counterpart.
        LocalFree(message);
    }
    return text;
}

} // namespace
#endif

std::unique_ptr<DynamicLibrary> DynamicLibrary::open(const std::string& path, std::string& error) {
    // std::make_unique could not reach the private constructor.
    std::unique_ptr<DynamicLibrary> library(new DynamicLibrary());
    library->path_ = path;
#if defined(_WIN32)
    library->handle_ = LoadLibraryA(path.c_str());
    if (library->handle_ == nullptr) {
        error = "cannot load the plug-in library '" + path + "' (" + lastErrorText() +
                "); check the path and that it is a DLL for this host's word size";
        return nullptr;
    }
#else
    // RTLD_NOW makes an unresolved symbol fail here and not in a later call; RTLD_LOCAL keeps one
    // plug-in's symbols from resolving another's.
    library->handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library->handle_ == nullptr) {
        const char* reason = dlerror();
        error = "cannot load the plug-in library '" + path + "' (" +
                (reason != nullptr ? reason : "unknown reason") +
                "); check the path and that it is a shared library for this system";
        return nullptr;
    }
#endif
    return library;
}

DynamicLibrary::~DynamicLibrary() {
    // Null after a failed load, when open() drops its half-built object.
    if (handle_ == nullptr) {
        return;
    }
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(handle_));
#else
    dlclose(handle_);
#endif
}

void* DynamicLibrary::symbol(const char* name) const {
#if defined(_WIN32)
    const FARPROC address = GetProcAddress(static_cast<HMODULE>(handle_), name);
    void* result = nullptr;
    static_assert(sizeof result == sizeof address, "function and object pointers of one size");
    std::memcpy(&result, &address, sizeof result);
    return result;
#else
    return dlsym(handle_, name);
#endif
}

} // namespace quorvane::host
