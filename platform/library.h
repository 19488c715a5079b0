// Loading a shared library by its absolute path and finding its entry points.
#pragma once

#include <string>

namespace platform {

using LibraryHandle = void*;

// nullptr when the library cannot be loaded; error (when given) gets the loader's reason.
LibraryHandle LoadLibraryAt(const std::string& absolutePath, std::string* error = nullptr);
void* FindEntryPoint(LibraryHandle library, const char* name);
void FreeLibraryHandle(LibraryHandle library);

}  // namespace platform
