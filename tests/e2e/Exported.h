#pragma once
// Looking an export of the loaded HXZAModLoader.dll up by its decorated name, as a plug-in built
// with MinGW links against it.

#include <windows.h>

#include <stdexcept>
#include <string>

namespace hxza::e2e {

template <class Fn>
Fn exported(HMODULE library, const char* name) {
    const FARPROC address = GetProcAddress(library, name);
    if (address == nullptr) {
        throw std::runtime_error(std::string("HXZAModLoader.dll does not export ") + name);
    }
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(address));
}

} // namespace hxza::e2e
