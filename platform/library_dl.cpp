/*
 * Wraps dlopen, dlsym and dlclose. A library is loaded only through an absolute path after
 * NativePath, with every symbol resolved at load (RTLD_NOW) and kept out of the global namespace
 * (RTLD_LOCAL).
 */
#include "platform/library.h"

#include <dlfcn.h>

#include "platform/files.h"

namespace platform {

LibraryHandle LoadLibraryAt(const std::string& absolutePath, std::string* error) {
    // Only an absolute path is loaded: the dynamic loader's search order is never consulted.
    const std::string path = NativePath(absolutePath);
    if (path.empty() || path.front() != '/') {
        if (error != nullptr) *error = "not an absolute path";
        return nullptr;
    }
    LibraryHandle handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr && error != nullptr) {
        const char* reason = ::dlerror();
        *error = reason != nullptr ? reason : "unknown error";
    }
    return handle;
}

// A null handle yields null without calling dlsym.
void* FindEntryPoint(LibraryHandle library, const char* name) {
    return library != nullptr ? ::dlsym(library, name) : nullptr;
}

void FreeLibraryHandle(LibraryHandle library) {
    if (library != nullptr) ::dlclose(library);
}

}  // namespace platform
