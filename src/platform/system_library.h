#pragma once

#include <stdexcept>

namespace virlok {

// Why a system library, or one of its functions, could not be had: the loader's own words.
class SystemLibraryMissing : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A library of the system's, loaded when the program first calls one of its functions rather
// than by the loader at every start: a start that needs none of it maps none of it, resolves
// none of its symbols and runs none of its constructors. Never unloaded: its functions may be
// held anywhere in the program, and some keep threads' state beyond any call.
class SystemLibrary {
public:
    // The library by its soname, from the system's library path; throws SystemLibraryMissing.
    explicit SystemLibrary(const char* soname);

    // Sets `function` to the library's function `name`, or to one of that name preloaded in
    // front of every library; throws SystemLibraryMissing.
    template <typename Function>
    void take(const char* name, Function& function) const {
        function = reinterpret_cast<Function>(symbol(name));
    }

private:
    void* symbol(const char* name) const;

    const char* soname_;
    void* handle_;
};

}  // namespace virlok
