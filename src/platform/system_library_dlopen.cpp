// System libraries loaded by the dynamic linker when first wanted.

#include <dlfcn.h>

#include <string>

#include "platform/system_library.h"

namespace virlok {

namespace {

std::string loaderReason(const char* fallback) {
    const char* reason = dlerror();
    return reason != nullptr ? reason : fallback;
}

}  // namespace

SystemLibrary::SystemLibrary(const char* soname)
    : soname_(soname), handle_(dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) {
        throw SystemLibraryMissing(loaderReason(soname));
    }
}

void* SystemLibrary::symbol(const char* name) const {
    // What the program's start put in front of every library (LD_PRELOAD) comes first, as it
    // would before a library the program links.
    void* found = dlsym(RTLD_DEFAULT, name);
    if (found == nullptr) {
        found = dlsym(handle_, name);
    }
    if (found == nullptr) {
        throw SystemLibraryMissing(std::string(soname_) + " has no " + name);
    }
    return found;
}

}  // namespace virlok
